// The blur passes on the Mesa context: target sizes and formats per model, reuse across frames, the double
// variant's two frame buffers, and the models that are skipped.
#include "SceneTestSupport.h"
#include "cutline/ZUGraphics/materials/CpuImage.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/BlurRenderPass.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/scene/Scene.h"

#include <gtest/gtest.h>

namespace blur_render_pass_test {

namespace {

using namespace ZUGraphics;

// Carries nothing but a kind, with an empty context pointer and no picture of its own. That is
// enough for the video cases, where the blur pass reads the storage manager's current render
// target, and for the kinds it skips.
class KindContent : public Content {
public:
    explicit KindContent(int kind) : Content(std::weak_ptr<Context>(), kind) {}
    void hdrTextureExtract(DisplayColorType) override {}
};

// Sets up what a blur pass reads: one render target in the primary pool as the source picture, and
// a scene to hold the models. The source size and the size of the GL target are separate, since
// most tests look only at the pass's own frame buffers.
struct BlurScene {
    BlurScene(int sourceWidth, int sourceHeight, int targetWidth = 4, int targetHeight = 4)
        : gl(targetWidth, targetHeight) {
        storage = gl.context->getStorageManager();
        // The pool must have its buffer before index 0 can be chosen as the current target.
        storage->initializeBuffers(sourceWidth, sourceHeight, 1, DISPLAY_COLOR_SDR);
        storage->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        scene = gl.context->getSceneManager()->create("blur");
    }
    std::shared_ptr<Model> addModel(const std::string& name, int kind) {
        auto model = Model::create(gl.context, name);
        // Kind 0 leaves the model without content, either for good, as in the skip test, or until
        // a test sets its own.
        if (kind) model->setContent(std::make_shared<KindContent>(kind));
        // Matches the filter render() passes below, so the model is a candidate for blurring.
        model->setRenderFilter(RENDER_FILTER_BLUR, true);
        scene->attach(model);
        return model;
    }
    void render(BlurRenderPassType type) {
        // Models are attached after the scene is made, so the list is rebuilt from the scene
        // before each pass.
        scene->updateRenderModelList();
        // Each call makes a new pass and drops it afterwards. Whatever a test finds kept from one
        // render to the next therefore lives in the context's managers, not in the pass.
        BlurRenderPass::Create(type, gl.context)->render(scene.get(), true, RENDER_FILTER_BLUR, DISPLAY_COLOR_SDR);
    }
    // A lookup only: a name that no pass has made gives null, and the tests for skipped models and
    // refused output rely on that.
    std::shared_ptr<FrameBuffer> frameBuffer(const std::string& name) {
        return gl.context->getFrameBufferManager()->request(name);
    }
    std::shared_ptr<Texture2D> texture(const std::string& name) {
        return gl.context->getTextureManager()->request2DTexture(name);
    }
    // Tells the target's format by the width of its red channel, 10 bits for a ten-bit target.
    // Leaves the frame buffer bound.
    GLint redBits(const std::shared_ptr<FrameBuffer>& fb) {
        GLint bits = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fb->getId());
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                              &bits);
        return bits;
    }

    // Declared first and so destroyed last: the storage and the scene come from its context and
    // let go of their objects before it goes.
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

// The frame buffer follows the cropped part of the source, while its texture follows the whole
// source, so the two sizes may differ.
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
        // The first texture is still held here, so an equal pointer means reuse and not a new
        // texture at an old address.
        EXPECT_EQ(s.texture("BlurFrameBufferI1Texture"), texture);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// Odd sizes round down: 1921 / 2 = 960 and 1081 / 2 = 540. A 1 × 1 crop would halve to 0, so the
// frame buffer is held at 1 × 1, while its texture stays at half the full source, 32 × 16.
INSTANTIATE_TEST_SUITE_P(Cases, BlurPassSize,
                         ::testing::Values(SizeCase{1920, 1080, {}, 960, 540}, SizeCase{1921, 1081, {}, 960, 540},
                                           SizeCase{64, 32, {3, 5, 1, 1}, 1, 1}));

TEST(BlurPass, WritesTheBlurredPictureOpaque) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        std::vector<uint8_t> grey(8 * 8 * 4, 0);
        // One flat colour stays the same under any averaging, so the check does not depend on the
        // blur's weights. The low alpha of 30 shows that the output's 255 is written by the pass
        // and not carried over.
        for (size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 100, grey[i + 3] = 30;
        s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)->updateTexture(0, 0, 8, 8, grey.data());
        s.addModel("I1", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_DOUBLE);
        auto fb = s.frameBuffer("BlurFrameBufferI1");
        ASSERT_TRUE(fb);
        fb->bind(nullptr);
        // Half of the 8 × 8 source.
        const std::vector<uint8_t> px = testsupport::readRgba8(4, 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            EXPECT_NEAR(px[i], 100, 1);
            EXPECT_EQ(px[i + 3], 255);
        }
    });
}

