// The vendor codec's JPEG buffer encoder: every input layout decodes back (djpeg and TurboJPEG) close to its
// source, the APP block follows SOI byte for byte, the caller's tables are used, and a short buffer fails.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "StillFixtures.h"

namespace wzjpg_encode_test {

namespace {

using stilltest::Bytes;

// Odd in both directions, so chroma rounds up to 19 by 11 and the last blocks at the right and
// bottom edges are only partly covered by the picture.
constexpr int kWidth = 37, kHeight = 21;

// The pointers refer to the vectors' heap storage. Moving a Source keeps them valid, but a copy's
// pointers would still refer to the original's planes.
struct Source {
    Bytes planes[3];
    int strides[3];
    void* pointers[3];
};

// A smooth picture in the code's layout (rows padded by 3 bytes to test strides).
Source source(int code) {
    // Zeroes the strides and pointers, so planes that a layout does not use stay null.
    Source s{};
    const int cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
    // value is called with the byte position in the row, not the pixel, so interleaved layouts
    // must work out the component from x themselves.
    auto plane = [&](int i, int rowBytes, int rows, auto value) {
        s.strides[i] = rowBytes + 3;
        // The three padding bytes stay 0, which differs clearly from the picture, so an encoder
        // that ignored the stride would miss the tolerances.
        s.planes[i].assign(size_t(s.strides[i]) * rows, 0);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < rowBytes; ++x) s.planes[i][size_t(y) * s.strides[i] + x] = uint8_t(value(x, y));
        }
        s.pointers[i] = s.planes[i].data();
    };
    if (code == WZ_COLOR_RGBA8888) {
        // The largest colour value is 60 + 36 * 3 + 20 * 2 + 2 * 20 = 248, so nothing wraps when
        // cast to a byte. The fourth byte of each pixel is a constant 255.
        plane(0, kWidth * 4, kHeight, [](int x, int y) { return (x % 4 == 3) ? 255 : 60 + (x / 4) * 3 + y * 2 + (x % 4) * 20; });
        return s;
    }
    plane(0, kWidth, kHeight, [](int x, int y) { return 40 + x * 3 + y * 4; });
    if (code == WZ_COLOR_GREY) return s;
    if (code == WZ_COLOR_I420) {
        plane(1, cw, ch, [](int x, int) { return 100 + x; });
        plane(2, cw, ch, [](int, int y) { return 150 - y; });
    } else {
        const bool crFirst = code == WZ_COLOR_NV21;
        // Even bytes hold Cr for NV21 and Cb for NV12. The values match the separate I420 planes,
        // Cb as 100 + x and Cr as 150 - y, which the byte-for-byte comparison of the encoded files
        // depends on.
        plane(1, 2 * cw, ch, [&](int x, int y) { return (x % 2 == 0) == crFirst ? 150 - y : 100 + x / 2; });
    }
    return s;
}

// Reads the header first, because the output can only be sized once width and height are known. A
// pitch of 0 gives rows without padding.
Bytes turboDecode(const Bytes& jpeg, int pixelFormat, int* w, int* h) {
    tjhandle tj = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    EXPECT_EQ(0, tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), w, h, &subsamp, &colorspace));
    Bytes out(size_t(*w) * *h * tjPixelSize[pixelFormat]);
    EXPECT_EQ(0, tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), *w, 0, *h, pixelFormat, 0));
    tjDestroy(tj);
    return out;
}

class WzjpgEncode : public ::testing::TestWithParam<int> {};

TEST_P(WzjpgEncode, DecodesBackCloseToTheSource) {
    const int code = GetParam();
    Source s = source(code);
    const Bytes app = stilltest::segment(0xE1, stilltest::bytesOf("Exif\0\0test"));
    Bytes buffer(64 * 1024);
    unsigned char* out = buffer.data();
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    int size = int(buffer.size());
    ASSERT_EQ(1, WzjpgEncodeToBuffer7(&out, &size, s.pointers, s.strides, kWidth, kHeight, code, 95, app.data(),
                                      int(app.size()), nullptr));
    const Bytes jpeg(buffer.begin(), buffer.begin() + size);
    ASSERT_EQ(0xFF, jpeg[0]);
    ASSERT_EQ(0xD8, jpeg[1]);
    EXPECT_EQ(0, memcmp(jpeg.data() + 2, app.data(), app.size()));
    EXPECT_EQ(0, std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp("enc.jpg", jpeg) + " >/dev/null 2>&1").c_str()));
    int w = 0, h = 0;
    const Bytes grey = turboDecode(jpeg, TJPF_GRAY, &w, &h);
    EXPECT_EQ(kWidth, w);
    EXPECT_EQ(kHeight, h);
    // For the YUV and grey layouts plane 0 is the luma itself, so a grey decode can be compared
    // with it directly. For RGBA it holds colour bytes and is checked further down.
    if (code != WZ_COLOR_RGBA8888) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_NEAR(s.planes[0][size_t(y) * s.strides[0] + x], grey[size_t(y) * kWidth + x], 4) << x << "," << y;
            }
        }
    }
    if (code == WZ_COLOR_GREY) return;
    const Bytes rgb = turboDecode(jpeg, TJPF_RGBA, &w, &h);
    if (code == WZ_COLOR_RGBA8888) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth * 4; ++x) {
                // JPEG stores no alpha, so the fourth byte is left out.
                if (x % 4 == 3) continue;
                ASSERT_NEAR(s.planes[0][size_t(y) * s.strides[0] + x], rgb[size_t(y) * kWidth * 4 + x], 6) << x << "," << y;
            }
        }
    } else {
        // The same picture from any of the three YUV layouts.
        Source i420 = source(WZ_COLOR_I420);
        Bytes reference(64 * 1024);
        unsigned char* refOut = reference.data();
        int refSize = int(reference.size());
        ASSERT_EQ(1, WzjpgEncodeToBuffer7(&refOut, &refSize, i420.pointers, i420.strides, kWidth, kHeight,
                                          WZ_COLOR_I420, 95, app.data(), int(app.size()), nullptr));
        // The layouts differ only in how chroma is stored, so the encoded files must be identical
        // and not merely close.
        EXPECT_EQ(Bytes(reference.begin(), reference.begin() + refSize), jpeg);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, WzjpgEncode,
                         ::testing::Values(int(WZ_COLOR_I420), int(WZ_COLOR_NV21), int(WZ_COLOR_NV12),
                                           int(WZ_COLOR_RGBA8888), int(WZ_COLOR_GREY)));

