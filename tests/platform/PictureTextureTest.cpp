// Textures given a decoded picture: GL sees the picture's exact RGBA wherever it needs the pixels, and a frame
// that is such a texture copied whole onto a window goes to the window as the picture (its RGBA for a display,
// the YUV itself for a video encoder).
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <gui/BufferItem.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <platform/PreviewSurface.h>
#include <platform/YuvTexture.h>
#include <support/GlThread.h>
#include <system/window.h>
#include <ui/Fence.h>
#include <ui/GraphicBuffer.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace picture_texture_test {

namespace {

using testsupport::frameBufferOf;
using testsupport::runOnGlThread;
using testsupport::WindowContext;

constexpr int kW = 10, kH = 6;  // chroma of 5 x 3: odd chroma sizes
constexpr int64_t kWaitMs = 30000;

// An 8-bit 4:2:0 picture of varied samples, planar or with interleaved chroma.
struct Picture {
    // The separate u and v are filled for both layouts, so a test can compare chroma with them
    // even when the picture is interleaved. The pointers in planes refer to these vectors'
    // storage, so a copy of a Picture would still point into the one it was copied from.
    std::vector<uint8_t> y, u, v, uv;
    platform::media::YuvPlanes planes;
    platform::media::ColorDescription colors;

    Picture(int seed, bool interleaved, int32_t standard, int32_t range) {
        // Chroma sizes round up: (10 + 1) / 2 = 5 and (6 + 1) / 2 = 3.
        const int cw = (kW + 1) / 2, ch = (kH + 1) / 2;
        // Values run from 20 to 234. As 37 and 215 share no factor, the 60 luma samples all
        // differ, so a shifted row or column cannot pass for the right one. The seed shifts the
        // pattern from picture to picture.
        for (int i = 0; i < kW * kH; ++i) y.push_back(static_cast<uint8_t>(20 + (i * 37 + seed * 11) % 215));
        for (int i = 0; i < cw * ch; ++i) {
            u.push_back(static_cast<uint8_t>(30 + (i * 53 + seed * 7) % 190));
            v.push_back(static_cast<uint8_t>(40 + (i * 29 + seed * 5) % 180));
            uv.push_back(u.back());
            uv.push_back(v.back());
        }
        // The pointers are taken only now because push_back may move a vector's storage while it
        // grows.
        planes.y = y.data();
        planes.yStride = kW;
        if (interleaved) {
            // Interleaved samples run u, v, u, v: v starts one byte after u, each next sample is 2
            // bytes on, and a row takes 5 * 2 = 10 bytes. The planar branch leaves chromaStep at
            // its default.
            planes.u = uv.data();
            planes.v = uv.data() + 1;
            planes.chromaStride = cw * 2;
            planes.chromaStep = 2;
        } else {
            planes.u = u.data();
            planes.v = v.data();
            planes.chromaStride = cw;
        }
        colors.standard = standard;
        colors.range = range;
        colors.transfer = android::COLOR_TRANSFER_SDR_VIDEO;
    }