// The format is chosen when the target is made. The later SDR frame has the same size, so the
// target is reused and keeps its ten bits.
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

// The horizontal step has a buffer of its own; the finished picture goes under the same name as in
// the single variant, so whoever reads the blur need not know which variant ran.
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
        // Placed last so that the test also shows a skipped model does not end the loop.
        s.addModel("I4", CONTENT_KIND_VIDEO);
        s.render(BLUR_RENDER_PASS_SINGLE);
        for (const char* skipped : {"BlurFrameBufferI1", "BlurFrameBufferI2", "BlurFrameBufferI3"}) {
            EXPECT_FALSE(s.frameBuffer(skipped)) << skipped;
        }
        EXPECT_TRUE(s.frameBuffer("BlurFrameBufferI4"));
    });
}

TEST(BlurPass, BlursAnImageFromItsTextureOfTheColourType) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        auto image = std::make_shared<Image>(s.gl.context);
        auto texture = std::make_shared<Texture2D>();
        // No pixels are given, as only the sizes are checked. 64 × 32 differs from the 8 × 8
        // render target on purpose: the expected 32 × 16 can only come from the image's own
        // texture, where the render target would give 4 × 4.
        texture->loadTexture(64, 32, true, nullptr);
        // Stored under the colour type that render() asks for.
        image->setTexture(texture, DISPLAY_COLOR_SDR);
        auto model = s.addModel("I9", 0);
        model->setContent(image);
        s.render(BLUR_RENDER_PASS_SINGLE);
        auto fb = s.frameBuffer("BlurFrameBufferI9");
        ASSERT_TRUE(fb);
        EXPECT_EQ(fb->getWidth(), 32);
        EXPECT_EQ(fb->getHeight(), 16);
    });
}

TEST(BlurPass, RefusesAnOutputOtherThanAFrameBuffer) {
    testsupport::runOnGlThread([] {
        BlurScene s(8, 8);
        // Drives renderBlur() directly, without the model loop that would otherwise set its input
        // and name. Both are set here, which leaves the output type as the reason for the refusal.
        auto pass = BlurRenderPass::Create(BLUR_RENDER_PASS_SINGLE, s.gl.context);
        std::shared_ptr<Texture> input = s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        pass->setInputTexture(input);
        pass->setFrameBufferName("BlurFrameBufferX");
        pass->setRenderOutputType(RENDER_OUTPUT_SCREEN);
        pass->renderBlur(s.scene.get(), true, RENDER_FILTER_BLUR);
        EXPECT_FALSE(s.frameBuffer("BlurFrameBufferX"));
    });
}

// A video content that hands the material a given frame, as the pool's current texture would be.
class FrameContent : public Content {
public:
    explicit FrameContent(std::shared_ptr<Texture> frame) : Content(std::weak_ptr<Context>(), CONTENT_KIND_VIDEO), mFrame(std::move(frame)) {}
    // Only hands over the frame and draws nothing; the pool and the colour type make no
    // difference, and a call without a material does nothing.
    void render(const std::shared_ptr<Material>& material, RenderTargetPoolType, DisplayColorType) override {
        if (material) material->setTexture(mFrame);
    }
    void hdrTextureExtract(DisplayColorType) override {}

private:
    std::shared_ptr<Texture> mFrame;
};

