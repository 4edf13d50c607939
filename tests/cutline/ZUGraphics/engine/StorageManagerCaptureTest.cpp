// Captures and auxiliary render buffers of the storage manager on the Mesa context.
#include "SceneTestSupport.h"
#include "../materials/ColourReference.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Shape.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace storage_manager_capture_test {

namespace {

using namespace ZUGraphics;

// Quadrants of distinct colours, rows bottom-up as GL keeps them.
std::vector<uint8_t> quadrants(int w, int h) {
    // Bit 0 of the index picks the right half and bit 1 the upper half: red is bottom left, green
    // bottom right, blue top left and yellow top right.
    static const uint8_t kColours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The halves come from integer division, so with an odd size the extra column goes to
            // the right and the extra row to the top.
            const uint8_t* c = kColours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            std::copy(c, c + 4, rgba.begin() + (static_cast<size_t>(y) * w + x) * 4);
        }
    }
    return rgba;
}

// OpenGL ES has no glGetTexImage, so the texture is attached to a temporary framebuffer and read
// from there. It needs a current context and a colour-renderable format. Rows come back bottom-up,
// as quadrants() builds them, and framebuffer 0 is bound afterwards, whatever was bound before.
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
    // Both sides shrink by four, so each small pixel covers a 4×4 block of the source. The colour
    // edges at column 400 and row 300 land on 100 and 75, between blocks; no pixel mixes two
    // colours and the result can be compared exactly. The constants are static so that the lambda
    // can use them without a capture.
    static constexpr int kW = 800, kH = 600, kSmallW = 200, kSmallH = 150;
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
        // The source must keep its size and its pixels, since the resize promises a new texture.
        EXPECT_EQ(readTexture(texture, kW, kH), source);
        EXPECT_EQ(scene.context->getStorageManager()->resizeTexture(texture, 0, 10), nullptr);
    });
}

// Fills the buffers before a capture, so that a byte the capture did not write can be told from
// one it did. The value fits a signed char, so it compares equal whether char is signed or not.
constexpr char kCanary = 0x5A;

// A shape standing for a doodle model (object type 1).
class DoodleShape : public Shape {
public:
    DoodleShape(const std::weak_ptr<Context>& context, const std::string& name)
        : Shape(context, name, SHAPE_TYPE_PLANE, 4.0f, 4.0f) {
        mShapeObjectType = 1;
    }
};

class VideoContent : public Content {
public:
    // Carries only its kind. The picture for a video capture comes from the current render target
    // of the primary pool, so there is no texture or context to give.
    VideoContent() : Content(std::weak_ptr<Context>(), CONTENT_KIND_VIDEO) {}
    void hdrTextureExtract(DisplayColorType) override {}
};

TEST(StorageManagerCapture, ColourItemIsItsColourTruncated) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(4, 4);
        auto model = Model::create(scene.context, "colour");
        // The half is there to tell truncation from rounding: 0.5 × 255 = 127.5 must be stored as
        // 127, not 128.
        model->setColor(ZUMath::Color4{1.0f, 0.5f, 0.0f, 1.0f});
        scene.context->getModelManager()->setActiveModel(model);
        std::vector<char> buffer(16, kCanary);
        scene.context->getStorageManager()->captureLatestFrame(2, 2, buffer.data());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + i * 4, buffer.begin() + i * 4 + 4),
                      (std::vector<uint8_t>{255, 127, 0, 255}));
        }
    });
}

// An image's texture drawn as it stands: its last row (the top on screen) is the buffer's last row.
TEST(StorageManagerCapture, ImageRowsBottomUp) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(4, 4);
        std::vector<uint8_t> rgba(4 * 4 * 4, 0);
        // Opaque black everywhere, so that the alpha byte read back below is known as well.
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 3] = 255;
        for (int x = 0; x < 4; ++x) rgba[(3 * 4 + x) * 4] = 255;  // top row red
        auto model = Model::create(scene.context, "image");
        model->setContent(std::make_shared<scenetest::FakeContent>(scenetest::makeTexture(4, 4, rgba)));
        scene.context->getModelManager()->setActiveModel(model);
        std::vector<char> buffer(4 * 4 * 4, kCanary);
        scene.context->getStorageManager()->captureLatestFrame(4, 4, buffer.data());
        // A row of four RGBA pixels takes 16 bytes, so byte 48 is the red of the last row and byte
        // 0 the red of the first. A capture that flipped the image would swap the two values.
        EXPECT_EQ(static_cast<uint8_t>(buffer[3 * 16]), 255);
        EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0);
        EXPECT_EQ(static_cast<uint8_t>(buffer[3]), 255);
    });
}

