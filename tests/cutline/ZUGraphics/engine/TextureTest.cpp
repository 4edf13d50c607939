// Textures on the Mesa context: defaults, crop, uploads read back through a frame buffer, the manager's sized
// requests and graphic buffers, and the refusals of the uploads that would read past their pixels.
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>
#include <support/TestSupport.h>
#include <vector>

namespace texture_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// RGBA8 pixels of a texture's level 0, row 0 first.
std::vector<uint8_t> readTexture(const Texture& texture) {
    return testsupport::readTextureRgba8(texture.getId(), texture.getWidth(), texture.getHeight());
}

// Samples a (possibly not colour-renderable) 2D texture into an RGBA8 target of its size.
std::vector<uint8_t> sampleTexture(const Texture& texture) {
    // Luminance formats cannot be attached to a frame buffer and read directly, so the texture is
    // drawn into an RGBA8 target instead. The sampler uniform is never set: it starts at 0, which
    // matches the texture unit made active below.
    const GLuint program = testsupport::buildFullScreenProgram(
        "#version 320 es\nprecision highp float;\nuniform sampler2D t;\nin vec2 vUv;\nout vec4 o;\n"
        "void main() { o = texture(t, vUv); }\n");
    GLuint target = 0, fb = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, texture.getWidth(), texture.getHeight());
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // With the viewport the size of the texture, a fragment falls on the centre of one texel, so
    // the copy is one to one.
    glViewport(0, 0, texture.getWidth(), texture.getHeight());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture.getId());
    // GL's default minifying filter needs mipmaps, and a texture without them would sample as
    // incomplete. The setting stays on the texture under test after this call.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    testsupport::drawFullScreen(program);
    // The read must come before the frame buffer is unbound, since it takes its pixels from
    // whatever is bound.
    std::vector<uint8_t> px = testsupport::readRgba8(texture.getWidth(), texture.getHeight());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    return px;
}

// Returns the number of red bits, not a GL format enum. The texture's format must be renderable,
// because it is attached as colour.
GLint internalFormatOf(const Texture& texture) {
    // GLES has no level query: the frame buffer's red size tells the stored depth of renderable formats.
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getId(), 0);
    GLint red = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return red;
}

// No GL context is made here, so construction, the getters and the refused updates are exercised
// without one.
TEST(Texture, NewTexturesHoldTheSentinelAndTheirTarget) {
    Texture2D texture;
    EXPECT_EQ(texture.getId(), kNoTextureId);
    EXPECT_EQ(texture.getType(), 3553u);
    EXPECT_EQ(texture.getWidth(), 0);
    EXPECT_TRUE(texture.isTransparent());
    EXPECT_FLOAT_EQ(texture.getColorNits(), 200.0f);
    EXPECT_FALSE(texture.isCropped());
    TextureOES external;
    EXPECT_EQ(external.getType(), 36197u);
    // Not loaded: nothing to update (the sentinel, not 0, marks it).
    EXPECT_FALSE(external.updateTexture(0, 0, 0, 0));
    EXPECT_FALSE(texture.updateTexture(0, 0, 1, 1, nullptr));
}

TEST(Texture, CropMapsTextureCoordinatesIntoTheRectangle) {
    runOnGlThread([] {
        testsupport::GlContext gl;
        Texture2D texture;
        ASSERT_TRUE(texture.loadTexture(1920, 1088, true, nullptr));
        // The capture starts after the load, so the lines checked below come from setCrop.
        platform::ScopedLogCapture log;
        texture.setCrop(0, 0, 1920, 1080);
        EXPECT_EQ(texture.getCropWidth(), 1920);
        EXPECT_EQ(texture.getCropHeight(), 1080);
        EXPECT_TRUE(texture.isCropped());
        // Element 5 scales v: 1080 of 1088 rows gives about 0.9926, which keeps the 8 rows beyond
        // the crop from being sampled.
        EXPECT_FLOAT_EQ(texture.getCropMatrix()[5], 1080.0f / 1088.0f);
        EXPECT_TRUE(log.contains("Texture", "[ZU Graphics] setCrop CropRect 0 0 1920 1080, width 1920, height 1088"));
        log.clear();
        // Setting the same rectangle again and asking for a zero width must both be silent. The
        // cleared log shows that neither call went through as a new crop, and the old height is
        // still there afterwards.
        texture.setCrop(0, 0, 1920, 1080);
        texture.setCrop(0, 0, 0, 1080);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(texture.getCropHeight(), 1080);
        texture.setCrop(10, 8, 100, 50);
        // Elements 12 and 13 move the origin by the crop's corner as a fraction of the whole
        // texture, about 0.0052 in u and 0.0074 in v, not as a fraction of the crop.
        EXPECT_FLOAT_EQ(texture.getCropMatrix()[12], 10.0f / 1920.0f);
        EXPECT_FLOAT_EQ(texture.getCropMatrix()[13], 8.0f / 1088.0f);
    });
}

