// Clears of a texture's frame buffer and whole copies between textures, which the driver may leave undone or skip
// when nothing can tell: whatever reads, samples, copies or shows the textures afterwards sees what the calls
// made in their order.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <platform/PreviewSurface.h>
#include <platform/YuvTexture.h>
#include <support/GlThread.h>
#include <ui/GraphicBuffer.h>

#include <cstring>
#include <string>
#include <vector>

namespace texture_copies_test {

namespace {

using testsupport::frameBufferOf;
using testsupport::runOnGlThread;

// Width and height differ, so a mix-up of the two shows in the pixels. A row is 8 * 4 = 32 bytes
// and half a row 16, both multiples of GL's default unpack alignment of 4, so uploads need no
// padding.
constexpr int kW = 8, kH = 4;
constexpr int64_t kWaitMs = 30000;
// Channels are 0 or 255 only: they divide to exactly 0.0 or 1.0 for glClearColor, so cleared
// pixels can be compared byte for byte.
constexpr uint8_t kRed[4] = {255, 0, 0, 255};
constexpr uint8_t kGreen[4] = {0, 255, 0, 255};

using Pixels = std::vector<uint8_t>;

// The parameter is a reference to an array of exactly four bytes, so a colour of another length
// doesn't compile. The result is 32 pixels, 128 bytes.
Pixels filled(const uint8_t (&c)[4]) {
    Pixels p;
    for (int i = 0; i < kW * kH; ++i) p.insert(p.end(), c, c + 4);
    return p;
}

// Seed 0 begins 0, 31, 62, 93 and seed 1 begins 97, 128, 159, 190. As 251 is prime, no value
// repeats within the 128 bytes, and two of the seeds used here (0 to 7) differ at every byte, so a
// stale or shifted picture can't pass for the right one. Alpha varies too.
Pixels pattern(int seed) {
    Pixels p;
    for (int i = 0; i < kW * kH * 4; ++i) p.push_back(static_cast<uint8_t>((i * 31 + seed * 97) % 251));
    return p;
}

// `from`'s columns [x0, x1) over `into`.
Pixels withColumns(Pixels into, const Pixels& from, int x0, int x1) {
    // A range of columns isn't contiguous in memory, so it goes row by row. For columns 0 to 4,
    // row 1 starts at byte 32 and 16 bytes are copied; the other 16 keep what `into` had.
    for (int row = 0; row < kH; ++row) {
        const size_t at = static_cast<size_t>((row * kW + x0) * 4);
        memcpy(&into[at], &from[at], static_cast<size_t>(x1 - x0) * 4);
    }
    return into;
}

GLuint texture(const Pixels& pixels) { return testsupport::rgba8Texture(kW, kH, pixels.data()); }

// Leaves the clear colour changed and frame buffer 0 bound. glClear obeys the scissor and the
// colour mask, so a full clear needs both at their defaults.
void clearTo(GLuint fb, const uint8_t (&c)[4]) {
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies columns [x0, x1) at full height to the same place, with no scaling or flip. Passing 0 as
// `to` draws onto the window's frame buffer.
void blit(GLuint from, GLuint to, int x0, int x1) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(x0, 0, x1, kH, x0, 0, x1, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding GL_FRAMEBUFFER resets the read and the draw binding together.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws into `fb` each pixel's texel of `source` (unit 0).
void drawTexels(GLuint source, GLuint fb) {
    const GLuint program = testsupport::buildTexelCopyProgram();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uTex"), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    // The viewport has to match the texture, or the draw would cover a different area than the 8x4
    // pixels compared later. It stays set after the call.
    glViewport(0, 0, kW, kH);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(0);
    glDeleteProgram(program);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Pixels read(GLuint t) { return testsupport::readTextureRgba8(t, kW, kH); }

// What follows a clear of texture A's frame buffer to red.
enum class AfterClear { kRead, kCopyWholeIn, kCopyPartIn, kSampled, kUploadPart, kClearOther, kStateChanged, kCopiedOut };

// The name becomes the suffix of the generated test's name, so it must be unique in the list and
// made of letters and digits.
struct ClearCase {
    const char* name;
    AfterClear after;
};

class TextureClear : public ::testing::TestWithParam<ClearCase> {};

// The expectations start as if nothing followed the clear: A red, C with its own pattern. Each
// case then makes its GL calls and changes only the expectation those calls affect. Pixels are
// gathered on the GL thread and compared after it is done.
TEST_P(TextureClear, WhatFollowsSeesTheClearInItsPlace) {
    const Pixels b = pattern(1), block = pattern(2);
    Pixels gotA, gotC, wantA = filled(kRed), wantC = pattern(3);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        const GLuint a = texture(pattern(0)), tb = texture(b), c = texture(wantC);
        const GLuint fa = frameBufferOf(a), fb = frameBufferOf(tb), fc = frameBufferOf(c);
        // Nothing reads or flushes between this clear and the case's own calls, so the driver may
        // still be holding the clear back when they arrive.
        clearTo(fa, kRed);
        switch (GetParam().after) {
            case AfterClear::kRead: break;
            case AfterClear::kCopyWholeIn:
                // The copy covers all of A, so the clear may be dropped altogether, but it must
                // not land on top of B's pixels afterwards.
                blit(fb, fa, 0, kW);
                wantA = b;
                break;
            case AfterClear::kCopyPartIn:
                // Columns 0 to 3 come from B while 4 to 7 must still turn red, so here the clear
                // can't be dropped.
                blit(fb, fa, 0, kW / 2);
                wantA = withColumns(filled(kRed), b, 0, kW / 2);
                break;
            case AfterClear::kSampled:
                // A is used through a sampler, not through its own frame buffer: the clear has to
                // reach the texture before the draw does.
                drawTexels(a, fc);
                wantC = filled(kRed);
                break;
            case AfterClear::kUploadPart:
                // The upload names the texture and never touches `fa`, so the clear has to be tied
                // to A itself. It must come first, or it would wipe the uploaded half.
                glBindTexture(GL_TEXTURE_2D, a);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW / 2, kH, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                for (int row = 0; row < kH; ++row) {
                    // `block` is read as tightly packed rows of 4 pixels, while A's rows have 8:
                    // row 1 comes from byte 16 of `block` and goes to byte 32 of `wantA`.
                    memcpy(&wantA[static_cast<size_t>(row * kW * 4)], &block[static_cast<size_t>(row * kW / 2 * 4)],
                           kW / 2 * 4);
                }
                break;
            case AfterClear::kClearOther:
                // The second clear sets a new clear colour. A must still come out in the colour
                // that was current at its own clear.
                clearTo(fc, kGreen);
                wantC = filled(kGreen);
                break;
            case AfterClear::kStateChanged:
                // Clear colour, masks, scissor and the frame buffer's attachment all change before A is used.
                glClearColor(0, 0, 1, 1);
                // A clear carried out late under this mask would leave A's old green and alpha in
                // place; under the scissor below it would reach a single pixel.
                glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, 1, 1);
                glBindFramebuffer(GL_FRAMEBUFFER, fa);
                // `fa` now leads to C. A late clear made through it would turn C red and leave A
                // alone, and the unchanged `wantC` would catch that.
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c, 0);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                // Read here, while the changed state is still in force; the common read below is
                // then skipped because `gotA` is no longer empty.
                gotA = read(a);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glDisable(GL_SCISSOR_TEST);
                break;
            case AfterClear::kCopiedOut:
                // A is the source of a blit, so the clear has to be done before its pixels are
                // read through `fa`.
                blit(fa, fc, 0, kW);
                wantC = filled(kRed);
                break;
        }
        if (gotA.empty()) gotA = read(a);
        gotC = read(c);
        // GL keeps an error until it is asked for, so this one check covers the calls made before
        // it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const GLuint fbs[3] = {fa, fb, fc}, textures[3] = {a, tb, c};
        glDeleteFramebuffers(3, fbs);
        glDeleteTextures(3, textures);
    });
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotC, wantC);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureClear,
                         ::testing::Values(ClearCase{"Read", AfterClear::kRead},
                                           ClearCase{"CopyWholeIn", AfterClear::kCopyWholeIn},
                                           ClearCase{"CopyPartIn", AfterClear::kCopyPartIn},
                                           ClearCase{"Sampled", AfterClear::kSampled},
                                           ClearCase{"UploadPart", AfterClear::kUploadPart},
                                           ClearCase{"ClearOther", AfterClear::kClearOther},
                                           ClearCase{"StateChanged", AfterClear::kStateChanged},
                                           ClearCase{"CopiedOut", AfterClear::kCopiedOut}),
                         [](const auto& info) { return std::string(info.param.name); });

