// Doodle strokes on the Mesa context: pen and material by pen type, feeding and replay, the container blend
// states and the mosaic material swap.
#include "DoodleTestSupport.h"
#include "ZUGraphics/doodle/Pen.h"
#include "../engine/SceneTestSupport.h"
#include "ZUGraphics/materials/CalligraphyPenMaterial.h"
#include "ZUGraphics/materials/EraserPenMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/MosaicPenMaterial.h"
#include "ZUGraphics/materials/NormalPenMaterial.h"
#include "ZUGraphics/materials/PatternPenMaterial.h"

#include <cmath>
#include <gtest/gtest.h>

namespace doodle_stroke_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumeration of the same name in the global namespace.
using ZUGraphics::PenType;
using doodletest::point;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// The stamps run from 100 to 400 in steps of 100, so replay times such as 50, 150 and 350 fall
// clearly before, between and after points. Changing them shifts the expected indices in the
// replay tests below.
std::vector<std::shared_ptr<DoodlePoint>> fourPoints() {
    return {point(0, 0, 100), point(5, 0, 200), point(10, 3, 300), point(15, 3, 400)};
}

// One row gives what a pen type must produce: whether the stroke owns a pen, and which kind of
// material is registered for the type.
struct PenCase {
    const char* label;
    int type;
    bool hasPen;
    PenMaterialType material;  // PEN_MATERIAL_BASE: none under the key
};
class GraphicsDoodleStrokePen : public ::testing::TestWithParam<PenCase> {};

// Two strokes of one type are created in the same context, then the material is requested under
// the key built from the type number. Both strokes must hold that same object, which shows that
// the second creation reuses the registered material instead of replacing it.
TEST_P(GraphicsDoodleStrokePen, PenAndSharedMaterialByType) {
    const PenCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(8, 8);
        auto first = DoodleStroke::create(scene.context, "", PenType(c.type), ZUMath::Color4::RED, 10, 2500, false);
        auto second = DoodleStroke::create(scene.context, "", PenType(c.type), ZUMath::Color4::RED, 10, 2500, false);
        EXPECT_EQ(first->getPen() != nullptr, c.hasPen);
        const std::string key = "PenMaterial_" + std::to_string(c.type);
        auto stored = std::dynamic_pointer_cast<PenMaterial>(scene.context->getMaterialManager()->request(key));
        // Here PEN_MATERIAL_BASE marks a type without a material, so the request must come back
        // empty. The return leaves just the lambda, before the checks that would dereference the
        // missing material.
        if (c.material == PEN_MATERIAL_BASE) {
            EXPECT_FALSE(stored);
            return;
        }
        // ASSERT leaves the lambda on failure, so the next line does not dereference a null
        // material.
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->getPenMaterialType(), c.material);
        EXPECT_EQ(first->getMaterial(), stored);
        EXPECT_EQ(second->getMaterial(), stored);
    });
}

// Types 2 and 3 have neither pen nor material, while 0 and 6 share a material kind under separate
// keys. The lambda turns each label into the test name, so labels must stay unique and free of
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsDoodleStrokePen,
    ::testing::Values(PenCase{"Normal", 0, true, PEN_MATERIAL_NORMAL},
                      PenCase{"Calligraphy", 1, true, PEN_MATERIAL_CALLIGRAPHY},
                      PenCase{"Type2", 2, false, PEN_MATERIAL_BASE}, PenCase{"Type3", 3, false, PEN_MATERIAL_BASE},
                      PenCase{"Eraser", 4, true, PEN_MATERIAL_ERASER}, PenCase{"Pattern", 5, true, PEN_MATERIAL_PATTERN},
                      PenCase{"Auto", 6, true, PEN_MATERIAL_NORMAL}, PenCase{"Mosaic", 7, true, PEN_MATERIAL_MOSAIC}),
    [](const auto& info) { return std::string(info.param.label); });

// The normal and automatic types use the same kind of material but must not share the instance, so
// a change made for one does not show on the other.
TEST(GraphicsDoodleStroke, AutomaticPenHasItsOwnNormalMaterialAndTheMosaicItsMask) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto normal = DoodleStroke::create(scene.context, "", PenType::NORMAL, ZUMath::Color4::RED, 10, 2500, false);
        auto automatic = DoodleStroke::create(scene.context, "", PenType::AUTO, ZUMath::Color4::RED, 10, 2500, false);
        EXPECT_NE(normal->getMaterial(), automatic->getMaterial());
        // The number a pen reports is not the stroke's type number: the automatic stroke is type 6
        // in the table above, yet its pen answers 7, which as a stroke type means the mosaic.
        EXPECT_EQ(automatic->getPen()->getPenType(), 7);
        // The returned stroke is dropped at once. Its creation is needed for the side effect of
        // registering the mask, which must still be found through the manager afterwards.
        DoodleStroke::create(scene.context, "", PenType::MOSAIC, ZUMath::Color4::RED, 10, 2500, false);
        auto mask = std::dynamic_pointer_cast<MosaicPenMaterial>(
            scene.context->getMaterialManager()->request("PenMaterial_7Mask"));
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->getMosaicType(), MOSAIC_TYPE_MASK);
        EXPECT_EQ(mask->getName(), "MosaicPenMaterial_Mask");
        EXPECT_EQ(normal->getMaterial()->getName(), "DefaultMaterialNormalPenMaterial");
    });
}

