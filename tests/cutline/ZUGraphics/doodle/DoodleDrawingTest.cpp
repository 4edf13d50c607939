// Doodles drawn end to end on the Mesa context: a normal-pen stroke against a CPU rasterisation of its caps and
// strip, and strokes of the eraser and the mosaic over an image layer, composed on screen.
#include "../engine/SceneTestSupport.h"
#include "DoodleTestSupport.h"
#include "ZUGraphics/engine/BackgroundRenderPass.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <cmath>
#include <gtest/gtest.h>

namespace doodle_drawing_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumeration of the same name in the global namespace.
using ZUGraphics::PenType;
using doodletest::point;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// A finished stroke of an automatic-width pen through the points, fed as the converter feeds it.
std::shared_ptr<DoodleStroke> line(const std::shared_ptr<Context>& context, PenType type, int size, float x0, float x1,
                                   float y, const ZUMath::Color4& colour) {
    auto s = DoodleStroke::create(context, "", type, colour, size, 2500.0f, true);
    int i = 0;
    for (float x = x0; x <= x1; x += 10.0f, ++i) {
        auto p = point(x, y, 1000L * i);
        i == 0 ? s->addFirstPoint(p, true) : s->addPoint(p, true);
    }
    s->calculateGeneratedPointList();
    return s;
}

double distanceToSegment(double x, double y, double x0, double x1, double sy) {
    const double cx = std::clamp(x, x0, x1);
    return std::hypot(x - cx, y - sy);
}

TEST(DoodleDrawing, NormalStrokeCoversItsCapsAndStrip) {
    constexpr int kW = 128, kH = 64;
    runOnGlThread([] {
        GlScene scene(kW, kH);
        doodletest::DoodleTree tree(scene.context);
        // Size 30 with automatic width: a half-width of 20 pixels all along.
        tree.model->addStroke(line(scene.context, PenType::NORMAL, 30, -30.0f, 30.0f, 4.0f, ZUMath::Color4::BLUE));
        tree.model->update(0);
        tree.model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        int both = 0, either = 0;
        for (int row = 0; row < kH; ++row) {
            for (int col = 0; col < kW; ++col) {
                const double x = col - kW / 2 + 0.5, y = row - kH / 2 + 0.5;
                const bool cpu = distanceToSegment(x, y, -30.0, 30.0, 4.0) <= 20.0;
                // Drawn where a fragment landed, however faded at the rim.
                const bool gl = px[4 * (row * kW + col) + 3] > 0;
                both += cpu && gl;
                either += cpu || gl;
            }
        }
        EXPECT_GE(static_cast<double>(both) / either, 0.98);
    });
}

TEST(DoodleDrawing, EraserAndMosaicOverAnImageLayer) {
    constexpr int kW = 216, kH = 64;
    runOnGlThread([] {
        GlScene scene(kW, kH);
        // An image of distinct texels under the doodle.
        std::vector<uint8_t> texels;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) texels.insert(texels.end(), {uint8_t(x), uint8_t(4 * y), 90, 255});
        }
        auto image = Shape::create(scene.context, "image", SHAPE_TYPE_PLANE, kW, kH);
        auto imageMaterial = TextureMaterial::create(scene.context, PRECISION_HIGH);
        imageMaterial->setTexture(scenetest::makeTexture(kW, kH, texels));
        image->setMaterial(imageMaterial);
        doodletest::DoodleTree tree(scene.context);
        tree.model->addStroke(line(scene.context, PenType::NORMAL, 30, -90.0f, -10.0f, 0.0f, ZUMath::Color4::RED));
        tree.model->addStroke(line(scene.context, PenType::ERASER, 15, -60.0f, -40.0f, 0.0f, ZUMath::Color4::RED));
        auto mosaic = line(scene.context, PenType::MOSAIC, 30, 30.0f, 90.0f, 0.0f, ZUMath::Color4::RED);
        mosaic->setMosaicStrength(5);
        tree.model->addStroke(mosaic);

        std::shared_ptr<Scene> graph = scene.context->getSceneManager()->create("main");
        graph->getRenderModelList() = std::make_shared<Node::NodeList>(Node::NodeList{image, tree.model});
        BackgroundRenderPass background(scene.context);
        ASSERT_TRUE(background.isBackgroundUsed(graph.get()));
        background.prepare();
        background.render(graph.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        scene.target->bind(nullptr);
        image->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        tree.model->update(0);
        tree.model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);

        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        auto at = [&](int x, int y) {
            const uint8_t* p = &px[4 * ((kH / 2 + y) * kW + kW / 2 + x)];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        auto texel = [&](int x, int y) {
            const uint8_t* p = &texels[4 * ((kH / 2 + y) * kW + kW / 2 + x)];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        EXPECT_EQ(at(-80, 0), (std::array<int, 3>{255, 0, 0}));
        // The eraser's hole shows the image.
        EXPECT_EQ(at(-50, 0), texel(-50, 0));
        // The mosaic shows the image in blocks: runs of one image texel, 18 pixels long for 60 blocks here.
        int longest = 0, run = 0;
        for (int x = 30; x <= 90; ++x) {
            run = x > 30 && at(x, 0) == at(x - 1, 0) ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 17);
        EXPECT_LE(longest, 19);
        // Outside the doodle, the image as it is.
        EXPECT_EQ(at(0, 25), texel(0, 25));
    });
}

}  // namespace

}  // namespace doodle_drawing_test
