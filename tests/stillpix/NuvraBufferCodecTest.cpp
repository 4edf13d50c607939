// The vendor codec's buffer calls against the libraries used directly: JPEG through TurboJPEG, PNG through libpng's
// simplified reader, TIFF through libtiff; EXIF and thumbnail extents against exiv2; every fixture through djpeg.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string>

#include "StillFixtures.h"

namespace nuvra_buffer_codec_test {

namespace {

using stilltest::Bytes;
using stilltest::Exact;
using stilltest::JpegShape;
using stilltest::Subsampling;

struct Size {
    int width;
    int height;
};

// The picture as TurboJPEG decodes it at 1/s (s in 1, 2, 4, 8), cropped to floor(w/s) x floor(h/s).
Bytes turboRgba(const Bytes& jpeg, int s, Size* size) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace);
    const tjscalingfactor factor{1, s};
    // TJSCALED rounds up while the expected size rounds down: 37 x 23 at 1/2 decodes to 19 x 12,
    // of which 18 x 11 is kept.
    const int sw = TJSCALED(w, factor), sh = TJSCALED(h, factor);
    Bytes full(size_t(sw) * sh * 4);
    EXPECT_EQ(0, tjDecompress2(tj, jpeg.data(), jpeg.size(), full.data(), sw, sw * 4, sh, TJPF_RGBA, TJFLAG_ACCURATEDCT));
    tjDestroy(tj);
    *size = Size{w / s, h / s};
    Bytes out(size_t(size->width) * size->height * 4);
    // Source rows are sw pixels apart and target rows size->width, so the crop has to go row by
    // row.
    for (int y = 0; y < size->height; ++y) memcpy(&out[size_t(y) * size->width * 4], &full[size_t(y) * sw * 4], size->width * 4);
    return out;
}

// TurboJPEG's raw YUV planes at 1/s; the planes' widths.
struct TurboYuv {
    Bytes planes[3];
    int widths[3];
    int heights[3];
};
TurboYuv turboYuv(const Bytes& jpeg, int s) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace);
    const tjscalingfactor factor{1, s};
    const int sw = TJSCALED(w, factor), sh = TJSCALED(h, factor);
    TurboYuv yuv;
    unsigned char* planes[3];
    for (int i = 0; i < 3; ++i) {
        // The widths are kept because they can differ from the picture's: TurboJPEG pads 4:2:0
        // luma to an even width, so 37 becomes 38 with 19 for chroma. Callers must step through
        // the rows with these values.
        yuv.widths[i] = tjPlaneWidth(i, sw, subsamp);
        yuv.heights[i] = tjPlaneHeight(i, sh, subsamp);
        yuv.planes[i].resize(size_t(yuv.widths[i]) * yuv.heights[i]);
        planes[i] = yuv.planes[i].data();
    }
    // A null stride array means tightly packed rows, each as wide as its plane, which is how the
    // buffers above are sized.
    EXPECT_EQ(0, tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, sw, nullptr, sh, TJFLAG_ACCURATEDCT));
    tjDestroy(tj);
    return yuv;
}

// Runs a command with its output discarded and returns the status from the shell, 0 on success.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// --- JPEG decoding against TurboJPEG ------------------------------------------------------------------------------

struct JpegCase {
    const char* name;
    int width;
    int height;
    Subsampling subsampling;
    bool progressive;
};

// Each JPEG shape is combined with each scale denominator, which gives 20 cases.
class WzjpgDecode : public ::testing::TestWithParam<std::tuple<JpegCase, int>> {};