// The last argument of create is false, yet both the stroke and its pen must report automatic
// width, because the eraser overrides what the caller asks for.
TEST(GraphicsDoodleStroke, EraserForcesAutomaticWidth) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto eraser = DoodleStroke::create(scene.context, "", PenType::ERASER, ZUMath::Color4::RED, 10, 2500, false);
        EXPECT_TRUE(eraser->isAuto());
        EXPECT_TRUE(eraser->getPen()->isAuto());
    });
}

TEST(GraphicsDoodleStroke, FirstPointsGiveTheCapThenTheStrip) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto s = doodletest::stroke(scene.context, PenType::NORMAL, 10, {point(0, 0, 0)});
        // A lone point gives one round fan: a centre and 251 rim vertices, the last rim vertex
        // repeating the first to close it, so 252.
        EXPECT_EQ(s->getNormalVerticesCount(), 252);
        s->addPoint(point(4, 0, 1000, 1.0f, -1.0f), true);
        s->calculateGeneratedPointList();
        EXPECT_EQ(s->getGeneratedListCount(), 2);
        // The count is 252 for the opening fan, 2 for the pair of the second point and 252 for the
        // closing fan, which makes 506.
        EXPECT_EQ(s->getNormalVerticesCount(), 506);
        EXPECT_EQ(s->getCircleVerticesCount(), 0);
    });
}

// Each of the three points carries its bad value in a different place: the position, the third
// constructor argument and the tangent. A rejected point must leave both the stored list and the
// fed index as they were after the first point.
TEST(GraphicsDoodleStroke, NonFinitePointsAreSkipped) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto s = doodletest::stroke(scene.context, PenType::NORMAL, 10, {point(0, 0, 0)});
        const float nan = std::nanf("");
        s->addPoint(point(nan, 0, 1000), true);
        // The helper point() fixes the third argument at 0, so this point is built directly to
        // make that argument infinite.
        s->addPoint(std::make_shared<DoodlePoint>(1.0f, 1.0f, INFINITY, 0.0f, 0.0f, 2000), true);
        s->addPoint(point(1, 1, 3000, nan, 0.0f), true);
        EXPECT_EQ(s->getPointListSize(), 1u);
        EXPECT_EQ(s->getLastFedPointIndex(), 0);
    });
}

// The points are still stored for a type without a pen, but no vertices come from them. Rendering
// must then be harmless and leave the buffer of the new scene at zero.
TEST(GraphicsDoodleStroke, PenTypeWithoutPenIsNeverDrawn) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto s = doodletest::stroke(scene.context, PenType(2), 10, fourPoints());
        EXPECT_EQ(s->getPointListSize(), 4u);
        EXPECT_EQ(s->getNormalVerticesCount(), 0);
        s->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        for (uint8_t v : testsupport::readRgba8(8, 8)) ASSERT_EQ(v, 0);
    });
}

TEST(GraphicsDoodleStroke, LiveReplayFollowsTheTime) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto s = doodletest::stroke(scene.context, PenType::NORMAL, 10, fourPoints());
        // Before the first point: nothing generated, nothing to render.
        EXPECT_FALSE(s->update(50, DOODLE_TYPE_LIVE));
        EXPECT_EQ(s->getGeneratedListCount(), 0);
        EXPECT_EQ(s->getNormalVerticesCount(), 0);
        EXPECT_EQ(s->getCircleVerticesCount(), 0);
        // Between the third and the fourth point: points 0 to 2 fed.
        EXPECT_FALSE(s->update(350, DOODLE_TYPE_LIVE));
        EXPECT_EQ(s->getLastFedPointIndex(), 2);
        // With points 0 to 2 fed, the opening fan has 252 vertices, points 1 and 2 add a pair
        // each, and the closing fan adds 252 again.
        EXPECT_EQ(s->getNormalVerticesCount(), 252 + 4 + 252);
        // Back before the second point: rebuilt from point 0, as a fresh stroke of that point.
        EXPECT_FALSE(s->update(150, DOODLE_TYPE_LIVE));
        EXPECT_EQ(s->getLastFedPointIndex(), 0);
        // Comparing with a newly built stroke of the same single point catches vertices left over
        // from the earlier, longer replay.
        auto fresh = doodletest::stroke(scene.context, PenType::NORMAL, 10, {fourPoints()[0]});
        EXPECT_EQ(s->getGeneratedList(0), fresh->getGeneratedList(0));
        EXPECT_TRUE(s->update(1000, DOODLE_TYPE_LIVE));
        EXPECT_EQ(s->getLastFedPointIndex(), 3);
    });
}

