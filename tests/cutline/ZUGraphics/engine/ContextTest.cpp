// The graphics context's settings and coordinate conversion on the CPU: pixel and world units over the last
// viewport, the defaults of a fresh context, the projection following the bound size, and its hold on the window.
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"

#include <gtest/gtest.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>

namespace context_test {

namespace {

using namespace ZUGraphics;

// Lets a table row name the method to call, so one test body serves all eight conversions.
enum class Conversion { WorldX, WorldY, PixelX, PixelY, PixelToWorldX, PixelToWorldY, WorldToPixelX, WorldToPixelY };

struct CoordinateCase {
    // Becomes the test's name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* label;
    Conversion conversion;
    float in;
    float out;
};

class GraphicsContextCoordinates : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(GraphicsContextCoordinates, ConvertOverTheLastViewport) {
    const CoordinateCase& c = GetParam();
    // No window and no GL thread are needed: the conversions work from the viewport alone.
    auto context = std::make_shared<Context>(nullptr);
    context->setViewport(RectInt{0, 0, 1080, 1920});
    float result = 0;
    switch (c.conversion) {
        case Conversion::WorldX: result = context->worldCoordX(c.in); break;
        case Conversion::WorldY: result = context->worldCoordY(c.in); break;
        case Conversion::PixelX: result = context->pixelCoordX(c.in); break;
        case Conversion::PixelY: result = context->pixelCoordY(c.in); break;
        case Conversion::PixelToWorldX: result = context->pixelToWorldCoordX(c.in); break;
        case Conversion::PixelToWorldY: result = context->pixelToWorldCoordY(c.in); break;
        case Conversion::WorldToPixelX: result = context->worldToPixelX(c.in); break;
        case Conversion::WorldToPixelY: result = context->worldToPixelY(c.in); break;
    }
    EXPECT_NEAR(result, c.out, 1e-4f);
}

// One world unit is the viewport's height, on both axes. The plain conversions only scale: 1920 px
// is 1 and 960 px is 0.5. The others also move the origin to the centre, and y turns to point up:
// pixel x = 0 becomes (0 − 540) / 1920 = −0.28125, and pixel y = 0 becomes +0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsContextCoordinates,
    ::testing::Values(CoordinateCase{"WorldX1920", Conversion::WorldX, 1920, 1.0f},
                      CoordinateCase{"WorldY960", Conversion::WorldY, 960, 0.5f},
                      CoordinateCase{"PixelX", Conversion::PixelX, 0.5f, 960.0f},
                      CoordinateCase{"PixelY", Conversion::PixelY, 0.25f, 480.0f},
                      CoordinateCase{"PixelToWorldX0", Conversion::PixelToWorldX, 0, -0.28125f},
                      CoordinateCase{"PixelToWorldX1080", Conversion::PixelToWorldX, 1080, 0.28125f},
                      CoordinateCase{"PixelToWorldY0", Conversion::PixelToWorldY, 0, 0.5f},
                      CoordinateCase{"PixelToWorldY1920", Conversion::PixelToWorldY, 1920, -0.5f},
                      CoordinateCase{"WorldToPixelX0", Conversion::WorldToPixelX, 0, 540.0f},
                      CoordinateCase{"WorldToPixelYTop", Conversion::WorldToPixelY, 0.5f, 0.0f}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GraphicsContext, FreshDefaultsAndTheViewportRecord) {
    auto context = std::make_shared<Context>(nullptr);
    EXPECT_EQ(context->getNumOfGraphicBuffers(), 4);
    EXPECT_FLOAT_EQ(context->getOutputColorNits(), 200.0f);
    // Both start at a value other than the default, so reading SDR back proves that the call wrote
    // them.
    DisplayColorType input = DISPLAY_COLOR_HLG, output = DISPLAY_COLOR_HLG;
    context->getDisplayColorType(input, output);
    EXPECT_EQ(input, DISPLAY_COLOR_SDR);
    EXPECT_EQ(output, DISPLAY_COLOR_SDR);
    EXPECT_EQ(context->getProjectionMatrix(), ZUMath::Matrix::IDENTITY);
    // There is no screen buffer until a viewport is set; setViewport() below makes it.
    EXPECT_EQ(context->getScreenBuffer(), nullptr);
    EXPECT_EQ(context->getMaterialManager(), nullptr);
    // An offset viewport, so that its corner is recorded while the screen buffer takes only the
    // width and height.
    context->setViewport(RectInt{100, 50, 720, 1280});
    EXPECT_EQ(context->getLastViewport().x, 100);
    ASSERT_NE(context->getScreenBuffer(), nullptr);
    EXPECT_EQ(context->getScreenBuffer()->getWidth(), 720);
    // Aspect 0.5625: the projection's x scale is its y scale times 1 / 0.5625.
    const ZUMath::Matrix p = context->getProjectionMatrix();
    EXPECT_NEAR(p.m[5] / p.m[0], 0.5625f, 1e-6f);
}

// The engine's thread sets EGL up on the window after its maker has let go of it; the context keeps it until then.
TEST(GraphicsContext, HoldsItsWindowUntilItGoes) {
    // A real Surface needs a producer; the queue gives one without any display behind it.
    android::sp<android::IGraphicBufferProducer> producer;
    android::sp<android::IGraphicBufferConsumer> consumer;
    android::BufferQueue::createBufferQueue(&producer, &consumer);
    android::sp<android::Surface> surface = new android::Surface(producer);
    // Watches the surface without keeping it alive.
    android::wp<android::Surface> weak = surface;
    // The context gets a raw pointer, so it has to take a strong reference of its own for the
    // window to outlast the next line.
    auto context = std::make_shared<Context>(surface.get());
    surface.clear();
    // promote() gives a strong pointer only while someone still owns the surface, here the context
    // alone. That temporary is gone at the end of the statement, so it does not hold the surface
    // past the check.
    EXPECT_NE(weak.promote(), nullptr);
    // Drops the last owner; a surface still alive after this would mean a leaked reference.
    context.reset();
    EXPECT_EQ(weak.promote(), nullptr);
}

}  // namespace

}  // namespace context_test
