// Images of native buffers on Mesa: YUV buffers sampled as raw codes or converted, RGB buffers drawn into and
// written back at glFinish, refused buffers, and the shader rewrite that stands in for the YUV extension.
#include <EGL/egl.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <platform/LogCapture.h>
#include <platform/ShaderRewrite.h>
#include <support/GlThread.h>
#include <ui/GraphicBuffer.h>

namespace egl_image_test {

namespace {

using android::GraphicBuffer;
using android::sp;
using testsupport::runOnGlThread;

// Buffers made with this usage are locked by the CPU and also turned into EGL images, so a changed
// value still has to allow both.
constexpr uint64_t kUsage = 0x333;

// Code patterns of a buffer: distinct per neighbouring pixel and plane, wrapped into the legal ranges (with room
// for the rewrite's bias).
int legal(int v, bool tenBit) {
    // The 8-bit codes run from 16 to 231 and the 10-bit ones from 64 to 939. The largest bias the
    // tests add is 5, which gives 236 and 944, so a biased code still fits its sample without
    // wrapping.
    const int low = tenBit ? 64 : 16, span = tenBit ? 876 : 216;
    // The second `+ span) % span` is for negative input, because % keeps the sign of the dividend.
    // The 8-bit Cr at chroma (18, 65) starts as 200 - 162 - 455 = -417; less 16 that is -433, the
    // first % gives -1, adding 216 gives 215, and the result is 231.
    return low + ((v - low) % span + span) % span;
}
// The steps along x and y differ, so swapped axes or a wrong stride change the value: 8-bit (3, 2)
// gives 16 + 21 + 26 = 63, while (2, 3) gives 16 + 14 + 39 = 69.
int yCode(int x, int y, bool tenBit) { return legal(tenBit ? 64 + 37 * x + 71 * y : 16 + 7 * x + 13 * y, tenBit); }
// Takes chroma coordinates, not pixel ones: a caller that has a pixel passes x / 2 and y / 2.
int cbCode(int cx, int cy, bool tenBit) {
    return legal(tenBit ? 100 + 97 * cx + 53 * cy : 40 + 11 * cx + 5 * cy, tenBit);
}
// Falls with the coordinates where Cb rises, so exchanged chroma planes show up at the first
// sample: 8-bit (0, 0) has Cb 40 and Cr 200.
int crCode(int cx, int cy, bool tenBit) {
    return legal(tenBit ? 900 - 61 * cx - 43 * cy : 200 - 9 * cx - 7 * cy, tenBit);
}

// Writes through the plane pointers and strides that lockYCbCr reports, so one loop serves the
// semi-planar, swapped and fully planar layouts. A failed lock returns from this helper alone,
// with the test marked as failed; the caller carries on.
void fillYuv(GraphicBuffer& b, bool tenBit, int bias) {
    android_ycbcr c;
    ASSERT_EQ(b.lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &c), android::OK);
    const int w = static_cast<int>(b.getWidth()), h = static_cast<int>(b.getHeight());
    auto put = [&](void* base, size_t offset, int code) {
        uint8_t* p = static_cast<uint8_t*>(base) + offset;
        if (tenBit) {
            // P010 keeps its ten bits at the top of a 16-bit word, so code 64 is stored as 4096.
            const uint16_t v = static_cast<uint16_t>(code << 6);
            // Copied as bytes because p is a plain byte address inside the locked memory; memcpy
            // asks for no alignment and breaks no aliasing rule.
            memcpy(p, &v, 2);
        } else {
            *p = static_cast<uint8_t>(code);
        }
    };
    // Bytes from one luma sample to the next. Chroma has its own distance in chroma_step, which
    // also covers interleaved Cb and Cr.
    const size_t sample = tenBit ? 2 : 1;
    for (int y = 0; y < h; ++y) {
        // Strides count bytes. The bytes between the end of the row's samples and the next row
        // stay unwritten, so a reader that mistakes the width for the stride gets wrong codes.
        for (int x = 0; x < w; ++x) put(c.y, c.ystride * y + sample * x, yCode(x, y, tenBit) + bias);
    }
    // Chroma sizes round up so that the last odd column and row have a sample too: a 7 × 5 picture
    // has 4 × 3 chroma samples, and pixel (6, 4) uses sample (3, 2).
    for (int cy = 0; cy < (h + 1) / 2; ++cy) {
        for (int cx = 0; cx < (w + 1) / 2; ++cx) {
            put(c.cb, c.cstride * cy + c.chroma_step * cx, cbCode(cx, cy, tenBit) + bias);
            put(c.cr, c.cstride * cy + c.chroma_step * cx, crCode(cx, cy, tenBit) + bias);
        }
    }
    // The CPU's access ends here, before a caller makes an image of the buffer and lets GL read
    // it.
    b.unlock();
}

// An external texture over the buffer's image, nearest filtering.
GLuint externalTexture(EGLImageKHR image) {
    // The caller owns the returned texture and keeps the ownership of the image. The texture stays
    // bound to the external target.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, tex);
    // A filter that blends would mix neighbouring codes, which differ on purpose, and the exact
    // comparisons would fail.
    glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Gives the image to whatever texture is bound to the target, so the bind above has to come
    // first.
    glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, image);
    return tex;
}

