// The HEIF writer read back by our decoder and by libheif: cover, thumbnail, rotation, ICC and EXIF; the on-the-fly
// writer against the whole-picture writer; odd sizes through heif-convert; the profile the brand allows; refused
// formats, call order and an output buffer one byte short.
#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StillFixtures.h"
#include "support/TestSupport.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHeif.h"
#include "corvel/Corvel.h"

namespace tolva_encoder_heif_test {

namespace {

using android::sp;
using android::TolvaDecoder;
using android::TolvaEncoder;
using android::TolvaEncoderHeif;
using android::TolvaFrame;
using android::TolvaInfo;
using stilltest::Bytes;
using stilltest::decodePrimary;
using stilltest::lumaOf;
using stilltest::psnr;

// Floor in dB for the luma of a decoded cover against its source. With the usual 8-bit peak of
// 255, 38 dB is a mean squared error of about 10.3, or roughly 3.2 levels per pixel.
constexpr double kMinPsnr = 38.0;
constexpr int kCanary = 64;

// Whole-picture write into a buffer of `capacity` followed by canary bytes; the bytes written (<= 0 on failure).
int writeWhole(const sp<TolvaFrame>& cover, const sp<TolvaFrame>& thumb, Bytes& out, int capacity) {
    // The encoder is told of `capacity` bytes alone, so a write past them lands in the 64 filler
    // bytes and changes an 0xA5. The assign also wipes the result of an earlier call on the same
    // vector, so a caller that still needs it must copy it first.
    out.assign(size_t(capacity) + kCanary, 0xA5);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    if (enc == nullptr || !enc->init(nullptr, out.data(), capacity)) return -1;
    const bool ok = enc->process(cover, thumb);
    // finish() runs even when process() failed, to close the session, but its count is then
    // dropped so that it cannot hide the failure.
    const int n = enc->finish();
    return ok ? n : -1;
}

// `capacity` must be the value given to the writeWhole call that filled `out`, because that is
// where the filler starts.
bool canaryIntact(const Bytes& out, int capacity) {
    for (size_t i = size_t(capacity); i < out.size(); ++i)
        if (out[i] != 0xA5) return false;
    return true;
}

TEST(TolvaEncoderHeif, WholePictureReadsBackThroughOurDecoderAndLibheif) {
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(320, 240);
    sp<TolvaFrame> thumb = stilltest::smoothYuvFrame(160, 120, 7);
    ASSERT_NE(cover, nullptr);
    const Bytes exif = stilltest::exifOfSize(200);
    const Bytes icc = stilltest::iccProfile(200);
    cover->setExif(exif.data(), int(exif.size()));
    cover->setIcc(icc.data(), int(icc.size()));
    cover->setRotation(90);
    Bytes out;
    const int n = writeWhole(cover, thumb, out, 1 << 20);
    ASSERT_GT(n, 0);
    // `out` still has its full capacity and the canary behind the picture; the copy cuts it to the
    // n bytes written so that neither reader meets the filler.
    const Bytes file(out.begin(), out.begin() + n);

    TolvaInfo info;
    sp<TolvaFrame> back = decodePrimary(file, &info);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(info.cover.width, 320);
    EXPECT_EQ(info.cover.height, 240);
    // The turn is carried beside the picture, not applied to it: the size above stays 320x240 and
    // is not swapped to 240x320.
    EXPECT_EQ(info.cover.rotation, 90);
    EXPECT_EQ(info.cover.iccSize, int(icc.size()));
    EXPECT_EQ(info.thumbnail.width, 160);
    EXPECT_EQ(info.thumbnail.height, 120);
    EXPECT_GT(back->getExifSize(), 0);
    const Bytes y = lumaOf(back);
    ASSERT_EQ(y.size(), size_t(320 * 240));
    // The source is read as one run of 76800 bytes, which relies on its luma rows being packed at
    // 320 bytes with no padding between them.
    EXPECT_GE(psnr(y.data(), static_cast<const uint8_t*>(cover->getPixels()), y.size()), kMinPsnr);

    heif_context* ctx = heif_context_alloc();
    // libheif reads `file` in place here, so the vector must stay alive and unchanged until the
    // context is freed at the end of the test.
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* primary = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &primary).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_number_of_thumbnails(primary), 1);
    heif_image* img = nullptr;
    // Asking for RGB makes libheif decode the coded picture and not just parse the boxes. Success
    // is what counts here; the pixels were already compared through our decoder.
    EXPECT_EQ(heif_decode_image(primary, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    heif_image_release(img);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
}

TEST(TolvaEncoderHeif, OnTheFlyPartsDecodeLikeTheWholePicture) {
    // 256 rows in 8 parts give 32 rows each, an even number, so each part owns exactly 16 rows of
    // both chroma planes and no chroma row is shared.
    constexpr int kW = 256, kH = 256, kParts = 8;
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(kW, kH);
    sp<TolvaFrame> thumb = stilltest::smoothYuvFrame(128, 96, 3);
    Bytes whole;
    const int n = writeWhole(cover, thumb, whole, 1 << 20);
    ASSERT_GT(n, 0);

    Bytes out(1 << 20);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    // The on-the-fly order is initOTF, the cover parts from top to bottom, the thumbnail, then
    // finishOTF.
    ASSERT_TRUE(enc->initOTF(cover, nullptr, out.data(), int(out.size())));
    const uint8_t* src = static_cast<const uint8_t*>(cover->getPixels());
    const int rows = kH / kParts;
    bool last = false;
    for (int k = 0; k < kParts; ++k) {
        // Each part is its own I420 picture of `rows` rows.
        sp<TolvaFrame> part = new TolvaFrame();
        ASSERT_TRUE(part->allocate(android::TOLVA_COLOR_FORMAT_YUV420, kW, rows));
        uint8_t* p = static_cast<uint8_t*>(part->getPixels());
        // Part 3, for example, starts at luma byte 3 * 32 * 256 = 24576. The copy assumes packed
        // rows in both frames.
        memcpy(p, src + size_t(k) * rows * kW, size_t(rows) * kW);
        // Both chroma planes follow the luma, in the source and in the part. For c = 1 and k = 3
        // the source offset is 65536 + 16384 + 3 * 16 * 128 = 88064, the target offset is 8192 +
        // 2048 = 10240, and 2048 bytes are copied.
        for (int c = 0; c < 2; ++c)
            memcpy(p + size_t(kW) * rows + size_t(c) * (kW / 2) * (rows / 2),
                   src + size_t(kW) * kH + size_t(c) * (kW / 2) * (kH / 2) + size_t(k) * (rows / 2) * (kW / 2),
                   size_t(rows / 2) * (kW / 2));
        ASSERT_TRUE(enc->processCoverOTF(part, last)) << k;
        // The writer itself reports when the cover is complete: `last` must stay false for parts 0
        // to 6 and turn true with part 7.
        EXPECT_EQ(last, k == kParts - 1);
    }
    ASSERT_TRUE(enc->processThumbnailOTF(thumb));
    const int m = enc->finishOTF();
    ASSERT_GT(m, 0);
    TolvaInfo info;
    sp<TolvaFrame> a = decodePrimary(Bytes(whole.begin(), whole.begin() + n));
    sp<TolvaFrame> b = decodePrimary(Bytes(out.begin(), out.begin() + m), &info);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(info.thumbnail.width, 128);
    // Exact equality, not a PSNR floor: cutting the cover into parts must not change a single
    // decoded luma sample.
    EXPECT_EQ(lumaOf(a), lumaOf(b));
}

// An I420 frame of any size in the frames' own layout (chroma planes of half the stride and elevation, rounded up),
// smooth enough to survive coding.
sp<TolvaFrame> smoothFrameOfAnySize(int w, int h) {
    sp<TolvaFrame> f = new TolvaFrame();
    if (!f->allocate(android::TOLVA_COLOR_FORMAT_YUV420, w, h)) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(f->getPixels());
    // Rounding up gives an odd last column or row a chroma sample of its own: a stride of 321 has
    // chroma rows of 161 bytes, where plain halving would give 160.
    const int s = f->getStride(), e = f->getElevation(), cs = (s + 1) / 2, ce = (e + 1) / 2;
    // The wave stays between 38 and 218, so the conversion to a byte cannot wrap and leave a hard
    // edge.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * s + x] = uint8_t(128 + 90 * std::sin(x * 0.05) * std::cos(y * 0.04));
    uint8_t* u = p + size_t(s) * e;
    uint8_t* v = u + size_t(cs) * ce;
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            // At the largest size used here, 321x241, U runs from 100 to 140 and V from 150 down
            // to 120. A frame wider than 1248 would wrap U, so adjust the slope before adding much
            // larger sizes.
            u[size_t(y) * cs + x] = uint8_t(100 + x / 4);
            v[size_t(y) * cs + x] = uint8_t(150 - y / 4);
        }
    f->setQuality(95);
    return f;
}

// The luma plane of the first frame of a Y4M file, with its size.
struct Y4mLuma {
    // An empty `y` marks a file that could not be read; width and height may already be filled in
    // by then.
    int width = 0, height = 0;
    Bytes y;
};
Y4mLuma readY4mLuma(const std::string& path) {
    Y4mLuma out;
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text(file.begin(), file.end());
    const size_t header = text.find('\n');
    // A missing file gives an empty text, which fails this signature test and returns the zero
    // size.
    if (text.compare(0, 9, "YUV4MPEG2") != 0 || header == std::string::npos) return out;
    // Each header field follows a space and starts with its letter. In "YUV4MPEG2 W321 H241 ..."
    // the digits begin two characters after the space and atoi stops at the next one. Searching
    // ends at the header's newline so that pixel bytes are not taken for fields.
    for (size_t at = 0; (at = text.find(' ', at)) != std::string::npos && at < header; ++at) {
        if (text[at + 1] == 'W') out.width = std::atoi(text.c_str() + at + 2);
        if (text[at + 1] == 'H') out.height = std::atoi(text.c_str() + at + 2);
    }
    const size_t frame = text.find("FRAME", header);
    // The FRAME line may carry parameters of its own, so the pixels start after its newline and
    // not at a fixed distance from the word.
    const size_t pixels = frame == std::string::npos ? frame : text.find('\n', frame);
    const size_t luma = size_t(out.width) * out.height;
    // A truncated frame is rejected before the copy; 321x241 needs 77361 luma bytes after the
    // newline.
    if (pixels == std::string::npos || file.size() < pixels + 1 + luma) return out;
    out.y.assign(file.begin() + long(pixels) + 1, file.begin() + long(pixels + 1 + luma));
    return out;
}

struct OddSize {
    int width, height;
};
// GoogleTest finds this function by its name and prints a failing parameter as 321x241 instead of
// as raw bytes.
void PrintTo(const OddSize& s, std::ostream* os) { *os << s.width << "x" << s.height; }
class TolvaEncoderHeifOddSizes : public testing::TestWithParam<OddSize> {};

TEST_P(TolvaEncoderHeifOddSizes, EverySizeReadsBackWithItsSizeThroughHeifConvert) {
    const int w = GetParam().width, h = GetParam().height;
    sp<TolvaFrame> cover = smoothFrameOfAnySize(w, h);
    ASSERT_NE(cover, nullptr);
    Bytes out;
    const int n = writeWhole(cover, nullptr, out, 1 << 20);
    ASSERT_GT(n, 0) << "the writer refused " << w << "x" << h;
    const std::string name = testsupport::tempDir() + "/odd-" + std::to_string(w) + "x" + std::to_string(h);
    {
        // The inner block closes the stream, which flushes the file before heif-convert opens it.
        std::ofstream file(name + ".heic", std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), n);
    }
    // heif-convert picks its output format from the extension, so the .y4m name is what yields raw
    // YUV planes without an RGB round trip.
    const std::string command = "heif-convert --quiet '" + name + ".heic' '" + name + ".y4m' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    const Y4mLuma back = readY4mLuma(name + ".y4m");
    EXPECT_EQ(w, back.width);
    EXPECT_EQ(h, back.height);
    // Coded pictures are made of whole blocks, so an odd size comes back only if the padding is
    // cropped again. This length check also guards the psnr call, which reads source.size() bytes
    // from both buffers.
    ASSERT_EQ(size_t(w) * h, back.y.size());
    const Bytes source = lumaOf(cover);
    const double value = psnr(back.y.data(), source.data(), source.size());
    RecordProperty("psnr", std::to_string(value));
    EXPECT_GE(value, kMinPsnr);
}