// A model with sharpness 100: the blur pass writes its half-size copy, the model's tone material reads it, and
// the frame matches the CPU blur (3 × 3 taps of the linearly filtered source) followed by the sharpening.
TEST(BlurPass, SharpnessReadsTheModelsBlurredCopy) {
    testsupport::runOnGlThread([] {
        constexpr int kW = 16, kH = 8;
        // Target and source have the same size, so each drawn pixel can be compared with one
        // source pixel.
        BlurScene s(kW, kH, kW, kH);
        tonetest::CpuImage src(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // A step at x = 8 in red and green, and one at half height in blue, give the
                // sharpening an edge in both directions.
                const float v = x < kW / 2 ? 0.25f : 0.75f;
                src.at(x, y) = {v, v * 0.8f, y < kH / 2 ? 0.3f : 0.6f, 1.0f};
            }
        }
        // Rounds the CPU picture to the same 8-bit values that are uploaded, so both sides start
        // from equal data.
        src.quantise();
        auto frame = s.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        std::vector<uint8_t> bytes = src.bytes();
        frame->updateTexture(0, 0, kW, kH, bytes.data());
        auto model = Shape::create(s.gl.context, "I5", SHAPE_TYPE_PLANE, kW, kH);
        model->setContent(std::make_shared<FrameContent>(frame));
        // The frame must replace what is in the target, not mix with it.
        model->setEnableBlend(false);
        model->setRenderFilter(RENDER_FILTER_BLUR, true);
        model->setEnableTone(true);
        model->setToneIntensity(TONE_SHARPNESS, 100.0f);
        s.scene->attach(model);
        s.render(BLUR_RENDER_PASS_SINGLE);
        ASSERT_TRUE(s.frameBuffer("BlurFrameBufferI5"));
        // The blur pass draws into its own frame buffer, so the scene's target is bound again
        // before the model is drawn.
        s.gl.target->bind(nullptr);
        model->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> drawn = testsupport::readRgba8(kW, kH);

        tonetest::CpuImage blurred(kW / 2, kH / 2);
        // The products of 1/4, 1/2, 1/4 across and down; they add up to 1, so flat areas keep
        // their value.
        static const float w[9] = {1 / 16.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 16.f};
        for (int y = 0; y < kH / 2; ++y) {
            for (int x = 0; x < kW / 2; ++x) {
                const float u = (x + 0.5f) / (kW / 2), v = (y + 0.5f) / (kH / 2);
                tonetest::Rgba sum{0, 0, 0, 1};
                for (int i = 0; i < 9; ++i) {
                    // The taps lie one source texel apart and fall between texels, so each
                    // averages its neighbours. For x = 3 in red, the three columns read 0.25, 0.25
                    // and 0.5, which gives 0.3125; for x = 4 they read 0.5, 0.75 and 0.75, which
                    // gives 0.6875.
                    const tonetest::Rgba t = src.linear(u + float(i % 3 - 1) / kW, v + float(i / 3 - 1) / kH);
                    for (int c = 0; c < 4; ++c) sum[c] += t[c] * w[i];
                }
                blurred.at(x, y) = sum;
            }
        }
        // The pass's SDR target holds 8 bits a channel, so the model of it is rounded before it is
        // sampled again.
        blurred.quantise();
        tonetest::CpuImage expected(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // At x = 8 in red the half-size copy is read at 4.25 texels, a quarter of 0.3125
                // and three quarters of 0.6875, about 0.594. The source is 0.75, so the result is
                // 0.75 + 0.156 = 0.906, the overshoot checked at the end.
                const tonetest::Rgba in = src.at(x, y), b = blurred.linear((x + 0.5f) / kW, (y + 0.5f) / kH);
                for (int c = 0; c < 3; ++c) {
                    // SDR: the sharpening works on the gamma-encoded colour, then linear light and back.
                    const float sharp = std::clamp(in[c] + (in[c] - b[c]), 0.0f, 1.0f);
                    expected.at(x, y)[c] = std::pow(std::pow(sharp, 2.2f), 1.0f / 2.2f);
                }
                expected.at(x, y)[3] = 1.0f;
            }
        }
        tonetest::expectNear(drawn, expected, 2);
        // The bright side next to the edge overshoots.
        EXPECT_GT(drawn[4 * (kW / 2)], src.bytes()[4 * (kW / 2)]);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

}  // namespace

}  // namespace blur_render_pass_test