// A frame buffer with a texture of this internal format, bound.
GLuint boundTarget(GLenum internalFormat, int w, int h, GLuint* texture) {
    // Both the texture and the returned frame buffer belong to the caller, who deletes them; the
    // frame buffer is still bound on return, ready for drawing and reading.
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, w, h);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    // With the viewport at the target's size, a full-screen draw yields one fragment per pixel,
    // which the pixel-by-pixel checks rely on.
    glViewport(0, 0, w, h);
    return fb;
}

EGLImageKHR imageOf(const sp<GraphicBuffer>& b) {
    // An image of a native buffer belongs to no context, hence EGL_NO_CONTEXT. The display has to
    // be initialised, so tests call this while a GlContext lives. A refused buffer comes back as
    // EGL_NO_IMAGE_KHR for the caller to check.
    return eglCreateImageKHR(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                             reinterpret_cast<EGLClientBuffer>(b->getNativeBuffer()), nullptr);
}

// One buffer layout and size, shared by the raw sampling and the reuse tests. The name becomes the
// suffix of the test's name, so it has to be unique within a suite and made of letters and digits.
struct YuvCase {
    const char* name;
    int format;
    bool tenBit;
    int width, height;
};

class EglYuvImage : public ::testing::TestWithParam<YuvCase> {};

// This sampler type hands out the stored codes without conversion: Y in red, Cb in green and Cr in
// blue, which is the order expectRawCodes unpacks. Highp keeps ten-bit codes distinct on their way
// to the target.
constexpr const char* kRawSampling = R"(#version 320 es
#extension GL_OES_EGL_image_external_essl3 : require
#extension GL_EXT_YUV_target : require
precision highp float;
uniform __samplerExternal2DY2YEXT uTex;
in vec2 vUv;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(uTex, vUv).rgb, 1.0); }
)";

// Runs `body` on a GL thread with a context, the raw sampling program and a bound w × h target of this internal
// format, and deletes them afterwards.
template <typename Body>
void withRawSampling(GLenum internalFormat, int w, int h, Body body) {
    // The lambda captures the caller's variables by reference, so it depends on runOnGlThread
    // returning after the work is done.
    runOnGlThread([&] {
        // Declared first so that it is destroyed last: the deletions at the end of the lambda
        // still need the context.
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        const GLuint program = testsupport::buildFullScreenProgram(kRawSampling);
        ASSERT_NE(program, 0u);
        GLuint target = 0;
        const GLuint fb = boundTarget(internalFormat, w, h, &target);
        // An ASSERT that fails inside body returns from body alone, so the deletions below still
        // run.
        body(gl, program);
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &target);
        glDeleteProgram(program);
    });
}

