// The decoder family's factory and the JPEG decoder: parsing, whole, region and bitmap decodes in every format,
// EXIF, thumbnails, ICC and gain maps, CMYK and YCCK JPEGs against ffmpeg, and a fixed-seed mutation run of a
// gain-map JPEG.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <platform/LogCapture.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaDecoderJpeg.h"
#include "support/InkJpeg.h"

namespace android {
namespace tolva_decoder_jpeg_test {
namespace {

using stilltest::Bytes;
using stilltest::Exact;
using stilltest::JpegShape;

// Log tag that the JPEG decoder's messages are looked up under. The tests match message text as
// well as tag, so rewording a log line in the decoder means changing the expectation here too.
constexpr const char* kTag = "TolvaDecoderJpeg";

// How "%p" prints a pointer, null above all, is left to the C library. Expected log lines are
// therefore built with the same conversion instead of a literal such as "0x0".
std::string pointerText(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// Runs the steps most tests share: pick a decoder from the bytes, init it from memory, choose the
// output format. Gives null if the first two fail, so callers assert on the result. The format
// call's own result is dropped. Each caller declares its Exact before the decoder, so the input
// bytes outlive it.
sp<TolvaDecoder> jpegDecoder(const Exact& input, TolvaColorFormat format = TOLVA_COLOR_FORMAT_RGBA8888) {
    sp<TolvaDecoder> decoder = TolvaDecoder::Create(input.data(), input.size());
    if (decoder == nullptr || !decoder->init(input.data(), input.size())) return nullptr;
    decoder->setPreferredOutputColorFormat(format);
    return decoder;
}

// Copies the pixels out so that gtest can compare them as a vector. The size must not exceed what
// the frame holds, and a null frame or one without pixels (as EXIF mode gives) must be ruled out
// first.
Bytes pixelsOf(const sp<TolvaFrame>& frame, size_t size) {
    const auto* p = static_cast<const uint8_t*>(frame->getPixels());
    return Bytes(p, p + size);
}

struct CreateCase {
    const char* name;
    Bytes data;
    // True if Create() should return a decoder for these bytes. Whether that decoder could then be
    // initialised is not asked.
    bool decoder;
};
class DecoderCreate : public ::testing::TestWithParam<CreateCase> {};

// Builds a 40-byte ftyp box: big-endian size 40, the type, the major brand at 8, zeros, and "heic"
// at brandAt, which may be 36 at most. Compatible brands start at 16 and take four bytes each, so
// 24 is the third of them and 32 the fifth.
Bytes ftyp(const char* major, size_t brandAt) {
    Bytes b = {0, 0, 0, 40, 'f', 't', 'y', 'p'};
    // Takes exactly four characters, without the terminator, so the major brand must have at least
    // four.
    b.insert(b.end(), major, major + 4);
    // Has to come before the memcpy: up to here the vector holds 12 bytes, and brandAt lies beyond
    // them.
    b.resize(40, 0);
    memcpy(&b[brandAt], "heic", 4);
    return b;
}

// Calls Create() alone and never init(), which is why a bare signature with no picture behind it
// is enough input.
TEST_P(DecoderCreate, PicksByTheFirstBytes) {
    const Exact input(GetParam().data);
    EXPECT_EQ(GetParam().decoder, TolvaDecoder::Create(input.data(), input.size()) != nullptr);
}

// The three-byte and two-byte JPEG cases together pin how much of the signature is needed. The
// lambda turns each name into the test's suffix, so gtest needs the names to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
        Cases, DecoderCreate,
        ::testing::Values(CreateCase{"jpeg", {0xFF, 0xD8, 0xFF}, true},
                          CreateCase{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true},
                          CreateCase{"twoBytes", {0xFF, 0xD8}, false},
                          CreateCase{"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, false},
                          // HEIF data (brand at 24) gives the HEIF reader's decoder, not yet part of the build.
                          CreateCase{"heicAt24", ftyp("mif1", 24), true},
                          CreateCase{"heicAt32", ftyp("mif1", 32), false}),
        [](const auto& info) { return std::string(info.param.name); });

// One decoder goes through the refusals in order. The two bad buffers come first, and the good
// init after them shows that a refused init leaves the object usable.
TEST(TolvaDecoderJpeg, InitRefusals) {
    JpegShape shape;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoderJpeg> decoder = new TolvaDecoderJpeg();
    platform::ScopedLogCapture logs;
    // A null pointer with a size and a real pointer with size 0 are refused alike, with the same
    // message carrying both values.
    EXPECT_FALSE(decoder->init(nullptr, 10));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffer(" + pointerText(nullptr) + ":10)"));
    EXPECT_FALSE(decoder->init(input.data(), 0));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffer(" + pointerText(input.data()) + ":0)"));
    ASSERT_TRUE(decoder->init(input.data(), input.size()));
    // 64x48 is the size JpegShape has when no field is set.
    EXPECT_TRUE(logs.contains(kTag, "cover(64x48:0)"));
    // A second init from memory is refused until deinit(), even with the same buffer. Init from a
    // path behaves differently and replaces the first picture, as the next test shows.
    EXPECT_FALSE(decoder->init(input.data(), input.size()));
    EXPECT_TRUE(logs.contains(kTag, "Already initialized, please deinit first"));
    EXPECT_FALSE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_P010));
    // An empty file.
    sp<TolvaDecoderJpeg> fromFile = new TolvaDecoderJpeg();
    // The failure is logged under the tag "TolvaDecoder", not kTag, with the file's size of 0 as
    // the amount that could not be allocated. The temporary path string lives until the call has
    // returned, so c_str() is valid here.
    EXPECT_FALSE(fromFile->init(stilltest::writeTemp("empty.jpg", {}).c_str()));
    EXPECT_TRUE(logs.contains("TolvaDecoder", "can not allocate large memory(0)"));
}

// The second init must succeed without a deinit() and drop the first picture. The files differ in
// size (64x48, then 40x30), so the frame's dimensions tell which one was decoded.
TEST(TolvaDecoderJpeg, DecodesFromPathAndTakesASecondPath) {
    JpegShape shape;
    const Bytes first = stilltest::makeJpeg(shape);
    shape.width = 40;
    shape.height = 30;
    const Bytes second = stilltest::makeJpeg(shape);
    sp<TolvaDecoderJpeg> decoder = new TolvaDecoderJpeg();
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("first.jpg", first).c_str()));
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("second.jpg", second).c_str()));
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    sp<TolvaFrame> frame = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(40, frame->getWidth());
    EXPECT_EQ(30, frame->getHeight());
}

