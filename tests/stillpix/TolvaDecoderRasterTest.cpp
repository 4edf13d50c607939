// The PNG, TIFF and DNG decoders: parsing and their refusals, whole, region and bitmap decodes against the vendor
// calls, ICC profiles, modes and sample sizes.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaDecoderRaster.h"

namespace android {
namespace tolva_decoder_raster_test {
namespace {

using stilltest::Bytes;
using stilltest::Exact;

// Any kind other than 0 and 1 gives the DNG decoder. The sp returned takes the first strong
// reference to the new object.
sp<TolvaDecoderRaster> makeDecoder(int kind) {
    if (kind == 0) return new TolvaDecoderPng();
    if (kind == 1) return new TolvaDecoderTiff();
    return new TolvaDecoderDng();
}

struct RasterCase {
    const char* name;
    int kind;  // 0 PNG, 1 TIFF, 2 DNG
    // The tag this decoder logs under. The message texts are largely shared between the three
    // decoders, so the tag is what ties a line to one of them.
    const char* tag;
};
class RasterDecoders : public ::testing::TestWithParam<RasterCase> {
protected:
    // The profile goes into PNG and TIFF files only. The DNG branch drops it, so tests that look
    // at ICC data have to leave kind 2 out.
    Bytes fixture(int width, int height, const Bytes& icc = {}) const {
        switch (GetParam().kind) {
            case 0: return stilltest::makePng(width, height, true, icc);
            case 1: return stilltest::makeTiff(width, height, icc);
            default: return stilltest::makeDng(width, height);
        }
    }
};

// Follows one decoder from init() to deinit(): no format chosen, a format chosen, a whole decode
// compared with the vendor's, the refused modes, and the state left at the end.
TEST_P(RasterDecoders, ProcessEqualsTheVendorDecodeAndCarriesTheIcc) {
    const Bytes icc = stilltest::iccProfile(200);
    const Exact input(fixture(30, 24, icc));
    sp<TolvaDecoderRaster> decoder = makeDecoder(GetParam().kind);
    platform::ScopedLogCapture logs;
    ASSERT_TRUE(decoder->init(input.data(), input.size()));
    EXPECT_FALSE(decoder->hasGainmap());
    // Before a format is chosen every decode fails.
    EXPECT_EQ(nullptr, decoder->process(TOLVA_DECODE_MODE_PRIMARY));
    EXPECT_TRUE(logs.contains(GetParam().tag, "Can not support this color format(0)"));
    ASSERT_TRUE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_RGBA8888));
    // A refused format must not disturb the one chosen before it: the decode that follows still
    // gives RGBA.
    EXPECT_FALSE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_P010));
    sp<TolvaFrame> frame = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(TOLVA_COLOR_FORMAT_RGBA8888, frame->getColorFormat());
    Bytes direct(size_t(30) * 24 * 4);
    // DNG has a vendor call of its own, which takes an options struct and the output size and
    // reports success as a value above 0. The other two share NuvraDecodeBuffer(), where anything
    // but 0 is success. The ICC checks are in the other branch because the DNG fixture carries no
    // profile.
    if (GetParam().kind == 2) {
        WzDecodeOptions options{};
        options.sampleSize = 1;
        ASSERT_GT(WzDecodeDNGByteArray(input.data(), input.size(), direct.data(), int(direct.size()), WZ_COLOR_RGBA8888,
                                       &options), 0);
        EXPECT_TRUE(logs.contains(GetParam().tag, "cover(30x24)"));
    } else {
        ASSERT_NE(0, NuvraDecodeBuffer(input.data(), direct.data(), input.size(), WZ_COLOR_RGBA8888, 1));
        EXPECT_TRUE(logs.contains(GetParam().tag, "cover(30x24:200)"));
        EXPECT_TRUE(logs.contains(GetParam().tag, "exist icc data(200) in cover"));
        ASSERT_EQ(200, frame->getIccSize());
        EXPECT_EQ(0, memcmp(frame->getIcc(), icc.data(), icc.size()));
    }
    EXPECT_EQ(0, memcmp(direct.data(), frame->getPixels(), direct.size()));
    // These decoders know the primary picture only, so other modes give null even after a
    // successful decode.
    EXPECT_EQ(nullptr, decoder->process(TOLVA_DECODE_MODE_THUMBNAIL));
    EXPECT_EQ(nullptr, decoder->process(TOLVA_DECODE_MODE_GAINMAP));
    // After deinit() the info must no longer hand out the profile's pointer, which for PNG and
    // TIFF was set while the decoder was initialised.
    decoder->deinit();
    TolvaInfo info;
    decoder->getInfo(&info);
    EXPECT_EQ(nullptr, info.cover.icc);
}