TEST(WzjpgEncodeTables, QualityZeroTakesTheCallersTables) {
    Source s = source(WZ_COLOR_I420);
    unsigned char tables[128];
    // The luma entries run from 2 to 65 without repeats, so a wrong order shows up. The chroma
    // half runs from 3 to 34.
    for (int i = 0; i < 128; ++i) tables[i] = uint8_t(i < 64 ? 2 + i : 3 + (i - 64) / 2);
    Bytes buffer(64 * 1024);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    ASSERT_EQ(1, WzjpgEncodeToBuffer7(&out, &size, s.pointers, s.strides, kWidth, kHeight, WZ_COLOR_I420, 0, nullptr,
                                      0, tables));
    // The DQT segment holds them in zigzag order; entry 1 of the zigzag is natural index 1, entry 2 natural 8.
    const Bytes jpeg(buffer.begin(), buffer.begin() + size);
    // Starts behind SOI and hops from segment to segment: two marker bytes plus the length field,
    // which counts itself. A DQT marker ends the walk.
    size_t at = 2;
    while (at + 4 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xDB)) at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    ASSERT_LT(at + 4, jpeg.size());
    // Marker, length and the table's precision and id byte take five bytes, so the values start at
    // offset 5. The three checks expect 2, 3 and 10.
    EXPECT_EQ(tables[0], jpeg[at + 5]);
    EXPECT_EQ(tables[1], jpeg[at + 6]);
    EXPECT_EQ(tables[8], jpeg[at + 7]);
    // Quality 0 without tables is quality 90.
    Bytes q90(64 * 1024), q0(64 * 1024);
    unsigned char* a = q90.data();
    unsigned char* b = q0.data();
    int sa = int(q90.size()), sb = int(q0.size());
    ASSERT_EQ(1, WzjpgEncodeToBuffer7(&a, &sa, s.pointers, s.strides, kWidth, kHeight, WZ_COLOR_I420, 90, nullptr, 0, nullptr));
    ASSERT_EQ(1, WzjpgEncodeToBuffer7(&b, &sb, s.pointers, s.strides, kWidth, kHeight, WZ_COLOR_I420, 0, nullptr, 0, nullptr));
    EXPECT_EQ(Bytes(q90.begin(), q90.begin() + sa), Bytes(q0.begin(), q0.begin() + sb));
}

TEST(WzjpgEncodeTables, ShortBuffersAndBadArgumentsFail) {
    Source s = source(WZ_COLOR_I420);
    // Only 300 bytes are offered to the encoder. The 16 behind them hold a pattern that reveals
    // any write past the stated size.
    Bytes buffer(300 + 16, 0xA5);
    unsigned char* out = buffer.data();
    int size = 300;
    EXPECT_EQ(0, WzjpgEncodeToBuffer7(&out, &size, s.pointers, s.strides, kWidth, kHeight, WZ_COLOR_I420, 95, nullptr,
                                      0, nullptr));
    for (size_t i = 300; i < buffer.size(); ++i) ASSERT_EQ(0xA5, buffer[i]);
    // Restored because the failed call may have changed it. The remaining refusals then come from
    // the arguments and not from a leftover size.
    size = int(buffer.size());
    EXPECT_EQ(0, WzjpgEncodeToBuffer7(&out, &size, s.pointers, s.strides, kWidth, kHeight, 5, 95, nullptr, 0, nullptr));
    // A luma stride of 36 is shorter than a row of 37 pixels and must be refused.
    const int narrow[3] = {kWidth - 1, s.strides[1], s.strides[2]};
    EXPECT_EQ(0, WzjpgEncodeToBuffer7(&out, &size, s.pointers, narrow, kWidth, kHeight, WZ_COLOR_I420, 95, nullptr, 0,
                                      nullptr));
}

}  // namespace

}  // namespace wzjpg_encode_test