// Pairs an output format with the vendor constant for the same layout, so that the decoder and the
// direct vendor call can be compared byte for byte.
class JpegFormats : public ::testing::TestWithParam<std::pair<TolvaColorFormat, int>> {};

TEST_P(JpegFormats, ProcessEqualsTheVendorDecode) {
    JpegShape shape;
    // Width and height are both odd, so the chroma planes of the 4:2:0 formats cannot be an exact
    // half: 37x23 would need 18.5x11.5 samples. An even size would not exercise that rounding.
    shape.width = 37;
    shape.height = 23;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input, GetParam().first);
    ASSERT_NE(nullptr, decoder);
    sp<TolvaFrame> frame = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(GetParam().first, frame->getColorFormat());
    // The reference buffer takes its size from the frame and starts zeroed. A byte that the vendor
    // call leaves unwritten must therefore be zero in the frame as well.
    const size_t size = size_t(frame->getPixelsSize());
    Bytes direct(size);
    // The last argument is the sample size, here 1 for full size; the bitmap tests below pass
    // larger ones.
    ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), direct.data(), input.size(), GetParam().second, 1));
    EXPECT_EQ(direct, pixelsOf(frame, size));
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegFormats,
                         ::testing::Values(std::make_pair(TOLVA_COLOR_FORMAT_YUV420, int(WZ_COLOR_I420)),
                                           std::make_pair(TOLVA_COLOR_FORMAT_RGBA8888, int(WZ_COLOR_RGBA8888)),
                                           std::make_pair(TOLVA_COLOR_FORMAT_NV21, int(WZ_COLOR_NV21)),
                                           std::make_pair(TOLVA_COLOR_FORMAT_NV12, int(WZ_COLOR_NV12))));

