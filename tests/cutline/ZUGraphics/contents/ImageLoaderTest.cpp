// The image loader end to end: files made at test time, the vendor codec stand-in, BitmapFactory and the HEIF codec
// class on a Java VM embedded in this binary (with -Xcheck:jni), compared with reference decodes.
#include "ZUGraphics/contents/ImageLoader.h"

#include <android/bitmap.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "ImageTestMedia.h"
#include "ZUUtils/JavaVmHelper.h"
#include "nuvra/NuvraImageCodec.h"

namespace image_loader_test {

using ZUGraphics::ImageLoader;
using namespace imagetest;

namespace {

// Drives the image loader over generated files and compares the blocks it returns with independent
// decodes. A shared Media set is made on disk once, and the fixture installs the Java VM and
// watches its output for JNI complaints. Tests then load through the loader's overloads, read the
// decode route and failures from captured log lines, and compare pixels. Loaded blocks belong to
// the caller and are released with delete[], mostly through Block. Target sizes are passed by
// reference and come back as the produced size, so they have to be set again before each load.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kJpegQuality = 92;
// Partial-alpha pictures: stripes of kAlphaStripes, each this wide (even, so that halving keeps them whole).
constexpr int kAlphaStripe = 4;
// Even like the stripe width, so that half size gives 3 whole rows.
constexpr int kAlphaHeight = 6;

// Owns the pixels a load hands out, so the loader must allocate them with new[]. Starting at null
// lets the failure tests check that nothing was left behind.
struct Block {
    uint8_t* data = nullptr;
    ~Block() { delete[] data; }
};

// The directory lies under the build tree and is the same for each test process, which is what
// lets makeOnce reuse files.
std::string sharedPath(const std::string& name) {
    return std::string(CUTLINE_TEST_BINARY_DIR) + "/test-media/image-loader/" + name;
}

// Makes a shared picture unless an earlier test process made it: written aside, then renamed into place.
void makeOnce(const std::string& path, const std::function<bool(const std::string&)>& write) {
    // A file that exists is taken as it is. After changing how a picture is made, the old file has
    // to be deleted or the tests go on using it.
    if (std::filesystem::exists(path)) return;
    // The process id keeps two processes from writing the same file, and the extension is repeated
    // at the end because ffmpeg picks the container from it: picture.png becomes
    // picture.png.tmp123.png.
    const std::string aside = path + ".tmp" + std::to_string(getpid()) + std::filesystem::path(path).extension().string();
    // The final name appears only once the file is complete. If two processes race, the later
    // rename replaces a file with the same content. After a failed write the name stays absent and
    // the tests that need it fail.
    if (write(aside)) std::filesystem::rename(aside, path);
}

// The pictures every test shares, made once for all test processes (they are the same every time).
struct Media {
    Image picture = markerPicture(kWidth, kHeight);
    std::string jpeg = sharedPath("picture.jpg");
    std::string png = sharedPath("picture.png");
    std::string bmp = sharedPath("picture.bmp");
    std::string wbmp = sharedPath("picture.wbmp");
    std::string webp = sharedPath("picture.webp");
    std::string gif = sharedPath("still.gif");
    std::string heif = sharedPath("picture.heic");
    std::string avif = sharedPath("picture.avif");
    Image alpha = stripePicture(kAlphaStripes, kAlphaStripe, kAlphaHeight);
    std::string alphaPng = sharedPath("alpha.png");
    std::string alphaWebp = sharedPath("alpha.webp");
    // Opaque white beside transparent red, side by side: one pixel at half size.
    Image edge = stripePicture({{255, 255, 255, 255}, {255, 0, 0, 0}}, 1, 2);
    std::string edgePng = sharedPath("edge.png");
    Media() {
        // An empty name yields the directory itself, which must exist before the first file is
        // written.
        std::filesystem::create_directories(sharedPath(""));
        // The EXIF tag says 6; the loader applies the orientation it is told.
        makeOnce(jpeg, [this](const std::string& p) { return writeJpeg(p, picture, kJpegQuality, 6); });
        // Has to come before the BMP and the WebP, which are converted from this file; alphaPng
        // precedes alphaWebp for the same reason.
        makeOnce(png, [this](const std::string& p) { return writePng(p, picture); });
        makeOnce(bmp, [this](const std::string& p) { return ffmpegConvert(png, p, "-pix_fmt bgr24"); });
        makeOnce(wbmp, [this](const std::string& p) { return writeWbmp(p, picture); });
        makeOnce(webp, [this](const std::string& p) { return ffmpegConvert(png, p, "-c:v libwebp -lossless 1"); });
        makeOnce(gif, [](const std::string& p) {
            // An 8 x 4 frame, so 32 indices follow, cycling through the first four palette
            // entries. The -1 means no transparent index.
            GifFrame frame{0, 0, 8, 4, 0, -1, 0, {}};
            for (int i = 0; i < 32; ++i) frame.indices.push_back(uint8_t(i % 4));
            return writeGif(p, 8, 4, {frame});
        });
        makeOnce(heif, [this](const std::string& p) { return writeHeif(p, picture, false); });
        makeOnce(avif, [this](const std::string& p) { return writeHeif(p, picture, true); });
        makeOnce(alphaPng, [this](const std::string& p) { return writePng(p, alpha); });
        makeOnce(alphaWebp, [this](const std::string& p) {
            return ffmpegConvert(alphaPng, p, "-c:v libwebp -lossless 1 -pix_fmt bgra");
        });
        makeOnce(edgePng, [this](const std::string& p) { return writePng(p, edge); });
    }
};

const Media& media() {
    // Made on first use and deliberately not deleted, so no destructor runs at process exit.
    // Building it needs no VM.
    static Media* made = new Media();
    return *made;
}

Image wbmpReference(const Image& picture) {
    Image out = picture;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        // WBMP holds one bit per pixel, so the reference thresholds the red channel: 127 becomes
        // black, 128 becomes white, and alpha is opaque.
        const uint8_t v = picture.rgba[i] >= 128 ? 255 : 0;
        out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = v;
        out.rgba[i + 3] = 255;
    }
    return out;
}

// Which decode route produced the block, from the log.
std::string routeOf(const platform::ScopedLogCapture& log) {
    // Checked first, so that a load that tried several decoders and ended at BitmapFactory is
    // reported as such.
    if (log.containsSubstring("ImageLoader", "[ZU Graphics] decodeBitmapFactory s : ")) return "BitmapFactory";
    if (log.containsSubstring("ImageLoader", "[ZU Graphics] decodeDNG length = ")) return "DNG";
    // Means that neither of the two lines above was logged. It is a conclusion from silence, so
    // pair it with a check that the load succeeded.
    return "vendor";
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        media();
        JavaVM* vm = javaVm();
        // The skip returns from SetUp before the VM is installed; the test body is then not run.
        if (vm == nullptr) GTEST_SKIP() << "no Java VM in this process (an earlier test shut it down)";
        ZUUtils::JavaVmHelper::setJavaVM(vm);
        // Discards what the VM printed before this test, so that TearDown judges this test's
        // output alone.
        takeVmOutput();
    }
    void TearDown() override {
        const std::string vm = takeVmOutput();
        // With JNI checking on, the VM prints these markers when native code misuses JNI, for
        // example by calling on with a pending exception. Finding one fails the test even if its
        // pixels were right.
        EXPECT_EQ(vm.find("WARNING in native method"), std::string::npos) << vm;
        EXPECT_EQ(vm.find("FATAL"), std::string::npos) << vm;
    }
    // The stored size is fixed at 320 x 240, so this helper suits only files of that size. The
    // targets are copied because the loader overwrites them with the produced size, which also
    // gives the image its dimensions. A failed load returns an empty Image, and ok tells the two
    // apart.
    static Image load(const std::string& path, int targetWidth, int targetHeight, int orientation, bool* ok = nullptr) {
        Block block;
        int tw = targetWidth, th = targetHeight;
        const bool loaded = ImageLoader::loadImage(block.data, path, kWidth, kHeight, orientation, tw, th);
        if (ok != nullptr) *ok = loaded;
        return loaded ? fromBlock(block.data, tw, th) : Image{};
    }
};

