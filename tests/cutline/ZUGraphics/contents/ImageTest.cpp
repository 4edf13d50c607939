// Image contents on the Mesa context: the file and bitmap-buffer routes read back from their SDR texture, the
// refusals and their logs, reloading after a new source, the cache size, the preview bound against a CPU bilinear
// draw (and where a resized picture shows), and the HLG texture against the CPU conversion of the picture.
#include "HdrReference.h"
#include "ImageTestMedia.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TexelBounds.h"
#include "ZUGraphics/engine/Texture.h"
#include "editmodel/BitmapBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

namespace image_test {

namespace {

using ZUGraphics::DISPLAY_COLOR_SDR;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using testsupport::runOnGlThread;

// Serves both as the context's setting and as the value expected on the HLG texture. It differs
// from the 200 nits expected on the SDR texture, so the HLG test can tell the two apart.
constexpr float kOutputNits = 1000.0f;

// A graphics context over the test GL context in the view mode, drawing for the input colour type.
struct ImageScene {
    // The GL context is built first and the graphics context on top of it. The defaults give the
    // SDR preview scene most tests use. Construct it inside runOnGlThread, as all the tests here
    // do.
    explicit ImageScene(ZUGraphics::ViewMode mode = ZUGraphics::VIEW_MODE_PREVIEW,
                        ZUGraphics::DisplayColorType input = DISPLAY_COLOR_SDR)
        : gl(false, 4, 4), context(std::make_shared<ZUGraphics::Context>(nullptr)) {
        // The mode, colour types and output nits are all in place before initialize runs, so a new
        // setting for the scene belongs above that call.
        context->setViewMode(mode);
        context->setDisplayColorType(input, input);
        context->setOutputColorNits(kOutputNits);
        context->initialize();
    }
    // Declaration order matters: members are built in this order and destroyed in reverse, so the
    // scene drops its reference to the graphics context while the GL context still exists.
    testsupport::GlContext gl;
    std::shared_ptr<ZUGraphics::Context> context;
};

// Makes an opaque picture of one colour. Alpha is fixed at 255, so premultiplying leaves the
// colour as it is; tests that need transparency overwrite the bytes afterwards.
imagetest::Image solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    imagetest::Image image;
    image.width = width;
    image.height = height;
    // The cast makes the whole product size_t, so a large picture does not overflow int.
    image.rgba.resize(size_t(width) * height * 4);
    // With a zero width or height there is no first pixel, and the four-byte copy below would
    // write outside the vector.
    if (image.rgba.empty()) return image;
    const uint8_t first[4] = {r, g, b, 255};
    std::memcpy(image.rgba.data(), first, 4);
    // Doubling copies: a picture of millions of pixels is filled in a few dozen calls.
    for (size_t done = 4; done < image.rgba.size(); done *= 2) {
        // The minimum trims the last copy to what is left. For 6x4 pixels, 96 bytes, the copies
        // start at 4, 8, 16, 32 and 64, and the last one takes 32 bytes instead of 64.
        std::memcpy(image.rgba.data() + done, image.rgba.data(), std::min(done, image.rgba.size() - done));
    }
    return image;
}

// Gives the bitmap buffer its own heap copy of the bytes, so it does not point into the picture's
// vector. The array is not deleted here.
std::shared_ptr<ZUCore::BitmapBuffer> bufferOf(const imagetest::Image& image) {
    auto* pixels = new uint8_t[image.rgba.size()];
    std::memcpy(pixels, image.rgba.data(), image.rgba.size());
    return std::make_shared<ZUCore::BitmapBuffer>(pixels);
}

// Reads with the texture's own size, so an unexpected resize shows up as a vector of another
// length. With no SDR texture the result is empty, which makes a comparison with a picture fail
// instead of dereferencing null. It needs the GL context, so call it within a scene.
std::vector<uint8_t> sdrPixels(ZUGraphics::Image& image) {
    std::shared_ptr<ZUGraphics::Texture2D> texture = image.getTexture(DISPLAY_COLOR_SDR);
    if (!texture) return {};
    return testsupport::readTextureRgba8(texture->getId(), texture->getWidth(), texture->getHeight());
}

// An image of the picture through the bitmap-buffer route.
std::shared_ptr<ZUGraphics::Image> bufferImage(const ImageScene& scene, const imagetest::Image& picture) {
    // Width and height are set by hand because the buffer is built from a bare pointer, which
    // carries no size. ImageBufferSize uses this to claim a size other than the real one.
    auto image = std::make_shared<ZUGraphics::Image>(scene.context);
    image->setImageStorageType(ZUGraphics::IMAGE_STORAGE_BUFFER);
    image->setWidth(picture.width);
    image->setHeight(picture.height);
    image->setBuffer(bufferOf(picture));
    return image;
}

// Leaves the storage type at its default, which the tests loading a PNG or JPEG rely on. Callers
// can pass a path that does not exist, since nothing is opened by the test here.
std::shared_ptr<ZUGraphics::Image> fileImage(const ImageScene& scene, const std::string& path, int width, int height) {
    auto image = std::make_shared<ZUGraphics::Image>(scene.context);
    // This name is part of the log line the MissingFile case expects, so change both together.
    image->setName("still");
    image->setWidth(width);
    image->setHeight(height);
    image->setFilePath(path);
    return image;
}

TEST(ImageContent, NewPathReloadsOnTheNextRender) {
    const std::string first = imagetest::tempPath("image-red.png"), second = imagetest::tempPath("image-blue.png");
    // Equal sizes and different colours: if the second render kept the old texture, only the
    // pixels would reveal it.
    const imagetest::Image red = solid(6, 4, 255, 0, 0), blue = solid(6, 4, 0, 0, 255);
    ASSERT_TRUE(imagetest::writePng(first, red));
    ASSERT_TRUE(imagetest::writePng(second, blue));
    runOnGlThread([&] {
        ImageScene scene;
        auto image = fileImage(scene, first, 6, 4);
        EXPECT_TRUE(image->isFlipY());
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        // Inside the lambda an ASSERT returns from the lambda alone. Here it stops before
        // getTexture is dereferenced further down.
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        // Exact equality is possible because PNG is lossless and the picture is opaque, so
        // premultiplied and plain colours are the same.
        EXPECT_EQ(sdrPixels(*image), red.rgba);
        EXPECT_TRUE(image->getTexture(DISPLAY_COLOR_SDR)->isPreMultipliedAlpha());
        EXPECT_TRUE(image->getTexture(DISPLAY_COLOR_SDR)->isColorRangeAsLimited());
        // There is no unload between the two renders: setting the path alone has to make the next
        // render replace the loaded texture.
        image->setFilePath(second);
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        EXPECT_EQ(sdrPixels(*image), blue.rgba);
    });
}

// Follows the failure flag through its whole cycle: clear before the first render, set by a file
// that cannot be decoded, cleared by a new path, and still no obstacle to loading the good file.
TEST(ImageContent, AFailedSourceIsKeptUntilANewOneLoads) {
    const std::string good = imagetest::tempPath("image-good.png"), cut = imagetest::tempPath("image-cut.png");
    const imagetest::Image green = solid(6, 4, 0, 255, 0);
    ASSERT_TRUE(imagetest::writePng(good, green));
    std::vector<uint8_t> bytes;
    {
        FILE* file = fopen(good.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(file);
        FILE* out = fopen(cut.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // Half of the bytes keeps the PNG signature at the front but loses the end of the stream,
        // so the file exists and looks like a PNG yet cannot be decoded in full.
        fwrite(bytes.data(), 1, bytes.size() / 2, out);
        fclose(out);
    }
    runOnGlThread([&] {
        ImageScene scene;
        auto image = fileImage(scene, cut, 6, 4);
        EXPECT_FALSE(image->hasFailedToLoad());
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_TRUE(image->hasFailedToLoad());
        image->setFilePath(good);
        // Checked before the next render, so it is setFilePath that must clear the flag, not a
        // later successful load.
        EXPECT_FALSE(image->hasFailedToLoad());
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(sdrPixels(*image), green.rgba);
    });
}

TEST(ImageContent, BufferRouteUploadsTheBitmap) {
    const imagetest::Image picture = imagetest::markerPicture(8, 6);
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        // The buffer is already attached at this point, so the cache size counts loaded textures
        // and not the pending bitmap.
        EXPECT_EQ(image->getCacheTargetSize(), 0);
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(sdrPixels(*image), picture.rgba);
        // Four bytes per texel: 8 * 6 * 4 is 192.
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
        // Calls load directly, with no render. At 1920 the longer edge sits exactly on the preview
        // bound, so the picture keeps its size and the count is 1920 * 1080 * 4 = 8294400 bytes.
        image->load(DISPLAY_COLOR_SDR);
        EXPECT_EQ(image->getCacheTargetSize(), 8294400);
    });
}

// Sizes come from Java: a bitmap whose size is not positive or beyond GL's limit is not uploaded.
class ImageBufferSize : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ImageBufferSize, OutOfRangeIsNotUploaded) {
    // The real bitmap is only 4x4, 64 bytes. The widest case claims 1 << 20 texels in a row, about
    // 4 MB, so an upload at the claimed size would read far beyond the array; the size has to be
    // refused before the pixels are touched.
    const imagetest::Image picture = solid(4, 4, 9, 9, 9);
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        image->setName("bitmap");
        // Replaces the true size that bufferImage set, leaving the buffer itself unchanged.
        image->setWidth(GetParam().first);
        image->setHeight(GetParam().second);
        platform::ScopedLogCapture capture;
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_TRUE(capture.contains("Image", "[ZU Graphics] load Load failed SDR Content : bitmap "));
        EXPECT_EQ(image->getCacheTargetSize(), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageBufferSize,
                         ::testing::Values(std::make_pair(0, 4), std::make_pair(4, -1), std::make_pair(1 << 20, 1)));

// A source that cannot be loaded leaves the image unloaded, with the given line. A file that cannot be decoded is
// remembered as failed and not tried again; the other refusals are tried again next render.
struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // characters GoogleTest accepts in names.
    const char* label;
    ZUGraphics::ImageStorageType storage;
    // Used twice: as the content type set on the image and as the type asked of render.
    ZUGraphics::DisplayColorType contentColorType;
    bool missingFile;
    const char* line;
    bool failed;  // hasFailedToLoad afterwards
};

class ImageRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusal, StaysUnloadedWithItsLog) {
    const RefusalCase c = GetParam();
    const std::string path = imagetest::tempPath("image-refusal.png");
    // The file is written in every case, so the HDR10 and HLG cases are refused although their
    // source is readable. The missing-file case asks for a different path beside it.
    ASSERT_TRUE(imagetest::writePng(path, solid(4, 4, 1, 2, 3)));
    runOnGlThread([&] {
        ImageScene scene;
        auto image = fileImage(scene, c.missingFile ? path + ".missing" : path, 4, 4);
        // For the MissingBuffer case this switches an image made by fileImage to the buffer route
        // without a setBuffer call, so there is no bitmap to load.
        image->setImageStorageType(c.storage);
        image->setContentColorType(c.contentColorType);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A new capture for each attempt, so that a line logged by the first render cannot
            // satisfy the check on the second.
            platform::ScopedLogCapture capture;
            image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, c.contentColorType);
            EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
            EXPECT_FALSE(image->isLoaded(c.contentColorType));
            // The log line stands for an attempt to load. MissingFile expects it on attempt 0 and
            // not on attempt 1, where the remembered failure skips the load; the cases with failed
            // false expect it both times.
            EXPECT_EQ(capture.contains("Image", c.line), attempt == 0 || !c.failed) << attempt;
            EXPECT_EQ(image->hasFailedToLoad(), c.failed);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ImageRefusal,
        ::testing::Values(
                RefusalCase{"MissingBuffer", ZUGraphics::IMAGE_STORAGE_BUFFER, DISPLAY_COLOR_SDR, false,
                            "[ZU Graphics] load buffer is nullptr", false},
                RefusalCase{"MissingFile", ZUGraphics::IMAGE_STORAGE_FILE, DISPLAY_COLOR_SDR, true,
                            "[ZU Graphics] load Load failed SDR Content : still ", true},
                RefusalCase{"Hdr10Content", ZUGraphics::IMAGE_STORAGE_FILE, ZUGraphics::DISPLAY_COLOR_HDR10, false,
                            "[ZU Graphics] load Currently Unsupported Direct HDR/HLG Content loading", false},
                RefusalCase{"HlgContent", ZUGraphics::IMAGE_STORAGE_FILE, ZUGraphics::DISPLAY_COLOR_HLG, false,
                            "[ZU Graphics] load Currently Unsupported Direct HDR/HLG Content loading", false}),
        [](const auto& info) { return std::string(info.param.label); });

// Equal expected and original widths mean that no resize should take place, and the test then also
// expects no resize line in the log.
struct ResizeCase {
    const char* label;
    ZUGraphics::ViewMode mode;
    int width, height;
    int expectedWidth, expectedHeight;
    bool jpegFile = false;
};

class ImageResize : public ::testing::TestWithParam<ResizeCase> {};

// Bounded to 1920 on the longer edge in preview only.
TEST_P(ImageResize, BoundsTheLongerEdgeInPreview) {
    // The shorter edge follows in proportion: 4000x3000 becomes 1920 by 3000 * 1920 / 4000 = 1440,
    // and 1500x2500 becomes 1500 * 1920 / 2500 = 1152 by 1920.
    const ResizeCase c = GetParam();
    const imagetest::Image picture = solid(c.width, c.height, 40, 80, 120);
    const std::string jpeg = imagetest::tempPath("image-resize.jpg");
    if (c.jpegFile) ASSERT_TRUE(imagetest::writeJpeg(jpeg, picture, 90));
    runOnGlThread([&] {
        ImageScene scene(c.mode);
        // Both routes must obey the same bound. JPEG is lossy, so this test compares sizes and the
        // log line and leaves the pixels to the tests that use a bitmap buffer.
        auto image = c.jpegFile ? fileImage(scene, jpeg, c.width, c.height) : bufferImage(scene, picture);
        platform::ScopedLogCapture capture;
        image->load(DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(image->getTexture(DISPLAY_COLOR_SDR)->getWidth(), c.expectedWidth);
        EXPECT_EQ(image->getTexture(DISPLAY_COLOR_SDR)->getHeight(), c.expectedHeight);
        const std::string line = "[ZU Graphics] resizeTexture Image is resized (" + std::to_string(c.width) + ", " +
                                 std::to_string(c.height) + ") -> (" + std::to_string(c.expectedWidth) + ", " +
                                 std::to_string(c.expectedHeight) + ")";
        // Compares widths only, so a new case that is resized must change its width. The line is
        // logged under the tag Content, not Image as in the refusal tests.
        EXPECT_EQ(capture.contains("Content", line), c.expectedWidth != c.width);
    });
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ImageResize,
        ::testing::Values(ResizeCase{"PreviewLandscape", ZUGraphics::VIEW_MODE_PREVIEW, 4000, 3000, 1920, 1440},
                          ResizeCase{"PreviewPortrait", ZUGraphics::VIEW_MODE_PREVIEW, 1500, 2500, 1152, 1920},
                          ResizeCase{"ExportKeepsTheSize", ZUGraphics::VIEW_MODE_EXPORT, 4000, 3000, 4000, 3000},
                          ResizeCase{"FullHdIsWithinTheBound", ZUGraphics::VIEW_MODE_PREVIEW, 1920, 1080, 1920, 1080},
                          ResizeCase{"PreviewJpegFile", ZUGraphics::VIEW_MODE_PREVIEW, 4000, 3000, 1920, 1440, true},
                          ResizeCase{"ExportJpegFile", ZUGraphics::VIEW_MODE_EXPORT, 4000, 3000, 4000, 3000, true}),
        [](const auto& info) { return std::string(info.param.label); });

// The GPU resize is one linear-filtered draw: each target pixel samples the source at its centre.
imagetest::Image bilinear(const imagetest::Image& src, int width, int height) {
    imagetest::Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    // Finds, for one axis, the two source texels around a target centre and the weight f of the
    // second. From 4000 to 1920, target 0 lies at 0.5 * 4000 / 1920 - 0.5 = 0.54, so it mixes
    // texels 0 and 1 with weights of about 0.46 and 0.54.
    auto axis = [](int dst, int dstSize, int srcSize, int& i0, int& i1, double& f) {
        // The first 0.5 moves to the target pixel's centre, and the last goes back from a source
        // centre to its index. Adding it first also makes the arithmetic double, so the division
        // does not truncate.
        const double s = (dst + 0.5) * srcSize / dstSize - 0.5;
        const double fl = std::floor(s);
        f = s - fl;
        // Clamping repeats the edge texel, as clamp-to-edge sampling does. It matters when
        // enlarging, where the first centres fall below 0; when shrinking, both neighbours stay
        // inside the source.
        i0 = std::min(std::max(static_cast<int>(fl), 0), srcSize - 1);
        i1 = std::min(std::max(static_cast<int>(fl) + 1, 0), srcSize - 1);
    };
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        double fy;
        axis(y, height, src.height, y0, y1, fy);
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            double fx;
            axis(x, width, src.width, x0, x1, fx);
            for (int c = 0; c < 4; ++c) {
                const double top = src.pixel(x0, y0)[c] * (1 - fx) + src.pixel(x1, y0)[c] * fx;
                const double bottom = src.pixel(x0, y1)[c] * (1 - fx) + src.pixel(x1, y1)[c] * fx;
                // A weighted mean of bytes stays within 0 to 255, so the rounded value fits the
                // cast.
                out.rgba[(size_t(y) * width + x) * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

TEST(ImageContent, PreviewResizeMatchesABilinearDraw) {
    const imagetest::Image picture = imagetest::markerPicture(4000, 3000);
    // The reference pins down a plain four-texel filter. At 4000 to 1920, target 5 reads columns
    // 10 and 11 and target 6 reads 13 and 14, so column 12 is skipped; an area average or a mipmap
    // would include it and give other pixels.
    const imagetest::Image expected = bilinear(picture, 1920, 1440);
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        image->load(DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        // The temporary vector lives until the end of this statement, long enough for fromBlock to
        // read its bytes.
        const imagetest::Image actual = imagetest::fromBlock(sdrPixels(*image).data(), 1920, 1440);
        // Leaves two steps per channel for differences between the GPU's filtering and rounding
        // and the double arithmetic above.
        EXPECT_LE(imagetest::maxDifference(actual, expected), 2);
        // The count follows the resized texture, 11059200 bytes, not the 48000000 of the source.
        EXPECT_EQ(image->getCacheTargetSize(), 1920 * 1440 * 4);
    });
}

// A picture transparent but for a banner, resized in preview: the pixels of the same resize of its texels with
// nothing known of them, and a rectangle known of the resized texture that holds every texel the resize made
// non-zero.
TEST(ImageContent, PreviewResizeKeepsWhereThePictureShows) {
    // 2400 exceeds the 1920 bound, and the ratio of 1.25 gives a height of 60 / 1.25 = 48.
    constexpr int kWidth = 2400, kHeight = 60, kResizedWidth = 1920, kResizedHeight = 48;
    imagetest::Image picture = solid(kWidth, kHeight, 0, 0, 0);
    // solid sets alpha to 255, so all four channels are cleared here to make the background fully
    // transparent.
    std::fill(picture.rgba.begin(), picture.rgba.end(), 0);
    for (int y = 40; y < 51; ++y) {
        for (int x = 901; x < 1500; ++x) {
            uint8_t* p = &picture.rgba[(size_t(y) * kWidth + x) * 4];
            // Red stays at or below 199 and green is 90, both under the alpha of 200, so these are
            // valid premultiplied texels. Red is 0 at some columns, but green and alpha keep every
            // banner texel non-zero.
            p[0] = static_cast<uint8_t>(x % 200);
            p[1] = 90;
            p[3] = 200;
        }
    }
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        image->load(DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        const std::vector<uint8_t> pixels = sdrPixels(*image);
        // A second texture with the same texels, uploaded directly and not through Image. It goes
        // through the same resize without a known rectangle, as the check that its result has none
        // confirms.
        auto unknown = std::make_shared<ZUGraphics::Texture2D>();
        unknown->loadTexture(kWidth, kHeight, true, picture.rgba.data());
        std::shared_ptr<ZUGraphics::Texture2D> resized =
            scene.context->getStorageManager()->resizeTexture(unknown, kResizedWidth, kResizedHeight);
        ASSERT_TRUE(resized);
        // Exact equality: knowing where the picture shows may save work, but must not change a
        // single pixel.
        EXPECT_EQ(testsupport::readTextureRgba8(resized->getId(), kResizedWidth, kResizedHeight), pixels);
        ZUGraphics::RectInt known;
        EXPECT_FALSE(resized->getVisibleTexels(&known));
        ASSERT_TRUE(image->getTexture(DISPLAY_COLOR_SDR)->getVisibleTexels(&known));
        // Measured from the pixels read back. Column x samples at 1.25x + 0.125, so 720 still
        // takes an eighth of column 901, while 1200 reads 1500 and 1501, which are empty. The
        // banner should cover about columns 720 to 1199 and rows 32 to 40.
        const ZUGraphics::RectInt shown = ZUGraphics::nonZeroTexels(pixels.data(), kResizedWidth, kResizedHeight);
        // An all-transparent result would make the containment checks below meaningless, so it has
        // to fail here.
        ASSERT_GT(shown.width, 0);
        EXPECT_LE(known.x, shown.x);
        EXPECT_LE(known.y, shown.y);
        // Right and bottom edges are compared as sums, since a rectangle can be wide enough and
        // still start too far left to cover the banner.
        EXPECT_GE(known.x + known.width, shown.x + shown.width);
        EXPECT_GE(known.y + known.height, shown.y + shown.height);
        // Only a few texels wider than what shows.
        EXPECT_LE(known.width, shown.width + 6);
        // Without an upper limit, a rectangle covering the whole texture would pass the
        // containment checks while telling nothing.
        EXPECT_LE(known.height, shown.height + 6);
    });
}

// A translucent picture resized in preview keeps its texels: the resize replaces the cleared target, it does not
// blend the picture onto it (which would take its colour and alpha times its alpha again).
TEST(ImageContent, PreviewResizeKeepsTranslucentTexels) {
    constexpr int kWidth = 2400, kHeight = 60, kResizedWidth = 1920, kResizedHeight = 48;
    // Premultiplied, with no colour above the alpha of 128. Multiplying by alpha once more would
    // turn 128 into about 64 and 60 into about 30, far outside the tolerance below.
    constexpr uint8_t kTexel[4] = {60, 40, 20, 128};
    imagetest::Image picture = solid(kWidth, kHeight, 0, 0, 0);
    // The solid picture only supplies the size; every byte is replaced, with i % 4 choosing the
    // channel.
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = kTexel[i % 4];
    runOnGlThread([&] {
        ImageScene scene;
        auto image = bufferImage(scene, picture);
        image->load(DISPLAY_COLOR_SDR);
        ASSERT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        const std::vector<uint8_t> pixels = sdrPixels(*image);
        // Must come before the loop: an empty read-back would leave worst at 0 and pass.
        ASSERT_EQ(pixels.size(), size_t(kResizedWidth) * kResizedHeight * 4);
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - kTexel[i % 4]));
        // Filtering equal texels gives the same texel back, so one step of rounding is all that is
        // allowed.
        EXPECT_LE(worst, 1);
    });
}

TEST(ImageContent, HlgRenderDerivesFromTheSdrPicture) {
    const imagetest::Image picture = imagetest::markerPicture(12, 8);
    runOnGlThread([&] {
        // The context is told that its input is HLG, while the image's own content type is left at
        // its default.
        ImageScene scene(ZUGraphics::VIEW_MODE_PREVIEW, ZUGraphics::DISPLAY_COLOR_HLG);
        auto image = bufferImage(scene, picture);
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, ZUGraphics::DISPLAY_COLOR_HLG);
        // One HLG render leaves both textures loaded: the SDR one holding the picture and the HLG
        // one converted from it. HDR10 was not asked for and stays unloaded.
        EXPECT_TRUE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_TRUE(image->isLoaded(ZUGraphics::DISPLAY_COLOR_HLG));
        EXPECT_FALSE(image->isLoaded(ZUGraphics::DISPLAY_COLOR_HDR10));
        std::shared_ptr<ZUGraphics::Texture2D> hlg = image->getTexture(ZUGraphics::DISPLAY_COLOR_HLG);
        ASSERT_NE(hlg, nullptr);
        EXPECT_EQ(hlg->getWidth(), 12);
        EXPECT_EQ(hlg->getHeight(), 8);
        EXPECT_FLOAT_EQ(hlg->getColorNits(), kOutputNits);
        EXPECT_FLOAT_EQ(image->getTexture(DISPLAY_COLOR_SDR)->getColorNits(), 200.0f);
        // Read back as floats, so the comparison with the CPU conversion is not limited to 8-bit
        // steps.
        hdrref::expectHlgOf(picture.rgba, testsupport::readTextureRgbaFloat(hlg->getId(), 12, 8),
                            hdrref::kHlgTolerance);
        // Unloading the HLG type of an SDR content frees both textures.
        image->unload(ZUGraphics::DISPLAY_COLOR_HLG);
        EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(image->getTexture(ZUGraphics::DISPLAY_COLOR_HLG), nullptr);
    });
}

}  // namespace

}  // namespace image_test