// One channel count with the load's expected result and the transparency flag it should leave. A
// refused load must leave the flag as it was.
struct ChannelCase {
    int channels;
    bool loads;
    bool transparentAfter;  // starting from false
};

class TextureChannels : public ::testing::TestWithParam<ChannelCase> {};

// Pixels of `channels` bytes read back as what GL makes of them: L → (L, L, L, 1), LA → (L, L, L, A).
TEST_P(TextureChannels, UploadReadsExactlyItsPixelsOrIsRefused) {
    const ChannelCase& c = GetParam();
    // A width of 3 makes rows of 3, 6 or 9 bytes for one to three channels, none a multiple of 4.
    // GL's default unpack alignment would skip padding that is not in the buffer: with one channel
    // the second row would start at byte 4 (value 38) instead of byte 3 (value 31).
    constexpr int kW = 3, kH = 2;
    // The lower bound of 1 keeps the buffer from being empty in the zero-channel case, so the
    // refusal there is down to the channel count and not to missing pixels.
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * static_cast<size_t>(std::max(c.channels, 1)));
    // The largest buffer has 30 bytes and ends at 10 + 7 * 29 = 213, so nothing wraps and all
    // bytes differ. A shifted or swapped byte therefore shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(10 + 7 * i);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        Texture2D texture;
        // A new texture reports itself transparent, so this first load brings the flag to false.
        // Without it, a load that never touched the flag could not be told from one that set it to
        // true.
        texture.loadTexture(1, 1, false, nullptr);  // transparent flag false
        EXPECT_EQ(texture.loadTexture(kW, kH, c.channels, pixels.data(), true), c.loads);
        EXPECT_EQ(texture.isTransparent(), c.transparentAfter);
        if (!c.loads) return;
        const std::vector<uint8_t> px = sampleTexture(texture);
        for (int i = 0; i < kW * kH; ++i) {
            const uint8_t* in = &pixels[static_cast<size_t>(i * c.channels)];
            const uint8_t* out = &px[static_cast<size_t>(i) * 4];
            // Spells out GL's expansion. With two channels, pixel 1 holds bytes 24 and 31 and must
            // read (24, 24, 24, 31); with three, it holds 31, 38 and 45 and gets alpha 255.
            const uint8_t expected[4] = {in[0], c.channels >= 3 ? in[1] : in[0], c.channels >= 3 ? in[2] : in[0],
                                         c.channels == 4 ? in[3] : c.channels == 2 ? in[1] : uint8_t{255}};
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[ch], expected[ch]) << i << " " << ch;
        }
    });
}

// Two channels carry alpha and still leave the flag false; of the counts listed, only four sets
// it. Counts of 0 and 5 are refused.
INSTANTIATE_TEST_SUITE_P(Counts, TextureChannels,
                         ::testing::Values(ChannelCase{1, true, false}, ChannelCase{2, true, false},
                                           ChannelCase{3, true, false}, ChannelCase{4, true, true},
                                           ChannelCase{5, false, false}, ChannelCase{0, false, false}));

// A format and type pair as passed to loadTexture, with the red depth that the resulting storage
// should have. That depth can be lower than the type suggests.
struct FormatCase {
    const char* name;
    int format, type;
    int redBits;  // stored depth
};

class TextureExplicitFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextureExplicitFormat, StorageFollowsTheFormatRules) {
    const FormatCase& c = GetParam();
    runOnGlThread([&] {
        testsupport::GlContext gl;
        Texture2D texture;
        ASSERT_TRUE(texture.loadTexture(4, 2, c.format, c.type, nullptr, false));
        // Reading the error here, before the depth query, ties it to the load.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(internalFormatOf(texture), c.redBits);
    });
}