// --- Routes ---------------------------------------------------------------------------------------------------------

enum class Ref { JpegScaled, Png, Source, Wbmp, Heif, SizeOnly };

// One load and what it must produce. The produced size is the one after orientation, so width and
// height swap for orientations 6 and 8.
struct RouteCase {
    const char* name;
    // A pointer to member instead of a path: the table is built at static initialization, and this
    // way the media files are not made until a test runs.
    std::string Media::*file;
    int targetWidth, targetHeight, orientation;
    int sampleSize, producedWidth, producedHeight;
    const char* route;
    Ref reference;
    int tolerance;
};

class ImageLoaderRoutes : public ImageLoaderTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ImageLoaderRoutes, SampleSizeProducedSizeRouteAndPixels) {
    const RouteCase& c = GetParam();
    const std::string& path = media().*c.file;
    platform::ScopedLogCapture log;
    bool ok = false;
    Image produced = load(path, c.targetWidth, c.targetHeight, c.orientation, &ok);
    // Asserted first, since after a failed load the route and size checks would only report
    // follow-on errors.
    ASSERT_TRUE(ok);
    EXPECT_TRUE(log.containsSubstring("ImageLoader", "sampleSize= " + std::to_string(c.sampleSize)));
    EXPECT_EQ(produced.width, c.producedWidth);
    EXPECT_EQ(produced.height, c.producedHeight);
    EXPECT_EQ(routeOf(log), c.route);
    Image expected;
    switch (c.reference) {
        case Ref::JpegScaled: expected = decodeJpegReference(path, c.sampleSize); break;
        case Ref::Png: expected = decodePngReference(path); break;
        case Ref::Source: expected = media().picture; break;
        case Ref::Wbmp: expected = wbmpReference(media().picture); break;
        case Ref::Heif: expected = decodeHeifReference(path); break;
        // Sizes, sample size and route have been checked by now; these rows have no reference
        // pixels to compare.
        case Ref::SizeOnly: return;
    }
    // The reference is oriented after it has been scaled, hence the sample size applies to the
    // stored width and height.
    expected = orientReference(expected, c.orientation);
    EXPECT_LE(maxDifference(produced, expected), c.tolerance);
}

