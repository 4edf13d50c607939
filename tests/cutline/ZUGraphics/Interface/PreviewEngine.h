// A graphics front object started on a small preview window, for the front object's tests.
#pragma once

#include "ZUGraphics/Interface/ZuGraphics.h"

#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>

namespace enginetest {

// Starts a graphics front object on an 8 × 6 preview window before each test and finalises it
// afterwards, with the window keeping its pixels so that tests can compare them. makeEngine also
// works on its own, for a window of another size.
constexpr int64_t kWaitMs = 30000;
constexpr int kWidth = 8, kHeight = 6;

inline std::shared_ptr<ZUGraphics::ZuGraphics> makeEngine(ANativeWindow* window, int width = kWidth,
                                                          int height = kHeight) {
    return ZUGraphics::ZuGraphics::create(window, ZUGraphics::FrameworkType(0), ZUGraphics::VIEW_MODE_PREVIEW, 2,
                                          width, height, width, height, ZUGraphics::DISPLAY_COLOR_SDR,
                                          ZUGraphics::DISPLAY_COLOR_SDR, 200);
}

class PreviewEngine : public ::testing::Test {
protected:
    void SetUp() override {
        preview = new platform::PreviewSurface(kWidth, kHeight);
        preview->setKeepPixels(true);
        engine = makeEngine(preview->window());
        ASSERT_NE(engine, nullptr);
        engine->initialize();
    }
    void TearDown() override {
        // The fatal assertion in SetUp can leave engine null, and googletest still runs TearDown
        // after it, hence the check.
        if (engine) engine->finalize();
    }

    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<ZUGraphics::ZuGraphics> engine;
};

}  // namespace enginetest