// Checks the width and the reported format of an NV21 decode, not its pixels. The byte comparison
// with the vendor is done for RGBA above.
TEST_P(RasterDecoders, OtherFormatsGoThroughTheirLayout) {
    const Exact input(fixture(30, 24));
    sp<TolvaDecoderRaster> decoder = makeDecoder(GetParam().kind);
    ASSERT_TRUE(decoder->init(input.data(), input.size()));
    ASSERT_TRUE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_NV21));
    sp<TolvaFrame> frame = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(30, frame->getWidth());
    EXPECT_EQ(TOLVA_COLOR_FORMAT_NV21, frame->getColorFormat());
}

TEST_P(RasterDecoders, RegionsEqualTheCropAndLogTheClampedBounds) {
    const Exact input(fixture(50, 50));
    sp<TolvaDecoderRaster> decoder = makeDecoder(GetParam().kind);
    ASSERT_TRUE(decoder->init(input.data(), input.size()));
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
    sp<TolvaFrame> whole = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, whole);
    platform::ScopedLogCapture logs;
    // Runs past the 50x50 picture on all sides. The log must show the region as asked for and then
    // its clamped bounds: -10 + 100 = 90 is cut to 50, and -10 is raised to 0.
    TolvaRegion region{-10, -10, 100, 100};
    sp<TolvaFrame> frame = decoder->processRegion(TOLVA_DECODE_MODE_PRIMARY, &region);
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(logs.contains(GetParam().tag, "start(-10:-10), wxh(100x100)"));
    EXPECT_TRUE(logs.contains(GetParam().tag, "l(0), t(0), r(50), b(50)"));
    const auto* full = static_cast<const uint8_t*>(whole->getPixels());
    const auto* got = static_cast<const uint8_t*>(frame->getPixels());
    for (int y = 0; y < 50; ++y) {
        // Source row y lands in output row y + 10, starting at column 10 of a frame 100 pixels
        // wide. A source row is 50 * 4 = 200 bytes.
        ASSERT_EQ(0, memcmp(full + size_t(y) * 50 * 4, got + (size_t(y + 10) * 100 + 10) * 4, 50 * 4)) << y;
    }
    // The frame's first pixel lies outside the picture and must be zero in all four channels. It
    // stands in for the whole border here.
    EXPECT_EQ(0, got[0] | got[1] | got[2] | got[3]);
    // Region into a bitmap at half size.
    stilltest::NativeBitmap bitmap(10, 10);
    // 20x20 pixels at sample size 2 give 10x10, the bitmap's exact size.
    TolvaRegion quarter{20, 20, 20, 20};
    ASSERT_TRUE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_PRIMARY, &quarter, bitmap.get(), 2, false));
    EXPECT_TRUE(bitmap.canaryIntact());
    // The mode is refused although region and bitmap fit, and the log gives it by number, 1 for
    // the thumbnail.
    EXPECT_FALSE(decoder->processRegionToBitmap(TOLVA_DECODE_MODE_THUMBNAIL, &quarter, bitmap.get(), 2, false));
    EXPECT_TRUE(logs.contains(GetParam().tag, "Can not support mode(1)"));
}

