/*
 * Checks the making of gain maps from a main picture, with or without a darker sub picture, and
 * the applying of such a map to get a linear half-float picture. Flat frames from one helper go
 * in, so the expected map value can be worked out by hand from the sRGB curve. Besides the frames
 * in the result, the tests read words of the image object's debug block, which show the path taken
 * by the last call. Settings such as the dc value live in that object and must be made before the
 * map is created.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaHdrImage.h"

namespace android {
namespace tolva_hdr_image_test {
namespace {

constexpr const char* kTag = "TolvaHdrImage";

// Fills everything with the neutral 128 first and then the luma rows with the wanted level; the
// other order would wipe the luma out. For RGBA the luma argument is ignored and all four
// components, alpha included, stay at 128.
sp<TolvaFrame> greyFrame(TolvaColorFormat format, int w, int h, uint8_t luma) {
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_TRUE(f->allocate(format, w, h));
    memset(f->getPixels(), 128, static_cast<size_t>(f->getPixelsSize()));
    if (format != TOLVA_COLOR_FORMAT_RGBA8888) memset(f->getPixels(), luma, static_cast<size_t>(f->getStride()) * h);
    return f;
}

// Reads the word in native byte order and at any alignment. The offset must leave 4 bytes inside
// the debug block.
uint32_t debugWord(const sp<TolvaHdrImage>& image, int offset) {
    uint32_t v;
    memcpy(&v, image->getDebugInfo() + offset, 4);
    return v;
}

// A quarter of 4000 by 3000 is 1000 by 750, and the rotation of 270 is passed on as a number
// without swapping the sides. The returned SDR frame is the very object handed in.
TEST(TolvaHdrImage, MainOnlyMapIsAQuarterWithNeutralChroma) {
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaFrame> main = greyFrame(TOLVA_COLOR_FORMAT_NV21, 4000, 3000, 240);
    main->setRotation(270);
    sp<TolvaHdrImageFrame> result = image->createGainmap(main, nullptr, -2, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_SDR), main);
    EXPECT_FALSE(result->getFrame(HDR_IMAGE_ROLE_HDR));
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->getColorFormat(), TOLVA_COLOR_FORMAT_NV12);
    EXPECT_EQ(map->getWidth(), 1000);
    EXPECT_EQ(map->getHeight(), 750);
    EXPECT_EQ(map->getRotation(), 270);
    const auto* chroma = static_cast<const uint8_t*>(map->getPlovImgb()->a[1]);
    // NV12 chroma has half the rows and interleaved pairs, so 375 rows of 1000 bytes must all be
    // neutral.
    for (int i = 0; i < 1000 * 375; ++i) ASSERT_EQ(chroma[i], 128);
    const TolvaGainmapInfo& info = *map->getGainmapInfo();
    EXPECT_EQ(info.version, "1.0");
    EXPECT_FLOAT_EQ(info.maxContentBoost[0], 2.3f);
    // The record stores stops while the ratio is linear: 2 to the power 2.3, about 4.92.
    EXPECT_FLOAT_EQ(result->getBrightnessRatio(), std::exp2(2.3f));
    EXPECT_EQ(debugWord(image, 16), static_cast<uint32_t>(-2));
    EXPECT_EQ(debugWord(image, 20), 1u);  // main-only method
    // The low byte tells whether a sub picture was used and the next one holds dc; -1 is stored
    // there as 0xff.
    EXPECT_EQ(debugWord(image, 28), 0xff00u);  // no sub, dc -1
}

// The sRGB decoding curve for values from 0 to 1, with its linear piece near black. It serves as
// the reference for both the map and the applied picture.
double srgbEotf(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

struct HighlightCase {
    uint8_t luma;
};

class TolvaHdrImageHighlights : public ::testing::TestWithParam<HighlightCase> {};

// A main-only map leaves linear light up to 0.3 alone and lifts what is brighter, quadratically up to
// the full 2.3 stops of the record at white: map value 255 t^2, t = (linear - 0.3) / 0.7.
TEST_P(TolvaHdrImageHighlights, MainOnlyMapLiftsHighlightsOnly) {
    const uint8_t luma = GetParam().luma;
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaHdrImageFrame> result = image->createGainmap(greyFrame(TOLVA_COLOR_FORMAT_NV12, 64, 32, luma), nullptr, 0, true);
    ASSERT_TRUE(result);
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    // The max keeps levels under the threshold at 0, as squaring a negative t would lift them too.
    // Luma 240 is linear 0.871, so t = 0.816 and the map value is 255 * 0.666, rounded to 170.
    const double t = std::max(srgbEotf(luma / 255.0) - 0.3, 0.0) / 0.7;
    const int expected = static_cast<int>(std::lround(255 * t * t));
    const auto* px = static_cast<const uint8_t*>(map->getPixels());
    for (int y = 0; y < map->getHeight(); ++y) {
        for (int x = 0; x < map->getWidth(); ++x) ASSERT_NEAR(px[y * map->getStride() + x], expected, 1) << x << "," << y;
    }
    // Applied with the returned ratio, the map gives the SDR light times 2^(2.3 t^2).
    sp<TolvaFrame> sdr = greyFrame(TOLVA_COLOR_FORMAT_NV12, 64, 32, luma);
    sp<TolvaFrame> hdr = image->applyGainmap(sdr, map, result->getBrightnessRatio());
    ASSERT_TRUE(hdr);
    uint16_t green;
    // Each pixel is four half floats in RGBA order, so green starts at byte 2.
    memcpy(&green, static_cast<const uint8_t*>(hdr->getPixels()) + 2, sizeof(green));
    const double want = srgbEotf(luma / 255.0) * std::exp2(2.3 * expected / 255.0);
    const int exp = (green >> 10) & 0x1f, mant = green & 0x3ff;
    // Decodes a half float without looking at the sign. Normal numbers get their hidden bit 0x400
    // back, and the shift of 25 is the exponent bias 15 plus 10 mantissa bits: 0x3C00 gives 1024 *
    // 2^-10 = 1. Exponent 0 marks subnormal numbers, which have no hidden bit.
    const double got = exp == 0 ? std::ldexp(mant, -24) : std::ldexp(mant | 0x400, exp - 25);
    // The absolute part is needed for black, where a purely relative tolerance would be zero.
    EXPECT_NEAR(got, want, 0.01 * want + 0.002);
}

// Level 149 sits at the threshold: its linear value is about 0.3005, which still rounds to map
// value 0. Level 170 is the first with a visible lift, about 5, and 255 must reach the full 255.
INSTANTIATE_TEST_SUITE_P(Levels, TolvaHdrImageHighlights,
                         ::testing::Values(HighlightCase{0}, HighlightCase{100}, HighlightCase{149},
                                           HighlightCase{170}, HighlightCase{200}, HighlightCase{240},
                                           HighlightCase{255}),
                         [](const ::testing::TestParamInfo<HighlightCase>& info) {
                             return "Luma" + std::to_string(info.param.luma);
                         });

struct RatioCase {
    int width, height, ratio, mapWidth, mapHeight;
};

class TolvaHdrImageRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(TolvaHdrImageRatio, MapSizeIsTheQuotientRoundedUpToEven) {
    const RatioCase& c = GetParam();
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaHdrImageFrame> result =
        image->createGainmapWithResizeRatio(greyFrame(TOLVA_COLOR_FORMAT_YUV420, c.width, c.height, 100), nullptr, 0,
                                            c.ratio);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getWidth(), c.mapWidth);
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getHeight(), c.mapHeight);
}

// Division comes first and drops the remainder, then odd results go up by one: 36 / 4 = 9 becomes
// 10, 38 / 4 = 9 also becomes 10, and 30 / 8 = 3 becomes 4. At ratio 1 an odd 21 by 11 picture
// gets a map larger than itself, 22 by 12.
INSTANTIATE_TEST_SUITE_P(Sizes, TolvaHdrImageRatio,
                         ::testing::Values(RatioCase{4001, 3001, 4, 1000, 750}, RatioCase{64, 36, 4, 16, 10},
                                           RatioCase{66, 38, 4, 16, 10}, RatioCase{21, 11, 1, 22, 12},
                                           RatioCase{30, 30, 8, 4, 4}),
                         [](const ::testing::TestParamInfo<RatioCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "By" + std::to_string(info.param.ratio);
                         });

TEST(TolvaHdrImage, SubPictureBrightensWhereItIsBrighter) {
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    int32_t dc = 5;
    // The value is passed by address as a 32-bit integer and has to be set before the map is made,
    // as it is expected in the debug word below.
    ASSERT_EQ(image->setMetadata(TOLVA_METADATA_DC, &dc), 0);
    sp<TolvaFrame> main = greyFrame(TOLVA_COLOR_FORMAT_YUV420, 64, 64, 250);
    sp<TolvaFrame> sub = greyFrame(TOLVA_COLOR_FORMAT_NV12, 64, 64, 200);
    // The sub picture holds the scene two stops down: HDR light is four times its own.
    sp<TolvaHdrImageFrame> result = image->createGainmap(main, sub, -2, true);
    ASSERT_TRUE(result);
    const auto* map = static_cast<const uint8_t*>(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getPixels());
    // Luma 200 is linear 0.578, times four 2.31; the main picture's 250 is 0.956. Their quotient
    // is about 1.27 stops, and on the 2.3 stop scale this is 255 * 1.27 / 2.3, or 141.
    EXPECT_NEAR(map[0], 140, 2);
    EXPECT_EQ(debugWord(image, 20), 2u);
    EXPECT_EQ(debugWord(image, 28), 0x0501u);
}

// The conversion works on an internal frame; the result still refers to the caller's RGBA object.
TEST(TolvaHdrImage, RgbaMainIsConvertedButReturnedAsGiven) {
    platform::ScopedLogCapture log;
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaFrame> main = greyFrame(TOLVA_COLOR_FORMAT_RGBA8888, 33, 17, 0);
    sp<TolvaHdrImageFrame> result = image->createGainmap(main, nullptr, 0, false);
    ASSERT_TRUE(result);
    EXPECT_TRUE(log.contains(kTag, "change color format(2)"));
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_SDR), main);
    // With the last argument false the map is not reduced to a quarter: the width 33 is only
    // rounded up to the even 34.
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getWidth(), 34);
}

TEST(TolvaHdrImage, TenBitMainGoesThroughTheHdrConverter) {
    // P010 keeps its 10 bits at the top of each 16-bit word, hence the shift by 6. The value 512
    // is mid level for luma and neutral for chroma. The frame only points at this vector, which
    // must outlive it.
    std::vector<uint16_t> pixels(64 * 32 * 3 / 2, static_cast<uint16_t>(512 << 6));
    sp<TolvaFrame> main = new TolvaFrame();
    main->set(TOLVA_COLOR_FORMAT_P010, 64, 32, 128, 32, 0, pixels.data(), static_cast<int>(pixels.size() * 2));
    main->setColorGamut(TOLVA_COLOR_GAMUT_BT2100);
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaHdrImageFrame> result = image->createGainmap(main, nullptr, 3, true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->getFrame(HDR_IMAGE_ROLE_HDR));
    // The caller gets an 8-bit SDR picture made by the converter and not the P010 frame that went
    // in.
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_SDR)->getColorFormat(), TOLVA_COLOR_FORMAT_YUV420);
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getWidth(), 16);
    // The method word distinguishes this path from the values 1 and 2 seen for 8-bit pictures.
    EXPECT_EQ(debugWord(image, 20), 10000u);
}

// Each refusal returns a null result and logs its own message, so the tests can tell which check
// stopped the call.
TEST(TolvaHdrImage, RefusedInputs) {
    platform::ScopedLogCapture log;
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    EXPECT_FALSE(image->createGainmap(nullptr, nullptr, 0, true));
    EXPECT_TRUE(log.contains(kTag, "Invalid main buffer"));
    EXPECT_FALSE(image->createGainmapWithResizeRatio(greyFrame(TOLVA_COLOR_FORMAT_YUV420, 8, 8, 1), nullptr, 0, 0));
    EXPECT_TRUE(log.contains(kTag, "Invalid resize ratio(0)"));
    sp<TolvaFrame> scrgb = new TolvaFrame();
    ASSERT_TRUE(scrgb->allocate(TOLVA_COLOR_FORMAT_SCRGB, 4, 4, 32, 4));
    EXPECT_FALSE(image->createGainmap(scrgb, nullptr, 0, true));
    EXPECT_TRUE(log.contains(kTag, "Can not support color format(5)"));
    EXPECT_FALSE(image->applyGainmap(nullptr, scrgb, 1.0f));
    EXPECT_TRUE(log.contains(kTag, "Invalid input buffer"));
}

float fromHalf(uint16_t h) {
    const int exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
    const float v = exp == 0 ? std::ldexp(static_cast<float>(mant), -24)
                             : std::ldexp(static_cast<float>(mant | 0x400), exp - 25);
    return (h & 0x8000) ? -v : v;
}

TEST(TolvaHdrImage, AppliedMapGivesScRgbBoostedByTheRatio) {
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    sp<TolvaFrame> sdr = greyFrame(TOLVA_COLOR_FORMAT_YUV420, 16, 8, 255);
    sp<TolvaFrame> map = greyFrame(TOLVA_COLOR_FORMAT_NV12, 4, 2, 255);
    // Only the first of the two map rows is cleared, so one call shows both ends: factor 1 at the
    // top and the whole ratio at the bottom.
    memset(map->getPixels(), 0, 4);  // first map row: no boost
    sp<TolvaFrame> hdr = image->applyGainmap(sdr, map, 4.0f);
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->getColorFormat(), TOLVA_COLOR_FORMAT_SCRGB);
    ASSERT_EQ(hdr->getPixelsSize(), 16 * 8 * kScRgbBytesPerPixel);
    const auto* px = static_cast<const uint16_t*>(hdr->getPixels());
    EXPECT_NEAR(fromHalf(px[0]), 1.0f, 0.01f);
    EXPECT_NEAR(fromHalf(px[3]), 1.0f, 0.0f);
    // The last pixel of the last row, component green. White has linear value 1, so the full map
    // value 255 must give the ratio 4 itself. Corner pixels are used because they are farthest
    // from the border between the map rows.
    EXPECT_NEAR(fromHalf(px[(7 * 16 + 15) * 4 + 1]), 4.0f, 0.02f);
}

// An index that can not be read or written is only logged and the call still returns 0; just the
// null pointer gives -1. A return of 0 is therefore no proof that a value was stored or delivered.
TEST(TolvaHdrImage, MetadataIndices) {
    platform::ScopedLogCapture log;
    sp<TolvaHdrImage> image = new TolvaHdrImage();
    int32_t value = 0;
    EXPECT_EQ(image->getMetadata(TOLVA_METADATA_DEBUG_INFO_SIZE, &value), 0);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(image->setMetadata(TOLVA_METADATA_DEBUG_INFO_SIZE, &value), 0);
    EXPECT_TRUE(log.contains(kTag, "can not support this index (4)"));
    EXPECT_EQ(image->getMetadata(TOLVA_METADATA_GENERATOR_OPTION, &value), 0);
    EXPECT_EQ(value, -1);
    value = 7;
    EXPECT_EQ(image->setMetadata(TOLVA_METADATA_GENERATOR_OPTION, &value), 0);
    EXPECT_EQ(image->getMetadata(TOLVA_METADATA_GENERATOR_OPTION, &value), 0);
    EXPECT_EQ(value, 7);
    // The dc value can be set but not read back through this call.
    EXPECT_EQ(image->getMetadata(TOLVA_METADATA_DC, &value), 0);
    EXPECT_TRUE(log.contains(kTag, "can not support this index (6)"));
    EXPECT_EQ(image->setMetadata(TOLVA_METADATA_DC, nullptr), -1);
    EXPECT_TRUE(log.contains(kTag, "invalid parameter"));

    // The array must have the 100 bytes reported above, because the call takes no length.
    uint8_t block[100];
    ASSERT_EQ(image->getMetadata(TOLVA_METADATA_DEBUG_INFO, block), 0);
    EXPECT_EQ(block[8], 100);
    EXPECT_EQ(block[12], 1);
    EXPECT_EQ(block[14], 1);
    EXPECT_EQ(memcmp(block, block + 96, 3), 0);  // start and end tags share their first bytes
    block[40] = 0x5A;
    // The block can be written back as a whole, and byte 40 shows that the change arrived in the
    // object's own copy.
    ASSERT_EQ(image->setMetadata(TOLVA_METADATA_DEBUG_INFO, block), 0);
    EXPECT_EQ(image->getDebugInfo()[40], 0x5A);
    EXPECT_EQ(image->getDebugInfoSize(), 100);
}

}  // namespace
}  // namespace tolva_hdr_image_test
}  // namespace android