struct VideoCase {
    const char* name;
    float nits;
    // Whether the conversion material must exist after the capture; it also chooses the reference
    // colour.
    bool converted;
};
class StorageManagerVideoCapture : public ::testing::TestWithParam<VideoCase> {};

// The current video frame of an HLG project: above 200 cd/m² through "HLGtoSDRConvertMaterial", else as it stands;
// flipped either way (the frame's top row comes first).
TEST_P(StorageManagerVideoCapture, ConvertsBrightFramesAndFlips) {
    const VideoCase& c = GetParam();
    testsupport::runOnGlThread([&] {
        scenetest::GlScene scene(2, 2);
        auto storage = scene.context->getStorageManager();
        storage->setDisplayColorRange(DISPLAY_COLOR_HLG, DISPLAY_COLOR_HLG);
        // A pool of one target, so index 0 is the only frame there is; it must be selected before
        // its texture can be fetched and filled.
        ASSERT_TRUE(storage->initializeBuffers(2, 2, 1, DISPLAY_COLOR_HLG));
        storage->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        auto frame = storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        ASSERT_NE(frame, nullptr);
        // The peak recorded on the texture itself decides whether the capture converts it.
        frame->setColorNits(c.nits);
        // Row 0 (bottom) HLG grey 0.5, row 1 (top) grey 0.75.
        const uint32_t low = 512u | 512u << 10 | 512u << 20 | 3u << 30, high = 767u | 767u << 10 | 767u << 20 | 3u << 30;
        // Each word holds red in bits 0-9, green in 10-19, blue in 20-29 and alpha in 30-31. The
        // codes are 512/1023 = 0.5005 and 767/1023 = 0.7498. GL takes the bottom row first, hence
        // the low pair.
        const uint32_t words[4] = {low, low, high, high};
        glBindTexture(GL_TEXTURE_2D, frame->getId());
        // The texels are written straight into the pool texture instead of converting a frame, so
        // the codes the capture starts from are known exactly.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words);
        auto model = Model::create(scene.context, "video");
        model->setContent(std::make_shared<VideoContent>());
        scene.context->getModelManager()->setActiveModel(model);
        std::vector<char> buffer(16, kCanary);
        storage->captureLatestFrame(2, 2, buffer.data());
        // A request by name alone finds only a material that has been created, and the scene is
        // new, so this tells whether the capture went through the conversion.
        EXPECT_EQ(scene.context->getMaterialManager()->request("HLGtoSDRConvertMaterial") != nullptr, c.converted);
        auto expected = [&](int code) {
            const double v = code / 1023.0;
            // The pixels are grey, so one channel stands for all three.
            return c.converted ? colourref::hlgToSdr({v, v, v}, static_cast<float>(0.9064326))[0] : v;
        };
        // Byte 0 starts the first row of the buffer and byte 8 the second, at two pixels of four
        // bytes per row. The tolerance allows one 8-bit code and a half for rounding.
        EXPECT_NEAR(static_cast<uint8_t>(buffer[0]) / 255.0, expected(767), 1.5 / 255.0);  // flipped: top first
        EXPECT_NEAR(static_cast<uint8_t>(buffer[8]) / 255.0, expected(512), 1.5 / 255.0);
    });
}