// JpegThird shows that the target is a request, not a promise: 107 x 80 gives sample size 3, and
// 320 / 3 rounds down to 106. JpegHalfRotated asks for 160 x 120 in stored orientation and gets
// 120 x 160 back.
INSTANTIATE_TEST_SUITE_P(
        Cases, ImageLoaderRoutes,
        ::testing::Values(RouteCase{"JpegFull", &Media::jpeg, 320, 240, 1, 1, 320, 240, "vendor", Ref::JpegScaled, 0},
                          RouteCase{"JpegHalf", &Media::jpeg, 160, 120, 0, 2, 160, 120, "vendor", Ref::JpegScaled, 0},
                          RouteCase{"JpegQuarter", &Media::jpeg, 80, 60, 1, 4, 80, 60, "vendor", Ref::JpegScaled, 0},
                          RouteCase{"JpegEighth", &Media::jpeg, 40, 30, 1, 8, 40, 30, "vendor", Ref::JpegScaled, 0},
                          RouteCase{"JpegThird", &Media::jpeg, 107, 80, 1, 3, 106, 80, "vendor", Ref::SizeOnly, 0},
                          RouteCase{"JpegHalfRotated", &Media::jpeg, 160, 120, 6, 2, 120, 160, "vendor", Ref::JpegScaled, 0},
                          RouteCase{"Png", &Media::png, 320, 240, 1, 1, 320, 240, "vendor", Ref::Png, 0},
                          RouteCase{"PngHalf", &Media::png, 160, 120, 1, 2, 160, 120, "vendor", Ref::SizeOnly, 0},
                          RouteCase{"Bmp", &Media::bmp, 320, 240, 1, 1, 320, 240, "vendor", Ref::Source, 0},
                          RouteCase{"Wbmp", &Media::wbmp, 320, 240, 0, 1, 320, 240, "vendor", Ref::Wbmp, 0},
                          RouteCase{"WebpFallsBack", &Media::webp, 320, 240, 1, 1, 320, 240, "BitmapFactory", Ref::Source, 0},
                          RouteCase{"WebpHalf", &Media::webp, 160, 120, 1, 2, 160, 120, "BitmapFactory", Ref::SizeOnly, 0},
                          RouteCase{"WebpRotated", &Media::webp, 320, 240, 8, 1, 240, 320, "BitmapFactory", Ref::Source, 0},
                          RouteCase{"AvifFallsBack", &Media::avif, 320, 240, 1, 1, 320, 240, "BitmapFactory", Ref::Heif, 0}),
        [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// --- Orientations -----------------------------------------------------------------------------------------------------

struct OrientationCase {
    // Also selects the comparison in the test: exact for the JPEG, corner samples for the WebP.
    std::string Media::*file;
    int orientation;
};

class ImageLoaderOrientation : public ImageLoaderTest, public ::testing::WithParamInterface<OrientationCase> {};

// Vendor route (JPEG at sample size 2) and BitmapFactory route (lossless WEBP), against the EXIF definitions.
TEST_P(ImageLoaderOrientation, MatchesTheExifDefinition) {
    const OrientationCase& c = GetParam();
    const bool jpeg = c.file == &Media::jpeg;
    platform::ScopedLogCapture log;
    Image produced = load(media().*c.file, kWidth / 2, kHeight / 2, c.orientation);
    // The JPEG reference is decoded at half size already. The WebP is lossless, so the source
    // picture itself can serve as its full-size reference.
    const Image stored = jpeg ? decodeJpegReference(media().jpeg, 2) : media().picture;
    // EXIF defines 1 to 8. For 9 the loader must log the value and still deliver the picture
    // unrotated.
    if (c.orientation == 9) {
        EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] transformImage invalid orientation type : 9 "));
        EXPECT_EQ(maxDifference(produced, jpeg ? stored : decodeJpegReference(media().jpeg, 2)), jpeg ? 0 : -1);
        if (!jpeg) {
            EXPECT_EQ(produced.width, kWidth / 2);
        }
        return;
    }
    const Image expected = orientReference(stored, c.orientation);
    if (jpeg) {
        EXPECT_EQ(maxDifference(produced, expected), 0);
    } else {
        // WEBP decodes at full size there and is box-scaled by 2 in the transform: compare the corner markers.
        ASSERT_EQ(produced.width, expected.width / 2);
        ASSERT_EQ(produced.height, expected.height / 2);
        const int inset = 3;
        // Corners go clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3
        // bottom left. A wrong rotation or mirroring puts another marker at one of them.
        for (int corner = 0; corner < 4; ++corner) {
            const int x = corner == 1 || corner == 2 ? produced.width - 1 - inset : inset;
            const int y = corner >= 2 ? produced.height - 1 - inset : inset;
            const uint8_t* got = produced.pixel(x, y);
            // Half-size coordinates are doubled to find the matching spot: (3, 3) is compared with
            // (6, 6).
            const uint8_t* want = expected.pixel(x * 2, y * 2);
            EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(want, want + 4)) << "corner " << corner;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
        Cases, ImageLoaderOrientation,
        ::testing::Values(OrientationCase{&Media::jpeg, 1}, OrientationCase{&Media::jpeg, 2}, OrientationCase{&Media::jpeg, 3},
                          OrientationCase{&Media::jpeg, 4}, OrientationCase{&Media::jpeg, 5}, OrientationCase{&Media::jpeg, 6},
                          OrientationCase{&Media::jpeg, 7}, OrientationCase{&Media::jpeg, 8}, OrientationCase{&Media::jpeg, 9},
                          OrientationCase{&Media::webp, 2}, OrientationCase{&Media::webp, 5}, OrientationCase{&Media::webp, 6},
                          OrientationCase{&Media::webp, 7}),
        [](const ::testing::TestParamInfo<OrientationCase>& info) {
            return std::string(info.param.file == &Media::jpeg ? "Jpeg" : "Webp") + std::to_string(info.param.orientation);
        });

TEST_F(ImageLoaderTest, LargePhotoDecodesAtSampleSizeFourAndRotatesForOrientationSix) {
    const std::string path = tempPath("large.jpg");
    ASSERT_TRUE(writeJpeg(path, markerPicture(4000, 3000), 90));
    for (int orientation : {1, 6}) {
        Block block;
        // Both values are set anew in each pass, because the loader writes the produced size into
        // them. 4000 / 1000 and 3000 / 750 both give sample size 4.
        int tw = 1000, th = 750;
        ASSERT_TRUE(ImageLoader::loadImage(block.data, path, 4000, 3000, orientation, tw, th));
        EXPECT_EQ(tw, orientation == 6 ? 750 : 1000);
        EXPECT_EQ(th, orientation == 6 ? 1000 : 750);
        // Decoding at scale 4 and then turning gives the same 750 x 1000 picture the loader must
        // return for orientation 6.
        const Image expected = orientReference(decodeJpegReference(path, 4), orientation);
        EXPECT_EQ(maxDifference(fromBlock(block.data, tw, th), expected), 0);
    }
}

TEST_F(ImageLoaderTest, FullSizeLoadReportsTheImageSize) {
    Block block;
    // In this overload the two values are outputs; starting at 0 shows that the loader filled them
    // in.
    int width = 0, height = 0;
    ASSERT_TRUE(ImageLoader::loadImage(block.data, media().png, width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(maxDifference(fromBlock(block.data, width, height), decodePngReference(media().png)), 0);
}

TEST_F(ImageLoaderTest, MissingFileFailsParsing) {
    platform::ScopedLogCapture log;
    Block block;
    int width = 0, height = 0;
    EXPECT_FALSE(ImageLoader::loadImage(block.data, tempPath("absent.jpg"), width, height));
    // A failed load must leave the pointer untouched, as the caller would otherwise free something
    // it was never given.
    EXPECT_EQ(block.data, nullptr);
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] parseImage WzParserImageCodec failed"));
    // BitmapFactory leaves no MIME type: it is read as none.
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] readBitmapFactoryHeaderInfo w = -1, h = -1, mimeType = null"));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] getImageFormat:: mime is nullptr"));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] parseImage readImageHeaderInfo failed"));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] loadImage fail to parse Image File"));
}