// The smallest picture, both sides odd at a small and a larger size, then an odd height alone and
// an odd width alone, so that a failure shows which side is mishandled.
INSTANTIATE_TEST_SUITE_P(Sizes, TolvaEncoderHeifOddSizes,
                         testing::Values(OddSize{1, 1}, OddSize{17, 9}, OddSize{321, 241}, OddSize{320, 241},
                                         OddSize{321, 240}));

// The first box of `type` anywhere in the file: the offset of its payload, or npos.
size_t payloadOf(const Bytes& file, const char* type) {
    // The search starts at 4 because a box type follows its 4-byte size: "ftyp" at offset 4 gives
    // payload 8. It is a plain byte search and not a walk over boxes, so the same four bytes
    // inside an earlier payload would match first.
    for (size_t at = 4; at + 4 <= file.size(); ++at)
        if (memcmp(file.data() + at, type, 4) == 0) return at + 4;
    return std::string::npos;
}

TEST(TolvaEncoderHeif, EightBitPicturesUseAProfileOfTheHeicBrand) {
    Bytes out;
    const int n = writeWhole(stilltest::smoothYuvFrame(64, 48), stilltest::smoothYuvFrame(32, 24), out, 1 << 20);
    ASSERT_GT(n, 0);
    const Bytes file(out.begin(), out.begin() + n);
    const size_t ftyp = payloadOf(file, "ftyp");
    ASSERT_NE(ftyp, std::string::npos);
    // The payload of ftyp opens with the major brand.
    EXPECT_EQ(0, memcmp(file.data() + ftyp, "heic", 4));
    // Every picture's decoder configuration: general profile Main (1) or Main Still Picture (3), and its
    // compatibility flag set.
    int configurations = 0;
    for (size_t at = 4; at + 8 <= file.size(); ++at) {
        if (memcmp(file.data() + at, "hvcC", 4) != 0) continue;
        ++configurations;
        // `at` points to the box type, so the record starts at at + 4 with its version byte and
        // the profile byte follows. Its low five bits are the profile; the mask drops the profile
        // space and the tier flag.
        const uint8_t profileByte = file[at + 5];
        const int profile = profileByte & 0x1F;
        RecordProperty("profile" + std::to_string(configurations), profile);
        EXPECT_TRUE(profile == 1 || profile == 3) << "general_profile_idc " << profile;
        const uint32_t flags = uint32_t(file[at + 6]) << 24 | uint32_t(file[at + 7]) << 16 |
                               uint32_t(file[at + 8]) << 8 | file[at + 9];
        // Compatibility flags are numbered from the top bit, so profile 1 needs 0x40000000 and
        // profile 3 needs 0x10000000.
        EXPECT_NE(0u, flags & (0x80000000u >> profile)) << "compatibility flags " << std::hex << flags;
    }
    // One configuration for the cover and one for the thumbnail; it also proves that the loop
    // above checked something.
    EXPECT_EQ(2, configurations);
}