TEST_P(WzjpgDecode, EqualsTurboJpegInEveryLayout) {
    const JpegCase& c = std::get<0>(GetParam());
    const int s = std::get<1>(GetParam());
    JpegShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.subsampling = c.subsampling;
    shape.progressive = c.progressive;
    const Bytes jpeg = stilltest::makeJpeg(shape);
    const Exact input(jpeg);
    // An independent decoder has to accept the generated file first, so a failure further down is
    // not caused by a malformed fixture.
    EXPECT_EQ(0, run("djpeg -outfile /dev/null " + stilltest::writeTemp("case.jpg", jpeg)));

    Size size{};
    const Bytes rgba = turboRgba(jpeg, s, &size);
    Bytes ours(rgba.size());
    ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), ours.data(), input.size(), WZ_COLOR_RGBA8888, s));
    // RGBA has to match byte for byte at each scale, which also fixes the size to the rounded-down
    // one that turboRgba reports.
    EXPECT_EQ(rgba, ours);

    const TurboYuv ref = turboYuv(jpeg, s);
    // Chroma dimensions round up, so the last odd column and row keep a sample: 37 x 23 has 19 x
    // 12.
    const int cw = (size.width + 1) / 2, ch = (size.height + 1) / 2;
    const bool native420 = c.subsampling == Subsampling::S420;
    for (int code : {WZ_COLOR_I420, WZ_COLOR_NV21, WZ_COLOR_NV12}) {
        SCOPED_TRACE(code);
        const size_t ySize = size_t(size.width) * size.height;
        // The two layouts differ in size for odd widths. At 37 x 23, I420 needs 851 + 2 x 19 x 12
        // = 1307 bytes, while an interleaved chroma row is only as long as a luma row: 851 + 37 x
        // 12 = 1295.
        Bytes out(code == WZ_COLOR_I420 ? ySize + 2 * size_t(cw) * ch : ySize + size_t(size.width) * ch);
        ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), out.data(), input.size(), code, s));
        for (int y = 0; y < size.height; ++y) {
            // Compared row by row because the reference rows may be wider than the picture.
            ASSERT_EQ(0, memcmp(&out[size_t(y) * size.width], &ref.planes[0][size_t(y) * ref.widths[0]], size.width));
        }
        // The chroma sample of (x, y) in the layout, for U (0) or V (1).
        auto chroma = [&](int plane, int x, int y) -> int {
            if (code == WZ_COLOR_I420) return out[ySize + size_t(plane) * cw * ch + size_t(y) * cw + x];
            const bool crFirst = code == WZ_COLOR_NV21;
            // NV21 stores V before U and NV12 the other way round. For NV21, V sits at 2x and U at
            // 2x + 1.
            const int at = 2 * x + ((plane == 1) == crFirst ? 0 : 1);
            // With a width of 37 the last pair starts at byte 36, so its second byte would fall
            // into the next row; -1 tells the loop to skip it.
            return at < size.width ? out[ySize + size_t(y) * size.width + at] : -1;
        };
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                for (int plane = 0; plane < 2; ++plane) {
                    const int got = chroma(plane, x, y);
                    if (got < 0) continue;  // the last pair of an odd interleaved row keeps one byte
                    const Bytes& p = ref.planes[plane + 1];
                    const int pw = ref.widths[plane + 1];
                    if (native420 && s == 1) {
                        // At full size the stream already holds 4:2:0 chroma, so nothing is
                        // resampled and the samples must be identical.
                        ASSERT_EQ(p[size_t(y) * pw + x], got) << x << "," << y;
                    } else if (native420) {
                        // Scaled down, libjpeg-turbo decodes the chroma at the luma's size, averaged 2 x 2 here.
                        ASSERT_NEAR(p[size_t(y) * pw + x], got, 1) << x << "," << y;
                    } else if (c.subsampling == Subsampling::Grey) {
                        // A grey stream has no chroma planes to compare with, so the output must
                        // hold the neutral value.
                        ASSERT_EQ(128, got);
                    } else {
                        // 4:4:4 and 4:2:2 chroma is box-averaged down to 4:2:0.
                        const int sx = c.subsampling == Subsampling::S444 ? 2 * x : x;
                        // For 4:4:4 the box covers two columns, with the right one held at the
                        // plane's edge. For 4:2:2 the columns are already halved, so x1 equals sx
                        // and the mean becomes a purely vertical one.
                        const int x1 = std::min(sx + (c.subsampling == Subsampling::S444 ? 1 : 0), pw - 1);
                        // With an odd height the last box has only one row, which is then counted
                        // twice.
                        const int y1 = std::min(2 * y + 1, ref.heights[plane + 1] - 1);
                        // Adding 2 before dividing by 4 rounds to nearest: a sum of 510 gives 128,
                        // not 127.
                        const int mean = (p[size_t(2 * y) * pw + sx] + p[size_t(2 * y) * pw + x1] +
                                          p[size_t(y1) * pw + sx] + p[size_t(y1) * pw + x1] + 2) / 4;
                        ASSERT_NEAR(mean, got, 1) << x << "," << y;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
        Cases, WzjpgDecode,
        ::testing::Combine(::testing::Values(JpegCase{"s420", 64, 48, Subsampling::S420, false},
                                             JpegCase{"s444", 64, 48, Subsampling::S444, false},
                                             JpegCase{"progressive", 64, 48, Subsampling::S420, true},
                                             JpegCase{"odd", 37, 23, Subsampling::S420, false},
                                             JpegCase{"grey", 40, 24, Subsampling::Grey, false}),
                           ::testing::Values(1, 2, 4, 8)),
        [](const auto& info) {
            return std::string(std::get<0>(info.param).name) + "_s" + std::to_string(std::get<1>(info.param));
        });

TEST(WzjpgDecode, OtherSampleSizesBoxFilterTheNextFinerScale) {
    JpegShape shape;
    shape.width = 60;
    shape.height = 45;
    // 60 x 45 divides evenly by 3, so the expected output is exactly 20 x 15 pixels.
    const Exact input(stilltest::makeJpeg(shape));
    Bytes ours(size_t(20) * 15 * 4 + 1, 0xA5);
    ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), ours.data(), input.size(), WZ_COLOR_RGBA8888, 3));
    EXPECT_EQ(0xA5, ours.back());  // exactly 20 x 15 pixels written
    Size size{};
    const Bytes whole = turboRgba(stilltest::makeJpeg(shape), 1, &size);
    // A box of the full picture and the 1/3 output agree within the filters' difference.
    int mean = 0;
    for (int y = 0; y < 3; ++y) {
        // Sums the red bytes of the top-left 3 x 3 block, which is the area that the first output
        // pixel stands for.
        for (int x = 0; x < 3; ++x) mean += whole[(size_t(y) * 60 + x) * 4];
    }
    EXPECT_NEAR(mean / 9, ours[0], 12);
}