TEST_F(ImageLoaderTest, WithoutAVmTheJavaRoutesFail) {
    // Without a VM no JNIEnv can be had, so reading the WebP header through BitmapFactory has to
    // fail cleanly with a log line.
    ZUUtils::JavaVmHelper::setJavaVM(nullptr);
    platform::ScopedLogCapture log;
    Block block;
    int width = 0, height = 0;
    EXPECT_FALSE(ImageLoader::loadImage(block.data, media().webp, width, height));
    // Put back before the checks, since the setting lives outside this test and the code that
    // follows may need the VM.
    ZUUtils::JavaVmHelper::setJavaVM(javaVm());
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] readBitmapFactoryHeaderInfo ERROR: Can't get JNIEnv"));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] loadImage fail to parse Image File"));
}

TEST_F(ImageLoaderTest, MimeTypesMapToFormats) {
    EXPECT_EQ(ImageLoader::getImageFormat("image/heif"), ZUGraphics::kHEIF);
    EXPECT_EQ(ImageLoader::getImageFormat("image/vnd.wap.wbmp"), ZUGraphics::kWBMP);
    EXPECT_EQ(ImageLoader::getImageFormat("image/avif"), ZUGraphics::kAVIF);
    EXPECT_EQ(ImageLoader::getImageFormat("image/tiff"), ZUGraphics::kUnsupported);
    // A null type does occur: a missing file gives BitmapFactory no MIME type, as
    // MissingFileFailsParsing shows.
    EXPECT_EQ(ImageLoader::getImageFormat(nullptr), ZUGraphics::kUnsupported);
}

// --- Alpha ----------------------------------------------------------------------------------------------------------

struct AlphaCase {
    const char* name;
    std::string Media::*file;
    // Divides the picture size to get the target, and the stripe width to build the reference.
    int sampleSize;
    const char* route;
};

class ImageLoaderAlpha : public ImageLoaderTest, public ::testing::WithParamInterface<AlphaCase> {};

