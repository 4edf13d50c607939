// Frame buffers on the Mesa context: the manager's sized requests, creation without attachments, bind chains with
// the context's bookkeeping, multiple render targets and captures.
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <memory>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

namespace frame_buffer_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// Runs frame buffer code on a GL thread and compares what the objects report with what GL itself
// returns. This getter reads the current binding, which the tests match against getId(). Only the
// bind chain test builds a real Context, because it checks the last frame buffer and viewport
// stored there; the others pass an empty weak pointer. Captures and cleared targets are judged by
// the bytes read back.
GLint boundFrameBuffer() {
    GLint fb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    return fb;
}

TEST(FrameBufferManager, SameSizeReturnsTheStoredOneAnotherSizeANewOne) {
    // The capture has to outlive the GL thread's body, since the message logged inside it is
    // looked up after runOnGlThread returns.
    platform::ScopedLogCapture log;
    runOnGlThread([] {
        testsupport::GlContext gl;
        FrameBufferManager manager{std::weak_ptr<Context>()};
        auto a = manager.request("A", 100, 50, true);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(manager.request("A", 100, 50, true), a);
        // A new width under the same key replaces the entry: the request without a size then
        // returns b. The first buffer is still held by a, so b cannot compare equal merely through
        // a reused address.
        auto b = manager.request("A", 200, 50, true);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, a);
        EXPECT_EQ(b->getFrameBufferTexture()->getWidth(), 200);
        EXPECT_EQ(manager.request("A"), b);
        // release reports whether the key had an entry, so repeating it gives false.
        EXPECT_TRUE(manager.release("A"));
        EXPECT_FALSE(manager.release("A"));
    });
    EXPECT_TRUE(log.contains("FrameBuffer",
                             "[ZU Graphics] request framebuffer need size update. previousSize: 100 50 newSize: 200 50"));
}

TEST(FrameBuffer, CreateWithoutTextureSucceedsAndLeavesTheBoundFrameBuffer) {
    runOnGlThread([] {
        testsupport::GlContext gl;
        FrameBuffer complete{std::weak_ptr<Context>()};
        // Creating with a texture leaves the new frame buffer bound. That gives the
        // attachment-less creation below a non-zero binding that it must leave as it was.
        ASSERT_TRUE(complete.create(8, 8, true));
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(complete.getId()));
        FrameBuffer bare{std::weak_ptr<Context>()};
        EXPECT_TRUE(bare.create(64, 64, false));
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(complete.getId()));
        // With no surface bound the default frame buffer is incomplete; an attachment-less one still creates.
        eglMakeCurrent(gl.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        FrameBuffer surfaceless{std::weak_ptr<Context>()};
        EXPECT_TRUE(surfaceless.create(16, 16, false));
        auto texture = std::make_shared<Texture2D>();
        ASSERT_TRUE(texture->loadTexture(16, 16, true, nullptr));
        surfaceless.setFrameBufferTexture(texture);
        // The status belongs to whatever is bound. The default frame buffer without a surface
        // would report undefined, so a complete status shows that setting the texture left the
        // surfaceless buffer bound with a usable attachment.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_TRUE(surfaceless.release());
        EXPECT_EQ(surfaceless.getId(), kNoTextureId);
    });
}

TEST(FrameBuffer, UnbindReturnsToThePreviousOrTheScreenWithItsViewport) {
    runOnGlThread([] {
        testsupport::GlContext gl;
        auto context = std::make_shared<Context>(nullptr);
        // 30 × 20 stands for the screen's size; leaving the last frame buffer in the chain has to
        // bring this viewport back.
        context->setViewport(RectInt{0, 0, 30, 20});
        auto a = std::make_shared<FrameBuffer>(context);
        auto b = std::make_shared<FrameBuffer>(context);
        ASSERT_TRUE(a->create(40, 10, true));
        ASSERT_TRUE(b->create(8, 4, true));
        b->bind(a);
        // A null argument must not erase the previous buffer recorded by the call before,
        // otherwise unbind would go to the screen instead of to a.
        b->bind(nullptr);
        EXPECT_EQ(b->getPrevFrameBuffer(), a);
        EXPECT_EQ(context->getLastFrameBuffer(), b);
        EXPECT_EQ(context->getLastViewport().width, 8);
        // The viewport is now 8 × 4, and 2 / 4 = 0.5; dividing by the width would give 0.25.
        EXPECT_FLOAT_EQ(context->worldCoordX(2.0f), 0.5f);
        b->unbind();
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(a->getId()));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 40);
        EXPECT_EQ(context->getLastViewport().height, 10);
        a->unbind();  // no previous: the screen
        EXPECT_EQ(boundFrameBuffer(), 0);
        EXPECT_EQ(context->getLastFrameBuffer(), context->getScreenBuffer());
        EXPECT_EQ(context->getLastViewport().width, 30);
        context->getScreenBuffer()->unbind();  // name 0: nothing happens
        EXPECT_EQ(context->getLastFrameBuffer(), context->getScreenBuffer());
    });
}

