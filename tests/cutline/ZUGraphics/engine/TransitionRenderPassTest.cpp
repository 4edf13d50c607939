// The transition pass: the two flagged items of the render list drawn into "T1" and "T2", its refusals, the
// frame buffers following the viewport size, 10-bit textures for HDR output, and invisible items drawn.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionRenderPass.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>

namespace transition_render_pass_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

struct PassScene {
    explicit PassScene(GlScene& gl) : scene(gl.context->getSceneManager()->create("main")) {}

    // A flagged plane of the colour under the parent (a new layer when none is given).
    std::shared_ptr<Shape> add(GlScene& gl, const ZUMath::Color4& colour, std::shared_ptr<Node> parent = nullptr) {
        if (!parent) parent = Node::create(gl.context, "layer");
        layers.push_back(parent);
        auto item = Shape::create(gl.context, "item", SHAPE_TYPE_PLANE, 4, 4);
        item->setColor(colour);
        item->setMaterial(ColorMaterial::create(gl.context));
        item->setRenderFilter(RENDER_FILTER_TRANSITION, true);
        parent->attach(item, -1);
        scene->getRenderModelList()->push_back(item);
        return item;
    }

    std::shared_ptr<Scene> scene;
    std::vector<std::shared_ptr<Node>> layers;
};

std::vector<uint8_t> readFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer->getId());
    return testsupport::readRgba8(frameBuffer->getWidth(), frameBuffer->getHeight());
}

std::vector<uint8_t> filled(int pixels, std::vector<uint8_t> rgba) {
    std::vector<uint8_t> out;
    for (int i = 0; i < pixels; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

TEST(TransitionRenderPass, DrawsTheTwoItemsIntoT1AndT2EvenWhenInvisible) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        auto red = s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        red->setVisibility(false);
        s.add(gl, ZUMath::Color4(0, 1, 0, 1), layer);  // a third is not drawn
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), false, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        auto manager = gl.context->getFrameBufferManager();
        ASSERT_NE(manager->request("T1"), nullptr);
        ASSERT_NE(manager->request("T2"), nullptr);
        EXPECT_EQ(readFrameBuffer(manager->request("T1")), filled(16, {255, 0, 0, 255}));
        EXPECT_EQ(readFrameBuffer(manager->request("T2")), filled(16, {0, 0, 255, 255}));
        EXPECT_EQ(manager->request("T1")->getFrameBufferTexture(),
                  gl.context->getTextureManager()->request2DTexture("texture_SDR_T1"));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

TEST(TransitionRenderPass, OneFlaggedItemDrawsNothingAndMakesNoFrameBuffer) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        s.add(gl, ZUMath::Color4(1, 0, 0, 1));
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T1"), nullptr);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T2"), nullptr);
    });
}

TEST(TransitionRenderPass, ItemsUnderTwoLayersAreRefused) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        s.add(gl, ZUMath::Color4(1, 0, 0, 1));
        s.add(gl, ZUMath::Color4(0, 0, 1, 1));
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T1"), nullptr);
    });
}

TEST(TransitionRenderPass, AResizeRemakesTheFrameBuffersUnderTheSameNames) {
    runOnGlThread([] {
        GlScene gl(8, 8);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        TransitionRenderPass pass(gl.context);
        gl.context->setViewport(RectInt{0, 0, 4, 4});
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        auto before = gl.context->getFrameBufferManager()->request("T1");
        ASSERT_NE(before, nullptr);
        gl.context->setViewport(RectInt{0, 0, 8, 6});
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        for (const char* name : {"T1", "T2"}) {
            auto after = gl.context->getFrameBufferManager()->request(name);
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->getWidth(), 8);
            EXPECT_EQ(after->getHeight(), 6);
            auto texture = gl.context->getTextureManager()->request2DTexture(std::string("texture_SDR_") + name);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getWidth(), 8);
            EXPECT_EQ(after->getFrameBufferTexture(), texture);
        }
        EXPECT_NE(gl.context->getFrameBufferManager()->request("T1"), before);
    });
}

TEST(TransitionRenderPass, HdrOutputGivesTenBitTextures) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        gl.context->setDisplayColorType(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_HDR10);
        for (const char* name : {"texture_HDR_T1", "texture_HDR_T2"}) {
            auto texture = gl.context->getTextureManager()->request2DTexture(name);
            ASSERT_NE(texture, nullptr) << name;
            glBindTexture(GL_TEXTURE_2D, texture->getId());
            GLint internalFormat = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
            EXPECT_EQ(internalFormat, GL_RGB10_A2) << name;
        }
        EXPECT_EQ(gl.context->getTextureManager()->request2DTexture("texture_SDR_T1"), nullptr);
    });
}

}  // namespace

}  // namespace transition_render_pass_test