// "Sdr" sits exactly on the limit: 200 cd/m² is not yet converted.
INSTANTIATE_TEST_SUITE_P(Peaks, StorageManagerVideoCapture,
                         ::testing::Values(VideoCase{"Bright", 1000.0f, true}, VideoCase{"Sdr", 200.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StorageManagerCapture, AnimatedFrameAtTimeZeroUnflipped) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        // The bottom row is blue and the top row green, so a flipped result cannot equal the
        // source.
        std::vector<uint8_t> rgba = {0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255};
        auto content = std::make_shared<scenetest::FakeContent>(scenetest::makeTexture(2, 2, rgba));
        auto model = Shape::create(scene.context, "animated", SHAPE_TYPE_PLANE, 2.0f, 2.0f);
        model->setContent(content);
        model->setDuration(1000);  // active at time 0
        // Set on purpose: the capture has to clear the flag to draw unflipped, and the model keeps
        // it cleared afterwards.
        model->setFlipY(true);
        std::vector<char> buffer(16, kCanary);
        scene.context->getStorageManager()->captureAnimatedFrame(model, 2, 2, buffer.data());
        EXPECT_FALSE(model->isFlipY());
        // The content is brought to time 0 exactly once per capture.
        EXPECT_EQ(content->updates, 1);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), rgba);
    });
}

struct DoodleCase {
    const char* name;
    bool hdr;
    int width, height;
};
class StorageManagerDoodleCapture : public ::testing::TestWithParam<DoodleCase> {};

