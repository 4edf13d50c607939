// EGL set-up and presentation of the storage manager on the Mesa surfaceless context, presenting into a preview
// window: colour ranges, configs, colour spaces, dataspaces, presentation times and the HDR export pbuffer.
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUUtils/DeviceUtil.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <platform/PropertyStore.h>
#include <support/GlThread.h>

namespace storage_manager_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// An upper limit for frames to reach the preview window, so a lost frame fails the test instead of
// hanging it.
constexpr int64_t kWaitMs = 30000;
constexpr int64_t kNsPerMs = 1000000;

// Colour types as plain integers, so that a row can also pass a value the other rows do not use:
// input 5 to output 0 must give mode 5, as input 1 does. With an HDR output, inputs 1 and 2 give
// modes 2 and 4 whichever HDR output is chosen; only input 0 tells the two apart, as modes 1 and
// 3.
struct ModeCase {
    int input, output, mode;
};

class StorageManagerMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StorageManagerMode, ColourRangeGivesTheConversionMode) {
    StorageManager manager{std::weak_ptr<Context>()};
    // Starting from a mode other than 0 makes the row that expects 0 meaningful: a call that left
    // the mode untouched would still report 5. The manager has no context here, so the mode must
    // follow from the two arguments alone.
    manager.setDisplayColorRange(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_SDR);  // mode 5 before
    manager.setDisplayColorRange(static_cast<DisplayColorType>(GetParam().input),
                                 static_cast<DisplayColorType>(GetParam().output));
    EXPECT_EQ(manager.getConversionMode(), GetParam().mode);
    EXPECT_EQ(manager.getOutputColorType(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Ranges, StorageManagerMode,
                         ::testing::Values(ModeCase{0, 0, 0}, ModeCase{0, 1, 1}, ModeCase{1, 1, 2}, ModeCase{1, 2, 2},
                                           ModeCase{0, 2, 3}, ModeCase{2, 1, 4}, ModeCase{2, 2, 4}, ModeCase{1, 0, 5},
                                           ModeCase{2, 0, 6}, ModeCase{5, 0, 5}));

// One output range, view mode and RGB encoding setting. The setting matters only to an HDR export;
// the HlgPreview row turns it on and still has to present to the window like any other preview.
struct SwapCase {
    const char* name;
    DisplayColorType output;
    ViewMode view;
    bool rgbEncoding;
};

class StorageManagerSwap : public ::testing::TestWithParam<SwapCase> {
protected:
    void SetUp() override { ZUUtils::DeviceUtil::release(); }
    void TearDown() override { ZUUtils::DeviceUtil::release(); }
};

// Frames cleared to colours that code their index reach the window at timeMs × 1e6 with the output's format and
// dataspace, top row first; HDR export without RGB encoding presents nothing and draws into the pbuffer.
TEST_P(StorageManagerSwap, FramesReachTheWindowStampedWithFormatAndDataspace) {
    const SwapCase& c = GetParam();
    // Both properties must be in place before the context is initialized, since the choice between
    // window and pbuffer is made during that set-up. They stay in force until the body ends, after
    // the GL thread's work.
    platform::ScopedProperty hdrEditing("cutline.media.hevc_hdr_editing", c.rgbEncoding ? "true" : "false");
    platform::ScopedProperty apiLevel("ro.product.first_api_level", "35");
    constexpr int kWidth = 6, kHeight = 4, kFrames = 3;
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setKeepPixels(true);
    const bool hdr = c.output != DISPLAY_COLOR_SDR;
    // All three conditions are needed for the pbuffer. The expected surfaces, the bindings after
    // each swap and whether any frame arrives follow from this one value.
    const bool throughPixelBuffer = hdr && c.view == VIEW_MODE_EXPORT && !c.rgbEncoding;
    runOnGlThread([&] {
        auto context = std::make_shared<Context>(preview->window());
        context->setDisplayColorType(DISPLAY_COLOR_SDR, c.output);
        context->setViewMode(c.view);
        context->initialize();
        std::shared_ptr<StorageManager> manager = context->getStorageManager();
        ASSERT_NE(manager->getEglSurface(), EGL_NO_SURFACE);
        EXPECT_EQ(manager->getEglPixelBufferSurface() != EGL_NO_SURFACE, throughPixelBuffer);
        ASSERT_NE(manager->getBlackTexture(), nullptr);
        // Nothing has been rendered into the secondary pool yet, so asking for its current texture
        // has to give the black texture and not null.
        EXPECT_EQ(manager->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_SECONDARY), manager->getBlackTexture());
        EGLint value = 0;
        if (hdr) {
            EXPECT_TRUE(eglQuerySurface(manager->getEglDisplay(), manager->getEglSurface(), EGL_GL_COLORSPACE_KHR, &value));
            EXPECT_EQ(value, c.output == DISPLAY_COLOR_HDR10 ? 0x3340 : 0x3540);
        }
        for (int i = 0; i < kFrames; ++i) {
            // Red rises by a quarter a frame and so codes the frame's index, while green stays at
            // a half. The marker in the top-left corner shows whether the image arrives upright,
            // as GL counts rows from the bottom.
            testsupport::clearWithTopLeftMarker(0.25f * static_cast<float>(i + 1), 0.5f, 0.0f, kHeight);
            manager->swapBuffers(i * 40L);
            if (throughPixelBuffer) {
                // Drawing goes to the pbuffer while reading stays on the window surface. The check
                // runs after each swap, so a swap that bound the window for drawing again would
                // fail.
                EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), manager->getEglPixelBufferSurface());
                EXPECT_EQ(eglGetCurrentSurface(EGL_READ), manager->getEglSurface());
            }
        }
        context->finalize();
        // The shared pointer taken above keeps the manager alive past finalize, which allows its
        // cleared state to be checked.
        EXPECT_EQ(manager->getEglDisplay(), EGL_NO_DISPLAY);
        EXPECT_EQ(manager->getBlackTexture(), nullptr);
    });
    // This case must return before the wait below, which would otherwise run for its full 30
    // seconds, as no frame is ever presented.
    if (throughPixelBuffer) {
        EXPECT_TRUE(preview->frames().empty());
        return;
    }
    ASSERT_TRUE(preview->waitForFrames(kFrames, kWaitMs));
    const auto frames = preview->frames();
    for (int i = 0; i < kFrames; ++i) {
        const auto& f = frames[static_cast<size_t>(i)];
        // Frames are swapped at 0, 40 and 80 ms, so the stamps are 0, 40000000 and 80000000 ns.
        EXPECT_EQ(f.timestampNs, i * 40 * kNsPerMs);
        EXPECT_EQ(f.format, hdr ? HAL_PIXEL_FORMAT_RGBA_1010102 : HAL_PIXEL_FORMAT_RGBA_8888);
        EXPECT_EQ(f.dataSpace, !hdr ? 0 : c.output == DISPLAY_COLOR_HDR10 ? 0x11C60000 : 0x12060000);
        ASSERT_FALSE(f.pixels.empty());
        EXPECT_EQ(f.pixels[0], 255);  // top-left marker in the first row
        // Entry 4 is the red of the second pixel, just past the marker; the last four entries are
        // the pixel at the opposite corner. Red is expected near 64, 128 and 192. The tolerance of
        // 2 covers rounding: 0.75 · 255 is about 191.
        EXPECT_NEAR(f.pixels[4], 64 * (i + 1), 2);
        EXPECT_NEAR(f.pixels[f.pixels.size() - 4], 64 * (i + 1), 2);
        EXPECT_NEAR(f.pixels[f.pixels.size() - 3], 128, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StorageManagerSwap,
    ::testing::Values(SwapCase{"SdrPreview", DISPLAY_COLOR_SDR, VIEW_MODE_PREVIEW, false},
                      SwapCase{"SdrExport", DISPLAY_COLOR_SDR, VIEW_MODE_EXPORT, false},
                      SwapCase{"Hdr10Preview", DISPLAY_COLOR_HDR10, VIEW_MODE_PREVIEW, false},
                      SwapCase{"Hdr10ExportRgb", DISPLAY_COLOR_HDR10, VIEW_MODE_EXPORT, true},
                      SwapCase{"Hdr10ExportP010", DISPLAY_COLOR_HDR10, VIEW_MODE_EXPORT, false},
                      SwapCase{"HlgPreview", DISPLAY_COLOR_HLG, VIEW_MODE_PREVIEW, true},
                      SwapCase{"HlgExportRgb", DISPLAY_COLOR_HLG, VIEW_MODE_EXPORT, true},
                      SwapCase{"HlgExportP010", DISPLAY_COLOR_HLG, VIEW_MODE_EXPORT, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageManager, NoWindowIsAFailedSetUp) {
    platform::ScopedLogCapture log;
    runOnGlThread([&] {
        StorageManager manager{std::weak_ptr<Context>()};
        EXPECT_FALSE(manager.initializeWindow(nullptr, VIEW_MODE_PREVIEW));
        // Finalizing after a failed set-up has to be harmless and leave no display behind, so a
        // caller may clean up without checking how far the set-up got.
        manager.finalizeWindow();
        EXPECT_EQ(manager.getEglDisplay(), EGL_NO_DISPLAY);
    });
    EXPECT_TRUE(log.contains("StorageManager", "[ZU Graphics] [GraphicEngine Checker] initializeWindow: not eglNativeWindow\n"));
}

TEST(StorageManager, FinalizeWithoutSetUpOnlyClearsTheRenderTargets) {
    platform::ScopedLogCapture log;
    StorageManager manager{std::weak_ptr<Context>()};
    // This runs on the test's own thread without any set-up, so there is nothing of EGL to tear
    // down. The absence of any "destroy" message shows that finalizing skipped those steps.
    manager.finalizeWindow();
    EXPECT_EQ(manager.getBlackTexture(), nullptr);
    EXPECT_FALSE(log.containsSubstring("StorageManager", "destroy"));
}

}  // namespace

}  // namespace storage_manager_test