TEST(WzjpgDecode, RefusesCorruptAndTruncatedStreams) {
    JpegShape shape;
    const Bytes jpeg = stilltest::makeJpeg(shape);
    Bytes out(size_t(shape.width) * shape.height * 4);
    // Half of the stream keeps the start of the file but loses the rest of the data, which must be
    // reported as a failure and not as a partly filled picture.
    const Exact truncated(Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    EXPECT_EQ(0, WzjpgDecodeBuffer(truncated.data(), out.data(), truncated.size(), WZ_COLOR_RGBA8888, 1));
    // A frame header whose length field is too short for its content.
    Bytes broken = jpeg;
    // The search starts after the two-byte start marker and stops at the first baseline frame
    // header.
    for (size_t i = 2; i + 3 < broken.size(); ++i) {
        if (broken[i] == 0xFF && broken[i + 1] == 0xC0) {
            // A length of 3 covers only its own two bytes and the sample precision, leaving no
            // room for the dimensions and components that a frame header must hold.
            broken[i + 2] = 0;
            broken[i + 3] = 3;
            break;
        }
    }
    const Exact corrupt(broken);
    EXPECT_EQ(0, WzjpgDecodeBuffer(corrupt.data(), out.data(), corrupt.size(), WZ_COLOR_RGBA8888, 1));
    const Exact good(jpeg);
    // The stream in these two calls is intact, so the refusals can only come from the arguments:
    // first the colour code, then a sample size of 0.
    EXPECT_EQ(0, WzjpgDecodeBuffer(good.data(), out.data(), good.size(), 5, 1));
    EXPECT_EQ(0, WzjpgDecodeBuffer(good.data(), out.data(), good.size(), WZ_COLOR_RGBA8888, 0));
}

// --- Regions ---------------------------------------------------------------------------------------------------------

struct RegionCase {
    // The rectangle is given in full-size pixels, whatever the sample size, and may start at
    // negative coordinates or reach past the picture.
    const char* name;
    int left;
    int top;
    int width;
    int height;
    int sampleSize;
};

// Opens the 100 x 75 JPEG once per suite and shares the handle among its cases, so repeated region
// decodes on one handle are exercised as well.
class DecodeRegion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        JpegShape shape;
        shape.width = 100;
        shape.height = 75;
        jpeg = new Bytes(stilltest::makeJpeg(shape));
        // The input is created before the handle and deleted after it, so its bytes exist for as
        // long as the handle does.
        input = new Exact(*jpeg);
        WzDecodeOptions none{};
        handle = newInstanceByteArray(input->data(), input->size(), &none);
    }
    static void TearDownTestSuite() {
        recycle(handle);
        delete input;
        delete jpeg;
    }
    static Bytes* jpeg;
    static Exact* input;
    static void* handle;
};
Bytes* DecodeRegion::jpeg = nullptr;
Exact* DecodeRegion::input = nullptr;
void* DecodeRegion::handle = nullptr;