// Between two whole copies of texture B onto texture A, one texture changes (or nothing does): A then holds B
// as it is at the second copy.
enum class Between { kNothing, kUploadIntoSource, kDrawIntoSource, kClearSource, kPictureIntoSource,
                     kRespecifySource, kDrawIntoTarget, kSourceImageBufferWritten };

struct CopyCase {
    const char* name;
    Between between;
};

class TextureCopy : public ::testing::TestWithParam<CopyCase> {};

// Both copies are the same GL call with the same arguments, so a driver may skip the second only
// if neither texture changed in between. `want` starts as B's first pixels and is replaced in the
// cases that change B.
TEST_P(TextureCopy, ASecondCopyBringsTheSourceAsItIsThen) {
    const Pixels first = pattern(4), later = pattern(5);
    Pixels got, want = first;
    // Declared outside the lambda so that the buffer outlives the GL context that uses it. It
    // stays null except in the case that writes an image's buffer.
    android::sp<android::GraphicBuffer> buffer;
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        const GLuint a = texture(pattern(6)), c = texture(later), fc = frameBufferOf(c);
        GLuint b = texture(first);
        EGLImageKHR image = EGL_NO_IMAGE_KHR;
        auto writeBuffer = [&](const Pixels& p) {
            void* data = nullptr;
            ASSERT_EQ(buffer->lock(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, &data), android::OK);
            for (int row = 0; row < kH; ++row) {
                // The buffer's stride is counted in pixels and may exceed 8, hence the factor 4
                // and the row by row copy. With a stride of 16, row 1 would start at byte 64.
                memcpy(static_cast<uint8_t*>(data) + static_cast<size_t>(row) * buffer->getStride() * 4,
                       &p[static_cast<size_t>(row * kW * 4)], kW * 4);
            }
            // CPU access ends before an image is made over the buffer and GL reads it.
            buffer->unlock();
            image = eglCreateImageKHR(gl.display(), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                                      reinterpret_cast<EGLClientBuffer>(buffer->getNativeBuffer()), nullptr);
            ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        };
        if (GetParam().between == Between::kSourceImageBufferWritten) {
            buffer = new android::GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_RGBA_8888, 0x333);
            writeBuffer(first);
            glBindTexture(GL_TEXTURE_2D, b);
            // B's storage becomes the graphic buffer itself. This comes before B gets its frame
            // buffer, so the copies read from the shared memory.
            glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        const GLuint fa = frameBufferOf(a), fb = frameBufferOf(b);
        blit(fb, fa, 0, kW);
        switch (GetParam().between) {
            case Between::kNothing: break;
            case Between::kUploadIntoSource:
                glBindTexture(GL_TEXTURE_2D, b);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, later.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                want = later;
                break;
            case Between::kDrawIntoSource:
                // B changes as a render target here, with no call that uploads to it.
                drawTexels(c, fb);
                want = later;
                break;
            case Between::kClearSource:
                clearTo(fb, kGreen);
                want = filled(kGreen);
                break;
            case Between::kPictureIntoSource: {
                // For 8x4 in 4:2:0, luma takes 32 bytes and each chroma plane 4 * 2 = 8; Cb and Cr
                // can share one array because they hold the same value. The picture is one flat
                // colour, so the order of rows plays no part in the comparison.
                const std::vector<uint8_t> luma(kW * kH, 180), chroma(kW * kH / 4, 90);
                platform::media::YuvPlanes planes;
                planes.y = luma.data();
                planes.yStride = kW;
                planes.u = chroma.data();
                planes.v = chroma.data();
                planes.chromaStride = kW / 2;
                platform::media::ColorDescription colors;
                colors.standard = android::COLOR_STANDARD_BT709;
                colors.range = android::COLOR_RANGE_LIMITED;
                colors.transfer = android::COLOR_TRANSFER_SDR_VIDEO;
                ASSERT_TRUE(platform::egl::setTextureFromYuv(b, planes, kW, kH, colors));
                want.resize(static_cast<size_t>(kW) * kH * 4);
                // The expected pixels come from the same planes and colour description, and they
                // are compared without tolerance.
                ASSERT_TRUE(platform::media::yuvToRgbaExact(planes, kW, kH, colors, want.data(), kW * 4, true));
                break;
            }
            case Between::kRespecifySource:
                glBindTexture(GL_TEXTURE_2D, b);
                // B keeps its name but its image is specified anew. Size and format stay the same,
                // so `fb` remains usable for the second copy.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, later.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                want = later;
                break;
            // Only the target changes: A holds `later` until the second copy puts `first` back, so
            // skipping that copy would show.
            case Between::kDrawIntoTarget: drawTexels(c, fa); break;
            case Between::kSourceImageBufferWritten:
                writeBuffer(later);  // the image over the same buffer: B shows the new pixels, no call on B
                want = later;
                break;
        }
        blit(fb, fa, 0, kW);
        // A is read only now, since a read between the copies could itself force work that the
        // driver would otherwise put off.
        got = read(a);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const GLuint fbs[3] = {fa, fb, fc}, textures[3] = {a, b, c};
        glDeleteFramebuffers(3, fbs);
        glDeleteTextures(3, textures);
        if (image != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(gl.display(), image);
    });
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureCopy,
                         ::testing::Values(CopyCase{"Nothing", Between::kNothing},
                                           CopyCase{"UploadIntoSource", Between::kUploadIntoSource},
                                           CopyCase{"DrawIntoSource", Between::kDrawIntoSource},
                                           CopyCase{"ClearSource", Between::kClearSource},
                                           CopyCase{"PictureIntoSource", Between::kPictureIntoSource},
                                           CopyCase{"RespecifySource", Between::kRespecifySource},
                                           CopyCase{"DrawIntoTarget", Between::kDrawIntoTarget},
                                           CopyCase{"SourceImageBufferWritten", Between::kSourceImageBufferWritten}),
                         [](const auto& info) { return std::string(info.param.name); });

