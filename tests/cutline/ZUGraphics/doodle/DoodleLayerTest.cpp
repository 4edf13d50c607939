// The doodle layer's container on the Mesa context: when it is made, re-made and reported stale.
#include "../engine/SceneTestSupport.h"
#include "DoodleTestSupport.h"
#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/engine/TextureManager.h"

#include <gtest/gtest.h>

namespace doodle_layer_test {

namespace {

using namespace ZUGraphics;
using doodletest::DoodleTree;
using scenetest::GlScene;
using testsupport::runOnGlThread;

GLint internalFormat(const std::shared_ptr<Texture2D>& texture) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // An unsized RGBA upload of bytes is RGBA8.
    return format == GL_RGBA ? GL_RGBA8 : format;
}

TEST(GraphicsDoodleLayer, ContainerMadeOnceResizedAndStaleAfterTheParentMoves) {
    runOnGlThread([] {
        GlScene scene(16, 8);
        DoodleTree tree(scene.context);
        DoodleLayer& layer = *tree.layer;
        layer.clearContainer();  // nothing yet
        EXPECT_FALSE(layer.getContainer());
        EXPECT_TRUE(layer.updateContainer());
        ASSERT_TRUE(layer.getContainer());
        EXPECT_EQ(layer.getContainer()->getWidth(), 16);
        EXPECT_EQ(internalFormat(layer.getColorTexture()), GL_RGBA8);
        EXPECT_EQ(internalFormat(layer.getMaskTexture()), GL_R8);
        EXPECT_EQ(scene.context->getTextureManager()->request2DTexture("DoodleContainer_ColorTexture_L1"),
                  layer.getColorTexture());
        const std::shared_ptr<FrameBuffer> first = layer.getContainer();
        EXPECT_FALSE(layer.updateContainer());
        EXPECT_EQ(layer.getContainer(), first);
        // The window grows: a new container and textures of the new size.
        scene.context->setViewport(RectInt{0, 0, 32, 16});
        EXPECT_TRUE(layer.updateContainer());
        EXPECT_NE(layer.getContainer(), first);
        EXPECT_EQ(layer.getColorTexture()->getWidth(), 32);
        EXPECT_EQ(layer.getMaskTexture()->getHeight(), 16);
        EXPECT_FALSE(layer.updateContainer());
        // The parent moves, then scales: stale once each.
        tree.group->setPosition(3.0f, 0.0f, 0.0f, TRANSFORM_SPACE_LOCAL);
        EXPECT_TRUE(layer.updateContainer());
        EXPECT_FALSE(layer.updateContainer());
        tree.group->setScale(2.0f, 2.0f, 1.0f, TRANSFORM_SPACE_LOCAL);
        EXPECT_TRUE(layer.updateContainer());
        EXPECT_FALSE(layer.updateContainer());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

TEST(GraphicsDoodleLayer, HdrDoodleIsCachedInHalfFloats) {
    runOnGlThread([] {
        GlScene scene(16, 8);
        DoodleTree tree(scene.context);
        EXPECT_TRUE(tree.layer->updateContainer());
        EXPECT_EQ(internalFormat(tree.layer->getColorTexture()), GL_RGBA8);
        auto doodle = std::make_shared<Doodle>(scene.context);
        doodle->setContentColorType(DISPLAY_COLOR_HLG);
        tree.model->setContent(doodle);
        tree.layer->setCurrentDoodleModelName("I1");
        // The type change re-makes the colour texture and makes the cache stale.
        EXPECT_TRUE(tree.layer->updateContainer());
        EXPECT_EQ(internalFormat(tree.layer->getColorTexture()), GL_RGBA16F);
        EXPECT_FALSE(tree.layer->updateContainer());
    });
}

TEST(GraphicsDoodleLayer, TwoLayersKeepTheirOwnTexturesOnTheSharedContainer) {
    runOnGlThread([] {
        GlScene scene(16, 8);
        DoodleTree one(scene.context);
        auto other = DoodleLayer::create(scene.context, "L2");
        EXPECT_TRUE(one.layer->updateContainer());
        EXPECT_TRUE(other->updateContainer());
        EXPECT_NE(one.layer->getColorTexture(), other->getColorTexture());
        EXPECT_EQ(other->getContainer()->getFrameBufferTexture(0), other->getColorTexture());
        // L1 gets its own pair back, and reports its cache stale since attaching clears it.
        EXPECT_TRUE(one.layer->updateContainer());
        EXPECT_EQ(one.layer->getContainer()->getFrameBufferTexture(0), one.layer->getColorTexture());
        EXPECT_FALSE(one.layer->updateContainer());
    });
}

}  // namespace

}  // namespace doodle_layer_test