// Adds the parameter interface to a fixture that is a plain Test, so that TEST_P can use the
// shared handle.
class DecodeRegionCases : public DecodeRegion, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(DecodeRegionCases, EqualsTheCropOfTheWholeDecode) {
    const RegionCase& c = GetParam();
    // A handle that could not be created in the suite's setup shows up here, before anything uses
    // it.
    ASSERT_NE(nullptr, handle);
    Size size{};
    const Bytes whole = turboRgba(*jpeg, c.sampleSize, &size);
    const int ow = c.width / c.sampleSize, oh = c.height / c.sampleSize;
    // Four extra bytes follow the picture, and the first of them is checked at the end to catch a
    // write past the last pixel.
    Bytes out(size_t(ow) * oh * 4 + 4, 0xA5);
    WzDecodeOptions options{};
    options.sampleSize = c.sampleSize;
    options.colorCode = WZ_COLOR_RGBA8888;
    // The pairs hold edges, not sizes: left with right, then top with bottom.
    ASSERT_NE(0, decodeRegion2(handle, out.data(), ow, oh, WzPackPair(c.left, c.left + c.width),
                               WzPackPair(c.top, c.top + c.height), &options));
    // Division that rounds towards minus infinity, since C++ rounds towards zero: -10 at sample
    // size 4 gives -(13 / 4) = -3, where a plain division gives -2 and would shift the crop by one
    // pixel.
    const int left = c.left >= 0 ? c.left / c.sampleSize : -((-c.left + c.sampleSize - 1) / c.sampleSize);
    const int top = c.top >= 0 ? c.top / c.sampleSize : -((-c.top + c.sampleSize - 1) / c.sampleSize);
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            const int sx = left + x, sy = top + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < size.width && sy < size.height;
            for (int k = 0; k < 4; ++k) {
                // Pixels outside the picture must be written as zero in all four bytes, alpha
                // included. The buffer was filled with 0xA5, so pixels that are merely skipped
                // fail here.
                const int want = inside ? whole[(size_t(sy) * size.width + sx) * 4 + k] : 0;
                ASSERT_EQ(want, out[(size_t(y) * ow + x) * 4 + k]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(0xA5, out[size_t(ow) * oh * 4]);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRegionCases,
                         ::testing::Values(RegionCase{"inside", 17, 9, 40, 30, 1},
                                           RegionCase{"acrossEdges", 70, 50, 60, 40, 1},
                                           RegionCase{"negativeOrigin", -10, -7, 50, 30, 1},
                                           RegionCase{"onePixel", 33, 44, 1, 1, 1},
                                           RegionCase{"whole", 0, 0, 100, 75, 1},
                                           RegionCase{"halfScale", 20, 10, 60, 40, 2},
                                           RegionCase{"quarterAcrossEdge", 48, 40, 80, 48, 4},
                                           RegionCase{"outside", 200, 200, 10, 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- EXIF, thumbnail and ICC -----------------------------------------------------------------------------------------

TEST(WzExif, ExtentsAgreeWithExiv2) {
    // The thumbnail has its own small size, so its byte sequence can be told apart from the main
    // picture when the file is searched for it later.
    JpegShape thumbSpec;
    thumbSpec.width = 16;
    thumbSpec.height = 12;
    const Bytes thumbnail = stilltest::makeJpeg(thumbSpec);
    JpegShape shape;
    shape.segments.push_back(stilltest::segment(0xE1, stilltest::exifWithThumbnail(thumbnail)));
    const Bytes jpeg = stilltest::makeJpeg(shape);
    const std::string path = stilltest::writeTemp("exif.jpg", jpeg);
    EXPECT_EQ(0, run("djpeg -outfile /dev/null " + path));
    const Exact input(jpeg);
    int length = 0;
    // The call hands over a buffer that the caller releases with free, so the pointer carries that
    // deleter and the early returns of ASSERT do not leak it.
    std::unique_ptr<unsigned char, decltype(&free)> exif(WzGetExifData(input.data(), input.size(), &length), free);
    ASSERT_NE(nullptr, exif);
    // exiv2 -pS: "   address | marker | length | data"; the APP1's length counts its length field.
    const std::string structure = stilltest::commandOutput("exiv2 -pS " + path);
    const size_t at = structure.find("0xffe1");
    ASSERT_NE(std::string::npos, at) << structure;
    // If the match is on the first line, rfind returns npos, and adding 1 wraps it to 0, the start
    // of the text.
    const size_t lineStart = structure.rfind('\n', at) + 1;
    int segmentAt = -1, segmentLength = -1;
    ASSERT_EQ(2, sscanf(structure.c_str() + lineStart, "%d | 0xffe1 APP1 | %d", &segmentAt, &segmentLength))
            << structure;
    // The reported length includes the two bytes of the length field, which the returned payload
    // leaves out.
    EXPECT_EQ(segmentLength - 2, length);
    int offset = 0, size = 0;
    ASSERT_EQ(1, WzGetThumbnailPos(exif.get(), length, &offset, &size));
    EXPECT_EQ(int(thumbnail.size()), size);
    EXPECT_EQ(0, memcmp(exif.get() + offset, thumbnail.data(), thumbnail.size()));
    // exiv2's thumbnail offset counts from the TIFF header, 6 bytes into the EXIF payload.
    const std::string thumbOffset = stilltest::commandOutput("exiv2 -Pv -g Exif.Thumbnail.JPEGInterchangeFormat " + path);
    const std::string thumbLength = stilltest::commandOutput("exiv2 -Pv -g Exif.Thumbnail.JPEGInterchangeFormatLength " + path);
    EXPECT_EQ(std::stoi(thumbOffset) + 6, offset);
    EXPECT_EQ(std::stoi(thumbLength), size);
    // Ties the offsets to the file: the segment address plus 4 bytes of marker and length plus the
    // payload offset must be the place where the thumbnail's bytes are found.
    EXPECT_EQ(size_t(segmentAt + 4 + offset), size_t(std::search(jpeg.begin(), jpeg.end(), thumbnail.begin(),
                                                                  thumbnail.end()) - jpeg.begin()));
}

TEST(WzExif, ThumbnailPastTheDataIsRefused) {
    Bytes exif = stilltest::exifOfSize(64);
    // IFD0 with no entries, next IFD at 14 (from the TIFF header): two entries pointing past the data.
    const uint8_t ifd[] = {14, 0, 0, 0, 2, 0, 0x01, 0x02, 4, 0, 1, 0, 0, 0, 40, 0, 0, 0,
                           0x02, 0x02, 4, 0, 1, 0, 0, 0, 0xF0, 0, 0, 0};
    // The copy starts at TIFF offset 10, just behind the entry count of IFD0, and overwrites the
    // link to the next IFD. The thumbnail it describes would end at 6 + 40 + 240 = 286, past the
    // data.
    memcpy(&exif[6 + 10], ifd, sizeof(ifd));
    const Exact input(exif);
    int offset = -1, size = -1;
    EXPECT_EQ(0, WzGetThumbnailPos(input.data(), input.size(), &offset, &size));
    // The index adds up the Exif prefix (6), the TIFF offset (10), the link and entry count (6),
    // the first entry (12) and the 8 bytes before the second entry's value.
    exif[6 + 10 + 6 + 12 + 8] = 8;  // length 8 now fits
    const Exact fits(exif);
    EXPECT_EQ(1, WzGetThumbnailPos(fits.data(), fits.size(), &offset, &size));
    // The directory stores 40 from the TIFF header, and the call reports it from the start of the
    // payload: 40 + 6 = 46.
    EXPECT_EQ(46, offset);
    EXPECT_EQ(8, size);
}

TEST(WzIcc, ChunksAreJoinedInSequenceOrder) {
    // A JPEG segment carries at most 65533 bytes of data, so a profile of this size cannot fit
    // into one and has to be joined from several.
    Bytes profile(70000);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so data joined at the
    // wrong place does not match by chance.
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7 + (i >> 8));
    JpegShape shape;
    shape.segments = stilltest::iccSegments(profile, 65000, true);
    const Bytes jpeg = stilltest::makeJpeg(shape);
    EXPECT_EQ(0, run("djpeg -outfile /dev/null " + stilltest::writeTemp("icc.jpg", jpeg)));
    const Exact input(jpeg);
    int size = 0;
    std::unique_ptr<unsigned char, decltype(&free)> icc(WzGetICCProfile(input.data(), input.size(), &size), free);
    ASSERT_NE(nullptr, icc);
    ASSERT_EQ(int(profile.size()), size);
    EXPECT_EQ(0, memcmp(icc.get(), profile.data(), profile.size()));
    // A missing chunk gives no profile.
    shape.segments.pop_back();
    const Exact partial(stilltest::makeJpeg(shape));
    // The result must be null and not a shortened profile, since a truncated one would be
    // unusable.
    EXPECT_EQ(nullptr, WzGetICCProfile(partial.data(), partial.size(), &size));
}

// --- PNG, TIFF, DNG --------------------------------------------------------------------------------------------------

Bytes libpngRgba(const Bytes& png, Size* size) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(0, png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // The output format is chosen between the two read calls: the first one fills in the header
    // fields, and both the size macro and the second call depend on the format set here.
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, matching the layout of the buffer it is
    // compared with.
    EXPECT_NE(0, png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    *size = Size{int(image.width), int(image.height)};
    return out;
}

TEST(NuvraDecode, PngEqualsLibpng) {
    // Without alpha in the file the decoder still has to produce four bytes per pixel, with the
    // same alpha that libpng adds.
    for (bool alpha : {false, true}) {
        const Bytes png = stilltest::makePng(31, 17, alpha);
        const Exact input(png);
        int w = 0, h = 0;
        ASSERT_EQ(NUVRA_BUFFER_PNG, NuvraGetImageInfoFromBuffer(input.data(), 0, input.size(), &w, &h));
        Size size{};
        const Bytes ref = libpngRgba(png, &size);
        EXPECT_EQ(31, w);
        EXPECT_EQ(17, h);
        Bytes ours(ref.size());
        ASSERT_NE(0, NuvraDecodeBuffer(input.data(), ours.data(), input.size(), WZ_COLOR_RGBA8888, 1));
        EXPECT_EQ(ref, ours);
    }
}

TEST(NuvraDecode, TiffEqualsLibtiffAndCarriesItsIcc) {
    const Bytes icc(300, 0x5A);
    const Bytes tiff = stilltest::makeTiff(29, 19, icc);
    const std::string path = stilltest::writeTemp("ref.tif", tiff);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(nullptr, tif);
    Bytes ref(size_t(29) * 19 * 4);
    // The top-left orientation is requested because libtiff's plain RGBA call puts the bottom row
    // first. On a little-endian machine the packed words lie in memory as R, G, B, A.
    ASSERT_NE(0, TIFFReadRGBAImageOriented(tif, 29, 19, reinterpret_cast<uint32_t*>(ref.data()), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    const Exact input(tiff);
    int w = 0, h = 0;
    ASSERT_EQ(NUVRA_BUFFER_TIFF, NuvraGetImageInfoFromBuffer(input.data(), 0, input.size(), &w, &h));
    Bytes ours(ref.size());
    ASSERT_NE(0, NuvraDecodeBuffer(input.data(), ours.data(), input.size(), WZ_COLOR_RGBA8888, 1));
    EXPECT_EQ(ref, ours);
    int iccSize = 0;
    std::unique_ptr<unsigned char, decltype(&free)> got(WzGetICCProfile(input.data(), input.size(), &iccSize), free);
    ASSERT_NE(nullptr, got);
    // The vector is built from the returned size, so a wrong length fails the comparison as well
    // as a wrong byte.
    EXPECT_EQ(Bytes(got.get(), got.get() + iccSize), icc);
}

TEST(NuvraDecode, FormatCodeSpacesStayApart) {
    JpegShape shape;
    const Exact jpeg(stilltest::makeJpeg(shape));
    const Exact png(stilltest::makePng(8, 8, false));
    const Exact tiff(stilltest::makeTiff(8, 8));
    const Exact dng(stilltest::makeDng(32, 24));
    int w = 0, h = 0;
    EXPECT_EQ(1, WzParserImageCodec(jpeg.data(), jpeg.size(), &w, &h));
    EXPECT_EQ(3, WzParserImageCodec(png.data(), png.size(), &w, &h));
    // The two probes number the formats separately: this one answers 0 for a TIFF, while
    // NuvraGetImageInfoFromBuffer answers 8 below. Their results must not be interchanged.
    EXPECT_EQ(0, WzParserImageCodec(tiff.data(), tiff.size(), &w, &h));
    EXPECT_EQ(7, WzParserImageCodec(dng.data(), dng.size(), &w, &h));
    EXPECT_EQ(1, NuvraGetImageInfoFromBuffer(jpeg.data(), 0, jpeg.size(), &w, &h));
    EXPECT_EQ(3, NuvraGetImageInfoFromBuffer(png.data(), 0, png.size(), &w, &h));
    EXPECT_EQ(8, NuvraGetImageInfoFromBuffer(tiff.data(), 0, tiff.size(), &w, &h));
    // Ten bytes are enough for a signature and a 1 x 1 size, so both probes see a recognisable GIF
    // and still have to answer 0.
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    EXPECT_EQ(0, NuvraGetImageInfoFromBuffer(gif, 0, sizeof(gif), &w, &h));
    EXPECT_EQ(0, WzParserImageCodec(gif, sizeof(gif), &w, &h));
}

TEST(NuvraDecode, DngDevelopsAtItsSizeAndHalfSize) {
    const Exact dng(stilltest::makeDng(32, 24));
    int w = 0, h = 0;
    ASSERT_EQ(7, WzParserImageCodec(dng.data(), dng.size(), &w, &h));
    EXPECT_EQ(32, w);
    EXPECT_EQ(24, h);
    for (int s : {1, 2}) {
        // At half size the picture takes 16 x 12 x 4 = 768 bytes. The four guard bytes behind it
        // are left out of the capacity passed to the decoder.
        Bytes out(size_t(w / s) * (h / s) * 4 + 4, 0xA5);
        WzDecodeOptions options{};
        options.sampleSize = s;
        EXPECT_GT(WzDecodeDNGByteArray(dng.data(), dng.size(), out.data(), int(out.size() - 4), WZ_COLOR_RGBA8888,
                                       &options), 0);
        EXPECT_EQ(0xA5, out[out.size() - 4]);
        EXPECT_GT(out[3], 0);  // opaque
        // Too small a buffer is refused.
        EXPECT_LT(WzDecodeDNGByteArray(dng.data(), dng.size(), out.data(), 16, WZ_COLOR_RGBA8888, &options), 0);
    }
}

}  // namespace

}  // namespace nuvra_buffer_codec_test
