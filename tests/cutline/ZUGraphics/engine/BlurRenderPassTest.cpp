// The blur passes on the Mesa context: target sizes and formats per model, reuse across frames, the double
// variant's two frame buffers, and the models that are skipped.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/BlurRenderPass.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/scene/Scene.h"

#include <gtest/gtest.h>

namespace {

using namespace ZUGraphics;

class KindContent : public Content {
public:
    explicit KindContent(int kind) : Content(std::weak_ptr<Context>(), kind) {}
    void hdrTextureExtract(DisplayColorType) override {}
};

struct BlurScene {
    BlurScene(int sourceWidth, int sourceHeight) : gl(4, 4) {
        storage = gl.context->getStorageManager();
        storage->initializeBuffers(sourceWidth, sourceHeight, 1, DISPLAY_COLOR_SDR);
        storage->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        scene = gl.context->getSceneManager()->create("blur");
    }
    std::shared_ptr<Model> addModel(const std::string& name, int kind) {
        auto model = Model::create(gl.context, name);
        if (kind) model->setContent(std::make_shared<KindContent>(kind));
        model->setRenderFilter(RENDER_FILTER_BLUR, true);
        scene->attach(model);
        return model;
    }
    void render(BlurRenderPassType type) {
        scene->updateRenderModelList();
        BlurRenderPass::Create(type, gl.context)->render(scene.get(), true, RENDER_FILTER_BLUR, DISPLAY_COLOR_SDR);
    }
    std::shared_ptr<FrameBuffer> frameBuffer(const std::string& name) {
        return gl.context->getFrameBufferManager()->request(name);
    }
    std::shared_ptr<Texture2D> texture(const std::string& name) {
        return gl.context->getTextureManager()->request2DTexture(name);
    }
    GLint redBits(const std::shared_ptr<FrameBuffer>& fb) {
        GLint bits = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fb->getId());
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                              &bits);
        return bits;
    }

    scenetest::GlScene gl;
    std::shared_ptr<StorageManager> storage;
    std::shared_ptr<Scene> scene;
};

struct SizeCase {
    int sourceWidth, sourceHeight;
    RectInt crop;  // width 0: none
    int width, height;
};

class BlurPassSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BlurPassSize, HalvesTheSourceAndKeepsTheTextureNextFrame) {
    const SizeCase c = GetParam();
    testsupport::runOnGlThread([c] {
        BlurScene s(c.sourceWidth, c.sourceHeight);
        if (c.crop.width) {
            s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)
                ->setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
        }
        s.addModel("I1", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_SINGLE);
        auto fb = s.frameBuffer("BlurFrameBufferI1");
        auto texture = s.texture("BlurFrameBufferI1Texture");
        ASSERT_TRUE(fb && texture);
        EXPECT_EQ(fb->getWidth(), c.width);
        EXPECT_EQ(fb->getHeight(), c.height);
        EXPECT_EQ(texture->getWidth(), c.sourceWidth / 2);
        EXPECT_EQ(texture->getHeight(), c.sourceHeight / 2);
        EXPECT_EQ(fb->getFrameBufferTexture(), texture);
        s.render(BLUR_RENDER_PASS_SINGLE);
        EXPECT_EQ(s.texture("BlurFrameBufferI1Texture"), texture);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, BlurPassSize,
                         ::testing::Values(SizeCase{1920, 1080, {}, 960, 540}, SizeCase{1921, 1081, {}, 960, 540},
                                           SizeCase{64, 32, {3, 5, 1, 1}, 1, 1}));

TEST(BlurPass, WritesTheBlurredPictureOpaque) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        std::vector<uint8_t> grey(8 * 8 * 4, 0);
        for (size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 100, grey[i + 3] = 30;
        s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)->updateTexture(0, 0, 8, 8, grey.data());
        s.addModel("I1", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_DOUBLE);
        auto fb = s.frameBuffer("BlurFrameBufferI1");
        ASSERT_TRUE(fb);
        fb->bind(nullptr);
        const std::vector<uint8_t> px = testsupport::readRgba8(4, 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            EXPECT_NEAR(px[i], 100, 1);
            EXPECT_EQ(px[i + 3], 255);
        }
    });
}

TEST(BlurPass, HdrInputMakesTenBitTargetsKeptAfterSwitchingToSdr) {
    testsupport::runOnGlThread([] {
        BlurScene s(16, 16);
        s.addModel("I1", CONTENT_KIND_VIDEO);
        s.gl.context->setDisplayColorType(DISPLAY_COLOR_HLG, DISPLAY_COLOR_HLG);
        s.render(BLUR_RENDER_PASS_SINGLE);
        EXPECT_EQ(s.redBits(s.frameBuffer("BlurFrameBufferI1")), 10);
        s.gl.context->setDisplayColorType(DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        s.render(BLUR_RENDER_PASS_SINGLE);
        EXPECT_EQ(s.redBits(s.frameBuffer("BlurFrameBufferI1")), 10);
    });
}

TEST(BlurPass, DoubleVariantLeavesTwoFrameBuffersOfEqualSize) {
    testsupport::runOnGlThread([] {
        BlurScene s(40, 20);
        s.addModel("I7", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_DOUBLE);
        auto horizontal = s.frameBuffer("HorizontalBlurFrameBufferI7");
        auto vertical = s.frameBuffer("BlurFrameBufferI7");
        ASSERT_TRUE(horizontal && vertical);
        EXPECT_EQ(horizontal->getWidth(), 20);
        EXPECT_EQ(vertical->getWidth(), 20);
        EXPECT_EQ(vertical->getHeight(), horizontal->getHeight());
    });
}

TEST(BlurPass, SkipsModelsWithoutAPictureAndBlursTheNextOne) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        s.addModel("I1", CONTENT_KIND_ANIMATED_IMAGE);
        s.addModel("I2", CONTENT_KIND_DOODLE);
        s.addModel("I3", 0);
        s.addModel("I4", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_SINGLE);
        for (const char* skipped : {"BlurFrameBufferI1", "BlurFrameBufferI2", "BlurFrameBufferI3"}) {
            EXPECT_FALSE(s.frameBuffer(skipped)) << skipped;
        }
        EXPECT_TRUE(s.frameBuffer("BlurFrameBufferI4"));
    });
}

TEST(BlurPass, RefusesAnOutputOtherThanAFrameBuffer) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        auto pass = BlurRenderPass::Create(BLUR_RENDER_PASS_SINGLE, s.gl.context);
        std::shared_ptr<Texture> input = s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        pass->setInputTexture(input);
        pass->setFrameBufferName("BlurFrameBufferX");
        pass->setRenderOutputType(RENDER_OUTPUT_SCREEN);
        pass->renderBlur(s.scene.get(), true, RENDER_FILTER_BLUR);
        EXPECT_FALSE(s.frameBuffer("BlurFrameBufferX"));
    });
}

}  // namespace