// Draws the external texture with the raw sampling program into the bound target and checks every pixel's codes
// against the buffer's pattern with this bias.
void expectRawCodes(GLuint program, GLuint texture, int w, int h, bool tenBit, int bias, const char* what) {
    // Bound anew on each call, because the reuse tests check several textures in turn and making a
    // texture leaves that one bound.
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
    testsupport::drawFullScreen(program);
    // One 32-bit word per pixel serves both read-back types, so the unpacking below differs just
    // in shift and mask.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The target has to match tenBit: GL_RGB10_A2 for the packed type and GL_RGBA8 for bytes. In
    // both, red sits in the lowest bits of the word on a little-endian machine.
    glReadPixels(0, 0, w, h, GL_RGBA, tenBit ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE, px.data());
    const int shift = tenBit ? 10 : 8;
    // An 8-bit pixel (0, 0) without bias reads 0xFFC82810: the lowest byte 0x10 is Y 16, the next
    // 0x28 is Cb 40, and 0xC8 is Cr 200. With ten bits the mask is 1023 and the shifts are 10 and
    // 20.
    const uint32_t mask = (1u << shift) - 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t v = px[static_cast<size_t>(y) * w + x];
            // Row y of the read-back is compared with row y of the buffer, so a flipped picture
            // fails. The comparison is exact, and the first wrong pixel ends the check instead of
            // flooding the log.
            ASSERT_EQ(static_cast<int>(v & mask), yCode(x, y, tenBit) + bias) << what << " at " << x << "," << y;
            // A block of 2 × 2 pixels shares one chroma sample: pixel (5, 3) takes sample (2, 1),
            // whose 8-bit Cb is 40 + 22 + 5 = 67.
            ASSERT_EQ(static_cast<int>((v >> shift) & mask), cbCode(x / 2, y / 2, tenBit) + bias) << what;
            ASSERT_EQ(static_cast<int>((v >> 2 * shift) & mask), crCode(x / 2, y / 2, tenBit) + bias) << what;
        }
    }
}

TEST_P(EglYuvImage, SamplingReturnsTheRawCodesOfEveryPlaneAndFollowsRewrites) {
    const YuvCase& c = GetParam();
    sp<GraphicBuffer> b = new GraphicBuffer(c.width, c.height, c.format, kUsage);
    ASSERT_EQ(b->initCheck(), android::OK);
    // Rows have to be padded, or an image that ignored the stride would pass unnoticed. The width
    // of a new case must therefore differ from the stride the allocator gives it.
    ASSERT_NE(b->getStride(), b->getWidth());
    // An 8-bit target would lose the two lowest bits of the ten-bit codes.
    const GLenum format = c.tenBit ? GL_RGB10_A2 : GL_RGBA8;
    withRawSampling(format, c.width, c.height, [&](testsupport::GlContext& gl, GLuint program) {
        for (int bias : {0, 3}) {  // the same buffer rewritten: the next image shows the new codes
            // The second round shifts every code by 3, so a picture left from the first fails at
            // pixel (0, 0), where 8-bit Y must now be 19 and not 16.
            fillYuv(*b, c.tenBit, bias);
            EGLImageKHR image = imageOf(b);
            ASSERT_NE(image, EGL_NO_IMAGE_KHR);
            const GLuint tex = externalTexture(image);
            expectRawCodes(program, tex, c.width, c.height, c.tenBit, bias, "the rewritten buffer");
            // Texture and image both go before the buffer is rewritten, so the second round
            // depends on what a fresh image picks up.
            glDeleteTextures(1, &tex);
            eglDestroyImageKHR(gl.display(), image);
        }
    });
}