TEST(TolvaEncoderHeif, FormatsWithoutWriterCodeAreRefused) {
    for (auto format : {android::TOLVA_COLOR_FORMAT_SCRGB, android::TOLVA_COLOR_FORMAT_P010,
                        android::TOLVA_COLOR_FORMAT_RGBA1010102}) {
        sp<TolvaFrame> f = new TolvaFrame();
        // SCRGB is allocated with an explicit row length of 128, 8 bytes for each of the 16
        // pixels, and 16 rows.
        ASSERT_TRUE(format == android::TOLVA_COLOR_FORMAT_SCRGB ? f->allocate(format, 16, 16, 16 * 8, 16)
                                                                 : f->allocate(format, 16, 16));
        platform::ScopedLogCapture log;
        EXPECT_EQ(TolvaEncoderHeif::convertHeifImage(f, TolvaEncoderHeif::ROLE_COVER), nullptr);
        EXPECT_TRUE(log.contains("TolvaEncoderHeif", "can not support color format(" + std::to_string(format) + ")"));
        Bytes out;
        // The refusal must also reach a caller of the whole-picture path, not just one that
        // converts a frame directly.
        EXPECT_LE(writeWhole(f, nullptr, out, 4096), 0);
    }
}

TEST(TolvaEncoderHeif, CallsOutOfOrderFail) {
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    platform::ScopedLogCapture log;
    // No init() has run on this encoder. The typed empty pointer selects the overload with two
    // frames; process() also has one that takes a path, so a bare nullptr would not say which is
    // meant.
    EXPECT_FALSE(enc->process(stilltest::smoothYuvFrame(16, 16), sp<TolvaFrame>()));
    EXPECT_TRUE(log.contains("TolvaEncoderHeif", "do not exist handle"));
    bool last = false;
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(16, 16), last));
    EXPECT_TRUE(log.contains("TolvaEncoderHeif", "no instance"));
    EXPECT_EQ(enc->finishOTF(), -1);
    // The path overload is expected to fail on the HEIF writer, though it needs no init() on the
    // JPEG one.
    EXPECT_FALSE(enc->process(stilltest::smoothYuvFrame(16, 16), "/tmp/unused.heic"));
}

