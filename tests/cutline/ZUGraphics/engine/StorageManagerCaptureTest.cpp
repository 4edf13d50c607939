// Captures and auxiliary render buffers of the storage manager on the Mesa context.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/StorageManager.h"

#include <gtest/gtest.h>

namespace {

using namespace ZUGraphics;

// Quadrants of distinct colours, rows bottom-up as GL keeps them.
std::vector<uint8_t> quadrants(int w, int h) {
    static const uint8_t kColours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = kColours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            std::copy(c, c + 4, rgba.begin() + (static_cast<size_t>(y) * w + x) * 4);
        }
    }
    return rgba;
}

std::vector<uint8_t> readTexture(const std::shared_ptr<Texture2D>& texture, int w, int h) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getId(), 0);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return out;
}

TEST(StorageManagerResize, ShrinksIntoANewTextureKeepingTheQuadrants) {
    static constexpr int kW = 4000, kH = 3000, kSmallW = 1000, kSmallH = 750;
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(16, 16);
        const std::vector<uint8_t> source = quadrants(kW, kH);
        auto texture = scenetest::makeTexture(kW, kH, source);
        auto resized = scene.context->getStorageManager()->resizeTexture(texture, kSmallW, kSmallH);
        ASSERT_NE(resized, nullptr);
        EXPECT_NE(resized, texture);
        EXPECT_EQ(resized->getWidth(), kSmallW);
        EXPECT_EQ(resized->getHeight(), kSmallH);
        EXPECT_EQ(readTexture(resized, kSmallW, kSmallH), quadrants(kSmallW, kSmallH));
        EXPECT_EQ(readTexture(texture, kW, kH), source);
        EXPECT_EQ(scene.context->getStorageManager()->resizeTexture(texture, 0, 10), nullptr);
    });
}

}  // namespace