// Odd sizes exercise the rounded-up chroma planes: 9 × 3 has 5 × 2 chroma samples. Nv21 and Yv12
// check the order of Cb and Cr as well as their spacing.
INSTANTIATE_TEST_SUITE_P(Layouts, EglYuvImage,
                         ::testing::Values(YuvCase{"Nv12", HAL_PIXEL_FORMAT_YCBCR_420_888, false, 7, 5},
                                           YuvCase{"Nv21", HAL_PIXEL_FORMAT_YCRCB_420_SP, false, 6, 4},
                                           YuvCase{"Yv12", HAL_PIXEL_FORMAT_YV12, false, 9, 3},
                                           YuvCase{"P010", HAL_PIXEL_FORMAT_YCBCR_P010, true, 7, 5},
                                           YuvCase{"VendorP010", HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS, true, 5, 7},
                                           // Wide and tall enough for whole vector steps with a tail, and for
                                           // several repacked bands with a short last one.
                                           YuvCase{"Nv12Wide", HAL_PIXEL_FORMAT_YCBCR_420_888, false, 37, 131},
                                           YuvCase{"Nv21Wide", HAL_PIXEL_FORMAT_YCRCB_420_SP, false, 35, 67},
                                           YuvCase{"Yv12Wide", HAL_PIXEL_FORMAT_YV12, false, 33, 70},
                                           YuvCase{"P010Wide", HAL_PIXEL_FORMAT_YCBCR_P010, true, 29, 130},
                                           YuvCase{"VendorP010Wide", HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS, true,
                                                   21, 65}),
                         [](const auto& info) { return std::string(info.param.name); });

// CPU reference of the conversions on 8-bit codes.
void referenceRgb(int standard, int y, int cb, int cr, double rgb[3]) {
    // Works on values scaled to 0..1, as a shader sees them, with chroma centred on code 128. The
    // result is not clamped; the caller does that.
    double fy = y / 255.0, u = cb / 255.0 - 128.0 / 255.0, v = cr / 255.0 - 128.0 / 255.0;
    if (standard != 1) {
        // Limited range stretches luma codes 16..235 to 0..1 and, below, chroma codes 16..240 to
        // -0.5..0.5. Full range, standard 1, skips both steps.
        fy = (fy - 16.0 / 255.0) * 255.0 / 219.0;
        u *= 255.0 / 224.0;
        v *= 255.0 / 224.0;
    }
    const bool bt709 = standard == 2;
    // For standard 0 and codes 16, 40, 200: fy is 0, u is -88 / 224 and v is 72 / 224, so red is
    // 1.402 × 0.3214 = 0.451, about 115 of 255, while green and blue come out negative and are
    // clamped to 0 by the test.
    rgb[0] = fy + (bt709 ? 1.5748 : 1.402) * v;
    rgb[1] = fy - (bt709 ? 0.187324 : 0.344136) * u - (bt709 ? 0.468124 : 0.714136) * v;
    rgb[2] = fy + (bt709 ? 1.8556 : 1.772) * u;
}

struct ConversionCase {
    const char* name;
    // Also the index into kStandards in the test, so the two orders have to stay the same.
    int standard;  // 0 BT.601 limited, 1 BT.601 full, 2 BT.709 limited
    // Samples through samplerExternalOES and leaves the conversion to the implementation. The
    // standard then selects just the reference to compare with.
    bool plainSampler;
};

class EglYuvConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(EglYuvConversion, MatchesTheCpuReference) {
    const ConversionCase& c = GetParam();
    constexpr int kW = 7, kH = 5;
    // Names from the YUV extension's shading language, pasted into the shader text as the second
    // argument of yuv_2_rgb.
    static const char* kStandards[] = {"itu_601", "itu_601_full_range", "itu_709"};
    const std::string shader =
        c.plainSampler
            ? std::string(R"(#version 320 es
#extension GL_OES_EGL_image_external_essl3 : require
precision highp float;
uniform samplerExternalOES uTex;
in vec2 vUv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(uTex, vUv); }
)")
            : std::string(R"(#version 320 es
#extension GL_EXT_YUV_target : require
precision highp float;
uniform __samplerExternal2DY2YEXT uTex;
in vec2 vUv;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(clamp(yuv_2_rgb(texture(uTex, vUv).rgb, )") +
                  kStandards[c.standard] + "), 0.0, 1.0), 1.0); }\n";
    // A 7 × 5 buffer has an odd last column and row, so the conversion is also checked where a
    // chroma sample serves fewer than four pixels.
    sp<GraphicBuffer> b = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCBCR_420_888, kUsage);
    fillYuv(*b, false, 0);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        const GLuint program = testsupport::buildFullScreenProgram(shader);
        ASSERT_NE(program, 0u);
        GLuint target = 0;
        const GLuint fb = boundTarget(GL_RGBA8, kW, kH, &target);
        EGLImageKHR image = imageOf(b);
        const GLuint tex = externalTexture(image);
        testsupport::drawFullScreen(program);
        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                double rgb[3];
                // Chroma is taken from sample (x / 2, y / 2) without interpolation, which matches
                // the nearest filtering of the external texture.
                referenceRgb(c.standard, yCode(x, y, false), cbCode(x / 2, y / 2, false), crCode(x / 2, y / 2, false),
                             rgb);
                for (int ch = 0; ch < 3; ++ch) {
                    // Many of the pattern's codes lie outside the RGB cube; both sides clamp them,
                    // here and in the shader or the target's format.
                    const double expected = std::clamp(rgb[ch], 0.0, 1.0) * 255.0;
                    // One step of tolerance covers the GPU's arithmetic and the rounding to 8
                    // bits, since the expected value is left unrounded.
                    EXPECT_NEAR(px[(static_cast<size_t>(y) * kW + x) * 4 + ch], expected, 1.0) << x << "," << y;
                }
            }
        }
        glDeleteTextures(1, &tex);
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &target);
        glDeleteProgram(program);
    });
}

// PlainSampler is paired with standard 0: an external texture sampled without the YUV extension
// has to come out as BT.601 limited range.
INSTANTIATE_TEST_SUITE_P(Standards, EglYuvConversion,
                         ::testing::Values(ConversionCase{"Bt601", 0, false}, ConversionCase{"Bt601Full", 1, false},
                                           ConversionCase{"Bt709", 2, false}, ConversionCase{"PlainSampler", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    int format;
};

class EglRenderTargetImage : public ::testing::TestWithParam<TargetCase> {};

// A buffer bound to a 2D texture and drawn into through a frame buffer shows the pixels in its memory after
// glFinish, row 0 first, at its stride.
TEST_P(EglRenderTargetImage, DrawnPixelsReachTheBufferAtGlFinish) {
    const TargetCase& c = GetParam();
    constexpr int kW = 5, kH = 3;
    sp<GraphicBuffer> b = new GraphicBuffer(kW, kH, c.format, kUsage);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        GLuint tex = 0;
        glGenTextures(1, &tex);
        // The texture is bound before the image exists because glEGLImageTargetTexture2DOES acts
        // on the current binding.
        glBindTexture(GL_TEXTURE_2D, tex);
        EGLImageKHR image = imageOf(b);
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // The whole buffer turns magenta and then pixel (0, 0) alone turns green. That single
        // pixel in a corner tells a flipped or mirrored result from a correct one.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // The drawn pixels are due in the buffer at this call, so it comes while the frame buffer,
        // texture and image still exist.
        glFinish();
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &tex);
        eglDestroyImageKHR(gl.display(), image);
    });
    void* data = nullptr;
    ASSERT_EQ(b->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &data), android::OK);
    auto pixel = [&](int x, int y) -> uint32_t {
        // getStride counts pixels, so it is multiplied by the bytes of a pixel: 2 for RGB 565, 4
        // for RGBA 8888.
        const uint8_t* row = static_cast<uint8_t*>(data) + static_cast<size_t>(y) * b->getStride() *
                                                               (c.format == HAL_PIXEL_FORMAT_RGB_565 ? 2 : 4);
        if (c.format == HAL_PIXEL_FORMAT_RGB_565) return reinterpret_cast<const uint16_t*>(row)[x];
        return reinterpret_cast<const uint32_t*>(row)[x];
    };
    // Pixels are read as whole words. In RGB 565 green is the middle six bits, 0x07E0; a
    // little-endian RGBA word holds alpha, blue, green, red from the top, so opaque green is
    // 0xFF00FF00.
    const uint32_t green = c.format == HAL_PIXEL_FORMAT_RGB_565 ? 0x07E0u : 0xFF00FF00u;
    const uint32_t magenta = c.format == HAL_PIXEL_FORMAT_RGB_565 ? 0xF81Fu : 0xFFFF00FFu;
    EXPECT_EQ(pixel(0, 0), green);
    EXPECT_EQ(pixel(1, 0), magenta);
    // The far corner and the start of row 1 are wrong if rows were written at the width of 5
    // pixels instead of the stride.
    EXPECT_EQ(pixel(kW - 1, kH - 1), magenta);
    EXPECT_EQ(pixel(0, 1), magenta);
    b->unlock();
}