// The container's colour (bytes or half floats) then its mask bytes, around the layer's centre, as written.
TEST_P(StorageManagerDoodleCapture, ReadsTheContainerAroundTheLayerCentre) {
    const DoodleCase& c = GetParam();
    // Larger than any region captured below, so a wrong offset reads other texels instead of
    // running off the container.
    constexpr int kCW = 16, kCH = 12;
    testsupport::runOnGlThread([&] {
        scenetest::GlScene scene(kCW, kCH);
        auto colour = std::make_shared<Texture2D>();
        std::vector<uint8_t> colourBytes, mask;
        std::vector<uint16_t> halves;
        for (int y = 0; y < kCH; ++y) {
            for (int x = 0; x < kCW; ++x) {
                // The largest values are 150 and 110, so red gives the column and green the row of
                // a texel without overflowing a byte.
                colourBytes.insert(colourBytes.end(), {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 7, 200});
                // Numbers the texels row by row; the last one is 15 + 11 × 16 = 191, which still
                // fits a byte.
                mask.push_back(static_cast<uint8_t>(x + y * kCW));
            }
        }
        for (int y = 0; y < kCH; ++y) {
            // Half floats just above 1 that code the position, then 1 and 0.5.
            for (int x = 0; x < kCW; ++x) {
                // 0x3C00 is 1.0 as a half float, and adding x to the bits adds x/1024: column 3
                // holds 0x3C03, or 1 + 3/1024. Values this close together and above one survive
                // only if the capture neither clamps them nor takes them through eight bits.
                halves.insert(halves.end(), {static_cast<uint16_t>(0x3C00 + x), static_cast<uint16_t>(0x3C00 + y), 0x3C00, 0x3800});
            }
        }
        if (c.hdr) {
            colour->loadTexture(kCW, kCH, GL_RGBA, GL_HALF_FLOAT, halves.data(), false);
        } else {
            colour->loadTexture(kCW, kCH, true, colourBytes.data());
        }
        auto maskTexture = std::make_shared<Texture2D>();
        maskTexture->loadTexture(kCW, kCH, GL_RED, GL_UNSIGNED_BYTE, mask.data(), true);
        auto container = scene.context->getFrameBufferManager()->request("DoodleContainer", kCW, kCH, false);
        ASSERT_NE(container, nullptr);
        container->setFrameBufferTextures({colour, maskTexture});  // clears them: refill
        glBindTexture(GL_TEXTURE_2D, colour->getId());
        if (c.hdr) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCW, kCH, GL_RGBA, GL_HALF_FLOAT, halves.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCW, kCH, GL_RGBA, GL_UNSIGNED_BYTE, colourBytes.data());
        }
        glBindTexture(GL_TEXTURE_2D, maskTexture->getId());
        // The mask rows are tightly packed single bytes. At 16 columns they would also suit the
        // default alignment of four; one keeps the upload right for other widths.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCW, kCH, GL_RED, GL_UNSIGNED_BYTE, mask.data());
        auto layer = Model::create(scene.context, "layer");
        // Moves the region two columns right and one row up from the container's centre, which
        // shows that the layer's position is used.
        layer->setPosition(2.0f, 1.0f, 0.0f, TRANSFORM_SPACE_WORLD);
        auto doodle = std::make_shared<DoodleShape>(scene.context, "doodle");
        doodle->init();
        auto content = std::make_shared<scenetest::FakeContent>(nullptr);
        // The colour type must match the container's format: it goes with a read of half floats
        // for HDR10 and of bytes for SDR.
        content->setContentColorType(c.hdr ? DISPLAY_COLOR_HDR10 : DISPLAY_COLOR_SDR);
        doodle->setContent(content);
        // The doodle has to hang under the layer before the capture, since the region is placed
        // around that layer's centre and the doodle itself has not been moved.
        layer->attach(doodle, -1);
        const int bpp = c.hdr ? 8 : 4;
        // Colour, then one mask byte per pixel, then eight spare bytes that must keep the canary.
        // For 6×4 in SDR that is 96 + 24 + 8 = 128 bytes.
        std::vector<char> buffer(static_cast<size_t>(c.width) * c.height * (bpp + 1) + 8, kCanary);
        scene.context->getStorageManager()->captureStaticDoodle(doodle, c.width, c.height, buffer.data());
        // Integer halves around the centre plus the layer's offset: 6×4 starts at column 8 - 3 + 2
        // = 7 and row 6 - 2 + 1 = 5, while 5×3 starts at column 8 and row 6.
        const int x0 = kCW / 2 - c.width / 2 + 2, y0 = kCH / 2 - c.height / 2 + 1;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const size_t i = static_cast<size_t>(y) * c.width + x;
                const int sx = x0 + x, sy = y0 + y;
                if (c.hdr) {
                    uint16_t h[4];
                    // Copied out because a char buffer need not be aligned for 16-bit reads. The
                    // bits are compared, not the float values, so the least change shows.
                    std::memcpy(h, buffer.data() + i * 8, 8);
                    EXPECT_EQ(h[0], 0x3C00 + sx);
                    EXPECT_EQ(h[1], 0x3C00 + sy);
                    EXPECT_EQ(h[3], 0x3800);
                } else {
                    EXPECT_EQ(static_cast<uint8_t>(buffer[i * 4]), sx * 10);
                    EXPECT_EQ(static_cast<uint8_t>(buffer[i * 4 + 1]), sy * 10);
                }
                // The mask starts right after the whole colour block. For 6×4 in SDR its first
                // byte is at 96 and holds 7 + 5 × 16 = 87. Rows have no padding, which matters at
                // a width of five, where a pack alignment of four would skip three bytes per row.
                EXPECT_EQ(static_cast<uint8_t>(buffer[static_cast<size_t>(c.width) * c.height * bpp + i]), sx + sy * kCW);
            }
        }
        // The first byte past the mask: a capture that writes one byte too many is caught here.
        EXPECT_EQ(buffer[static_cast<size_t>(c.width) * c.height * (bpp + 1)], kCanary);
        GLint alignment = 0;
        // Pixel store state belongs to the context, so the capture must leave the pack alignment
        // at GL's default of four for later reads.
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
    });
}