TEST(TolvaDecoderJpeg, ExifModeGivesAMinimalJpeg) {
    JpegShape shape;
    shape.segments.push_back(stilltest::segment(0xE1, stilltest::exifOfSize(1000)));
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    sp<TolvaFrame> exif = decoder->process(TOLVA_DECODE_MODE_EXIF);
    ASSERT_NE(nullptr, exif);
    EXPECT_EQ(nullptr, exif->getPixels());
    // The 1000-byte payload is wrapped into a JPEG of its own: start marker 2, APP1 marker 2,
    // length field 2, payload 1000, end marker 2, so 1008 in all. The length field counts itself,
    // hence 1002, or 0x03EA, in the expected head. 0xD9 at index 1007 closes the end marker.
    ASSERT_EQ(1008, exif->getExifSize());
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x03, 0xEA};
    EXPECT_EQ(0, memcmp(exif->getExif(), head, sizeof(head)));
    EXPECT_EQ(0xD9, exif->getExif()[1007]);
    sp<TolvaFrame> primary = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, primary);
    // A primary frame carries the bare payload without the eight bytes of wrapping, so
    // getExifSize() means something different in the two modes.
    EXPECT_EQ(1000, primary->getExifSize());
}

TEST(TolvaDecoderJpeg, ThumbnailAndIcc) {
    JpegShape thumbSpec;
    thumbSpec.width = 16;
    thumbSpec.height = 12;
    // A JPEG segment has a 16-bit length and cannot hold 70000 bytes, so the profile has to be
    // split over several segments and joined again by the decoder.
    Bytes profile(70000);
    // The pattern repeats every 256 bytes. 60000 is not a multiple of 256 (the remainder is 96),
    // so the byte there is 224 where the profile's first is 0, and pieces joined in the wrong
    // order or at a wrong offset show up in the memcmp.
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 13);
    JpegShape shape;
    shape.segments.push_back(stilltest::segment(0xE1, stilltest::exifWithThumbnail(stilltest::makeJpeg(thumbSpec))));
    for (Bytes& s : stilltest::iccSegments(profile, 60000, false)) shape.segments.push_back(s);
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    // The capture opens after init(), so the thumbnail line expected below must come from the
    // parseInfo() call and not from init().
    platform::ScopedLogCapture logs;
    ASSERT_TRUE(decoder->parseInfo(TOLVA_DECODE_MODE_THUMBNAIL));
    EXPECT_TRUE(logs.contains(kTag, "thumb(16x12:0:0)"));
    // The primary picture is already parsed by init(), which logs its cover line, and asking
    // parseInfo() for it gives false. That does not stop the primary decode further down.
    EXPECT_FALSE(decoder->parseInfo(TOLVA_DECODE_MODE_PRIMARY));
    sp<TolvaFrame> thumbnail = decoder->process(TOLVA_DECODE_MODE_THUMBNAIL);
    ASSERT_NE(nullptr, thumbnail);
    EXPECT_EQ(16, thumbnail->getWidth());
    sp<TolvaFrame> cover = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, cover);
    EXPECT_TRUE(logs.contains(kTag, "exist icc data(70000) in cover"));
    ASSERT_EQ(70000, cover->getIccSize());
    EXPECT_EQ(0, memcmp(cover->getIcc(), profile.data(), profile.size()));
    // The profile can also be fetched without decoding the picture, in a frame returned for the
    // same mode.
    sp<TolvaFrame> icc = decoder->getIccData(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, icc);
    EXPECT_EQ(70000, icc->getIccSize());
    EXPECT_EQ(nullptr, decoder->getXmpData(TOLVA_DECODE_MODE_THUMBNAIL));
}

class GainmapLayouts : public ::testing::TestWithParam<stilltest::GainmapLayout> {};