// One format of four bytes per pixel and one of two, so the write-back is checked for both pixel
// sizes.
INSTANTIATE_TEST_SUITE_P(Formats, EglRenderTargetImage,
                         ::testing::Values(TargetCase{"Rgba8888", HAL_PIXEL_FORMAT_RGBA_8888},
                                           TargetCase{"Rgb565", HAL_PIXEL_FORMAT_RGB_565}),
                         [](const auto& info) { return std::string(info.param.name); });

class EglImageReuse : public ::testing::TestWithParam<YuvCase> {};

// Frames of one size shown one after the other through images made and destroyed each time, as the engine
// converts decoded frames, while the image of the first frame is still held: a texture one buffer's image gave
// back shows the next buffer's pixels, never an earlier frame's, and the held image keeps its own. A few
// textures serve all the buffers.
TEST_P(EglImageReuse, EachImageShowsItsOwnBufferWhileTexturesAreReused) {
    const YuvCase& c = GetParam();
    // Buffer 0 stays on show through the held image, while buffers 1 to 5 take turns.
    constexpr int kBuffers = 6;
    // The images a context keeps textures for beyond the ones held: the spares, and the one being made.
    constexpr size_t kMaxTextures = 3;
    std::vector<sp<GraphicBuffer>> buffers;
    for (int i = 0; i < kBuffers; ++i) {
        buffers.push_back(new GraphicBuffer(c.width, c.height, c.format, kUsage));
        ASSERT_EQ(buffers.back()->initCheck(), android::OK);
        // The bias is the buffer's index, so the codes name the buffer they come from: 8-bit Y at
        // (0, 0) is 16 for the held one and 19 for buffer 3.
        fillYuv(*buffers.back(), c.tenBit, i);
    }
    const GLenum format = c.tenBit ? GL_RGB10_A2 : GL_RGBA8;
    withRawSampling(format, c.width, c.height, [&](testsupport::GlContext& gl, GLuint program) {
        EGLImageKHR held = imageOf(buffers[0]);
        ASSERT_NE(held, EGL_NO_IMAGE_KHR);
        const GLuint heldTex = externalTexture(held);
        // Collects distinct image handles, which stand for the textures behind them. Ten images
        // are made in the two rounds, but no more than kMaxTextures different handles may turn up.
        std::set<EGLImageKHR> made;
        // In the second round each buffer returns after others have used the textures, so a
        // picture kept from an earlier turn would show.
        for (int round = 0; round < 2; ++round) {
            for (int i = 1; i < kBuffers; ++i) {
                EGLImageKHR image = imageOf(buffers[static_cast<size_t>(i)]);
                ASSERT_NE(image, EGL_NO_IMAGE_KHR);
                EXPECT_NE(image, held) << "the held image's texture was taken";
                made.insert(image);
                const GLuint tex = externalTexture(image);
                expectRawCodes(program, tex, c.width, c.height, c.tenBit, i, "a later frame");
                // Both the client's texture and the image are let go at each turn; while either
                // was alive, the texture behind them could not serve the next buffer.
                glDeleteTextures(1, &tex);
                EXPECT_TRUE(eglDestroyImageKHR(gl.display(), image));
            }
            // Checked after five other buffers have passed, when an overwritten texture would show
            // one of their biases instead of 0.
            expectRawCodes(program, heldTex, c.width, c.height, c.tenBit, 0, "the held frame");
        }
        EXPECT_LE(made.size(), kMaxTextures);
        glDeleteTextures(1, &heldTex);
        eglDestroyImageKHR(gl.display(), held);
    });
}