TEST_P(RasterDecoders, BitmapDecodesStayInsideTheBitmap) {
    const Exact input(fixture(40, 30));
    sp<TolvaDecoderRaster> decoder = makeDecoder(GetParam().kind);
    ASSERT_TRUE(decoder->init(input.data(), input.size()));
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
    struct Case {
        uint32_t w, h;
        int s;
        bool ok;
    };
    // The picture is 40x30. Asking for sample size 1 with a 20x15 bitmap still succeeds, though
    // the full picture would not fit, so the requested value is not binding. A bitmap taller than
    // the output is accepted; one with 10 rows for the 15 needed, or 80 columns for a 40-pixel
    // picture, is refused.
    for (const Case c : {Case{20, 15, 2, true}, Case{20, 15, 1, true}, Case{20, 20, 2, true}, Case{20, 10, 2, false},
                         Case{40, 30, 1, true}, Case{80, 30, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        stilltest::NativeBitmap bitmap(c.w, c.h);
        EXPECT_EQ(c.ok, decoder->processToBitmap(TOLVA_DECODE_MODE_PRIMARY, bitmap.get(), c.s, false));
        // Holds for accepted and refused cases alike: neither may write outside the bitmap's
        // memory.
        EXPECT_TRUE(bitmap.canaryIntact());
    }
    platform::ScopedLogCapture logs;
    stilltest::NativeBitmap bitmap(20, 15);
    // Bitmap and sample size would fit here, so the mode alone, logged as 100, causes the refusal.
    EXPECT_FALSE(decoder->processToBitmap(TOLVA_DECODE_MODE_EXIF, bitmap.get(), 2, false));
    EXPECT_TRUE(logs.contains(GetParam().tag, "Can not support mode(100)"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterDecoders,
                         ::testing::Values(RasterCase{"png", 0, "TolvaDecoderPng"},
                                           RasterCase{"tiff", 1, "TolvaDecoderTiff"},
                                           RasterCase{"dng", 2, "TolvaDecoderDng"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share this name with the fixture class above, since the parameterised tests run
// under "Cases/RasterDecoders" and the two suites stay apart.
TEST(RasterDecoders, WrongFormatsAreRefused) {
    stilltest::JpegShape shape;
    const Exact jpeg(stilltest::makeJpeg(shape));
    platform::ScopedLogCapture logs;
    sp<TolvaDecoderRaster> png = new TolvaDecoderPng();
    // A readable picture of another format gets a message naming the expected format, while the
    // three junk bytes further down fail at parsing and get a different one.
    EXPECT_FALSE(png->init(jpeg.data(), jpeg.size()));
    EXPECT_TRUE(logs.contains("TolvaDecoderPng", "image is not a PNG format"));
    sp<TolvaDecoderRaster> tiff = new TolvaDecoderTiff();
    EXPECT_FALSE(tiff->init(jpeg.data(), jpeg.size()));
    EXPECT_TRUE(logs.contains("TolvaDecoderTiff", "image is not a tiff format (1)"));
    sp<TolvaDecoderRaster> dng = new TolvaDecoderDng();
    // DNG is built on TIFF, so a plain TIFF is the closest wrong input for this decoder. It has to
    // be refused all the same.
    const Exact tiffData(stilltest::makeTiff(8, 8));
    EXPECT_FALSE(dng->init(tiffData.data(), tiffData.size()));
    EXPECT_TRUE(logs.contains("TolvaDecoderDng", "Can not parse information to buffer"));
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(png->init(junk, sizeof(junk)));
    EXPECT_TRUE(logs.contains("TolvaDecoderPng", "Can not parse information to buffer"));
    // Initialised twice.
    const Exact pngData(stilltest::makePng(8, 8, false));
    // This object has already refused two inputs. That it now accepts a good one shows that a
    // failed init does not count as initialised, whereas the successful one blocks the next.
    ASSERT_TRUE(png->init(pngData.data(), pngData.size()));
    EXPECT_FALSE(png->init(pngData.data(), pngData.size()));
    EXPECT_TRUE(logs.contains("TolvaDecoderPng", "Already initialized, please deinit first"));
}

// Unlike init from memory, init from a path may be repeated without deinit(). The second file
// replaces the first, which the width of 12 instead of 8 confirms.
TEST(RasterDecoders, PathInputIsOwnedAndReplaced) {
    sp<TolvaDecoderRaster> decoder = new TolvaDecoderPng();
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("a.png", stilltest::makePng(8, 6, false)).c_str()));
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("b.png", stilltest::makePng(12, 10, false)).c_str()));
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    sp<TolvaFrame> frame = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(12, frame->getWidth());
}

}  // namespace
}  // namespace tolva_decoder_raster_test
}  // namespace android
