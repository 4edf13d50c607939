// The real graphics front object made by the framework's graphics controller on a registered preview surface.
#include "ZUGraphics/Interface/ZuGraphics.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <platform/SurfaceRegistry.h>

#include "GraphicsController.h"
#include "VUVurevoruvo/Task.h"

namespace zu_graphics_controller_test {

namespace {

using namespace ZUGraphics;

// Drives the framework's controller through its whole life with a real engine behind it: made by a
// factory on a surface found by handle, rendered, finalised and dropped. The fixture registers the
// surface and installs the factory, which keeps a weak reference to each engine it makes, so the
// tests can tell when an engine is gone without keeping it alive.
constexpr int64_t kWaitMs = 30000;
constexpr int kWidth = 8, kHeight = 6;

class ZuGraphicsController : public ::testing::Test {
protected:
    void SetUp() override {
        preview = new platform::PreviewSurface(kWidth, kHeight);
        // The controller is given only the surface's handle, so the surface has to be registered
        // before any initialize call.
        ASSERT_TRUE(platform::SurfaceRegistry::add(preview->handle(), preview, preview->window()));
        ZUFramework::GraphicsController::setEngineFactory(
            [this](ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode, int numGraphicBuffers,
                   int graphicBufferWidth, int graphicBufferHeight, int viewportWidth, int viewportHeight,
                   DisplayColorType input, DisplayColorType output,
                   int outputColorNits) -> std::shared_ptr<IZuGraphics> {
                auto engine = ZuGraphics::create(window, frameworkType, viewMode, numGraphicBuffers,
                                                 graphicBufferWidth, graphicBufferHeight, viewportWidth,
                                                 viewportHeight, input, output, outputColorNits);
                made.push_back(engine);
                return engine;
            });
    }
    void TearDown() override {
        // The factory is static and its lambda holds this fixture's address; left installed, it
        // would write to a destroyed fixture in a later test.
        ZUFramework::GraphicsController::setEngineFactory(nullptr);
        platform::SurfaceRegistry::remove(preview->handle());
    }

    bool initialize(ZUFramework::GraphicsController& controller, int viewportWidth = kWidth) {
        return controller.initialize(preview->handle(), 2, kWidth, kHeight, viewportWidth, kHeight, FrameworkType(0),
                                     VIEW_MODE_PREVIEW, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
    }

    android::sp<platform::PreviewSurface> preview;
    std::vector<std::weak_ptr<ZuGraphics>> made;
};

// EGL is set up and torn down twice in one process; each engine is gone once finalised.
TEST_F(ZuGraphicsController, InitializeFinalizeTwiceOnTheSameSurface) {
    auto controller = std::make_shared<ZUFramework::GraphicsController>();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(initialize(*controller));
        auto graphics = controller->getGraphicsInterface().lock();
        ASSERT_NE(graphics, nullptr);
        graphics->render(40 * (round + 1), std::make_shared<std::vector<RenderTargetInfo>>(), true);
        // The strong reference is dropped before finalize, so that this test does not keep the
        // engine alive through it.
        graphics.reset();
        // The surface counts frames over both rounds, so the first round waits for one frame and
        // the second for two.
        ASSERT_TRUE(preview->waitForFrames(static_cast<size_t>(round + 1), kWaitMs));
        controller->finalize();
        EXPECT_FALSE(controller->hasEngine());
    }
    ASSERT_EQ(made.size(), 2u);
    for (const auto& engine : made) EXPECT_TRUE(engine.expired());
    const auto frames = preview->frames();
    // The second round renders at 40 * 2 = 80 ms, which the surface reports in nanoseconds.
    EXPECT_EQ(frames.back().timestampNs, 80 * 1000000LL);
}

TEST_F(ZuGraphicsController, BadSizeMakesNoEngine) {
    auto controller = std::make_shared<ZUFramework::GraphicsController>();
    EXPECT_FALSE(initialize(*controller, 0));
    EXPECT_FALSE(controller->hasEngine());
    EXPECT_TRUE(controller->getGraphicsInterface().expired());
}

// The engine hands its animation events to the controller while that lives; once it is gone they reach nobody.
TEST_F(ZuGraphicsController, AnimationEventAfterTheControllerIsGoneIsDropped) {
    auto controller = std::make_shared<ZUFramework::GraphicsController>();
    ASSERT_TRUE(initialize(*controller));
    // Locking the weak reference keeps the engine alive past its controller, which the second half
    // of the test needs.
    auto engine = made.back().lock();
    ASSERT_NE(engine, nullptr);
    auto event = std::make_shared<VUVurevoruvo::Task>();
    event->setInt("status", 4);
    auto reachedController = [](const platform::ScopedLogCapture& logs) {
        return logs.containsSubstring("GraphicsController", "notifyAnimationListener");
    };
    {
        platform::ScopedLogCapture logs;
        engine->notifyAnimationListener(event);
        EXPECT_TRUE(reachedController(logs));
    }
    // The second capture starts only after this, so the line logged by the first event cannot be
    // found in it.
    controller.reset();  // finalises the engine; this test still holds it
    platform::ScopedLogCapture logs;
    engine->notifyAnimationListener(event);
    EXPECT_FALSE(reachedController(logs));
}

}  // namespace

}  // namespace zu_graphics_controller_test