INSTANTIATE_TEST_SUITE_P(Layouts, EglImageReuse,
                         ::testing::Values(YuvCase{"Nv12", HAL_PIXEL_FORMAT_YCBCR_420_888, false, 37, 131},
                                           YuvCase{"Yv12", HAL_PIXEL_FORMAT_YV12, false, 9, 3},
                                           YuvCase{"P010", HAL_PIXEL_FORMAT_YCBCR_P010, true, 29, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// A buffer that goes while the client still samples its image: the client's texture keeps that frame, and the
// buffers that come after it show their own pixels.
TEST(EglImage, BufferGoneWhileItsImageIsSampledKeepsItsFrame) {
    constexpr int kW = 7, kH = 5;
    sp<GraphicBuffer> first = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCBCR_420_888, kUsage);
    fillYuv(*first, false, 0);
    withRawSampling(GL_RGBA8, kW, kH, [&](testsupport::GlContext& gl, GLuint program) {
        EGLImageKHR image = imageOf(first);
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        const GLuint firstTex = externalTexture(image);
        // Drops the test's own reference to the buffer while firstTex still samples its image.
        first.clear();
        // New buffers of the same size and format are the likeliest to be given what the first one
        // left behind. Their biases 1 to 3 differ from its 0, so a mix-up shows in either
        // direction.
        for (int bias = 1; bias <= 3; ++bias) {
            sp<GraphicBuffer> next = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCBCR_420_888, kUsage);
            fillYuv(*next, false, bias);
            EGLImageKHR nextImage = imageOf(next);
            ASSERT_NE(nextImage, EGL_NO_IMAGE_KHR);
            const GLuint tex = externalTexture(nextImage);
            expectRawCodes(program, tex, kW, kH, false, bias, "a later buffer");
            glDeleteTextures(1, &tex);
            eglDestroyImageKHR(gl.display(), nextImage);
            // Looked at again after each new buffer, since any one of them could have taken over
            // the texture.
            expectRawCodes(program, firstTex, kW, kH, false, 0, "the gone buffer");
        }
        glDeleteTextures(1, &firstTex);
    });
}

// A render target whose image the client destroyed while it keeps drawing into its texture: an image of another
// buffer of the same size does not take that texture, and the target's pixels still reach its buffer at glFinish.
TEST(EglImage, RenderTargetKeepsItsTextureAfterItsImageIsDestroyed) {
    constexpr int kW = 5, kH = 3;
    // Both buffers have the same size and format; otherwise the texture of one would be no
    // candidate for the other and the test would prove nothing.
    sp<GraphicBuffer> targetBuffer = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    sp<GraphicBuffer> other = new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_RGBA_8888, kUsage);
    void* data = nullptr;
    ASSERT_EQ(other->lock(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &data), android::OK);
    // The stride counts pixels, so this fills the padding of each row too.
    std::fill_n(static_cast<uint32_t*>(data), static_cast<size_t>(other->getStride()) * kH, 0xFFFF00FFu);  // magenta
    other->unlock();
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        EGLImageKHR image = imageOf(targetBuffer);
        ASSERT_NE(image, EGL_NO_IMAGE_KHR);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
        // From here the client's texture alone keeps the target in use; drawing into it has to go
        // on working.
        eglDestroyImageKHR(gl.display(), image);
        EGLImageKHR otherImage = imageOf(other);
        // The destroyed handle is compared as a plain value and not used again. Equal handles
        // would mean the texture was handed out while still drawn into.
        EXPECT_NE(otherImage, image);
        eglDestroyImageKHR(gl.display(), otherImage);
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The write-back has to happen although the image handle is long gone, so the target
        // buffer must still be known to the texture.
        glFinish();
        glDeleteFramebuffers(1, &fb);
        glDeleteTextures(1, &tex);
    });
    ASSERT_EQ(targetBuffer->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &data), android::OK);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Opaque green as a little-endian RGBA word. Magenta here would be the other buffer's
            // contents.
            EXPECT_EQ(static_cast<const uint32_t*>(data)[static_cast<size_t>(y) * targetBuffer->getStride() + x],
                      0xFF00FF00u)
                << x << "," << y;
        }
    }
    targetBuffer->unlock();
}

