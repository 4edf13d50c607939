/*
 * Converts a synthetic HLG picture and checks the resulting record of an SDR main picture plus a
 * gain map. A grey ramp is packed into 10-bit RGBA and goes through processGlimra into a
 * GlimraFrame, and a second, direct conversion by the library supplies the expected boost values.
 * Refused inputs take the same call and must leave the record at its initial values, with the
 * failure visible in the captured log. A separate check pins the field offsets of the record,
 * since a bridge on the Java side depends on them.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include <TolvaFrame.h>
#include <TolvaHdrImageFrame.h>
#include <TolvaUltraHdr.h>

#include "ZUUtils/FrameCaptureUtil.h"
#include "editmodel/GlimraFrame.h"

namespace frame_capture_util_test {

namespace {

constexpr const char* kTag = "FrameCaptureUtil";
const std::string kFailed = "[ZU Utils] processGlimra failed to process of TolvaUltraHdr";

// An HLG read-back: 10-bit RGBA with a horizontal grey gradient.
std::vector<uint8_t> hlgGradient(int w, int h) {
    // Four bytes per pixel. Widening w first makes the whole product a size_t, so it is not
    // computed in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Spreads the columns over the full 10-bit range: with w = 64, column 0 gives 0,
            // column 62 gives 62 * 1023 / 63 = 1006 and column 63 gives 1023. The width must be at
            // least 2, because w - 1 is the divisor.
            const uint32_t c = static_cast<uint32_t>(x * 1023 / (w - 1));
            // Red sits in the lowest ten bits, then green and blue; the two alpha bits on top are
            // both set, which makes the pixel opaque.
            const uint32_t px = c | (c << 10) | (c << 20) | (3u << 30);
            memcpy(pixels.data() + (static_cast<size_t>(y) * w + x) * 4, &px, 4);
        }
    }
    return pixels;
}

// The gain-map record the library itself gives for the capture, as the capture marks it.
android::TolvaGainmapInfo libraryRecord(std::vector<uint8_t>& pixels, int w, int h) {
    android::sp<android::TolvaFrame> frame = new android::TolvaFrame();
    // The row stride is given in bytes, w * 4, and the rows are tightly packed, matching the
    // layout hlgGradient writes.
    frame->set(android::TOLVA_COLOR_FORMAT_RGBA1010102, w, h, w * 4, h, 0, pixels.data(),
               static_cast<int>(pixels.size()));
    frame->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
    frame->setColorTransfer(android::TOLVA_COLOR_TRANSFER_HLG);
    frame->setColorRange(android::TOLVA_COLOR_RANGE_LIMITED);
    android::sp<android::TolvaUltraHdr> converter = new android::TolvaUltraHdr();
    android::sp<android::TolvaHdrImageFrame> result = converter->process(frame, android::TOLVA_COLOR_FORMAT_RGBA8888);
    EXPECT_TRUE(result);
    // EXPECT_TRUE above only records a failure and carries on, so a default record is returned
    // here instead of dereferencing an empty result.
    return result ? *result->getFrame(android::HDR_IMAGE_ROLE_GAINMAP)->getGainmapInfo() : android::TolvaGainmapInfo();
}

// A fresh record holds ratioMax 1 below ratioMin 2, the reverse of a real gain map. A conversion
// that wrote even these fields before failing would therefore show up here.
void expectUntouched(const ZUCore::GlimraFrame& f) {
    EXPECT_EQ(f.mainFrame.pixels, nullptr);
    EXPECT_EQ(f.mainFrame.size, 0);
    EXPECT_EQ(f.gainmap.pixels, nullptr);
    EXPECT_EQ(f.gainmap.width, 0);
    EXPECT_FLOAT_EQ(f.gainmap.ratioMax[0], 1.0f);
    EXPECT_FLOAT_EQ(f.gainmap.ratioMin[2], 2.0f);
    EXPECT_FLOAT_EQ(f.gainmap.displayRatioForFullHdr, 1.0f);
    EXPECT_FLOAT_EQ(f.gainmap.minDisplayRatioForHdrTransition, 2.0f);
}

TEST(GlimraFrame, FieldOrderReadByTheJavaBridge) {
    using ZUCore::Gainmap;
    // With 8-byte pointers these offsets are 0, 8, 12, 16 and 20, and sixteen four-byte values
    // starting at ratioMax put the last one at 84. Inserting or reordering a field shifts them.
    EXPECT_EQ(offsetof(Gainmap, pixels), 0u);
    EXPECT_EQ(offsetof(Gainmap, size), sizeof(void*));
    EXPECT_EQ(offsetof(Gainmap, width), sizeof(void*) + 4);
    EXPECT_EQ(offsetof(Gainmap, height), sizeof(void*) + 8);
    EXPECT_EQ(offsetof(Gainmap, ratioMax), sizeof(void*) + 12);
    EXPECT_EQ(offsetof(Gainmap, minDisplayRatioForHdrTransition), sizeof(void*) + 12 + 16 * 4);
    EXPECT_EQ(offsetof(ZUCore::GlimraFrame, gainmap), 0u);
    EXPECT_GT(offsetof(ZUCore::GlimraFrame, mainFrame), offsetof(Gainmap, minDisplayRatioForHdrTransition));
    ZUCore::GlimraFrame fresh;
    expectUntouched(fresh);
    EXPECT_FLOAT_EQ(fresh.gainmap.gamma[1], 1.0f);
    EXPECT_FLOAT_EQ(fresh.gainmap.epsilonSdr[0], 0.0f);
}

TEST(FrameCaptureUtil, HlgCaptureGivesMainPictureAndGainMap) {
    platform::ScopedLogCapture log;
    std::vector<uint8_t> pixels = hlgGradient(64, 64);
    // Copied before the call so that the last check can compare the input byte for byte.
    const std::vector<uint8_t> original = pixels;
    auto out = std::make_shared<ZUCore::GlimraFrame>();
    ZUUtils::FrameCaptureUtil::processGlimra(ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 64, 64, pixels.data(), out);
    ASSERT_NE(out->mainFrame.pixels, nullptr);
    EXPECT_EQ(out->mainFrame.size, 64 * 64 * 4);
    ASSERT_NE(out->gainmap.pixels, nullptr);
    // The map has a quarter of the picture's width and height, 64 / 4 = 16, with four bytes per
    // sample, so 1024 bytes in all.
    EXPECT_EQ(out->gainmap.width, 16);
    EXPECT_EQ(out->gainmap.height, 16);
    EXPECT_EQ(out->gainmap.size, 16 * 16 * 4);
    // The Java Gainmap takes ratios where the library's record holds log2 values. The ramp's brightest
    // map sample (code 1006, about 880 cd/m2) over SDR white (203 cd/m2) is a boost of about 4.3.
    const android::TolvaGainmapInfo info = libraryRecord(pixels, 64, 64);
    for (int c = 0; c < ZUCore::kGainmapChannelCount; ++c) {
        EXPECT_FLOAT_EQ(out->gainmap.ratioMax[c], std::exp2(info.maxContentBoost[c]));
        EXPECT_FLOAT_EQ(out->gainmap.ratioMin[c], std::exp2(info.minContentBoost[c]));
    }
    // Brackets the expected boost, 880 / 203 = 4.33, loosely enough for rounding, yet a log2 value
    // left unconverted, about 2.1, would fail.
    EXPECT_GT(out->gainmap.ratioMax[0], 3.8f);
    EXPECT_LT(out->gainmap.ratioMax[0], 4.9f);
    EXPECT_NEAR(out->gainmap.ratioMin[0], 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(out->gainmap.gamma[0], 1.0f);
    EXPECT_FLOAT_EQ(out->gainmap.epsilonHdr[1], 1.0f / 64);
    EXPECT_FLOAT_EQ(out->gainmap.epsilonSdr[2], 1.0f / 64);
    EXPECT_EQ(out->gainmap.displayRatioForFullHdr, out->gainmap.ratioMax[0]);
    EXPECT_FLOAT_EQ(out->gainmap.minDisplayRatioForHdrTransition, 1.0f);
    // The logged size is the input's, not the gain map's.
    EXPECT_TRUE(log.contains(kTag, "[ZU Utils] processGlimra gainmapSize = 1024, width = 64, height = 64"));
    // Left dark, right bright; the gain map rises with the HDR light.
    EXPECT_LT(out->mainFrame.pixels[0], out->mainFrame.pixels[63 * 4]);
    // Offset 15 * 4 is the last sample of the map's top row, as 63 * 4 is the last pixel of the
    // picture's top row.
    EXPECT_LT(out->gainmap.pixels[0], out->gainmap.pixels[15 * 4]);
    EXPECT_EQ(pixels, original);  // the caller's buffer is not written
}

// One input that must be refused. The name becomes the test's suffix, so it may hold only letters,
// digits and underscores and must be unique.
struct RefusedCase {
    const char* name;
    ZUCore::GlimraColorFormat format;
    int width, height;
    bool withPixels;
};

class FrameCaptureUtilRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FrameCaptureUtilRefused, LeavesTheRecordUntouched) {
    const RefusedCase& c = GetParam();
    platform::ScopedLogCapture log;
    // The buffer is 64x64 in each case, whatever size the case declares, so a refusal has to come
    // before pixels are read by the declared size.
    std::vector<uint8_t> pixels = hlgGradient(64, 64);
    auto out = std::make_shared<ZUCore::GlimraFrame>();
    ZUUtils::FrameCaptureUtil::processGlimra(c.format, c.width, c.height, c.withPixels ? pixels.data() : nullptr,
                                             out);
    EXPECT_TRUE(log.contains(kTag, kFailed));
    expectUntouched(*out);
}

// In SizeBeyondInt, 32768 * 16384 * 4 is 2^31 bytes, one more than a 32-bit int can hold, while
// both sides are even and positive.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCaptureUtilRefused,
    ::testing::Values(RefusedCase{"OddWidth", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 63, 64, true},
                      RefusedCase{"OddHeight", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 64, 63, true},
                      RefusedCase{"NullPixels", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 64, 64, false},
                      RefusedCase{"NoBuffer", ZUCore::GLIMRA_COLOR_FORMAT_NO_BUFFER, 64, 64, true},
                      RefusedCase{"P010InAFourBytePixelBuffer", ZUCore::GLIMRA_COLOR_FORMAT_P010, 64, 64, true},
                      RefusedCase{"ZeroWidth", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 0, 64, true},
                      RefusedCase{"NegativeHeight", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 64, -2, true},
                      RefusedCase{"SizeBeyondInt", ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 32768, 16384, true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// The width of 63 comes back in a message under the library's own tag, so the odd size reaches the
// library rather than being turned away before it.
TEST(FrameCaptureUtil, OddSizeIsNamedByTheLibrary) {
    platform::ScopedLogCapture log;
    std::vector<uint8_t> pixels = hlgGradient(64, 64);
    auto out = std::make_shared<ZUCore::GlimraFrame>();
    ZUUtils::FrameCaptureUtil::processGlimra(ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102, 63, 64, pixels.data(), out);
    EXPECT_TRUE(log.contains("TolvaUltraHdr", "The resolution must be even(63x64)"));
}

}  // namespace

}  // namespace frame_capture_util_test
