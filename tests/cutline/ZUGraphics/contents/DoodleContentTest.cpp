// The doodle content: the captured image file's layout and reads, and its HDR extraction.
#include "../engine/SceneTestSupport.h"
#include "ZUGraphics/contents/Doodle.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <unistd.h>

namespace doodle_content_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Reads the format back from level 0 of the texture. It needs a current GL context, so it is
// called inside runOnGlThread, and it leaves the texture bound to GL_TEXTURE_2D.
GLint internalFormat(const std::shared_ptr<Texture2D>& texture) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // An unsized RGBA upload of bytes is RGBA8.
    return format == GL_RGBA ? GL_RGBA8 : format;
}

std::string writeFile(const std::string& name, size_t bytes) {
    // The process id keeps test runs going on at the same time from sharing a file. The caller
    // removes the file when done.
    const std::string path = std::string("/tmp/doodle-") + std::to_string(getpid()) + "-" + name;
    // One repeated byte is enough, since the tests look at which textures exist and in what
    // format, not at pixels. The length is what decides a case.
    std::vector<uint8_t> data(bytes, 0x40);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

TEST(GraphicsDoodleContent, CapturedFileLayout) {
    EXPECT_EQ(Doodle::capturedPixelBytes(DISPLAY_COLOR_SDR), 4);
    EXPECT_EQ(Doodle::capturedPixelBytes(DISPLAY_COLOR_HLG), 8);
    // The mask starts right after the colour pixels: 1080 × 1920 × 4 = 8294400 bytes for SDR, and
    // twice that at 8 bytes a pixel for HLG.
    EXPECT_EQ(Doodle::capturedMaskOffset(1080, 1920, DISPLAY_COLOR_SDR), 8294400);
    EXPECT_EQ(Doodle::capturedMaskOffset(1080, 1920, DISPLAY_COLOR_HLG), 16588800);
    // Sizes that overflow 32 bits stay exact.
    EXPECT_EQ(Doodle::capturedMaskOffset(40000, 40000, DISPLAY_COLOR_HDR10), 12800000000LL);
    Doodle doodle{std::weak_ptr<Context>()};
    doodle.setWidth(3);
    doodle.setHeight(4);
    // The sides 3 and 4 give √(9 + 16) = 5.
    EXPECT_FLOAT_EQ(doodle.getDiagonal(), 5.0f);
    EXPECT_EQ(doodle.getContentType(), CONTENT_KIND_DOODLE);
    // A mask is expected unless told otherwise, so a file holding colour only needs
    // setHasCapturedMask(false).
    EXPECT_TRUE(doodle.hasCapturedMask());
}

// Colour and mask results are kept apart because one read can succeed while the other fails. The
// label serves both as the test name and in the file name, so it must be unique and alphanumeric.
struct ReadCase {
    const char* label;
    DisplayColorType type;
    bool mask;
    size_t fileBytes;  // of a 6 × 4 doodle
    bool colourRead;
    bool maskRead;
};
class GraphicsDoodleContentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GraphicsDoodleContentRead, ColourAndMaskFromTheFile) {
    const ReadCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(4, 4);
        const std::string path = writeFile(c.label, c.fileBytes);
        auto doodle = std::make_shared<Doodle>(scene.context);
        // Size, colour type and mask flag are set before the path, because they determine how many
        // bytes are read and where the mask begins.
        doodle->setWidth(6);
        doodle->setHeight(4);
        doodle->setContentColorType(c.type);
        doodle->setHasCapturedMask(c.mask);
        doodle->setCapturedImagePath(path);
        EXPECT_EQ(doodle->getStaticDoodleTexture() != nullptr, c.colourRead);
        EXPECT_EQ(doodle->getStaticDoodleMaskTexture() != nullptr, c.maskRead);
        if (c.colourRead) {
            // SDR colour is stored as four bytes a pixel, other types as four half floats, which
            // matches the 4 and 8 bytes of the file layout.
            EXPECT_EQ(internalFormat(doodle->getStaticDoodleTexture()),
                      c.type == DISPLAY_COLOR_SDR ? GL_RGBA8 : GL_RGBA16F);
        }
        if (c.maskRead) EXPECT_EQ(internalFormat(doodle->getStaticDoodleMaskTexture()), GL_R8);
        // The same path again reads nothing.
        const std::shared_ptr<Texture2D> first = doodle->getStaticDoodleTexture();
        doodle->setCapturedImagePath(path);
        // Comparing pointers shows that the texture was kept, as a second read would have made a
        // new object. In the short file case both are null.
        EXPECT_EQ(doodle->getStaticDoodleTexture(), first);
        remove(path.c_str());
    });
}

// The doodle has 24 pixels, and the mask adds one byte for each: 24 × 5 = 120 bytes for SDR, 24 ×
// 9 = 216 for HDR. The short file has 191 bytes, one less than the 192 its colour needs, so
// neither texture is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsDoodleContentRead,
    ::testing::Values(ReadCase{"SdrWithMask", DISPLAY_COLOR_SDR, true, 6 * 4 * 5, true, true},
                      ReadCase{"HdrWithMask", DISPLAY_COLOR_HLG, true, 6 * 4 * 9, true, true},
                      ReadCase{"SdrWithoutMask", DISPLAY_COLOR_SDR, false, 6 * 4 * 4, true, false},
                      // A mask past the end of the file fails for the mask only.
                      ReadCase{"MaskPastTheEnd", DISPLAY_COLOR_SDR, true, 6 * 4 * 4, true, false},
                      ReadCase{"ShortFile", DISPLAY_COLOR_HDR10, true, 6 * 4 * 8 - 1, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Pairs the colour type of the scene with that of the doodle; format is what the colour texture
// must have as a result.
struct SceneCase {
    const char* label;
    DisplayColorType scene;
    DisplayColorType doodle;
    GLint format;
};
class GraphicsDoodleContentScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(GraphicsDoodleContentScene, TextureForTheSceneColourType) {
    const SceneCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(4, 4);
        scene.context->setDisplayColorType(c.scene, c.scene);
        // 216 bytes cover colour and mask for an HLG doodle. An SDR doodle needs just 120 of them,
        // and the surplus does not make its read fail.
        const std::string path = writeFile(c.label, 6 * 4 * 9);
        auto doodle = std::make_shared<Doodle>(scene.context);
        doodle->setWidth(6);
        doodle->setHeight(4);
        doodle->setContentColorType(c.doodle);
        doodle->setCapturedImagePath(path);
        ASSERT_TRUE(doodle->getStaticDoodleTexture());
        EXPECT_EQ(internalFormat(doodle->getStaticDoodleTexture()), c.format);
        EXPECT_EQ(internalFormat(doodle->getStaticDoodleMaskTexture()), GL_R8);
        remove(path.c_str());
    });
}

// The first case is the one where file and texture differ: 4-byte SDR pixels end up in a half
// float texture because the scene is HLG. In the other two the format follows from the doodle's
// own type.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsDoodleContentScene,
    ::testing::Values(SceneCase{"SdrDoodleInHlgScene", DISPLAY_COLOR_HLG, DISPLAY_COLOR_SDR, GL_RGBA16F},
                      SceneCase{"SdrDoodleInSdrScene", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, GL_RGBA8},
                      SceneCase{"HdrDoodleInHlgScene", DISPLAY_COLOR_HLG, DISPLAY_COLOR_HLG, GL_RGBA16F}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace doodle_content_test