TEST(EglImage, UnknownFormatOrLayoutBeyondMemoryIsRefused) {
    sp<GraphicBuffer> blob = new GraphicBuffer(4, 4, HAL_PIXEL_FORMAT_BLOB, kUsage);
    sp<GraphicBuffer> small = new GraphicBuffer(4, 4, HAL_PIXEL_FORMAT_YCBCR_420_888, kUsage);
    // A view of the small buffer's memory that claims a larger layout.
    sp<GraphicBuffer> tooLarge = new GraphicBuffer(small->getNativeHandle(), GraphicBuffer::WRAP_HANDLE, 64, 64,
                                                   HAL_PIXEL_FORMAT_YCBCR_420_888, 1, kUsage, 64);
    // Starts before the images are asked for, so that both refusals fall into the capture.
    platform::ScopedLogCapture log;
    runOnGlThread([&] {
        testsupport::GlContext gl;
        ASSERT_TRUE(gl.ok());
        EXPECT_EQ(imageOf(blob), EGL_NO_IMAGE_KHR);
        EXPECT_EQ(imageOf(tooLarge), EGL_NO_IMAGE_KHR);
        // The honest description of the same memory is accepted, which shows that the claimed size
        // caused the refusal above.
        EXPECT_NE(imageOf(small), EGL_NO_IMAGE_KHR);
    });
    EXPECT_TRUE(log.contains("EGL", "eglCreateImageKHR: buffer format 0x21 is not supported"));
    EXPECT_TRUE(log.containsSubstring("EGL", "eglCreateImageKHR: buffer 64x64 (stride 64) of format 0x23 does not fit"));
}

TEST(ShaderRewrite, TextsWithoutExternalSamplingStayUnchanged) {
    const std::string text = "#version 320 es\nprecision mediump float;\nuniform sampler2D t;\nvoid main() {}\n";
    // The text must come back byte for byte, so shaders with no external sampler are left out of
    // the rewrite altogether.
    EXPECT_EQ(platform::rewriteShaderForPlatform(text), text);
}

TEST(ShaderRewrite, YuvExtensionIsReplacedAndPlainSamplesAreConverted) {
    // Holds one sampler of each kind in a single expression. The nested parentheses and odd spaces
    // in the second call make the rewrite find the matching closing parenthesis, not the first
    // one.
    const std::string out = platform::rewriteShaderForPlatform(
        "#version 320 es\n#extension GL_EXT_YUV_target : require\nuniform __samplerExternal2DY2YEXT a;\n"
        "uniform samplerExternalOES b;\nvoid main() { vec4 x = texture(a, vec2(0.0)) + texture( b , vec2(f(1.0))); }\n");
    EXPECT_EQ(out.find("GL_EXT_YUV_target"), std::string::npos);
    EXPECT_EQ(out.find("__samplerExternal2DY2YEXT"), std::string::npos);
    // The sampler type that replaces the YUV one needs this extension, so the directive is
    // exchanged and not just removed.
    EXPECT_NE(out.find("#extension GL_OES_EGL_image_external_essl3 : require"), std::string::npos);
    EXPECT_NE(out.find("uniform samplerExternalOES a;"), std::string::npos);
    // After the rewrite both samplers have the same type, so the calls have to tell them apart:
    // `a` asked for raw codes and stays bare, `b` expects RGB and is wrapped in the conversion.
    EXPECT_NE(out.find("vec4 x = texture(a, vec2(0.0)) + cutline_defaultExternalRgb(texture( b , vec2(f(1.0))));"),
              std::string::npos);
    // rfind with position 0 tests for a prefix. GLSL wants #version before anything else, so
    // inserted text has to go after it.
    EXPECT_EQ(out.rfind("#version 320 es\n", 0), 0u);
}

}  // namespace

}  // namespace egl_image_test
