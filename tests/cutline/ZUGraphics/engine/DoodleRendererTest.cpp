// The doodle renderer on the Mesa context: which fans and strips of a stroke's vertex list it draws, its vertex
// variants, and the uniforms it uploads.
#include "../doodle/DoodleTestSupport.h"
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/DoodleRenderer.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/materials/NormalPenMaterial.h"
#include "ZUGraphics/materials/PatternPenMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace doodle_renderer_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumeration of the same name in the global namespace.
using ZUGraphics::PenType;
using scenetest::GlScene;
using testsupport::runOnGlThread;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFan = 252;
constexpr int kSquares = 6;
constexpr int kSquarePx = 6;

// Square k spans x from −28 + 10k to −22 + 10k and y from −3 to 3, pixels from the centre, y up.
float squareLeft(int k) { return -28.0f + 10.0f * k; }

ZUMath::Vector3 world(float x, float y) { return {x / kHeight, y / kHeight, 0.5f}; }

// Four corners as a fan (around its first corner) or as a strip, padded to `count` by repeating the last
// corner, which adds only empty triangles.
void appendSquare(std::vector<ZUMath::Vector3>& out, int k, bool strip, int count) {
    const float l = squareLeft(k), r = l + kSquarePx, b = -3.0f, t = 3.0f;
    const ZUMath::Vector3 fan[4] = {world(l, b), world(r, b), world(r, t), world(l, t)};
    const ZUMath::Vector3 str[4] = {world(l, b), world(r, b), world(l, t), world(r, t)};
    const ZUMath::Vector3* corners = strip ? str : fan;
    for (int i = 0; i < count; ++i) out.push_back(corners[i < 3 ? i : 3]);
}

// Which squares hold drawn pixels, read at their centres.
std::string coveredSquares() {
    const std::vector<uint8_t> px = testsupport::readRgba8(kWidth, kHeight);
    std::string covered;
    for (int k = 0; k < kSquares; ++k) {
        const int x = kWidth / 2 + static_cast<int>(squareLeft(k)) + kSquarePx / 2, y = kHeight / 2;
        covered += px[4 * (y * kWidth + x) + 3] > 128 ? char('A' + k) : '.';
    }
    return covered;
}

struct SplitCase {
    const char* label;
    int penType;
    int normal;
    int circle;
    int arrayVertices;  // −1: exactly the layout below
    const char* covered;
};

// Start cap A, strip C, end cap B, then dots D, E and a remainder F; a short array cuts the layout.
std::vector<ZUMath::Vector3> layout(const SplitCase& c) {
    std::vector<ZUMath::Vector3> v;
    if (c.penType == static_cast<int>(PenType::CALLIGRAPHY)) {
        appendSquare(v, 2, true, c.normal);
    } else if (c.normal >= 2 * kFan) {
        appendSquare(v, 0, false, kFan);
        appendSquare(v, 2, true, c.normal - 2 * kFan);
        appendSquare(v, 1, false, kFan);
    } else {
        appendSquare(v, 0, false, c.normal);
    }
    int left = c.circle;
    for (int k = 3; left > 0; ++k, left -= kFan) appendSquare(v, std::min(k, 5), false, std::min(left, kFan));
    if (c.arrayVertices >= 0) v.resize(static_cast<size_t>(c.arrayVertices));
    return v;
}

class DoodleRendererSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DoodleRendererSplit, DrawsTheFansAndStripsInsideTheArray) {
    const SplitCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(kWidth, kHeight);
        std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(scene.context, PenType(c.penType)));
        auto material = NormalPenMaterial::create(scene.context);
        ASSERT_TRUE(renderer->setMaterial(material));
        doodletest::SyntheticStroke stroke(scene.context, PenType(c.penType));
        stroke.set(layout(c), c.normal, c.circle);
        renderer->render(&stroke, MODEL_RENDER_LOCAL);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(coveredSquares(), c.covered);
        // The matrix is uploaded whatever is drawn.
        GLfloat mvp[16] = {};
        const unsigned program = renderer->getCurrentShaderProgram()->getProgramId();
        glGetUniformfv(program, glGetUniformLocation(program, "uMVPMatrix"), mvp);
        EXPECT_NE(mvp[0], 0.0f);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoodleRendererSplit,
    ::testing::Values(SplitCase{"Empty", 0, 0, 0, -1, "......"},
                      SplitCase{"CapsOnly", 0, 504, 0, -1, "AB...."},
                      SplitCase{"RemainderOfDotsUndrawn", 0, 600, 251, -1, "ABC..."},
                      // Two dots drawn, the last 96 vertices (square F) not.
                      SplitCase{"TwoDots", 4, 600, 600, -1, "ABCDE."},
                      SplitCase{"CalligraphyDrawsItsStripOnly", 1, 40, 252, -1, "..C..."},
                      SplitCase{"PenType2", 2, 600, 252, -1, "......"},
                      SplitCase{"PenType3", 3, 600, 252, -1, "......"},
                      SplitCase{"PenType8", 8, 600, 252, -1, "......"},
                      // Counts beyond the array or a body shorter than its two caps draw nothing of it.
                      SplitCase{"BodyShorterThanCaps", 0, 300, 0, -1, "......"},
                      SplitCase{"BodyPastTheArray", 0, 600, 0, 400, "......"},
                      SplitCase{"DotPastTheArray", 0, 600, 504, 1000, "ABCD.."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DoodleRenderer, VertexShaderNamedByPenTypeSharedText) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        std::unique_ptr<DoodleRenderer> eraser(DoodleRenderer::create(scene.context, PenType::ERASER));
        std::unique_ptr<DoodleRenderer> mosaic(DoodleRenderer::create(scene.context, PenType::MOSAIC));
        auto shaders = scene.context->getShaderManager();
        ASSERT_TRUE(shaders->request("Doodle4VS", SHADER_TYPE_VERTEX));
        ASSERT_TRUE(shaders->request("Doodle7VS", SHADER_TYPE_VERTEX));
        EXPECT_NE(shaders->request("Doodle4VS", SHADER_TYPE_VERTEX), shaders->request("Doodle7VS", SHADER_TYPE_VERTEX));
        EXPECT_EQ(eraser->getVertShaderSource().getSource(), mosaic->getVertShaderSource().getSource());
        EXPECT_EQ(eraser->getName(), "Doodle");
    });
}

TEST(DoodleRenderer, PatternRatiosFromViewportTextureAndLayerScale) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        scene.context->setViewport(RectInt{0, 0, 1080, 2340});
        auto layer = Shape::create(scene.context, "L1", SHAPE_TYPE_NONE, 0, 0);
        auto doodle = Shape::create(scene.context, "I1", SHAPE_TYPE_NONE, 0, 0);
        auto stroke = std::make_shared<doodletest::SyntheticStroke>(scene.context, PenType::PATTERN);
        layer->setScale(2.0f, 2.0f, 1.0f, TRANSFORM_SPACE_LOCAL);
        layer->attach(doodle, -1);
        doodle->attach(stroke, -1);
        std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(scene.context, PenType::PATTERN));
        auto material = PatternPenMaterial::create(scene.context);
        std::vector<uint8_t> texels(270 * 270 * 4, 255);
        material->setTexture(scenetest::makeTexture(270, 270, texels));
        ASSERT_TRUE(renderer->setMaterial(material));
        renderer->render(stroke.get(), MODEL_RENDER_LOCAL);
        EXPECT_FLOAT_EQ(renderer->getPatternWidthRatio(), 2.0f);
        EXPECT_NEAR(renderer->getPatternHeightRatio(), 4.3333333f, 1e-5);
        // A zero layer scale keeps the ratios finite.
        layer->setScale(0.0f, 0.0f, 1.0f, TRANSFORM_SPACE_LOCAL);
        renderer->render(stroke.get(), MODEL_RENDER_LOCAL);
        EXPECT_TRUE(std::isfinite(renderer->getPatternWidthRatio()));
    });
}

TEST(DoodleRenderer, WorldTypeUsesTheWorldMatrix) {
    runOnGlThread([] {
        GlScene scene(kWidth, kHeight);
        auto parent = Shape::create(scene.context, "parent", SHAPE_TYPE_NONE, 0, 0);
        auto stroke = std::make_shared<doodletest::SyntheticStroke>(scene.context, PenType::NORMAL);
        parent->attach(stroke, -1);
        // The parent moves square A onto square C (20 px right).
        parent->setPosition(20.0f, 0.0f, 0.0f, TRANSFORM_SPACE_LOCAL);
        std::vector<ZUMath::Vector3> v;
        appendSquare(v, 0, false, kFan);
        appendSquare(v, 0, true, 4);
        appendSquare(v, 0, false, kFan);
        stroke->set(v, 508, 0);
        std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(scene.context, PenType::NORMAL));
        auto material = NormalPenMaterial::create(scene.context);
        ASSERT_TRUE(renderer->setMaterial(material));
        renderer->render(stroke.get(), MODEL_RENDER_LOCAL);
        EXPECT_EQ(coveredSquares(), "A.....") ;
        glClear(GL_COLOR_BUFFER_BIT);
        renderer->render(stroke.get(), MODEL_RENDER_WORLD);
        EXPECT_EQ(coveredSquares(), "..C...");
        glClear(GL_COLOR_BUFFER_BIT);
        renderer->render(stroke.get(), ModelRenderType(5));
        EXPECT_EQ(coveredSquares(), "A.....");
    });
}

}  // namespace

}  // namespace doodle_renderer_test