// A texture copied whole onto the window and cleared before the swap: the frame shows it as it was at the copy;
// one cleared and then copied shows the clear.
TEST(TextureClearWindow, TheFrameShowsTheTextureAsItWasWhenCopied) {
    const Pixels before = pattern(7);
    // The window has the texture's size, so the copies onto it are one to one.
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kW, kH);
    preview->setKeepPixels(true);
    runOnGlThread([&] {
        testsupport::WindowContext w(preview->window());
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        const GLuint a = texture(before), fa = frameBufferOf(a);
        // The clear that follows must not show in the first frame, even if the copy is still
        // pending when it is made.
        blit(fa, 0, 0, kW);
        clearTo(fa, kRed);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        // The window is copied to in full again, because after a swap the back buffer's contents
        // can't be relied on.
        blit(fa, 0, 0, kW);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &fa);
        glDeleteTextures(1, &a);
    });
    // Asserted, like the frame count below, because the comparisons index both frames.
    ASSERT_TRUE(preview->waitForFrames(2, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), 2u);
    Pixels topFirst;  // the window's rows come top row first
    // GL's row 0 is at the bottom, so the loop runs over rows 3, 2, 1, 0 and bytes 96 to 127 of
    // `before` come first. The red frame needs no such turn.
    for (int row = kH; row-- > 0;) {
        topFirst.insert(topFirst.end(), before.begin() + row * kW * 4, before.begin() + (row + 1) * kW * 4);
    }
    EXPECT_EQ(frames[0].pixels, topFirst);
    EXPECT_EQ(frames[1].pixels, filled(kRed));
}

}  // namespace

}  // namespace texture_copies_test
