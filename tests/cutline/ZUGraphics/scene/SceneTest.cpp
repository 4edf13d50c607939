// Scenes and the scene manager, the shape's off-screen twin and the transition model.
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <stdexcept>

namespace scene_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Names are unique in the manager: a repeated create hands back a new scene, but lookups and the
// count still know only the first one.
TEST(SceneManager, KeepsTheFirstSceneOfANameAndTheDefaultVideoMaterial) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto manager = scene.context->getSceneManager();
        auto first = manager->create("main");
        // Available by name once a scene has been created. The second create must not replace it,
        // or shapes already holding the material would differ from later requests; the same
        // pointer is expected again below.
        auto material = scene.context->getMaterialManager()->request("VideoMaterial1");
        ASSERT_NE(material, nullptr);
        auto second = manager->create("main");
        EXPECT_NE(first, second);
        EXPECT_EQ(manager->get("main"), first);
        EXPECT_EQ(manager->getSceneCount(), 1);
        EXPECT_EQ(scene.context->getMaterialManager()->request("VideoMaterial1"), material);
        manager->setCurrentScene("main");
        EXPECT_EQ(manager->getCurrentScene(), first);
        // An unknown name throws and leaves the current scene as it was, so a caller that catches
        // the exception can go on rendering.
        EXPECT_THROW(manager->setCurrentScene("other"), std::out_of_range);
        EXPECT_EQ(manager->getCurrentScene(), first);
        // Removal drops the name but not the current scene, which the manager keeps apart from its
        // lookup by name. Code that removes the current scene still gets it from
        // getCurrentScene().
        manager->remove("main");
        EXPECT_EQ(manager->get("main"), nullptr);
        EXPECT_EQ(manager->getCurrentScene(), first);
    });
}

TEST(Scene, RebuildsItsRenderListFromTheGraph) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        auto s = scene.context->getSceneManager()->create("main");
        // Nothing is listed before the graph has been filled and updated, so no filter finds
        // anything to render.
        EXPECT_TRUE(s->getRenderModelList()->empty());
        EXPECT_FALSE(s->isRenderAvailableBy(RENDER_FILTER_MAIN));
        auto group = Model::create(scene.context, "G1");
        group->setDuration(1000);
        auto plane = Shape::create(scene.context, "I1", SHAPE_TYPE_PLANE, 4, 4);
        plane->setDuration(1000);
        plane->setColor(ZUMath::Color4(1, 0, 0, 1));
        plane->setMaterial(ColorMaterial::create(scene.context));
        group->attach(plane, -1);
        s->attach(group);
        // 500 lies inside the duration of 1000 given to both group and plane, so both enter the
        // list, hence the size of 2. The group counts although it has no geometry of its own.
        s->update(500);
        ASSERT_EQ(s->updateRenderModelList()->size(), 2u);
        EXPECT_TRUE(s->isRenderAvailableBy(RENDER_FILTER_MAIN));
        // Neither model is a transition, so asking for that filter finds nothing while the main
        // filter does.
        EXPECT_FALSE(s->isRenderAvailableBy(RENDER_FILTER_TRANSITION));
        s->render();
        const std::vector<uint8_t> px = testsupport::readRgba8(4, 4);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[3], 255);
        s->update(2000);  // past the duration: nothing to draw, the target cleared to opaque black
        s->render();
        EXPECT_TRUE(s->getRenderModelList()->empty());
        EXPECT_EQ(testsupport::readRgba8(4, 4)[0], 0);
        // The group was the only direct child of the root; the plane hangs below the group and
        // leaves with it.
        s->detach(group);
        EXPECT_EQ(s->getRootNode()->getChildrenSize(), 0u);
    });
}