// Both routes hand out colour premultiplied by alpha, as the textures made from them are marked.
TEST_P(ImageLoaderAlpha, ColourComesPremultiplied) {
    const AlphaCase& c = GetParam();
    platform::ScopedLogCapture log;
    Block block;
    const int width = media().alpha.width, height = media().alpha.height;
    int tw = width / c.sampleSize, th = height / c.sampleSize;
    ASSERT_TRUE(ImageLoader::loadImage(block.data, media().*c.file, width, height, 0, tw, th));
    EXPECT_EQ(routeOf(log), c.route);
    // The half-size reference is drawn, not scaled: stripes 4 / 2 = 2 wide and 6 / 2 = 3 rows
    // high. That is exact because each 2 x 2 box lies inside one stripe, so averaging changes no
    // colour.
    const Image expected =
            premultipliedReference(stripePicture(kAlphaStripes, kAlphaStripe / c.sampleSize, height / c.sampleSize));
    EXPECT_EQ(maxDifference(fromBlock(block.data, tw, th), expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageLoaderAlpha,
                         ::testing::Values(AlphaCase{"Png", &Media::alphaPng, 1, "vendor"},
                                           AlphaCase{"PngHalf", &Media::alphaPng, 2, "vendor"},
                                           AlphaCase{"Webp", &Media::alphaWebp, 1, "BitmapFactory"},
                                           AlphaCase{"WebpHalf", &Media::alphaWebp, 2, "BitmapFactory"}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) { return std::string(info.param.name); });

// Scaling averages premultiplied colour: the colour behind zero alpha does not bleed into its neighbour.
TEST_F(ImageLoaderTest, HalfSizeAveragesPremultipliedColour) {
    Block block;
    int tw = 1, th = 1;
    ASSERT_TRUE(ImageLoader::loadImage(block.data, media().edgePng, 2, 2, 0, tw, th));
    ASSERT_EQ(tw, 1);
    // Premultiplied, the pair is (255, 255, 255, 255) and (0, 0, 0, 0), so each channel averages
    // 127.5, and the tolerance admits rounding either way. Averaging straight colour first would
    // give (255, 127.5, 127.5) at half alpha, which leaves green and blue near 64.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(block.data[c], 127.5, 1.0) << "channel " << c;
}

// BitmapFactory premultiplies unless its options clear inPremultiplied.
TEST_F(ImageLoaderTest, BitmapFactoryKeepsStraightAlphaWhenAsked) {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    ASSERT_NE(env, nullptr);
    jclass factory = env->FindClass("android/graphics/BitmapFactory");
    jclass optionsClass = env->FindClass("android/graphics/BitmapFactory$Options");
    ASSERT_TRUE(factory != nullptr && optionsClass != nullptr);
    jmethodID decode = env->GetStaticMethodID(factory, "decodeFile",
                                              "(Ljava/lang/String;Landroid/graphics/BitmapFactory$Options;)"
                                              "Landroid/graphics/Bitmap;");
    jmethodID construct = env->GetMethodID(optionsClass, "<init>", "()V");
    jfieldID premultiplied = env->GetFieldID(optionsClass, "inPremultiplied", "Z");
    // A failed lookup yields null with an exception pending, and using such an id in a later call
    // would be undefined.
    ASSERT_TRUE(decode != nullptr && construct != nullptr && premultiplied != nullptr);
    jstring path = env->NewStringUTF(media().alphaPng.c_str());
    for (const bool premultiply : {true, false}) {
        jobject options = env->NewObject(optionsClass, construct);
        // The field is touched only to clear it; the other pass relies on the default set by the
        // Options constructor.
        if (!premultiply) env->SetBooleanField(options, premultiplied, JNI_FALSE);
        jobject bitmap = env->CallStaticObjectMethod(factory, decode, path, options);
        // Must precede further JNI calls, most of which are not allowed while an exception is
        // pending.
        ASSERT_FALSE(env->ExceptionCheck());
        ASSERT_NE(bitmap, nullptr);
        AndroidBitmapInfo info{};
        void* pixels = nullptr;
        ASSERT_EQ(AndroidBitmap_getInfo(env, bitmap, &info), ANDROID_BITMAP_RESULT_SUCCESS);
        ASSERT_EQ(AndroidBitmap_lockPixels(env, bitmap, &pixels), ANDROID_BITMAP_RESULT_SUCCESS);
        Image produced;
        produced.width = int(info.width);
        produced.height = int(info.height);
        for (uint32_t y = 0; y < info.height; ++y) {
            // Rows are copied one at a time because stride may be larger than width * 4; one
            // straight copy would pull in the padding.
            const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(y) * info.stride;
            produced.rgba.insert(produced.rgba.end(), row, row + size_t(info.width) * 4);
        }
        // Every successful lock needs its unlock. The pixels were copied out above, so the
        // comparison does not depend on the lock.
        AndroidBitmap_unlockPixels(env, bitmap);
        EXPECT_EQ(maxDifference(produced, premultiply ? premultipliedReference(media().alpha) : media().alpha), 0)
                << "inPremultiplied " << premultiply;
        // Native code that does not return to Java keeps its local references, so they are
        // released by hand in each pass.
        env->DeleteLocalRef(bitmap);
        env->DeleteLocalRef(options);
    }
    env->DeleteLocalRef(path);
    env->DeleteLocalRef(optionsClass);
    env->DeleteLocalRef(factory);
}

// --- HEIF: without the device's codec class first (a class path only grows) -------------------------------------

TEST_F(ImageLoaderTest, HeifWithoutTheCodecClassFallsBackToBitmapFactory) {
    if (heifCodecJarAdded()) GTEST_SKIP() << "the codec class is already on this process's class path";
    platform::ScopedLogCapture log;
    Image produced = load(media().heif, kWidth, kHeight, 1);
    EXPECT_TRUE(log.contains("ImageLoader",
                             "[ZU Graphics] decodeHEIF ERROR: Can't find acom/korvane/android/media/VynHEIFCodec class"));
    // The missing class is expected to be logged and then bypassed, so the load still delivers the
    // exact picture.
    EXPECT_EQ(routeOf(log), "BitmapFactory");
    EXPECT_EQ(maxDifference(produced, decodeHeifReference(media().heif)), 0);
}

class ImageLoaderHeif : public ImageLoaderTest {
protected:
    void SetUp() override {
        ImageLoaderTest::SetUp();
        // The skip in the base class returns from the base SetUp only; without this check the
        // codec jar would be added with no VM present.
        if (IsSkipped()) return;
        // A fatal failure here keeps the test body from running without the codec class.
        ASSERT_TRUE(addHeifCodecJar());
    }
};

TEST_F(ImageLoaderHeif, CodecClassDecodesAtFullSizeAndTheTransformScales) {
    const Image reference = decodeHeifReference(media().heif);
    {
        platform::ScopedLogCapture log;
        Image produced = load(media().heif, kWidth, kHeight, 1);
        EXPECT_EQ(routeOf(log), "vendor");  // neither BitmapFactory nor DNG
        EXPECT_FALSE(log.containsSubstring("ImageLoader", "Can't find"));
        EXPECT_EQ(maxDifference(produced, reference), 0);
    }
    {
        platform::ScopedLogCapture log;
        // Target 160 x 120 with orientation 6 comes back as 120 x 160. The codec class delivers
        // full size, so the halving by sample size 2 happens in the transform step.
        Image produced = load(media().heif, kWidth / 2, kHeight / 2, 6);
        EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeHEIF  need to resize   sampleSize = 2"));
        EXPECT_EQ(produced.width, kHeight / 2);
        EXPECT_EQ(produced.height, kWidth / 2);
    }
}

// --- Animated GIF -------------------------------------------------------------------------------------------------

// Ten frames over a 16 x 12 canvas using each disposal mode, some with a transparent index.
std::vector<GifFrame> animationFrames() {
    std::vector<GifFrame> frames;
    for (int i = 0; i < 10; ++i) {
        // Offsets stay on the canvas: left is at most 9 and 9 + 6 = 15 of 16, top is at most 4 and
        // 4 + 6 = 10 of 12. Disposal cycles through 0 to 3, frames 1, 4 and 7 have transparent
        // index 3, and delays run from 5 to 14.
        GifFrame frame{(i * 3) % 10, (i * 2) % 6, 6, 6, i % 4, i % 3 == 1 ? 3 : -1, 5 + i, {}};
        // Shifting the pattern by the frame number makes neighbouring frames differ even where
        // they overlap.
        for (int p = 0; p < 36; ++p) frame.indices.push_back(uint8_t((p + i) % 4));
        frames.push_back(frame);
    }
    return frames;
}

// The composite of the frames on a transparent canvas, as GIF disposal defines it.
std::vector<Image> compositeReference(int width, int height, const std::vector<GifFrame>& frames) {
    std::vector<Image> out;
    Image canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.rgba.assign(size_t(width) * height * 4, 0);
    for (const GifFrame& f : frames) {
        // Taken before drawing, because disposal 3 restores the canvas as it was before this
        // frame.
        const Image before = canvas;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int index = f.indices[size_t(y) * f.width + x];
                // A transparent index leaves the canvas pixel alone, so earlier frames show
                // through.
                if (index == f.transparentIndex) continue;
                uint8_t* p = &canvas.rgba[(size_t(f.top + y) * width + f.left + x) * 4];
                p[0] = kGifPalette[index][0], p[1] = kGifPalette[index][1], p[2] = kGifPalette[index][2], p[3] = 255;
            }
        }
        // Stored before disposal, which affects what the next frame is drawn on and not how this
        // one looks.
        out.push_back(canvas);
        // 2 clears the frame's rectangle to transparent; 0 and 1 leave the frame in place for the
        // next one.
        if (f.disposal == 2) {
            for (int y = 0; y < f.height; ++y) {
                memset(&canvas.rgba[(size_t(f.top + y) * width + f.left) * 4], 0, size_t(f.width) * 4);
            }
        } else if (f.disposal == 3) {
            canvas = before;
        }
    }
    return out;
}

