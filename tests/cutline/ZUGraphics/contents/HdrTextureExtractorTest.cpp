// HDR texture extraction on the Mesa context: the float texture's size, tags and pixels against the CPU form of
// the SDR-to-HLG conversion, the list form, the named HDR textures and the shared material.
#include "HdrReference.h"
#include "ZUGraphics/contents/HdrTextureExtractor.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <support/GlThread.h>

namespace hdr_texture_extractor_test {

namespace {

using namespace ZUGraphics;
using testsupport::runOnGlThread;

// Checks a texture extractor by running it inside a GL thread and reading the results back. Each
// test builds its own ExtractScene, a GL context plus a Context set to HLG output at 1000 nits,
// then uploads 8-bit pixels, fetches a shared material and extracts, or asks for a named texture.
// Sizes and nits tags are compared directly, and HLG pixels go through hdrref's CPU conversion.
// Setup and checks stay inside the runOnGlThread lambda, because the GL calls need the context
// current on that thread.
constexpr float kOutputNits = 1000.0f;

// Member order matters: gl is built before context and destroyed after it, so the Context is set
// up and torn down while the GL context still exists.
struct ExtractScene {
    ExtractScene() : gl(false, 4, 4), context(std::make_shared<Context>(nullptr)) {
        context->setDisplayColorType(DISPLAY_COLOR_HLG, DISPLAY_COLOR_HLG);
        context->setOutputColorNits(kOutputNits);
        context->initialize();
    }
    testsupport::GlContext gl;
    std::shared_ptr<Context> context;
};

// No size check is made here, so pixels must hold at least width * height * 4 bytes. The
// const_cast is there because loadTexture takes a non-const pointer.
std::shared_ptr<Texture2D> sdrTexture(int width, int height, const std::vector<uint8_t>& pixels) {
    auto texture = std::make_shared<Texture2D>();
    texture->loadTexture(width, height, true, const_cast<uint8_t*>(pixels.data()));
    return texture;
}

TEST(HdrTextureExtractor, FullSizeTextureTakesTheOutputNits) {
    runOnGlThread([] {
        ExtractScene scene;
        std::vector<uint8_t> pixels(size_t(1920) * 1440 * 4, 128);
        auto sdr = sdrTexture(1920, 1440, pixels);
        sdr->setIsPreMultipliedAlpha(true);
        // Starts at 100 so that the 200 expected of the source below can only come from extract(),
        // which has to retag its input as well as tag the result.
        sdr->setColorNits(100.0f);
        auto material = HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HLG);
        ASSERT_NE(material, nullptr);
        std::shared_ptr<Texture2D> hdr = HdrTextureExtractor::extract(scene.context, sdr, material);
        ASSERT_NE(hdr, nullptr);
        EXPECT_EQ(hdr->getWidth(), 1920);
        EXPECT_EQ(hdr->getHeight(), 1440);
        EXPECT_FLOAT_EQ(hdr->getColorNits(), kOutputNits);
        EXPECT_FLOAT_EQ(sdr->getColorNits(), 200.0f);
        EXPECT_TRUE(hdr->isPreMultipliedAlpha());
        // Extraction must leave no frame buffer registered under this name.
        EXPECT_EQ(scene.context->getFrameBufferManager()->request("ExtractFrameBuffer"), nullptr);
        EXPECT_EQ(testsupport::readTextureRgbaFloat(hdr->getId(), 1920, 1440).size(), size_t(1920) * 1440 * 4);
    });
}

TEST(HdrTextureExtractor, HlgPixelsFollowTheCpuConversion) {
    runOnGlThread([] {
        ExtractScene scene;
        const int width = 4, height = 2;
        std::vector<uint8_t> pixels;
        // Gives every channel its own slope without leaving a byte: pixel 0 is (0, 255, 90) and
        // pixel 7 is (210, 80, 230). A swapped channel or pixel therefore shows.
        for (int i = 0; i < width * height; ++i) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(30 * i), static_cast<uint8_t>(255 - 25 * i),
                                         static_cast<uint8_t>(90 + 20 * i), 255});
        }
        auto material = HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HLG);
        auto hdr = HdrTextureExtractor::extract(scene.context, sdrTexture(width, height, pixels), material);
        ASSERT_NE(hdr, nullptr);
        const std::vector<float> out = testsupport::readTextureRgbaFloat(hdr->getId(), width, height);
        ASSERT_EQ(out.size(), pixels.size());
        hdrref::expectHlgOf(pixels, out, hdrref::kHlgTolerance);
    });
}

TEST(HdrTextureExtractor, ListFormKeepsTheOrderAndAnEmptyListStaysEmpty) {
    runOnGlThread([] {
        ExtractScene scene;
        auto material = HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HDR10);
        // The vector type is spelled out so that the call picks the list overload.
        auto empty = HdrTextureExtractor::extract(scene.context, std::vector<std::shared_ptr<Texture2D>>(), material);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->empty());
        // 96 bytes, enough for the 6 x 4 texture; the 2 x 3 one needs just the first 24. The
        // differing sizes reveal the order of the results.
        std::vector<uint8_t> pixels(6 * 4 * 4, 200);
        auto list = HdrTextureExtractor::extract(scene.context, {sdrTexture(6, 4, pixels), sdrTexture(2, 3, pixels)},
                                                 material);
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0]->getWidth(), 6);
        EXPECT_EQ((*list)[1]->getHeight(), 3);
    });
}

TEST(HdrTextureExtractor, MaterialIsSharedPerType) {
    runOnGlThread([] {
        ExtractScene scene;
        auto hlg = HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HLG);
        EXPECT_EQ(HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HLG), hlg);
        EXPECT_EQ(scene.context->getMaterialManager()->request("ExtractRGBA16Material_2"), hlg);
        EXPECT_NE(HdrTextureExtractor::sharedMaterial(scene.context, DISPLAY_COLOR_HDR10), hlg);
    });
}

TEST(HdrTextureExtractor, NamedTextureFollowsTheRequestedSize) {
    runOnGlThread([] {
        ExtractScene scene;
        std::shared_ptr<Texture2D> texture;
        // The name is registered with a prefix: "Capture" is found in the texture manager as
        // "HdrTextureCapture".
        HdrTextureExtractor::createTexture(scene.context, "Capture", 8, 4, texture);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(scene.context->getTextureManager()->request2DTexture("HdrTextureCapture"), texture);
        // texture still holds the 8 x 4 one here, so this call has to replace or resize it.
        HdrTextureExtractor::createTexture(scene.context, "Capture", 6, 2, texture);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), 6);
        EXPECT_EQ(texture->getHeight(), 2);
        EXPECT_FLOAT_EQ(texture->getColorNits(), kOutputNits);
    });
}

}  // namespace

}  // namespace hdr_texture_extractor_test