TEST(TolvaEncoderHeif, BadGeometryAndShortBuffersFailWithoutOverrun) {
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(64, 48);
    Bytes out;
    // The first write finds the exact file size n. The next ones offer n - 1 bytes, which must
    // fail and leave the canary alone, and then n, which must do, so the limit is tested on both
    // sides. This needs the writer to give the same size each time.
    const int n = writeWhole(cover, nullptr, out, 1 << 20);
    ASSERT_GT(n, 0);
    EXPECT_LE(writeWhole(cover, nullptr, out, n - 1), 0);
    EXPECT_TRUE(canaryIntact(out, n - 1));
    EXPECT_EQ(writeWhole(cover, nullptr, out, n), n);

    // Pixels smaller than the geometry says are refused before encoding.
    sp<TolvaFrame> shortFrame = stilltest::smoothYuvFrame(64, 48);
    // 64 * 48 = 3072 bytes cover the luma alone; an I420 picture of this size needs 4608.
    shortFrame->setPixels(shortFrame->getPixels(), 64 * 48);
    EXPECT_LE(writeWhole(shortFrame, nullptr, out, 1 << 20), 0);

    // A part wider than the cover or past its last row is refused.
    Bytes otf(1 << 20);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_TRUE(enc->initOTF(cover, nullptr, otf.data(), int(otf.size())));
    bool last = false;
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(66, 16), last));
    // A refused part leaves the session usable: this one is taken as rows 0 to 31. The next would
    // reach row 64 of a 48-row cover and is turned down.
    EXPECT_TRUE(enc->processCoverOTF(stilltest::smoothYuvFrame(64, 32), last));
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(64, 32), last));
    EXPECT_EQ(enc->finishOTF(), -1);  // rows 32..47 never came
}

}  // namespace

}  // namespace tolva_encoder_heif_test
