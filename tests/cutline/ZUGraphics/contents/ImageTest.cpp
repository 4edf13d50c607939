// Image contents on the Mesa context: the file and bitmap-buffer routes read back from their SDR texture, the
// refusals and their logs, reloading after a new source, and the cache size.
#include "ImageTestMedia.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"
#include "editmodel/BitmapBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

namespace {

using ZUGraphics::DISPLAY_COLOR_SDR;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using testsupport::runOnGlThread;

constexpr float kOutputNits = 1000.0f;

// A graphics context over the test GL context in the view mode, drawing for the input colour type.
struct ImageScene {
    explicit ImageScene(ZUGraphics::ViewMode mode = ZUGraphics::VIEW_MODE_PREVIEW,
                        ZUGraphics::DisplayColorType input = DISPLAY_COLOR_SDR)
        : gl(false, 4, 4), context(std::make_shared<ZUGraphics::Context>(nullptr)) {
        context->setViewMode(mode);
        context->setDisplayColorType(input, input);
        context->setOutputColorNits(kOutputNits);
        context->initialize();
    }
    testsupport::GlContext gl;
    std::shared_ptr<ZUGraphics::Context> context;
};

imagetest::Image solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    imagetest::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

std::shared_ptr<ZUCore::BitmapBuffer> bufferOf(const imagetest::Image& image) {
    auto* pixels = new uint8_t[image.rgba.size()];
    std::memcpy(pixels, image.rgba.data(), image.rgba.size());
    return std::make_shared<ZUCore::BitmapBuffer>(pixels);
}

std::vector<uint8_t> sdrPixels(ZUGraphics::Image& image) {
    std::shared_ptr<ZUGraphics::Texture2D> texture = image.getTexture(DISPLAY_COLOR_SDR);
    if (!texture) return {};
    return testsupport::readTextureRgba8(texture->getId(), texture->getWidth(), texture->getHeight());
}

// An image of the picture through the bitmap-buffer route.
std::shared_ptr<ZUGraphics::Image> bufferImage(const ImageScene& scene, const imagetest::Image& picture) {
    auto image = std::make_shared<ZUGraphics::Image>(scene.context);
    image->setImageStorageType(ZUGraphics::IMAGE_STORAGE_BUFFER);
    image->setWidth(picture.width);
    image->setHeight(picture.height);
    image->setBuffer(bufferOf(picture));
    return image;
}

std::shared_ptr<ZUGraphics::Image> fileImage(const ImageScene& scene, const std::string& path, int width, int height) {
    auto image = std::make_shared<ZUGraphics::Image>(scene.context);
    image->setName("still");
    image->setWidth(width);
    image->setHeight(height);
    image->setFilePath(path);
    return image;
}

TEST(ImageContent, NewPathReloadsOnTheNextRender) {
    const std::string first = imagetest::tempPath("image-red.png"), second = imagetest::tempPath("image-blue.png");
    const imagetest::Image red = solid(6, 4, 255, 0, 0), blue = solid(6, 4, 0, 0, 255);
    ASSERT_TRUE(imagetest::writePng(first, red));
    ASSERT_TRUE(imagetest::writePng(second, blue));
    runOnGlThread([&] {
        ImageScene scene;
        auto image = fileImage(scene, first, 6, 4);
        EXPECT_TRUE(image->isFlipY());
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(sdrPixels(*image), red.rgba);
        EXPECT_TRUE(image->getTexture(DISPLAY_COLOR_SDR)->isPreMultipliedAlpha());
        EXPECT_TRUE(image->getTexture(DISPLAY_COLOR_SDR)->isColorRangeAsLimited());
        image->setFilePath(second);
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        EXPECT_EQ(sdrPixels(*image), blue.rgba);
    });
}

TEST(ImageContent, BufferRouteUploadsTheBitmap) {
    const imagetest::Image picture = imagetest::markerPicture(8, 6);
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        EXPECT_EQ(image->getCacheTargetSize(), 0);
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(sdrPixels(*image), picture.rgba);
        EXPECT_EQ(image->getCacheTargetSize(), 8 * 6 * 4);
        image->unload(DISPLAY_COLOR_SDR);
        EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(image->getTexture(DISPLAY_COLOR_SDR), nullptr);
        EXPECT_EQ(image->getCacheTargetSize(), 0);
    });
}

TEST(ImageContent, CacheSizeOfAFullHdPicture) {
    const imagetest::Image picture = solid(1920, 1080, 10, 20, 30);
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        image->load(DISPLAY_COLOR_SDR);
        EXPECT_EQ(image->getCacheTargetSize(), 8294400);
    });
}

// A source that cannot be loaded leaves the image unloaded, with the given line, and is tried again next render.
struct RefusalCase {
    const char* label;
    ZUGraphics::ImageStorageType storage;
    ZUGraphics::DisplayColorType contentColorType;
    bool missingFile;
    const char* line;
};

class ImageRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusal, StaysUnloadedWithItsLog) {
    const RefusalCase c = GetParam();
    const std::string path = imagetest::tempPath("image-refusal.png");
    ASSERT_TRUE(imagetest::writePng(path, solid(4, 4, 1, 2, 3)));
    runOnGlThread([&] {
        ImageScene scene;
        auto image = fileImage(scene, c.missingFile ? path + ".missing" : path, 4, 4);
        image->setImageStorageType(c.storage);
        image->setContentColorType(c.contentColorType);
        for (int attempt = 0; attempt < 2; ++attempt) {
            platform::ScopedLogCapture capture;
            image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, c.contentColorType);
            EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
            EXPECT_FALSE(image->isLoaded(c.contentColorType));
            EXPECT_TRUE(capture.contains("Image", c.line)) << attempt;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ImageRefusal,
        ::testing::Values(
                RefusalCase{"MissingBuffer", ZUGraphics::IMAGE_STORAGE_BUFFER, DISPLAY_COLOR_SDR, false,
                            "[ZU Graphics] load buffer is nullptr"},
                RefusalCase{"MissingFile", ZUGraphics::IMAGE_STORAGE_FILE, DISPLAY_COLOR_SDR, true,
                            "[ZU Graphics] load Load failed SDR Content : still "},
                RefusalCase{"Hdr10Content", ZUGraphics::IMAGE_STORAGE_FILE, ZUGraphics::DISPLAY_COLOR_HDR10, false,
                            "[ZU Graphics] load Currently Unsupported Direct HDR/HLG Content loading"},
                RefusalCase{"HlgContent", ZUGraphics::IMAGE_STORAGE_FILE, ZUGraphics::DISPLAY_COLOR_HLG, false,
                            "[ZU Graphics] load Currently Unsupported Direct HDR/HLG Content loading"}),
        [](const auto& info) { return std::string(info.param.label); });

}  // namespace