    // The exact RGBA, GL's bottom row first or the top row first.
    std::vector<uint8_t> rgba(bool bottomUp) const {
        std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
        EXPECT_TRUE(platform::media::yuvToRgbaExact(planes, kW, kH, colors, out.data(), kW * 4, bottomUp));
        return out;
    }
};

std::vector<uint8_t> readFrameBuffer(GLuint fb) {
    // Rows come back bottom first, as glReadPixels delivers them, which is why results are
    // compared with rgba(true). A row is 40 bytes, a multiple of the pack alignment, so there is
    // no padding between rows.
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

// What the test does with the texture after giving it the picture.
enum class Use { kRead, kSampleInDraw, kUploadPart, kBlitPart, kCopyWhole, kRespecify, kGiveAgain };

struct UseCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    Use use;
    bool interleaved;
};

class PictureTexture : public ::testing::TestWithParam<UseCase> {};

// The texture's pixels, read, sampled or copied, are the picture's exact conversion (rows bottom-up); a partial
// upload lands on them, a new storage or a new picture replaces them.
TEST_P(PictureTexture, GlSeesTheExactConversionWhereverItNeedsThePixels) {
    const UseCase& c = GetParam();
    const Picture picture(1, c.interleaved, android::COLOR_STANDARD_BT709, android::COLOR_RANGE_LIMITED);
    // Differs from the first in samples, standard and range, so pixels left from the first
    // picture, or converted with its colours, cannot match.
    const Picture second(2, c.interleaved, android::COLOR_STANDARD_BT601_PAL, android::COLOR_RANGE_FULL);
    // The expected pixels start as the first picture's; cases that change the texture adjust them.
    // The GL thread fills got and source, and they are compared after it has finished.
    std::vector<uint8_t> want = picture.rgba(true), got, source;
    runOnGlThread([&] {
        testsupport::GlContext gl;
        // An ASSERT inside the lambda returns from the lambda only. The comparison after it still
        // runs, and fails as well because got is then empty.
        ASSERT_TRUE(gl.ok());
        const GLuint texture = testsupport::rgba8Texture(kW, kH), other = testsupport::rgba8Texture(kW, kH);
        const GLuint fb = frameBufferOf(texture), otherFb = frameBufferOf(other);
        ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, picture.planes, kW, kH, picture.colors));
        // The refused call must leave the first picture in place, as the cases below still expect
        // its pixels.
        EXPECT_FALSE(platform::egl::setTextureFromYuv(texture, picture.planes, kW + 2, kH, picture.colors))
            << "a picture of another size than the texture's";
        switch (c.use) {
            case Use::kRead: got = readFrameBuffer(fb); break;
            case Use::kSampleInDraw: {
                const GLuint program = testsupport::buildTexelCopyProgram();
                glUseProgram(program);
                glUniform1i(glGetUniformLocation(program, "uTex"), 0);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, texture);
                // The draw goes into the other texture, because sampling a texture while it is
                // attached to the bound framebuffer is undefined in GL. The result is therefore
                // read from otherFb.
                glBindFramebuffer(GL_FRAMEBUFFER, otherFb);
                glViewport(0, 0, kW, kH);
                glDrawArrays(GL_TRIANGLES, 0, 3);
                glUseProgram(0);
                glDeleteProgram(program);
                got = readFrameBuffer(otherFb);
                break;
            }
            case Use::kUploadPart: {
                // Two rows of two RGBA pixels, 8 bytes a row, which land at x = 3, y = 2.
                const uint8_t block[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
                glBindTexture(GL_TEXTURE_2D, texture);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, block);
                for (int row = 0; row < 2; ++row) {
                    // The same rows go into the expected pixels. Row 0 starts at pixel 2 * 10 + 3
                    // = 23, byte 92, and row 1 at pixel 33, byte 132. No flip is needed, as both
                    // texture and expectation count rows from the bottom.
                    memcpy(&want[static_cast<size_t>(((2 + row) * kW + 3) * 4)], block + row * 8, 8);
                }
                got = readFrameBuffer(fb);
                break;
            }
            case Use::kBlitPart:
                glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, otherFb);
                // Only columns 0 to 4 are copied, so this is not a copy of the whole picture and
                // the source's pixels are needed.
                glBlitFramebuffer(0, 0, kW / 2, kH, 0, 0, kW / 2, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                got = readFrameBuffer(otherFb);
                for (int row = 0; row < kH; ++row) {  // the right half of the other texture is its own
                    // The uncopied half is filled from the expected pixels so that the final
                    // comparison judges only the copied one. In row 0 that is bytes 20 to 39.
                    memcpy(&got[static_cast<size_t>((row * kW + kW / 2) * 4)],
                           &want[static_cast<size_t>((row * kW + kW / 2) * 4)], kW / 2 * 4);
                }
                break;
            case Use::kCopyWhole:
                glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, otherFb);
                glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                // The source given another picture afterwards leaves the copy as it was.
                ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, second.planes, kW, kH, second.colors));
                got = readFrameBuffer(otherFb);
                // Both textures are read after the change: the copy must still hold the first
                // picture, while the source must show the second.
                source = readFrameBuffer(fb);
                break;
            case Use::kRespecify: {
                // Every byte is 77, alpha included. The texture now has new storage, and nothing
                // of the picture may show through or be written over it later.
                want.assign(static_cast<size_t>(kW) * kH * 4, 77);
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, want.data());
                got = readFrameBuffer(fb);
                break;
            }
            case Use::kGiveAgain:
                ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, second.planes, kW, kH, second.colors));
                want = second.rgba(true);
                got = readFrameBuffer(fb);
                break;
        }
        // Covers all GL calls above, so neither the refused picture nor a conversion may leave an
        // error behind.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &fb);
        glDeleteFramebuffers(1, &otherFb);
        const GLuint textures[2] = {texture, other};
        glDeleteTextures(2, textures);
    });
    EXPECT_EQ(got, want);
    if (c.use == Use::kCopyWhole) {
        EXPECT_EQ(source, second.rgba(true)) << "the source's second picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Uses, PictureTexture,
                         ::testing::Values(UseCase{"Read", Use::kRead, false},
                                           UseCase{"ReadInterleaved", Use::kRead, true},
                                           UseCase{"SampleInDraw", Use::kSampleInDraw, false},
                                           UseCase{"UploadPart", Use::kUploadPart, false},
                                           UseCase{"BlitPart", Use::kBlitPart, true},
                                           UseCase{"CopyWhole", Use::kCopyWhole, false},
                                           UseCase{"Respecify", Use::kRespecify, false},
                                           UseCase{"GiveAgain", Use::kGiveAgain, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures past what the driver keeps at once (twelve 4K ones) each still show their own pixels: the oldest are
// converted into their textures as new ones come. One of another size and one given to be converted at once show
// theirs too.
TEST(PictureTexture, PicturesPastTheKeptBytesKeepTheirPixels) {
    // Fourteen of these go through setTextureFromYuv, more than the twelve mentioned above, so the
    // limit is passed before the last one is converted directly.
    constexpr int kPictures = 15;
    struct Samples {
        uint8_t y, u, v;
    };
    auto samplesOf = [](int k) {
        // All three samples change with k, so a texture showing another picture's pixels is
        // noticed. They stay within 8 bits: for k = 14 they are 198, 170 and 110.
        return Samples{static_cast<uint8_t>(30 + 12 * k), static_cast<uint8_t>(100 + 5 * k),
                       static_cast<uint8_t>(180 - 5 * k)};
    };
    // Index 13 is the wider picture, the last one given through setTextureFromYuv; index 14 is the
    // one converted at once.
    auto sizeOf = [](int k) { return k == kPictures - 2 ? std::pair{4096, 2160} : std::pair{3840, 2160}; };
    platform::media::ColorDescription colors;
    colors.standard = android::COLOR_STANDARD_BT709;
    colors.range = android::COLOR_RANGE_LIMITED;
    colors.transfer = android::COLOR_TRANSFER_SDR_VIDEO;
    // Planes of one sample each.
    auto planesOf = [&](const Samples& s, int width, int height, std::vector<uint8_t>& store) {
        const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
        // The assign cuts the store back to the luma size, so each resize then appends one chroma
        // plane with its own value. The pointers are taken after the last resize and hold only
        // until the store is next filled. For 3840 x 2160, u starts at byte 8294400 and v 2073600
        // bytes later.
        store.assign(luma, s.y);
        store.resize(luma + chroma, s.u);
        store.resize(luma + 2 * chroma, s.v);
        platform::media::YuvPlanes p;
        p.y = store.data();
        p.u = p.y + luma;
        p.v = p.u + chroma;
        p.yStride = width;
        p.chromaStride = width / 2;
        return p;
    };
    // Works out the expected colour from a 2 x 2 picture, the smallest with a full chroma sample.
    // In a plane of equal samples all pixels are alike, so the first four bytes stand for the
    // whole large picture.
    auto pixelOf = [&](const Samples& s) {
        const uint8_t y[4] = {s.y, s.y, s.y, s.y};
        platform::media::YuvPlanes p;
        p.y = y;
        p.u = &s.u;
        p.v = &s.v;
        p.yStride = 2;
        p.chromaStride = 1;
        std::vector<uint8_t> out(16);
        EXPECT_TRUE(platform::media::yuvToRgbaExact(p, 2, 2, colors, out.data(), 8, true));
        return std::vector<uint8_t>(out.begin(), out.begin() + 4);
    };
    std::vector<std::vector<uint8_t>> corners(kPictures);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        std::vector<GLuint> textures;
        std::vector<uint8_t> store;
        for (int k = 0; k < kPictures; ++k) {
            const auto [width, height] = sizeOf(k);
            textures.push_back(testsupport::rgba8Texture(width, height));
            const platform::media::YuvPlanes p = planesOf(samplesOf(k), width, height, store);
            if (k < kPictures - 1) {
                ASSERT_TRUE(platform::egl::setTextureFromYuv(textures.back(), p, width, height, colors));
            } else {
                ASSERT_TRUE(platform::egl::convertYuvIntoTexture(textures.back(), p, width, height, colors));
            }
        }
        store.assign(store.size(), 0);  // the pictures were taken, not referred to
        for (int k = 0; k < kPictures; ++k) {
            const auto [width, height] = sizeOf(k);
            const GLuint fb = frameBufferOf(textures[static_cast<size_t>(k)]);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
            std::vector<uint8_t>& got = corners[static_cast<size_t>(k)];
            // Room for two RGBA pixels, the bottom-left and the top-right. Reading opposite
            // corners also catches a picture that was converted only in part.
            got.resize(8);
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
            glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got.data() + 4);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fb);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    });
    for (int k = 0; k < kPictures; ++k) {
        std::vector<uint8_t> want = pixelOf(samplesOf(k));
        want.insert(want.end(), want.begin(), want.end());
        EXPECT_EQ(corners[static_cast<size_t>(k)], want) << "picture " << k;
    }
}

