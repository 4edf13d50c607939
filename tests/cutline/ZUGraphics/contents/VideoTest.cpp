// Video contents on the Mesa context: a model showing a video draws its pool's current render target.
#include "ZUGraphics/contents/Video.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Shape.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace video_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// Fills the two render target pools with different solid colours, draws one plane with a Video as
// its content over the whole 4 by 4 target, and reads the pixels back, so the colour tells which
// pool the content took its texture from. A parameter pairs each pool with its colour and with
// whether the secondary log line is due. The GL work runs inside runOnGlThread; the last test
// draws nothing and runs without it.
constexpr int kSize = 4;

// Clears the texture to an opaque colour through a frame buffer of its own.
void fill(const Texture& texture, uint8_t r, uint8_t g, uint8_t b) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getId(), 0);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Deleting the bound frame buffer puts the binding back to 0, not to what was bound before, so
    // the caller has to bind its own target again before it draws.
    glDeleteFramebuffers(1, &fb);
}

struct PoolCase {
    RenderTargetPoolType pool;
    uint8_t expected[3];
    bool secondaryLine;
};

class VideoPool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(VideoPool, DrawsThePoolsCurrentRenderTarget) {
    const PoolCase c = GetParam();
    runOnGlThread([c] {
        scenetest::GlScene scene(kSize, kSize);
        std::shared_ptr<StorageManager> storage = scene.context->getStorageManager();
        ASSERT_TRUE(storage->initializeBuffers(kSize, kSize, 2, DISPLAY_COLOR_SDR));
        storage->createTransitionBuffers();
        // The indices are set before the fills because fill is handed whichever texture is current
        // at that moment.
        storage->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 1);
        storage->setCurrentRenderTarget(RENDER_TARGET_POOL_SECONDARY, 0);
        fill(*storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY), 200, 30, 10);
        fill(*storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_SECONDARY), 20, 180, 90);
        scene.target->bind(nullptr);

        auto video = std::make_shared<Video>(scene.context);
        video->setId(7);
        EXPECT_FALSE(video->isFlipY());
        auto shape = Shape::create(scene.context, "video", SHAPE_TYPE_PLANE, kSize, kSize);
        shape->setEnableBlend(false);
        shape->setMaterial(TextureMaterial::create(scene.context, PRECISION_HIGH));
        shape->setContent(video);
        shape->setRenderTargetPoolType(c.pool);
        platform::ScopedLogCapture capture;
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> px = testsupport::readRgba8(kSize, kSize);
        for (int i = 0; i < kSize * kSize; ++i) {
            // The two colours differ by at least 80 in every channel, so a tolerance of 1 absorbs
            // rounding without mixing up the pools.
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[4 * i + ch], c.expected[ch], 1) << i;
        }
        // Compared with EQ, so the primary case also requires the line to be absent.
        EXPECT_EQ(capture.contains("Video", "[ZU Graphics] render Id : 7 -> Texture is Secondary"), c.secondaryLine);
    });
}

INSTANTIATE_TEST_SUITE_P(Pools, VideoPool,
                         ::testing::Values(PoolCase{RENDER_TARGET_POOL_PRIMARY, {200, 30, 10}, false},
                                           PoolCase{RENDER_TARGET_POOL_SECONDARY, {20, 180, 90}, true}));

TEST(VideoContent, WithoutAMaterialLogsAndHandsNothing) {
    platform::ScopedLogCapture capture;
    Video video{std::weak_ptr<Context>()};
    video.render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
    EXPECT_TRUE(capture.contains("Video", "[ZU Graphics] render material is nullptr"));
}

}  // namespace

}  // namespace video_test
