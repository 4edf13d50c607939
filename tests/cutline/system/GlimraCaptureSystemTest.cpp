// The HDR still capture through the controller with the real engines on a 1080 x 1920 HLG preview.
#include <platform/LogCapture.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <memory>

#include "SystemRig.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/PreviewInfo.h"

namespace systemtest {
namespace glimra_capture_system_test {
namespace {

class GlimraCaptureSystem : public EngineSystem {
protected:
    static constexpr int kItemId = 2;
    static constexpr int kWidth = 200, kHeight = 100;

    // A red panel of 200 x 100 at the centre of the black screen.
    void SetUp() override {
        EngineSystem::SetUp();
        auto info = std::make_shared<ZUCore::PreviewInfo>();
        info->setColorType(ZUCore::CONTENT_COLOR_HLG);
        controller->updatePreviewInfo(info);
        startPreview(1080, 1920);
        addColor(kItemId, 1.0f, 0.0f, 0.0f, 1.0f, 3000, kWidth, kHeight);
        addMediaLayer({kItemId}, kWidth, kHeight);
        ASSERT_TRUE(showAndWait());
    }
    // The SDR main picture's pixel (x, y), top row first.
    static const uint8_t* at(const ZUCore::GlimraFrame& frame, int x, int y) {
        return frame.mainFrame.pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
    }
    static bool red(const uint8_t* p) { return p[0] >= 128 && p[1] <= 64 && p[2] <= 64; }
    static bool black(const uint8_t* p) { return p[0] <= 16 && p[1] <= 16 && p[2] <= 16; }
};

// The full-screen capture reads the 200 x 100 region at (440, 910) as packed 10-bit words (80,000 bytes) and turns
// them into an SDR picture of the same size with its gain map; a centre moved right by 100 reads a region half off
// the panel.
TEST_F(GlimraCaptureSystem, FullScreenCaptureReadsTheRegionAroundTheCentre) {
    platform::ScopedLogCapture log;
    std::shared_ptr<ZUCore::GlimraFrame> frame = controller->captureGlimraFrame(-1, kWidth, kHeight, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(log.containsSubstring(nullptr, "CaptureRegion: (440, 910, 200, 100)"));
    ASSERT_NE(frame->mainFrame.pixels, nullptr);
    ASSERT_EQ(frame->mainFrame.size, kWidth * kHeight * 4);
    EXPECT_NE(frame->gainmap.pixels, nullptr);
    EXPECT_GT(frame->gainmap.size, 0);
    for (int x : {0, kWidth / 2, kWidth - 1})
        for (int y : {0, kHeight / 2, kHeight - 1}) EXPECT_TRUE(red(at(*frame, x, y))) << x << ", " << y;

    frame = controller->captureGlimraFrame(-1, kWidth, kHeight, 100, 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->mainFrame.size, kWidth * kHeight * 4);
    for (int y : {0, kHeight - 1}) {
        EXPECT_TRUE(red(at(*frame, 0, y))) << y;
        EXPECT_TRUE(red(at(*frame, kWidth / 2 - 2, y))) << y;
        EXPECT_TRUE(black(at(*frame, kWidth / 2 + 2, y))) << y;
        EXPECT_TRUE(black(at(*frame, kWidth - 1, y))) << y;
    }
}

// An item is not captured on its own: the graphics engine answers without pixels and the controller gives nothing.
TEST_F(GlimraCaptureSystem, ItemCaptureGivesNothing) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(controller->captureGlimraFrame(kItemId, kWidth, kHeight, 0, 0), nullptr);
    EXPECT_TRUE(log.containsSubstring(nullptr, "graphics returned no pixels"));
}

// A picture whose rows darken to the top (red = row × 255 / 399) on a 400 x 400 panel at the screen's centre.
class GlimraCaptureGradientSystem : public EngineSystem {
protected:
    static constexpr int kPanel = 400;
    static constexpr int kWidth = 200, kHeight = 100;