TEST_F(ImageLoaderTest, AnimatedGifFramesMatchTheComposite) {
    const std::string path = tempPath("animation.gif");
    const std::vector<GifFrame> frames = animationFrames();
    ASSERT_TRUE(writeGif(path, 16, 12, frames));
    const std::vector<Image> expected = compositeReference(16, 12, frames);

    std::vector<uint8_t*> blocks;
    int width = 0, height = 0, count = 0, delay = 0;
    ASSERT_TRUE(ImageLoader::loadGIFImage(blocks, path, width, height, count, delay));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 12);
    EXPECT_EQ(count, 10);
    // The sum is (5 + 14) * 10 / 2 = 95 centiseconds, reported as 950 milliseconds.
    EXPECT_EQ(delay, (5 + 14) * 10 / 2 * 10);  // delays 5..14 centiseconds
    // Asserted because expected[i] is indexed with the same count below.
    ASSERT_EQ(blocks.size(), 10u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(maxDifference(fromBlock(blocks[i], width, height), expected[i]), 0) << "frame " << i;
        // The vector holds raw pointers, so each frame has to be released by the caller.
        delete[] blocks[i];
    }

    // As a still picture: frame 0, at the sampled size when a sample size applies.
    Block still;
    int tw = 16, th = 12;
    ASSERT_TRUE(ImageLoader::loadImage(still.data, path, 16, 12, 0, tw, th));
    EXPECT_EQ(maxDifference(fromBlock(still.data, tw, th), expected[0]), 0);
    Block sampled;
    // Reset to half size, which gives sample size 2; this part checks the produced size and not
    // the pixels.
    tw = 8, th = 6;
    ASSERT_TRUE(ImageLoader::loadImage(sampled.data, path, 16, 12, 0, tw, th));
    EXPECT_EQ(tw, 8);
    EXPECT_EQ(th, 6);
}

// --- DNG ------------------------------------------------------------------------------------------------------------

constexpr int kRawWidth = 48, kRawHeight = 32;

TEST_F(ImageLoaderTest, MakersDngDecodesFromItsEmbeddedJpegAtThePreviewSize) {
    const std::string path = tempPath("maker.dng");
    const std::vector<uint8_t> preview = encodeJpeg(markerPicture(160, 120), kJpegQuality);
    // The preview is 160 x 120 and the raw image 48 x 32, so the reported size reveals which of
    // the two was used.
    ASSERT_TRUE(writeDng(path, "korvane", "korvane:fullSizeJpeg", &preview, 160, 120, kRawWidth, kRawHeight));
    platform::ScopedLogCapture log;
    int width = 0, height = 0;
    EXPECT_EQ(ImageLoader::parseImage(path, width, height), ZUGraphics::kDNG);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] parseImage WzParseDNGPreview_FileName  width = 160, height = 120"));
    for (int sampleSize : {1, 2}) {
        Block block;
        int tw = 160 / sampleSize, th = 120 / sampleSize;
        // The stored size is given as 0 x 0, so the sample size cannot be worked out from the
        // arguments. The targets of 160 x 120 and 80 x 60 must still decode at 1 and 2.
        ASSERT_TRUE(ImageLoader::loadImage(block.data, path, 0, 0, 1, tw, th));
        EXPECT_EQ(routeOf(log), "DNG");
        EXPECT_EQ(maxDifference(fromBlock(block.data, tw, th), decodeJpegReference(preview, sampleSize)), 0);
    }
}

TEST_F(ImageLoaderTest, OtherMakersDngIsLeftToBitmapFactory) {
    const std::string path = tempPath("other.dng");
    ASSERT_TRUE(writeDng(path, "othercam", nullptr, nullptr, 0, 0, kRawWidth, kRawHeight));
    NuvraDecodeOptions options{1, NUVRA_COLOR_RGBA8888, 0, 0};
    // The reference comes from calling the codec directly; it allocates the pixels, which
    // unique_ptr frees, and stores the decoded size in options.outWidth and outHeight.
    std::unique_ptr<uint8_t[]> developed(decodeFile(path.c_str(), &options));
    ASSERT_NE(developed, nullptr);
    platform::ScopedLogCapture log;
    Block block;
    int width = 0, height = 0;
    ASSERT_TRUE(ImageLoader::loadImage(block.data, path, width, height));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeDNG WzParseMetadata : not korvane dng file =" + path));
    EXPECT_EQ(routeOf(log), "BitmapFactory");
    EXPECT_EQ(maxDifference(fromBlock(block.data, width, height),
                            fromBlock(developed.get(), options.outWidth, options.outHeight)),
              0);
}

TEST_F(ImageLoaderTest, MakersDngWithoutThePreviewTagIsDevelopedFromItsRawImage) {
    const std::string path = tempPath("maker-raw.dng");
    ASSERT_TRUE(writeDng(path, "korvane", "korvane:other", nullptr, 0, 0, kRawWidth, kRawHeight));
    platform::ScopedLogCapture log;
    Block block;
    int width = 0, height = 0;
    ASSERT_TRUE(ImageLoader::loadImage(block.data, path, width, height));
    // Length 0 says that no preview was found, and the sizes in the line must match those returned
    // to the caller.
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeDNG length = 0, targetWidth = " + std::to_string(width) +
                                                    ", targetHeight = " + std::to_string(height)));
}

TEST_F(ImageLoaderTest, DngPreviewPastTheFileEndIsNoPreview) {
    const std::string path = tempPath("broken.dng");
    const std::vector<uint8_t> preview = encodeJpeg(markerPicture(160, 120), kJpegQuality);
    // Same call as for the intact file except for the last argument, 1 << 20 = 1048576, which is
    // far more than such a small file holds.
    ASSERT_TRUE(writeDng(path, "korvane", "korvane:fullSizeJpeg", &preview, 160, 120, kRawWidth, kRawHeight, 1 << 20));
    int length = -1;
    // The codec itself must report no preview, before the loader's handling of that result is
    // looked at.
    EXPECT_EQ(WzGetDNGPreviewImageFromFile(path.c_str(), &length), nullptr);
    platform::ScopedLogCapture log;
    Block block;
    int width = 0, height = 0;
    ImageLoader::loadImage(block.data, path, width, height);
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeDNG DecodeImage decodeFile failed"));
}