// Time 0 lies before the first stamp of 100, where live replay would leave nothing. Edit mode must
// instead keep the finished stroke. The second call shows that repeated updates do not append the
// same points again.
TEST(GraphicsDoodleStroke, EditReplayOfACompleteStrokeFeedsNothing) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto s = doodletest::stroke(scene.context, PenType::NORMAL, 10, fourPoints());
        const std::vector<float> before = s->getGeneratedList(0);
        EXPECT_TRUE(s->update(0, DOODLE_TYPE_EDIT));
        EXPECT_TRUE(s->update(0, DOODLE_TYPE_EDIT));
        EXPECT_EQ(s->getGeneratedList(0), before);
        EXPECT_EQ(s->getLastFedPointIndex(), 3);
    });
}

// The expected values stand in the same order as the six read-backs in the test, so a row can be
// compared with v[0] to v[5] directly.
struct BlendCase {
    int type;
    bool offscreen;
    GLint equationRgb, equationAlpha, srcRgb, dstRgb, srcAlpha, dstAlpha;
};
class GraphicsDoodleStrokeBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(GraphicsDoodleStrokeBlend, StateReadBack) {
    const BlendCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(8, 8);
        auto s = DoodleStroke::create(scene.context, "", PenType(c.type), ZUMath::Color4::RED, 10, 2500, false);
        // The flag given to bind selects the blend state, so it has to be set before enableBlend.
        s->bind(c.offscreen);
        s->enableBlend();
        GLint v[6] = {};
        // Blend state belongs to the GL context, so these queries return what enableBlend has just
        // set there.
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &v[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &v[1]);
        glGetIntegerv(GL_BLEND_SRC_RGB, &v[2]);
        glGetIntegerv(GL_BLEND_DST_RGB, &v[3]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[4]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &v[5]);
        EXPECT_EQ(v[0], c.equationRgb);
        EXPECT_EQ(v[1], c.equationAlpha);
        EXPECT_EQ(v[2], c.srcRgb);
        EXPECT_EQ(v[3], c.dstRgb);
        EXPECT_EQ(v[4], c.srcAlpha);
        EXPECT_EQ(v[5], c.dstAlpha);
        // After unbind the same stroke must return to its on-screen state whatever the case was:
        // maximum for alpha and source alpha for colour.
        s->unbind();
        s->enableBlend();
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &v[1]);
        glGetIntegerv(GL_BLEND_SRC_RGB, &v[2]);
        EXPECT_EQ(v[1], GL_MAX);
        EXPECT_EQ(v[2], GL_SRC_ALPHA);
        s->disableBlend();
    });
}

// GL ignores the factors under GL_MAX, so type 0 keeps the larger alpha: 0.5 drawn over 0.8 stays
// 0.8. Types 4 and 7 add with factors one and zero, which replaces the stored value, so the same
// draw leaves 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsDoodleStrokeBlend,
    ::testing::Values(BlendCase{0, false, GL_FUNC_ADD, GL_MAX, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO},
                      BlendCase{0, true, GL_FUNC_ADD, GL_MAX, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO},
                      BlendCase{4, true, GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO},
                      BlendCase{7, true, GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO}));

TEST(GraphicsDoodleStroke, MosaicSwapsToItsMaskInTheContainerAndBack) {
    runOnGlThread([] {
        GlScene scene(16, 16);
        auto s = doodletest::stroke(scene.context, PenType::MOSAIC, 10, fourPoints());
        s->setMosaicStrength(4);
        auto materials = scene.context->getMaterialManager();
        // Binding as offscreen makes the next render use the mask material, and unbind restores
        // the ordinary one. The material is compared after each render, when the choice has taken
        // effect.
        s->bind(true);
        s->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        EXPECT_EQ(s->getMaterial(), materials->request("PenMaterial_7Mask"));
        s->unbind();
        s->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        EXPECT_EQ(s->getMaterial(), materials->request("PenMaterial_7"));
        // Rendering must leave blending switched off, so that later draws in the context do not
        // inherit it.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // GL keeps an error until it is queried, so this one check covers both renders.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

}  // namespace

}  // namespace doodle_stroke_test