// The stored depth does not simply follow the type: float red is kept in 8 bits and float RGBA in
// 16, not 32. Passing 0 for both format and type gives 5 red bits.
INSTANTIATE_TEST_SUITE_P(Formats, TextureExplicitFormat,
                         ::testing::Values(FormatCase{"Default565", 0, 0, 5},
                                           FormatCase{"RedFloatIsR8", GL_RED, GL_FLOAT, 8},
                                           FormatCase{"Rgba8", GL_RGBA, GL_UNSIGNED_BYTE, 8},
                                           FormatCase{"Rgb10A2", GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 10},
                                           FormatCase{"HalfFloat", GL_RGBA, GL_HALF_FLOAT, 16},
                                           FormatCase{"Float", GL_RGBA, GL_FLOAT, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// A format and type pair with the bytes one pixel takes in the file, which is channels times bytes
// per channel: four floats make 16, four half floats 8.
struct RawCase {
    const char* name;
    int format, type;
    size_t bytesPerPixel;  // 0: refused
};

class TextureRawFile : public ::testing::TestWithParam<RawCase> {};

// A raw file exactly as large as the pixels (after an offset) loads; a pair of unknown size is refused.
TEST_P(TextureRawFile, ReadsFormatTimesTypeBytesAPixel) {
    const RawCase& c = GetParam();
    constexpr int kW = 3, kH = 2;
    constexpr long kOffset = 5;
    // The case name is part of the path, so the cases do not overwrite each other's files.
    const std::string path = testsupport::tempDir() + "/raw_" + c.name;
    // The file has no spare byte: RgbaFloat gives 5 + 6 * 16 = 101. A load that took pixels to be
    // larger, or ignored the offset in its size check, would not match it. A refused pair counts
    // as one byte a pixel so that the file still has contents.
    std::vector<uint8_t> bytes(kOffset + kW * kH * std::max<size_t>(c.bytesPerPixel, 1), 0x3C);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which must be on disk before the load opens the path.
    fclose(f);
    runOnGlThread([&] {
        testsupport::GlContext gl;
        Texture2D texture;
        EXPECT_EQ(texture.loadTexture(kW, kH, c.format, c.type, path, kOffset, true), c.bytesPerPixel != 0);
        // Checked for the refused pair as well: a refusal must not leave a GL error behind.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

INSTANTIATE_TEST_SUITE_P(Pairs, TextureRawFile,
                         ::testing::Values(RawCase{"RgbaFloat", GL_RGBA, GL_FLOAT, 16},
                                           RawCase{"RgbaHalf", GL_RGBA, GL_HALF_FLOAT, 8},
                                           RawCase{"Red", GL_RED, GL_UNSIGNED_BYTE, 1},
                                           RawCase{"Rgba8", GL_RGBA, GL_UNSIGNED_BYTE, 4},
                                           RawCase{"RgbHalfRefused", GL_RGB, GL_HALF_FLOAT, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureManager, SizedRequestsUploadOnceAndReplaceOnAnotherSize) {
    // Declared outside the GL thread's work because the message is looked up after that work has
    // returned.
    platform::ScopedLogCapture log;
    runOnGlThread([] {
        testsupport::GlContext gl;
        // The manager gets an expired context pointer, so the requests in this test have to work
        // without a Context object.
        TextureManager manager{std::weak_ptr<Context>()};
        std::vector<uint8_t> red(64 * 64 * 4, 0), blue(128 * 64 * 4, 0);
        for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
        for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
        auto first = manager.request2DTexture("t", 64, 64, true, red.data());
        ASSERT_NE(first, nullptr);
        // Same name and same size: the existing texture comes back and the blue pixels passed with
        // the call are ignored. To change its contents a caller has to update the texture or
        // release it first.
        EXPECT_EQ(manager.request2DTexture("t", 64, 64, true, blue.data()), first);
        EXPECT_EQ(readTexture(*first)[0], 255);  // still the first pixels
        // Only the width differs, which is enough for a new texture with the new pixels to take
        // over the name.
        auto second = manager.request2DTexture("t", 128, 64, true, blue.data());
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(readTexture(*second)[2], 255);
        EXPECT_EQ(manager.request2DTexture("missing", "/nonexistent/file.png"), nullptr);
        // The failed file request just before must not have left an entry under its name.
        EXPECT_EQ(manager.request2DTexture("missing"), nullptr);
        EXPECT_TRUE(manager.releaseTexture2D("t"));
        EXPECT_FALSE(manager.releaseTexture2D("t"));
        // The flag decides whether a missing external texture is created: false only looks it up,
        // true makes it.
        EXPECT_EQ(manager.requestOESTexture("oes", false), nullptr);
        auto oes = manager.requestOESTexture("oes", true);
        ASSERT_NE(oes, nullptr);
        // The same call fails on an external texture that was never loaded, so success shows that
        // the manager loaded this one.
        EXPECT_TRUE(oes->updateTexture(0, 0, 0, 0));
        // Unlike the 2D request, asking for an existing external texture with a size returns the
        // same object.
        EXPECT_EQ(manager.requestOESTexture("oes", 4, 4), oes);
    });
    EXPECT_TRUE(log.contains("TextureManager",
                             "[ZU Graphics] request2DTexture texture need size update. previousSize: 64 64 newSize: 128 64"));
}

struct GraphicBufferCase {
    const char* name;
    int format;
};

class TextureManagerGraphicBuffer : public ::testing::TestWithParam<GraphicBufferCase> {};

// A graphic buffer bound to a 2D texture, drawn into through a frame buffer, shows the pixels at lock after
// forceCompletion.
TEST_P(TextureManagerGraphicBuffer, RenderTargetPixelsReachTheBufferAtForceCompletion) {
    const GraphicBufferCase& c = GetParam();
    constexpr int kW = 6, kH = 3;
    // Held outside the GL thread's work so that the buffer outlives the context and the manager
    // that made it, and can be locked afterwards.
    android::sp<android::GraphicBuffer> buffer;
    runOnGlThread([&] {
        testsupport::GlContext gl;
        auto context = std::make_shared<Context>(nullptr);
        TextureManager manager{context};
        buffer = manager.requestGraphicBuffer("HDR_UV", kW, kH, c.format, GL_TEXTURE_2D);
        ASSERT_NE(buffer, nullptr);
        // The name alone decides: a request with another size and format returns the first buffer
        // unchanged. A caller that needs a different size has to release the name first.
        EXPECT_EQ(manager.requestGraphicBuffer("HDR_UV", 1, 1, HAL_PIXEL_FORMAT_YCBCR_P010, GL_TEXTURE_2D), buffer);
        ASSERT_NE(manager.requestGraphicBuffer("HDR_UV"), nullptr);
        // Requesting the buffer also registered a 2D texture under the same name, and drawing
        // reaches the buffer through it.
        auto texture = manager.request2DTexture("HDR_UV");
        ASSERT_NE(texture, nullptr);
        auto frameBuffer = std::make_shared<FrameBuffer>(context);
        ASSERT_TRUE(frameBuffer->create(kW, kH, false));
        // The buffer's texture becomes the render target here, so the clear below writes blue into
        // the graphic buffer and not into storage of the frame buffer's own.
        frameBuffer->setFrameBufferTexture(texture);
        frameBuffer->clear(0.0f, 0.0f, 1.0f, 1.0f);
        StorageManager storage{context};
        // GL may still have the clear queued. The CPU reads the memory directly later on, so the
        // drawing has to be finished first.
        storage.forceCompletion();
        EXPECT_FALSE(manager.releaseGraphicBuffer("other"));
        EXPECT_TRUE(manager.releaseGraphicBuffer("HDR_UV"));
        // Releasing the buffer takes the texture of the same name with it, so no entry is left
        // pointing at it.
        EXPECT_EQ(manager.request2DTexture("HDR_UV"), nullptr);
    });
    void* data = nullptr;
    ASSERT_EQ(buffer->lock(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &data), android::OK);
    const size_t bytes = c.format == HAL_PIXEL_FORMAT_RGB_565 ? 2 : 4;
    // The stride counts pixels and may exceed the width, so the row offset must use it. With a
    // stride of 8 and 4 bytes a pixel, the last pixel starts at (2 * 8 + 5) * 4 = 84. Checking the
    // first and last pixels covers both ends of the image.
    const uint8_t* last = static_cast<uint8_t*>(data) + ((kH - 1) * buffer->getStride() + kW - 1) * bytes;
    if (bytes == 2) {
        // Blue sits in the low five bits of a 565 pixel.
        EXPECT_EQ(*reinterpret_cast<const uint16_t*>(data), 0x001F);
        EXPECT_EQ(*reinterpret_cast<const uint16_t*>(last), 0x001F);
    } else {
        // The bytes in memory are 00 00 FF FF for opaque blue; read as a little-endian word, alpha
        // ends up highest.
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data), 0xFFFF0000u);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(last), 0xFFFF0000u);
    }
    buffer->unlock();
}

INSTANTIATE_TEST_SUITE_P(Formats, TextureManagerGraphicBuffer,
                         ::testing::Values(GraphicBufferCase{"Rgba8888", HAL_PIXEL_FORMAT_RGBA_8888},
                                           GraphicBufferCase{"Rgb565", HAL_PIXEL_FORMAT_RGB_565}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace texture_test