TEST(FrameBuffer, TwoRenderTargetsAreDrawBuffersClearedToTransparentBlack) {
    runOnGlThread([] {
        testsupport::GlContext gl;
        FrameBuffer fb{std::weak_ptr<Context>()};
        ASSERT_TRUE(fb.create(4, 4, false));
        std::vector<std::shared_ptr<Texture>> textures;
        for (int i = 0; i < 2; ++i) {
            auto t = std::make_shared<Texture2D>();
            // White texels make the later check meaningful: zeros can only come from a clear done
            // while the textures were attached.
            std::vector<uint8_t> white(4 * 4 * 4, 255);
            ASSERT_TRUE(t->loadTexture(4, 4, true, white.data()));
            textures.push_back(t);
        }
        fb.setFrameBufferTextures(textures);
        GLint drawBuffer1 = 0;
        // A frame buffer object starts with draw buffer 1 set to GL_NONE, so this value shows that
        // the call enabled the second target.
        glGetIntegerv(GL_DRAW_BUFFER1, &drawBuffer1);
        EXPECT_EQ(drawBuffer1, GL_COLOR_ATTACHMENT1);
        // Reads come from attachment 0 by default; without this line the second texture would go
        // unchecked.
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        EXPECT_EQ(testsupport::readRgba8(4, 4), std::vector<uint8_t>(64, 0));
        EXPECT_EQ(fb.getFrameBufferTexture(1), textures[1]);
        // Two textures make 0 and 1 the valid indices; an index past the end or below zero gives
        // null.
        EXPECT_EQ(fb.getFrameBufferTexture(2), nullptr);
        EXPECT_EQ(fb.getFrameBufferTexture(-1), nullptr);
    });
}

struct CaptureCase {
    const char* name;
    bool tenBit;
};

class FrameBufferCaptureHdr : public ::testing::TestWithParam<CaptureCase> {};

// 4 × 2 pixels give 32 bytes of 10-10-10-2 words, read directly from a 10-bit target and packed from an 8-bit one.
TEST_P(FrameBufferCaptureHdr, ReadsPackedTenBitWords) {
    runOnGlThread([&] {
        testsupport::GlContext gl;
        FrameBuffer fb{std::weak_ptr<Context>()};
        ASSERT_TRUE(fb.create(4, 2, false));
        auto texture = std::make_shared<Texture2D>();
        // Both branches make a 4 × 2 texture, and only the stored format differs, so one set of
        // expected values serves both.
        if (GetParam().tenBit) {
            ASSERT_TRUE(texture->loadTexture(4, 2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr, false));
        } else {
            ASSERT_TRUE(texture->loadTexture(4, 2, true, nullptr));
        }
        fb.setFrameBufferTexture(texture);
        fb.clear(1.0f, 0.0f, 1.0f, 1.0f);
        unsigned char* pixels = nullptr;
        fb.captureHDR(pixels);
        // captureHDR allocates the array and hands it out through its reference argument. The
        // caller must free it, here by delete[] when owned goes out of scope.
        std::unique_ptr<unsigned char[]> owned(pixels);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const auto* words = reinterpret_cast<const uint32_t*>(pixels);
        // Red fills bits 0 to 9, green bits 10 to 19, blue bits 20 to 29 and alpha the top two.
        // Magenta at full alpha is therefore 0xFFF003FF in each of the 8 words.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], 0x3FFu | 0x3FFu << 20 | 3u << 30) << i;
        unsigned char* bytes = nullptr;
        // The 8-bit capture has to work for the ten-bit target too; the first pixel's red is 255
        // and its green 0.
        fb.capture(bytes);
        std::unique_ptr<unsigned char[]> ownedBytes(bytes);
        EXPECT_EQ(bytes[0], 255);
        EXPECT_EQ(bytes[1], 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Targets, FrameBufferCaptureHdr,
                         ::testing::Values(CaptureCase{"TenBit", true}, CaptureCase{"EightBit", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace frame_buffer_test