INSTANTIATE_TEST_SUITE_P(Doodles, StorageManagerDoodleCapture,
                         ::testing::Values(DoodleCase{"Sdr", false, 6, 4}, DoodleCase{"Hdr", true, 6, 4},
                                           DoodleCase{"OddWidth", false, 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The branded still reads 10-10-10-2 words with R in bits 0-9, from a 10-bit screen or packed from an 8-bit one.
class StorageManagerGlimraCapture : public ::testing::TestWithParam<bool> {};

TEST_P(StorageManagerGlimraCapture, ReadsTheWholeScreenAsTenBitWords) {
    const bool tenBit = GetParam();
    constexpr int kW = 16, kH = 8;
    testsupport::runOnGlThread([&] {
        // The flag selects the depth of the screen, which decides whether words can be read
        // directly or have to be packed.
        testsupport::GlContext gl(tenBit, kW, kH);
        auto context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kW, kH});
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<uint32_t> words(kW * kH, 0x5A5A5A5Au);
        // A centre of (0, 0) means the middle of the screen, so with the full size the region is
        // the whole of it.
        context->getStorageManager()->captureGlimraFrame(0, kW, kH, 0, 0, reinterpret_cast<char*>(words.data()));
        // Full red fills the low ten bits, green and blue are zero and the two alpha bits are set.
        // On an 8-bit screen 255 has to widen to 1023, not to 255 × 4 = 1020.
        for (uint32_t w : words) EXPECT_EQ(w, 0x3FFu | 3u << 30);
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, StorageManagerGlimraCapture, ::testing::Bool());

struct RegionCase {
    const char* name;
    bool tenBit;
    int width, height, centerX, centerY;
    // With integer halves, left = 32 - width/2 + centerX and top = 24 - height/2 - centerY. For
    // 20×10 moved by (10, 5) that is 32 - 10 + 10 = 32 and 24 - 5 - 5 = 14. For 21×11 moved by (3,
    // -4) it is 32 - 10 + 3 = 25 and 24 - 5 + 4 = 23.
    int left, top;  // the region's top-left pixel on the screen, rows counted from the top
};
class StorageManagerGlimraRegion : public ::testing::TestWithParam<RegionCase> {};

// Each screen pixel holds its own column in red and its row from the top in green; the words read back name the
// pixel each came from, so they show the region's place and that the first row is the region's top row.
TEST_P(StorageManagerGlimraRegion, ReadsTheRegionTopRowFirst) {
    const RegionCase& c = GetParam();
    constexpr int kW = 64, kH = 48;
    testsupport::runOnGlThread([&] {
        testsupport::GlContext gl(c.tenBit, kW, kH);
        auto context = std::make_shared<Context>(nullptr);
        context->initialize();
        context->setViewport(RectInt{0, 0, kW, kH});
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kW, kH);
        // gl_FragCoord lies on pixel centres and counts rows from the bottom, hence the floor and
        // the subtraction. The 47 is kH - 1 and must change with it. Dividing by 255 gives each
        // column and row a value that an 8-bit screen stores exactly.
        const GLuint program = testsupport::buildFullScreenProgram(R"(#version 320 es
precision highp float;
out vec4 outColor;
void main() {
    float column = floor(gl_FragCoord.x);
    float rowFromTop = 47.0 - floor(gl_FragCoord.y);
    outColor = vec4(column / 255.0, rowFromTop / 255.0, 0.0, 1.0);
}
)");
        ASSERT_NE(program, 0u);
        testsupport::drawFullScreen(program);
        glDeleteProgram(program);
        std::vector<uint32_t> words(static_cast<size_t>(c.width) * c.height, 0x5A5A5A5Au);
        context->getStorageManager()->captureGlimraFrame(0, c.width, c.height, c.centerX, c.centerY,
                                                         reinterpret_cast<char*>(words.data()));
        // The ten-bit code expected for an 8-bit value: 10 becomes 10 × 1023 / 255 = 40.1, so 40.
        auto code = [](int v) { return static_cast<int>(std::lround(v * 1023.0 / 255.0)); };
        int mismatches = 0;
        for (int r = 0; r < c.height; ++r) {
            for (int col = 0; col < c.width; ++col) {
                const uint32_t w = words[static_cast<size_t>(r) * c.width + col];
                const int red = static_cast<int>(w & 0x3FF), green = static_cast<int>((w >> 10) & 0x3FF);
                // Neighbouring pixels are about four codes apart, so a tolerance of one absorbs
                // rounding without accepting the pixel next door. The upper twelve bits are tested
                // together: blue zero and alpha 3.
                if (std::abs(red - code(c.left + col)) > 1 || std::abs(green - code(c.top + r)) > 1 ||
                    (w >> 20) != (3u << 10)) {
                    // A misplaced region is wrong in nearly every pixel, up to 3072 of them, so
                    // only the first three are described and the rest counted.
                    if (++mismatches <= 3) {
                        ADD_FAILURE() << "pixel (" << col << ", " << r << ") came from column "
                                      << std::lround(red * 255.0 / 1023) << ", row "
                                      << std::lround(green * 255.0 / 1023) << "; wanted column " << c.left + col
                                      << ", row " << c.top + r;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    });
}

// On a 64 x 48 screen: a centre moved by (+dx, +dy) moves the region dx right and dy up.
INSTANTIATE_TEST_SUITE_P(
    Regions, StorageManagerGlimraRegion,
    ::testing::Values(RegionCase{"WholeScreen8Bit", false, 64, 48, 0, 0, 0, 0},
                      RegionCase{"WholeScreen10Bit", true, 64, 48, 0, 0, 0, 0},
                      RegionCase{"Centred", false, 20, 10, 0, 0, 22, 19},
                      RegionCase{"RightAndUp8Bit", false, 20, 10, 10, 5, 32, 14},
                      RegionCase{"RightAndUp10Bit", true, 20, 10, 10, 5, 32, 14},
                      RegionCase{"LeftAndDown", true, 20, 10, -7, -9, 15, 28},
                      RegionCase{"OddSize", false, 21, 11, 3, -4, 25, 23},
                      RegionCase{"TopEdge", true, 16, 8, 0, 20, 24, 0},
                      RegionCase{"BottomEdge", false, 16, 8, 0, -20, 24, 40}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCapture {
    const char* name;
    int width, height, centerX, centerY;
};
class StorageManagerBadCapture : public ::testing::TestWithParam<BadCapture> {};

// Sizes and centres from the caller: not positive, too many bytes, or a region off the screen leave the buffer
// as it was.
TEST_P(StorageManagerBadCapture, IsRefusedWithTheBufferUntouched) {
    const BadCapture& c = GetParam();
    platform::ScopedLogCapture log;
    testsupport::runOnGlThread([&] {
        scenetest::GlScene scene(16, 8);
        auto model = Model::create(scene.context, "colour");
        scene.context->getModelManager()->setActiveModel(model);
        // Far smaller than some of the captures asked for: 18×8 would need 576 bytes. A refusal
        // therefore has to come before anything is written.
        std::vector<char> buffer(64, kCanary);
        auto storage = scene.context->getStorageManager();
        storage->captureGlimraFrame(0, c.width, c.height, c.centerX, c.centerY, buffer.data());
        // Widened before multiplying: 50000 × 50000 × 4 is 10,000,000,000, which an int cannot
        // hold.
        const bool badSize = c.width <= 0 || c.height <= 0 || static_cast<long long>(c.width) * c.height * 4 > INT_MAX;
        // This capture takes no centre and is not bound to the screen, so only the sizes it must
        // refuse are passed to it. 18×8 is a size it could accept, and it would then write past
        // the 64 bytes.
        if (badSize) storage->captureLatestFrame(c.width, c.height, buffer.data());
        EXPECT_EQ(buffer, std::vector<char>(64, kCanary));
    });
    EXPECT_TRUE(log.containsSubstring("StorageManager", "capture target size is invalid"));
}

// The screen is 16×8. A width of 8 centred at +5 would cover columns 9 to 16, one too many, and a
// height of 4 centred at +3 would cover rows 5 to 8, again one too many.
INSTANTIATE_TEST_SUITE_P(Regions, StorageManagerBadCapture,
                         ::testing::Values(BadCapture{"ZeroWidth", 0, 4, 0, 0}, BadCapture{"NegativeHeight", 4, -1, 0, 0},
                                           BadCapture{"BeyondIntMax", 50000, 50000, 0, 0},
                                           BadCapture{"WiderThanScreen", 18, 8, 0, 0},
                                           BadCapture{"CentreOffScreen", 8, 4, 5, 0},
                                           BadCapture{"CentreAboveScreen", 8, 4, 0, 3},
                                           BadCapture{"CentreBelowScreen", 8, 4, 0, -3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace storage_manager_capture_test