// --- Bad input ------------------------------------------------------------------------------------------------------

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes; istream_iterator would skip whitespace values and
    // corrupt binary data. A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempPath(name);
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string truncated(const std::string& name, const std::string& source, double keep) {
    std::vector<uint8_t> bytes = fileBytes(source);
    // keep is a fraction from 0 to 1, and the result is rounded down to whole bytes.
    bytes.resize(size_t(double(bytes.size()) * keep));
    return writeFile(name, bytes);
}

// A PNG signature and header chunk claiming the size, with nothing behind it.
std::string pngHeader(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = fileBytes(media().png);
    // In a PNG, 8 signature bytes, 4 of length and 4 of chunk type come first, so width starts at
    // byte 16 and height at 20, both big-endian. 100000 is written as 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        bytes[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    bytes.resize(64);
    return writeFile(name, bytes);
}

std::string gifScreen(const std::string& name, uint16_t width, uint16_t height) {
    std::vector<uint8_t> bytes = fileBytes(media().gif);
    // Width and height follow the six-byte GIF signature and version as little-endian 16-bit
    // values, so the low byte goes first.
    bytes[6] = uint8_t(width), bytes[7] = uint8_t(width >> 8), bytes[8] = uint8_t(height), bytes[9] = uint8_t(height >> 8);
    return writeFile(name, bytes);
}

struct BadCase {
    const char* name;
    // A plain function pointer, which captureless lambdas convert to. The file is made when the
    // test runs, not when the table is registered.
    std::string (*make)();
    const char* line;
};

class ImageLoaderBadInput : public ImageLoaderTest, public ::testing::WithParamInterface<BadCase> {};

// Each fails with its line, leaves no block, and reads nothing past the file nor writes past a block (ASan).
TEST_P(ImageLoaderBadInput, FailsWithItsLine) {
    const BadCase& c = GetParam();
    const std::string path = c.make();
    platform::ScopedLogCapture log;
    Block full;
    int width = 0, height = 0;
    EXPECT_FALSE(ImageLoader::loadImage(full.data, path, width, height));
    EXPECT_EQ(full.data, nullptr);
    // Checked before the second load, so the line is known to come from the first one.
    EXPECT_TRUE(log.contains("ImageLoader", c.line)) << c.line;
    Block sized;
    int tw = 64, th = 48;
    // Repeats the load through the overload with targets and orientation 6, which must also fail
    // without handing out a block.
    EXPECT_FALSE(ImageLoader::loadImage(sized.data, path, 0, 0, 6, tw, th));
    EXPECT_EQ(sized.data, nullptr);
}

// Expected when the header could be read and the pixels could not; kParseFailed below is for files
// refused while parsing.
constexpr const char* kBitmapFailed = "[ZU Graphics] decodeBitmapFactory ERROR: failed to load a bitmap.";
constexpr const char* kParseFailed = "[ZU Graphics] loadImage fail to parse Image File";