// The engine's frame of one picture: the window cleared, the texture copied whole onto it.
void copyOntoWindow(GLuint fb) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Only the read binding changes, so the window bound above stays the target of the blit.
    // Source and target rectangles are equal and cover everything, which makes this a whole copy
    // without scaling or flipping.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A display gets the picture's exact RGBA, top row first, also where the frame is drawn on after the copy; the
// next frame of a new picture in the same texture shows that one.
TEST(PictureWindow, ADisplayShowsThePicturesConversion) {
    const Picture first(3, false, android::COLOR_STANDARD_BT709, android::COLOR_RANGE_LIMITED);
    const Picture second(4, true, android::COLOR_STANDARD_BT601_PAL, android::COLOR_RANGE_LIMITED);
    constexpr int kCorner = 2;
    const uint8_t corner[4] = {255, 0, 255, 255};
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kW, kH);
    // Set before anything is drawn, because the test compares the pixels of both frames.
    preview->setKeepPixels(true);
    runOnGlThread([&] {
        WindowContext w(preview->window());
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        const GLuint texture = testsupport::rgba8Texture(kW, kH), fb = frameBufferOf(texture);
        ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, first.planes, kW, kH, first.colors));
        copyOntoWindow(fb);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        // The texture changes after the first swap, so the first frame must have kept its own
        // picture even if the display has not handled it yet.
        ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, second.planes, kW, kH, second.colors));
        copyOntoWindow(fb);
        glEnable(GL_SCISSOR_TEST);  // the bottom-left corner drawn over: the window's top rows stay the picture's
        // GL counts from the bottom, so this square covers columns 0 and 1 of the last two rows in
        // the top-first frame.
        glScissor(0, 0, kCorner, kCorner);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &texture);
    });
    // The frames reach the preview through its queue, so both are awaited before they are
    // examined.
    ASSERT_TRUE(preview->waitForFrames(2, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].format, HAL_PIXEL_FORMAT_RGBA_8888);
    EXPECT_EQ(frames[0].pixels, first.rgba(false));
    std::vector<uint8_t> want = second.rgba(false);
    // Rows 4 and 5 of the top-first picture get the drawn colour. The first such pixel is 4 * 10 +
    // 0 = 40, at byte 160.
    for (int row = kH - kCorner; row < kH; ++row) {
        for (int x = 0; x < kCorner; ++x) memcpy(&want[static_cast<size_t>((row * kW + x) * 4)], corner, 4);
    }
    EXPECT_EQ(frames[1].pixels, want);
}