// A 4 × 4 red plane drawn through its twin while an FBO animation runs; the twin draws the frame buffer's
// texture at the shape's place, so the screen shows the same red.
TEST(Shape, FboTwinIsMadeReusedResizedAndReleased) {
    // Follows one frame buffer through its life: made by the first render, kept while the size
    // stays the same, replaced after a resize and given up once the animation is detached.
    runOnGlThread([] {
        GlScene scene(4, 4);
        auto context = scene.context;
        context->getScreenBuffer()->bind(nullptr);
        auto shape = Shape::create(context, "I1", SHAPE_TYPE_PLANE, 4, 4);
        shape->setColor(ZUMath::Color4(1, 0, 0, 1));
        shape->setMaterial(ColorMaterial::create(context));
        std::vector<std::pair<int, long>> log;
        // The log is not read in this test. The animation matters only by being attached, since
        // the twin exists for its sake and goes after it is detached.
        auto fboAnimation = std::make_shared<scenetest::RecordingAnimation>(ANIMATION_TYPE_CLIP, &log, 7, true);
        shape->attachAnimation(fboAnimation);
        shape->setEnableFBO(true);
        ASSERT_NE(shape->getAnimationShape(), nullptr);
        EXPECT_EQ(shape->getAnimationShape()->getName(), "I1_FBO");
        // The twin points back to its shape through a weak pointer, so this link does not keep the
        // shape alive. It is also missing from the shape's children, so a walk over the children
        // does not meet it.
        EXPECT_EQ(shape->getAnimationShape()->getParent().lock(), shape);
        EXPECT_TRUE(shape->getChildren().empty());

        // Cleared to transparent black first, so that red and alpha of 255 in all 16 pixels can
        // only come from the draw.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        shape->setUsingFBORender(true);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        std::shared_ptr<FrameBuffer> fbo = shape->getFBO();
        ASSERT_NE(fbo, nullptr);
        // The buffer is registered under the twin's name, so two shapes of the same name would ask
        // for the same entry.
        EXPECT_EQ(context->getFrameBufferManager()->request("I1_FBO"), fbo);
        std::vector<uint8_t> px = testsupport::readRgba8(4, 4);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(px[4 * i], 255) << i;
            EXPECT_EQ(px[4 * i + 3], 255) << i;
        }
        EXPECT_EQ(context->getLastViewport().width, 4);  // the screen's again

        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(shape->getFBO(), fbo);  // same size: reused
        // The twin takes the new width at once, but the frame buffer is checked only after the
        // next render, which has to notice that its size no longer fits.
        shape->setWidth(2);
        EXPECT_EQ(shape->getAnimationShape()->getWidth(), 2.0f);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        ASSERT_NE(shape->getFBO(), nullptr);
        EXPECT_EQ(shape->getFBO()->getWidth(), 2);

        // The clean-up is checked after one more render: twin, buffer and both FBO flags are gone,
        // and so is the manager's entry, which would otherwise hold on to the buffer.
        shape->detachAnimation(fboAnimation);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(shape->getAnimationShape(), nullptr);
        EXPECT_EQ(shape->getFBO(), nullptr);
        EXPECT_FALSE(shape->isEnableFBO());
        EXPECT_FALSE(shape->isUsingFBORender());
        EXPECT_EQ(context->getFrameBufferManager()->request("I1_FBO"), nullptr);
        // Blending must not stay enabled, as GL state carries over to whatever is drawn next.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

TEST(Shape, InvisibleShapeDrawsOnlyWhenForced) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto shape = Shape::create(scene.context, "p", SHAPE_TYPE_PLANE, 2, 2);
        shape->setColor(ZUMath::Color4(0, 1, 0, 1));
        shape->setMaterial(ColorMaterial::create(scene.context));
        shape->setVisibility(false);
        // The second argument forces drawing. Without it the hidden shape leaves green, byte 1 of
        // the pixel, at 0; with it the same shape draws in full.
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(testsupport::readRgba8(2, 2)[1], 0);
        shape->render(nullptr, true, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(testsupport::readRgba8(2, 2)[1], 255);
    });
}

// Counts render calls and draws nothing, so any pixel that changes comes from the model itself.
// The empty context pointer is enough because neither override uses it.
class CountingTransition : public TransitionAnimation {
public:
    CountingTransition() : TransitionAnimation(std::weak_ptr<Context>()) {}
    void render() override { ++renders; }
    void setInterpolatedValue(long, const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    int renders = 0;
};

TEST(TransitionModel, DrawsOnlyThroughALiveAnimation) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto model = TransitionModel::create(scene.context, "TransitionShape", 2, 2);
        EXPECT_EQ(model->getShapeObjectType(), 2);
        EXPECT_EQ(model->getVertices().size(), 4u);
        model->setColor(ZUMath::Color4(0, 0, 1, 1));
        model->setMaterial(ColorMaterial::create(scene.context));
        {
            // The capture ends with this block, before the model gets its animation.
            platform::ScopedLogCapture capture;
            // Without an animation the model logs the reason and returns with the target
            // unchanged: blue, byte 2, stays 0.
            model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
            EXPECT_TRUE(capture.contains("TransitionModel", "[ZU Graphics] render TransitionAnimation is nullptr"));
            EXPECT_EQ(testsupport::readRgba8(2, 2)[2], 0);
        }
        // This local pointer keeps the animation alive during the render below, whichever way the
        // model refers to it.
        auto animation = std::make_shared<CountingTransition>();
        model->setTransitionAnimation(animation);
        model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        // One render of the model calls the animation exactly once and also draws the model's own
        // blue.
        EXPECT_EQ(animation->renders, 1);
        EXPECT_EQ(testsupport::readRgba8(2, 2)[2], 255);
    });
}

}  // namespace

}  // namespace scene_test