// Takes each file layout through the same sequence: a gain map decode that fails, the lookup, the
// parameters, then whole and region decodes that succeed.
TEST_P(GainmapLayouts, GainmapIsFoundAndDecoded) {
    const stilltest::GainmapJpeg g = stilltest::makeGainmapJpeg(64, 48, 16, 12, GetParam());
    // An independent reader must accept the made file as an ordinary JPEG. The exit status is also
    // non-zero if djpeg is not installed, so the test needs it on the path.
    EXPECT_EQ(0, std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp("gm.jpg", g.file) + " >/dev/null 2>&1").c_str()));
    const Exact input(g.file);
    sp<TolvaDecoder> decoder = jpegDecoder(input, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_NE(nullptr, decoder);
    platform::ScopedLogCapture logs;
    // This decode has to stay ahead of hasGainmap(). Until the gain map has been looked up the
    // decoder refuses the mode, logged as 2, and the same call succeeds once the lookup is done.
    // Moving the lookup up would break this expectation.
    EXPECT_EQ(nullptr, decoder->process(TOLVA_DECODE_MODE_GAINMAP));
    EXPECT_TRUE(logs.contains(kTag, "can not decode jpeg(2)"));
    ASSERT_TRUE(decoder->hasGainmap());
    TolvaInfo info;
    ASSERT_TRUE(decoder->getGainmapInfo(&info));
    EXPECT_TRUE(info.hasGainmap);
    EXPECT_EQ(16, info.gainmap.width);
    EXPECT_EQ(12, info.gainmap.height);
    const bool ampf = GetParam() == stilltest::GainmapLayout::Ampf;
    // AMPF pictures take the default parameters; the others the written ones.
    EXPECT_FLOAT_EQ(ampf ? 2.3f : 2.5f, info.gainmapInfo.maxContentBoost[0]);
    EXPECT_FLOAT_EQ(ampf ? 2.3f : 2.5f, info.gainmapInfo.hdrCapacityMax);
    // XMP is expected exactly where written parameters are. An AMPF picture has none to return, in
    // line with its default values above.
    EXPECT_EQ(!ampf, decoder->getXmpData(TOLVA_DECODE_MODE_GAINMAP) != nullptr);
    sp<TolvaFrame> gainmap = decoder->process(TOLVA_DECODE_MODE_GAINMAP);
    ASSERT_NE(nullptr, gainmap);
    EXPECT_EQ(16, gainmap->getWidth());
    EXPECT_EQ(12, gainmap->getHeight());
    // The decoded frame carries its own copy of the parameters, or at least equal ones, so a
    // consumer need not call getGainmapInfo() separately.
    EXPECT_FLOAT_EQ(info.gainmapInfo.maxContentBoost[0], gainmap->getGainmapInfo()->maxContentBoost[0]);
    // The fields are left, top, width and height. This region ends at 12x10 and so lies wholly
    // inside the 16x12 gain map.
    TolvaRegion region{4, 2, 8, 8};
    EXPECT_NE(nullptr, decoder->processRegion(TOLVA_DECODE_MODE_GAINMAP, &region));
}

INSTANTIATE_TEST_SUITE_P(Cases, GainmapLayouts,
                         ::testing::Values(stilltest::GainmapLayout::Writers, stilltest::GainmapLayout::Xpacket,
                                           stilltest::GainmapLayout::Seq, stilltest::GainmapLayout::Ampf));

// The counterpart of the layouts above: without a gain map both queries give false.
TEST(TolvaDecoderJpeg, PlainJpegHasNoGainmap) {
    JpegShape shape;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    EXPECT_FALSE(decoder->hasGainmap());
    TolvaInfo info;
    EXPECT_FALSE(decoder->getGainmapInfo(&info));
}