// A JPEG, PNG or BMP cut to 60 percent keeps its header, so it fails in decoding. The other rows
// fail in parsing, including sizes of zero and sizes too large to accept such as 100000 x 100000.
INSTANTIATE_TEST_SUITE_P(
        Cases, ImageLoaderBadInput,
        ::testing::Values(
                BadCase{"TruncatedJpeg", [] { return truncated("cut.jpg", media().jpeg, 0.6); }, kBitmapFailed},
                BadCase{"TruncatedPng", [] { return truncated("cut.png", media().png, 0.6); }, kBitmapFailed},
                BadCase{"TruncatedBmp", [] { return truncated("cut.bmp", media().bmp, 0.6); }, kBitmapFailed},
                BadCase{"TruncatedGif", [] { return truncated("cut.gif", media().gif, 0.8); }, kParseFailed},
                BadCase{"TruncatedWbmp", [] { return truncated("cut.wbmp", media().wbmp, 0.6); }, kParseFailed},
                BadCase{"TruncatedHeif", [] { return truncated("cut.heic", media().heif, 0.5); }, kParseFailed},
                BadCase{"CorruptJpegHeader",
                        [] { return writeFile("corrupt.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 0x42}); }, kParseFailed},
                BadCase{"HugePng", [] { return pngHeader("huge.png", 100000, 100000); }, kParseFailed},
                BadCase{"ZeroPng", [] { return pngHeader("zero.png", 0, 0); }, kParseFailed},
                BadCase{"HugeGif", [] { return gifScreen("huge.gif", 65535, 65535); }, kParseFailed},
                BadCase{"ZeroGif", [] { return gifScreen("zero.gif", 0, 0); }, kParseFailed}),
        [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(ImageLoaderTest, HeaderSizesBeyondTheBoundAndEmptyTargetsAllocateNothing) {
    platform::ScopedLogCapture log;
    Block full;
    int width = 100000, height = 100000;
    // Calls decodeImage directly, so parsing cannot refuse the size first. At 4 bytes a pixel it
    // would take 40,000,000,000 bytes.
    EXPECT_FALSE(ImageLoader::decodeImage(full.data, media().jpeg, width, height, 0, ZUGraphics::kJPEG));
    EXPECT_EQ(full.data, nullptr);
    Block sized;
    // An empty target must be refused as well; the expected line shows it ending in sample size 0.
    int tw = 0, th = 0;
    EXPECT_FALSE(ImageLoader::decodeImage(sized.data, media().jpeg, kWidth, kHeight, 1, ZUGraphics::kJPEG, tw, th));
    EXPECT_EQ(sized.data, nullptr);
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeImage  targetWidth = 0, targetHeight = 0, sampleSize= 0"));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] decodeImage  can't decode file "));
}

std::vector<GifFrame> dotFrames(int count) {
    std::vector<GifFrame> frames;
    // One-pixel frames that move over columns 0 to 3, with disposal 1 and a delay of 1. The file
    // stays tiny while every decoded frame takes a full canvas, so the canvas size and count set
    // the memory needed.
    for (int i = 0; i < count; ++i) frames.push_back(GifFrame{i % 4, 0, 1, 1, 1, -1, 1, {uint8_t(i % 4)}});
    return frames;
}

TEST_F(ImageLoaderTest, AnimationsBeyondTheMemoryBoundFail) {
    const std::string path = tempPath("too-many.gif");
    // Together 500 * 640000 = 320,000,000 bytes.
    ASSERT_TRUE(writeGif(path, 400, 400, dotFrames(500)));  // 500 frames of 640000 bytes
    platform::ScopedLogCapture log;
    std::vector<uint8_t*> frames;
    int width = 0, height = 0, count = 0, delay = 0;
    EXPECT_FALSE(ImageLoader::loadGIFImage(frames, path, width, height, count, delay));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] loadGIFImage too many frames : 500 of 400 x 400"));
}

TEST_F(ImageLoaderTest, ThousandsOfSmallFramesDecode) {
    const std::string path = tempPath("thousands.gif");
    // 2000 frames of 8 * 8 * 4 = 256 bytes come to 512000 bytes, so the bound must go by memory
    // and not by frame count.
    ASSERT_TRUE(writeGif(path, 8, 8, dotFrames(2000)));
    std::vector<uint8_t*> frames;
    int width = 0, height = 0, count = 0, delay = 0;
    ASSERT_TRUE(ImageLoader::loadGIFImage(frames, path, width, height, count, delay));
    EXPECT_EQ(count, 2000);
    // A delay of 1 centisecond is 10 milliseconds, 20000 for the whole animation.
    EXPECT_EQ(delay, 2000 * 10);
    EXPECT_EQ(frames.size(), 2000u);
    for (uint8_t* frame : frames) delete[] frame;
}

TEST_F(ImageLoaderTest, TruncatedAnimationFailsWithoutFrames) {
    const std::string whole = tempPath("whole.gif");
    ASSERT_TRUE(writeGif(whole, 16, 12, animationFrames()));
    const std::string path = truncated("cut-animation.gif", whole, 0.7);
    platform::ScopedLogCapture log;
    std::vector<uint8_t*> frames;
    int width = 0, height = 0, count = 0, delay = 0;
    EXPECT_FALSE(ImageLoader::loadGIFImage(frames, path, width, height, count, delay));
    // Frames decoded before the cut must not be handed out, since a caller that sees false would
    // not release them.
    EXPECT_TRUE(frames.empty());
}

// --- Raw images -------------------------------------------------------------------------------------------------------

struct RawCase {
    const char* name;
    int bytesPerPixel;
    long offset;
    int extraBytes;  // what the file holds behind the colour, so a read past it fails
    bool ok;
};

class ImageLoaderRaw : public ImageLoaderTest, public ::testing::WithParamInterface<RawCase> {};

// Doodle layouts: colour at 4 or 8 bytes a pixel, the mask of width x height bytes after it.
TEST_P(ImageLoaderRaw, ReadsExactlyTheRequestedBytes) {
    const RawCase& c = GetParam();
    constexpr int kW = 7, kH = 5;
    // 7 * 5 = 35 pixels, so colour takes 140 or 280 bytes. These are the offsets of the two mask
    // rows, and 35 is the size of the mask behind the colour.
    const size_t colour = size_t(kW) * kH * c.bytesPerPixel;
    // The max keeps a negative count from turning into a huge size_t; the next line takes the
    // missing bytes off instead. ShortColour ends at 139 bytes and ShortMask at 280 + 35 - 10 =
    // 305.
    std::vector<uint8_t> file(size_t(c.offset) + colour + size_t(std::max(0, c.extraBytes)));
    if (c.extraBytes < 0) file.resize(file.size() + c.extraBytes);
    // 7 is odd, so the byte values repeat only after 256 positions, and a read from a slightly
    // wrong offset does not match.
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7 + 3);
    const std::string path = tempPath("raw-" + std::to_string(c.bytesPerPixel) + "-" + std::to_string(c.offset) + ".bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    platform::ScopedLogCapture log;
    Block block;
    EXPECT_EQ(ImageLoader::loadRawImage(block.data, path, kW, kH, c.bytesPerPixel, c.offset), c.ok);
    if (!c.ok) {
        EXPECT_EQ(block.data, nullptr);
        return;
    }
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] loadRawImage : success"));
    // Here colour is the number of bytes requested, which in the mask rows is the 35 bytes of the
    // mask.
    EXPECT_EQ(std::vector<uint8_t>(block.data, block.data + colour),
              std::vector<uint8_t>(file.begin() + c.offset, file.begin() + c.offset + long(colour)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageLoaderRaw,
                         ::testing::Values(RawCase{"Colour4", 4, 0, 35, true}, RawCase{"Colour8", 8, 0, 35, true},
                                           RawCase{"MaskAfter4", 1, 140, 0, true},
                                           RawCase{"MaskAfter8", 1, 280, 0, true},
                                           RawCase{"ShortColour", 4, 0, -1, false},
                                           RawCase{"ShortMask", 1, 280, -10, false}),
                         [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

TEST_F(ImageLoaderTest, RawImageSizesAreCheckedBeforeAllocating) {
    const std::string path = tempPath("small.bin");
    std::ofstream(path, std::ios::binary) << "tiny";
    Block block;
    // The size is 2^20 * 2^20 * 8 = 2^43, and its low 32 bits are zero, so a 32-bit product would
    // look like an empty image.
    EXPECT_FALSE(ImageLoader::loadRawImage(block.data, path, 1 << 20, 1 << 20, 8, 0));  // overflows 32 bits
    // A negative offset has to be refused too.
    EXPECT_FALSE(ImageLoader::loadRawImage(block.data, path, 1, 1, 4, -2));
    // Capture starts after the two refusals above, so the failure line must come from the absent
    // file.
    platform::ScopedLogCapture log;
    EXPECT_FALSE(ImageLoader::loadRawImage(block.data, tempPath("absent.bin"), 1, 1, 4, 0));
    EXPECT_TRUE(log.contains("ImageLoader", "[ZU Graphics] loadRawImage : failed"));
}

}  // namespace

}  // namespace image_loader_test
