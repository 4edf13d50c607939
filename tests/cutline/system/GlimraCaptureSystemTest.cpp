// The HDR still capture through the controller with the real engines on a 1080 x 1920 HLG preview.
#include <platform/LogCapture.h>

#include <cstdint>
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
    // The SDR main picture's pixel (x, y), rows as read from the screen.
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

}  // namespace
}  // namespace glimra_capture_system_test
}  // namespace systemtest