TEST(TolvaDecoderJpeg, RegionsEqualTheCropAndLogTheClampedBounds) {
    JpegShape shape;
    shape.width = 50;
    shape.height = 50;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    sp<TolvaFrame> whole = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, whole);
    const auto* full = static_cast<const uint8_t*>(whole->getPixels());
    platform::ScopedLogCapture logs;
    // The region reaches past the 50x50 picture on every side. Its right and bottom edges, -10 +
    // 100 = 90, are clamped to 50, and the left and top ones to 0, which gives the logged bounds.
    // The frame still has the full 100x100 of the request.
    TolvaRegion region{-10, -10, 100, 100};
    sp<TolvaFrame> frame = decoder->processRegion(TOLVA_DECODE_MODE_PRIMARY, &region);
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(logs.contains(kTag, "l(0), t(0), r(50), b(50)"));
    const auto* got = static_cast<const uint8_t*>(frame->getPixels());
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // The picture's corner lies 10 pixels into the region, so it covers columns and rows
            // 10 to 59 of the output. Output pixel (10, 10) is source pixel (0, 0), and (59, 59)
            // is (49, 49).
            const bool inside = x >= 10 && y >= 10 && x < 60 && y < 60;
            const uint8_t* want = inside ? full + (size_t(y - 10) * 50 + (x - 10)) * 4 : nullptr;
            const uint8_t* have = got + (size_t(y) * 100 + x) * 4;
            // Inside, the four bytes must equal the source. Outside, OR-ing them gives 0 only if
            // all are zero, alpha included, so the border is transparent black.
            ASSERT_EQ(inside ? memcmp(want, have, 4) : int(have[0] | have[1] | have[2] | have[3]), 0) << x << "," << y;
        }
    }
    // The same region in 4:2:0 goes through the colour converter.
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    TolvaRegion inner{5, 5, 20, 10};
    sp<TolvaFrame> yuv = decoder->processRegion(TOLVA_DECODE_MODE_PRIMARY, &inner);
    ASSERT_NE(nullptr, yuv);
    EXPECT_EQ(TOLVA_COLOR_FORMAT_YUV420, yuv->getColorFormat());
    EXPECT_EQ(20, yuv->getWidth());
}

struct BitmapCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    // The sample size the caller asks for, which the decoder may replace by one that suits the
    // bitmap's width.
    int sampleSize;
    int usedSampleSize;  // 0: refused
    uint32_t stride;
};
class JpegBitmaps : public ::testing::TestWithParam<BitmapCase> {};

// The picture is 400x300 throughout, and only the bitmap and the requested sample size vary. Each
// accepted decode is compared with a vendor decode at the sample size that should have been used.
TEST_P(JpegBitmaps, DecodeIntoTheBitmapOnly) {
    const BitmapCase& c = GetParam();
    JpegShape shape;
    shape.width = 400;
    shape.height = 300;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    stilltest::NativeBitmap bitmap(c.width, c.height, c.stride);
    platform::ScopedLogCapture logs;
    const bool ok = decoder->processToBitmap(TOLVA_DECODE_MODE_PRIMARY, bitmap.get(), c.sampleSize, false);
    EXPECT_EQ(c.usedSampleSize != 0, ok);
    // Checked ahead of the early return, so that a refused decode too must leave the memory around
    // the bitmap untouched.
    EXPECT_TRUE(bitmap.canaryIntact());
    if (!ok) return;
    // Integer division, as in the "third" case: 400 / 3 = 133 and 300 / 3 = 100.
    const int ow = 400 / c.usedSampleSize, oh = 300 / c.usedSampleSize;
    Bytes direct(size_t(ow) * oh * 4);
    ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), direct.data(), input.size(), WZ_COLOR_RGBA8888, c.usedSampleSize));
    // One memcmp over all rows works because every accepted case has a bitmap exactly as wide as
    // the output. In "tallerBitmap" it covers the first 75 rows, and the remaining 25 are not
    // checked.
    EXPECT_EQ(0, memcmp(direct.data(), bitmap.pixels(), direct.size()));
    // A replaced sample size is reported but is no failure. With a 100-pixel bitmap and a request
    // of 2, the decoder uses 400 / 100 = 4 and logs the requested value with both widths.
    if (c.usedSampleSize != c.sampleSize) {
        EXPECT_TRUE(logs.contains(kTag, "sampleSize is wrong, sampleSize:" + std::to_string(c.sampleSize) +
                                                ", width:400, bitmapInfo.width:" + std::to_string(c.width)));
    }
}