    void SetUp() override {
        EngineSystem::SetUp();
        const std::string picture = makeClip(
            "rows.png", "-f lavfi -i color=c=black:s=400x400,format=rgb24,geq=r='Y*255/399':g=0:b=0 -frames:v 1");
        auto info = std::make_shared<ZUCore::PreviewInfo>();
        info->setColorType(ZUCore::CONTENT_COLOR_HLG);
        controller->updatePreviewInfo(info);
        startPreview(1080, 1920);
        addImage(1, 2, picture, kPanel, kPanel, 3000, kPanel, kPanel);
        addMediaLayer({2}, kPanel, kPanel);
        ASSERT_TRUE(showAndWait());
    }
    std::shared_ptr<ZUCore::GlimraFrame> capture(int centerX, int centerY) {
        std::shared_ptr<ZUCore::GlimraFrame> frame =
            controller->captureGlimraFrame(-1, kWidth, kHeight, centerX, centerY);
        EXPECT_NE(frame, nullptr);
        if (!frame || !frame->mainFrame.pixels || frame->mainFrame.size != kWidth * kHeight * 4 ||
            !frame->gainmap.pixels || frame->gainmap.height < 2) {
            ADD_FAILURE() << "no picture with a gain map";
            return nullptr;
        }
        return frame;
    }
    // Mean red of row y of the SDR main picture.
    static double mainRow(const ZUCore::GlimraFrame& frame, int y) {
        double sum = 0;
        for (int x = 0; x < kWidth; ++x) sum += frame.mainFrame.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        return sum / kWidth;
    }
    // Mean log2 boost of the red channel in row y of the gain map (four bytes a pixel), from its bytes and the
    // record's ratio range and gamma.
    static double gainRow(const ZUCore::GlimraFrame& frame, int y) {
        const ZUCore::Gainmap& g = frame.gainmap;
        const int rowBytes = g.size / g.height;
        const double low = std::log2(g.ratioMin[0]), high = std::log2(g.ratioMax[0]);
        double sum = 0;
        for (int i = 0; i < rowBytes; i += 4) {
            const double v = std::pow(g.pixels[static_cast<size_t>(y) * rowBytes + i] / 255.0, 1.0 / g.gamma[0]);
            sum += low + (high - low) * v;
        }
        return sum / (rowBytes / 4);
    }
};

// A centre moved up reads the region above the centre, and both pictures come top row first: the SDR picture
// brightens down its rows as the panel does, and a region 48 px higher shows the same rows 48 px lower in the
// picture (12 rows lower in the gain map, a quarter of the picture's size).
TEST_F(GlimraCaptureGradientSystem, TheRegionAboveTheCentreComesUpright) {
    platform::ScopedLogCapture log;
    std::shared_ptr<ZUCore::GlimraFrame> up = capture(100, 50);
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(log.containsSubstring(nullptr, "CaptureRegion: (540, 860, 200, 100)"));
    EXPECT_GT(mainRow(*up, kHeight - 1), mainRow(*up, 0) + 40) << "the picture's first row is not its top row";

    constexpr int kShift = 48, kGainScale = 4;
    constexpr double kToleranceLevels = 2;
    std::shared_ptr<ZUCore::GlimraFrame> higher = capture(100, kShift);
    std::shared_ptr<ZUCore::GlimraFrame> centred = capture(100, 0);
    ASSERT_NE(higher, nullptr);
    ASSERT_NE(centred, nullptr);
    ASSERT_EQ(higher->gainmap.height * kGainScale, kHeight);
    for (int y : {0, 20, kHeight - kShift - 1}) {
        EXPECT_NEAR(mainRow(*higher, y + kShift), mainRow(*centred, y), kToleranceLevels) << "row " << y;
    }
    constexpr double kToleranceLog2 = 0.003;
    for (int y : {0, 6, kHeight / kGainScale - kShift / kGainScale - 1}) {
        EXPECT_NEAR(gainRow(*higher, y + kShift / kGainScale), gainRow(*centred, y), kToleranceLog2)
            << "gain-map row " << y;
    }
}

}  // namespace
}  // namespace glimra_capture_system_test
}  // namespace systemtest