// A video encoder's window takes the picture itself, with the dataspace of its colours; a frame drawn after it
// comes in the window's own format and dataspace.
TEST(PictureWindow, AnEncodersWindowTakesThePictureInItsColours) {
    // The source is interleaved while the buffer expected below is YV12, whose chroma planes are
    // separate, so the samples have to be rearranged on the way without being changed.
    const Picture picture(5, true, android::COLOR_STANDARD_BT601_PAL, android::COLOR_RANGE_FULL);
    android::sp<android::IGraphicBufferProducer> producer;
    android::sp<android::IGraphicBufferConsumer> consumer;
    android::BufferQueue::createBufferQueue(&producer, &consumer);
    ASSERT_EQ(consumer->setMaxBufferCount(4), android::OK);
    ASSERT_EQ(consumer->setDefaultBufferSize(kW, kH), android::OK);
    // This usage is what marks the window as an encoder's. It is set before the EGL surface is
    // created, so it already applies to the first buffer.
    ASSERT_EQ(consumer->setConsumerUsageBits(android::GraphicBuffer::USAGE_HW_VIDEO_ENCODER), android::OK);
    android::sp<android::Surface> surface = new android::Surface(producer);
    ANativeWindow* window = surface.get();
    // The window's own dataspace differs from that of the picture's colours, so each acquired item
    // shows which of the two was used.
    ASSERT_EQ(native_window_set_buffers_data_space(window, HAL_DATASPACE_BT709), android::OK);
    runOnGlThread([&] {
        WindowContext w(window);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        const GLuint texture = testsupport::rgba8Texture(kW, kH), fb = frameBufferOf(texture);
        ASSERT_TRUE(platform::egl::setTextureFromYuv(texture, picture.planes, kW, kH, picture.colors));
        copyOntoWindow(fb);
        // Applies to the next swap, and the first item must carry it as its timestamp.
        EXPECT_TRUE(eglPresentationTimeANDROID(w.dpy, w.surface, 1000));
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        // This frame has only a clear and no picture copied onto it, so it has to arrive as
        // ordinary RGBA.
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &texture);
    });
    android::BufferItem item;
    // Acquiring fails while no buffer is queued, so the call is repeated until one arrives.
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->acquireBuffer(&item, 0) == android::OK; }));
    // This is a reference into item, not a copy: the second acquire below fills the same item, and
    // after that the name no longer means the YUV buffer.
    const android::sp<android::GraphicBuffer>& yuv = item.mGraphicBuffer;
    ASSERT_NE(yuv, nullptr);
    EXPECT_EQ(yuv->getPixelFormat(), HAL_PIXEL_FORMAT_YV12);
    EXPECT_EQ(item.mTimestamp, 1000);
    EXPECT_EQ(item.mDataSpace, platform::media::dataSpaceOf(picture.colors));
    android_ycbcr ycbcr{};
    ASSERT_EQ(yuv->lockYCbCr(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr), android::OK);
    const int cw = (kW + 1) / 2;
    for (int row = 0; row < kH; ++row) {
        // The buffer may pad its rows, so each is found through the stride given by the lock and
        // only the 10 picture bytes are compared.
        EXPECT_EQ(0, memcmp(static_cast<const uint8_t*>(ycbcr.y) + row * ycbcr.ystride, &picture.y[row * kW], kW))
            << "luma row " << row;
    }
    for (int row = 0; row < (kH + 1) / 2; ++row) {
        // Three rows of five samples, compared with the separate u and v rather than with the
        // interleaved data the driver was given.
        EXPECT_EQ(0, memcmp(static_cast<const uint8_t*>(ycbcr.cb) + row * ycbcr.cstride, &picture.u[row * cw], cw));
        EXPECT_EQ(0, memcmp(static_cast<const uint8_t*>(ycbcr.cr) + row * ycbcr.cstride, &picture.v[row * cw], cw));
    }
    // The slot and frame number identify the buffer, so it is released before the next acquire
    // overwrites them.
    consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, android::Fence::NO_FENCE);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer->acquireBuffer(&item, 0) == android::OK; }));
    ASSERT_NE(item.mGraphicBuffer, nullptr);
    EXPECT_EQ(item.mGraphicBuffer->getPixelFormat(), HAL_PIXEL_FORMAT_RGBA_8888);
    EXPECT_EQ(item.mDataSpace, HAL_DATASPACE_BT709);
    if (item.mFence != nullptr) {
        // The buffer can be queued before its drawing has finished, so the fence has to signal
        // before the CPU reads pixels.
        EXPECT_EQ(item.mFence->wait(kWaitMs), android::OK);
    }
    const uint8_t* green = item.mGraphicBuffer->cpuData();
    // The clear colour gives red 0 and green 255 in the first two bytes.
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, android::Fence::NO_FENCE);
}

}  // namespace

}  // namespace picture_texture_test