// The refusals, in numbers: "tooShort" needs 75 rows and has 50, "tooNarrow" needs 200 columns at
// sample size 2 and has 150, "wider" has 500 columns for a 400-pixel picture, and "paddedRows" has
// a stride of 404 where 100 pixels take 400 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, JpegBitmaps,
                         ::testing::Values(BitmapCase{"exact", 100, 75, 4, 4, 0},
                                           BitmapCase{"wrongSampleSize", 100, 75, 2, 4, 0},
                                           BitmapCase{"tallerBitmap", 100, 100, 4, 4, 0},
                                           BitmapCase{"full", 400, 300, 1, 1, 0},
                                           BitmapCase{"third", 133, 100, 3, 3, 0},
                                           BitmapCase{"tooShort", 100, 50, 4, 0, 0},
                                           BitmapCase{"tooNarrow", 150, 300, 2, 0, 0},
                                           BitmapCase{"tiny", 1, 1, 400, 0, 0},
                                           BitmapCase{"wider", 500, 300, 1, 0, 0},
                                           BitmapCase{"paddedRows", 100, 75, 4, 0, 404}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaDecoderJpeg, RegionToBitmapAndExifRefusal) {
    JpegShape shape;
    shape.width = 80;
    shape.height = 60;
    const Exact input(stilltest::makeJpeg(shape));
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    stilltest::NativeBitmap bitmap(20, 15);
    // The lower right quarter of the 80x60 picture. At sample size 2 its 40x30 pixels become
    // 20x15, which fills the bitmap exactly.
    TolvaRegion region{40, 30, 40, 30};
    ASSERT_TRUE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_PRIMARY, &region, bitmap.get(), 2, false));
    EXPECT_TRUE(bitmap.canaryIntact());
    Bytes half(size_t(40) * 30 * 4);
    ASSERT_NE(0, WzjpgDecodeBuffer(input.data(), half.data(), input.size(), WZ_COLOR_RGBA8888, 2));
    for (int y = 0; y < 15; ++y) {
        // In the half-size picture, 40 pixels wide, the region starts at column 20 and row 15.
        // Bitmap row y is therefore compared with row 15 + y, from column 20 on.
        ASSERT_EQ(0, memcmp(&half[(size_t(15 + y) * 40 + 20) * 4], bitmap.pixels() + size_t(y) * 20 * 4, 20 * 4));
    }
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(decoder->processToBitmap(TOLVA_DECODE_MODE_EXIF, bitmap.get(), 1, false));
    EXPECT_TRUE(logs.contains(kTag, "Can not support exif mode"));
    // A made gain map: made from the cover (mode 0), then cropped (mode 2).
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
    stilltest::NativeBitmap small(10, 8);
    TolvaRegion corner{0, 0, 10, 8};
    EXPECT_TRUE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_PRIMARY, &corner, small.get(), 1, true));
    EXPECT_TRUE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_GAINMAP, &corner, small.get(), 1, true));
    EXPECT_TRUE(small.canaryIntact());
    // 20x15 pixels at sample size 1 do not fit the 10x8 bitmap, so the crop has to be refused with
    // nothing written past its end.
    TolvaRegion tooBig{0, 0, 20, 15};
    EXPECT_FALSE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_GAINMAP, &tooBig, small.get(), 1, true));
    EXPECT_TRUE(small.canaryIntact());
}

// Passes if no variant crashes or hangs the decoder. Refusals and null frames are normal outcomes
// and pixels are not looked at, so the run says most under a memory checker.
TEST(TolvaDecoderJpeg, MutatedGainmapJpegsFailSafely) {
    const stilltest::GainmapJpeg g = stilltest::makeGainmapJpeg(32, 24, 8, 6, stilltest::GainmapLayout::Writers);
    // The C++ standard fixes the sequence mt19937 gives for a seed. Drawing with % instead of a
    // library distribution, whose algorithm is not fixed, keeps the variants the same from one
    // standard library to the next, so a failing index can be replayed.
    std::mt19937 random(46);
    constexpr int kVariants = 10000;
    int decoded = 0;
    for (int i = 0; i < kVariants; ++i) {
        Bytes variant = g.file;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Drawn again for each edit against the current size, because an earlier edit may have
            // shortened the data.
            const size_t at = random() % variant.size();
            switch (random() % 4) {
                case 0: variant[at] = uint8_t(random()); break;
                // 0xFF introduces a marker in JPEG data, so this edit tends to disturb the segment
                // structure more than a random byte does.
                case 1: variant[at] = 0xFF; break;
                // Cuts the data off at the drawn position. The lower bound of 1 matters when that
                // is 0: an empty variant would make the next edit compute a remainder by zero.
                case 2: variant.resize(std::max<size_t>(at, 1)); break;
                default: variant[at] ^= uint8_t(1u << (random() % 8)); break;
            }
        }
        const Exact input(variant);
        sp<TolvaDecoder> decoder = TolvaDecoder::Create(input.data(), input.size());
        if (decoder == nullptr || !decoder->init(input.data(), input.size())) continue;
        decoder->setPreferredOutputColorFormat(i % 2 ? TOLVA_COLOR_FORMAT_YUV420 : TOLVA_COLOR_FORMAT_RGBA8888);
        // The result is not needed. The call does the lookup without which the gain map mode below
        // would be refused at once and its decode path never reached.
        decoder->hasGainmap();
        for (TolvaDecodeMode mode : {TOLVA_DECODE_MODE_PRIMARY, TOLVA_DECODE_MODE_THUMBNAIL, TOLVA_DECODE_MODE_GAINMAP,
                                     TOLVA_DECODE_MODE_EXIF}) {
            if (decoder->process(mode) != nullptr && mode == TOLVA_DECODE_MODE_PRIMARY) ++decoded;
        }
    }
    // Guards against a run that proves nothing: if each variant were refused early, the loop would
    // pass without having decoded a picture.
    EXPECT_GT(decoded, 0);
}

// JPEGs of ink channels, as print and scan workflows write them (Adobe CMYK and YCCK, made with libjpeg): the
// primary picture and a region of it are what ffmpeg decodes.
struct InkCase {
    const char* name;
    testsupport::InkCoding coding;
    // Selects processRegion() over process(). The region is the whole picture, so one reference
    // serves both paths.
    bool region;
};
// gtest finds this overload through the type's namespace, so it must stay beside InkCase. Without
// it a failure would show the parameter as raw bytes.
void PrintTo(const InkCase& c, std::ostream* os) { *os << c.name; }
class JpegInk : public ::testing::TestWithParam<InkCase> {};

TEST_P(JpegInk, DecodesAsFfmpegDoes) {
    constexpr int kWidth = 100, kHeight = 60;
    // The two decoders may round differently, so the pixels are compared by closeness and not byte
    // for byte. With the usual 8-bit peak, 40 dB is a root mean square error of 255 / 100 = 2.55
    // levels.
    constexpr double kMinPsnrDb = 40.0;
    const InkCase& c = GetParam();
    const Bytes jpeg = testsupport::inkJpeg(testsupport::inkTestPicture(kWidth, kHeight), kWidth, kHeight, c.coding);
    ASSERT_FALSE(jpeg.empty());
    // The case name goes into the file name, so the four cases do not overwrite each other's
    // input.
    const Bytes reference = testsupport::ffmpegRgba(stilltest::writeTemp(std::string(c.name) + ".jpg", jpeg), kWidth,
                                                    kHeight);
    ASSERT_FALSE(reference.empty());
    const Exact input(jpeg);
    sp<TolvaDecoder> decoder = jpegDecoder(input);
    ASSERT_NE(nullptr, decoder);
    const TolvaRegion whole{0, 0, kWidth, kHeight};
    sp<TolvaFrame> frame = c.region ? decoder->processRegion(TOLVA_DECODE_MODE_PRIMARY, &whole)
                                    : decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    ASSERT_EQ(kWidth, frame->getWidth());
    ASSERT_EQ(kHeight, frame->getHeight());
    // Must be an assertion that stops the test: the next line copies reference.size() bytes out of
    // the frame and would read past a smaller one.
    ASSERT_EQ(reference.size(), size_t(frame->getPixelsSize()));
    EXPECT_GE(testsupport::rgbaPsnr(pixelsOf(frame, reference.size()), reference), kMinPsnrDb);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegInk,
                         ::testing::Values(InkCase{"Cmyk", testsupport::InkCoding::Cmyk, false},
                                           InkCase{"Ycck", testsupport::InkCoding::Ycck, false},
                                           InkCase{"CmykRegion", testsupport::InkCoding::Cmyk, true},
                                           InkCase{"YcckRegion", testsupport::InkCoding::Ycck, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolva_decoder_jpeg_test
}  // namespace android
