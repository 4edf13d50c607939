// Image items with partial and zero alpha over a colour item, from files through the edit model, the converter, the
// image loader's routes and the texture material on the Mesa context, against CPU source-over compositing; an
// animated WebP shows its first frame.
#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>
#include <support/GraphicsThreadEngine.h>

#include <array>
#include <string>
#include <vector>

#include "ImageTestMedia.h"
#include "ZUUtils/JavaVmHelper.h"
#include "editmodel/Content.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"

namespace image_compositing_test {

namespace {

using namespace ZUGraphics;
using imagetest::Image;

// Renders one striped picture over a plain colour and compares the captured frame with source-over
// arithmetic. For each case a media file is written, wrapped as still or animated content, and
// sent to a graphics-thread engine together with a layer group, two layers, a colour item and an
// image item. Elements refer to one another by id, so they are created first and attached
// afterwards, then one frame is rendered and waited for. The picture is as large as the surface,
// so a column of the frame maps directly to a stripe.
constexpr int kStripe = 6;
constexpr int kStripes = 4;
// 6 * 4 = 24 pixels wide. Picture, surface and elements share this size, so no scaling blurs the
// stripes.
constexpr int kW = kStripe * kStripes, kH = 8;
constexpr int64_t kWaitMs = 30000;
constexpr int kTolerance = 2;
// The colour item under the image.
constexpr std::array<float, 3> kBackground = {0.2f, 0.6f, 0.4f};

// What a GIF can say: palette white, the transparent index (red), blue and green.
const std::vector<imagetest::Rgba8> kBinaryStripes = {{255, 255, 255, 255}, {255, 0, 0, 0}, {0, 0, 255, 255},
                                                      {0, 255, 0, 255}};

enum class Kind { Png, Webp, AnimatedWebp, Gif };
// Selects the content class in content(): Image for Still, AnimatedImage for Animated.
enum class Holder { Still, Animated };

struct Case {
    const char* name;
    Kind kind;
    Holder holder;
};

// Returns the path of the file made, or an empty string when writing or converting fails, which
// the test asserts against. The WebP kinds are converted from the PNG, so that one is written
// first.
std::string writeMedia(Kind kind) {
    const std::string png = imagetest::tempPath("compositing.png");
    const std::string webp = imagetest::tempPath("compositing.webp");
    const Image partial = imagetest::stripePicture(imagetest::kAlphaStripes, kStripe, kH);
    switch (kind) {
        case Kind::Png: return imagetest::writePng(png, partial) ? png : "";
        case Kind::Webp:
            return imagetest::writePng(png, partial) &&
                           imagetest::ffmpegConvert(png, webp, "-c:v libwebp -lossless 1 -pix_fmt bgra")
                       ? webp
                       : "";
        case Kind::AnimatedWebp:
            // The picture, then its negative: the first frame is the one a still shows.
            return imagetest::writePng(png, partial) &&
                           imagetest::ffmpegConvert(png, webp,
                                                    "-filter_complex \"[0]split[a][b];[b]negate[c];[a][c]concat=n=2\" "
                                                    "-c:v libwebp_anim -lossless 1 -pix_fmt bgra -loop 0")
                       ? webp
                       : "";
        case Kind::Gif: {
            const std::string gif = imagetest::tempPath("compositing.gif");
            // Palette indices: 3 white, 0 red (transparent), 2 blue, 1 green.
            static const uint8_t kIndex[kStripes] = {3, 0, 2, 1};
            // Placed at 0, 0 over the full canvas, with disposal 0, transparent index 0 and delay
            // 0. Index 0 is the red entry, so the second stripe becomes the transparent one.
            imagetest::GifFrame frame{0, 0, kW, kH, 0, 0, 0, {}};
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) frame.indices.push_back(kIndex[x / kStripe]);
            }
            return imagetest::writeGif(gif, kW, kH, {frame}) ? gif : "";
        }
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "";
}

class ImageCompositing : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        JavaVM* vm = imagetest::javaVm();
        // Skipping returns before preview and engine are made. TearDown still runs after a skip,
        // which is why it tests engine for null.
        if (vm == nullptr) GTEST_SKIP() << "no Java VM in this process (an earlier test shut it down)";
        ZUUtils::JavaVmHelper::setJavaVM(vm);
        preview = new platform::PreviewSurface(kW, kH);
        // Set before anything is drawn, because the test reads the pixels of the captured frame.
        preview->setKeepPixels(true);
        engine = std::make_shared<testsupport::GraphicsThreadEngine>(preview->window(), FrameworkType(0),
                                                                    VIEW_MODE_PREVIEW, 2, kW, kH, kW, kH,
                                                                    DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
        engine->initialize();
    }
    void TearDown() override {
        if (engine) engine->finalize();
    }

    // Create, then update: a created element draws only after its next update.
    void send(const std::shared_ptr<ZUCore::Element>& element) {
        engine->create(element);
        engine->update(element);
    }
    template <typename T>
    void fullScreen(T& element) {
        element.setWidth(static_cast<float>(kW));
        element.setHeight(static_cast<float>(kH));
    }
    // A still needs its storage type, file path, target size and an update flag, while an animated
    // image is given just the path. The caller sets the id and size for both.
    std::shared_ptr<ZUCore::Content> content(const std::string& path, Holder holder) {
        if (holder == Holder::Animated) {
            auto animated = std::make_shared<ZUCore::AnimatedImage>();
            animated->attachImagePath(path);
            return animated;
        }
        auto image = std::make_shared<ZUCore::Image>();
        image->setImageStorageType(ZUCore::IMAGE_STORAGE_FILE);
        image->setFilePath(path);
        image->setTargetWidth(kW);
        image->setTargetHeight(kH);
        image->setNeedUpdate(true);
        return image;
    }

    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<testsupport::GraphicsThreadEngine> engine;
};

TEST_P(ImageCompositing, MatchesSourceOverOnTheColourItem) {
    const Case& c = GetParam();
    const std::string path = writeMedia(c.kind);
    ASSERT_FALSE(path.empty());

    auto group = std::make_shared<ZUCore::LayerGroup>();
    group->setId(0);
    fullScreen(*group);
    group->setTotalDuration(1000);
    send(group);
    std::shared_ptr<ZUCore::MediaLayer> layers[2];
    // Layers take ids 1 and 2; the group is 0, the colour item 3 and the image item 4.
    for (int i = 0; i < 2; ++i) {
        layers[i] = std::make_shared<ZUCore::MediaLayer>();
        layers[i]->setId(1 + i);
        fullScreen(*layers[i]);
        send(layers[i]);
    }
    auto colour = std::make_shared<ZUCore::ColorItem>();
    colour->setId(3);
    fullScreen(*colour);
    colour->setDurationMS(1000);
    colour->setColor(ZUCore::Color4(kBackground[0], kBackground[1], kBackground[2], 1.0f));
    send(colour);
    auto source = content(path, c.holder);
    // This id is the link between content and item: setContent(40) below names it, so the two
    // numbers must stay equal and the content is sent before the item.
    source->setId(40);
    source->setWidth(kW);
    source->setHeight(kH);
    send(source);
    auto image = std::make_shared<ZUCore::ImageItem>();
    image->setId(4);
    fullScreen(*image);
    image->setDurationMS(1000);
    image->setContent(40);
    send(image);
    // Attaches children to parents by id: layers 1 and 2 to group 0, the colour item to layer 1
    // and the image item to layer 2. Layer 2 is expected to be drawn over layer 1; swapping the
    // items would hide the picture behind the opaque colour.
    engine->attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{1, 2}), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 1, std::make_shared<std::vector<int>>(std::vector<int>{3}), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 2, std::make_shared<std::vector<int>>(std::vector<int>{4}), -1);

    auto pools = std::make_shared<std::vector<RenderTargetInfo>>(
        std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}, {RENDER_TARGET_POOL_SECONDARY, 0}});
    engine->render(0, pools, true);
    // Must be an assertion: with no frame captured, front() below would read from an empty
    // container.
    ASSERT_TRUE(preview->waitForFrames(1, kWaitMs));
    const auto frame = preview->frames().front();
    const auto& colours = c.kind == Kind::Gif ? kBinaryStripes : imagetest::kAlphaStripes;
    // Source over: colour * alpha + background * (1 - alpha); one pixel of each stripe edge is left out.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Leaves columns 1 to 4 of each six-pixel stripe, where filtering at the stripe
            // borders has no influence.
            if (x % kStripe == 0 || x % kStripe == kStripe - 1) continue;
            const auto& s = colours[x / kStripe];
            const float alpha = s[3] / 255.0f;
            const uint8_t* p = &frame.pixels[(size_t(y) * kW + x) * 4];
            for (int k = 0; k < 3; ++k) {
                // For the transparent red stripe alpha is 0, so the expected pixel is the
                // background alone: 51, 153, 102. Any red beyond the tolerance means that the
                // colour behind zero alpha leaked through.
                const float expected = s[k] * alpha + 255.0f * kBackground[k] * (1.0f - alpha);
                // An assertion, so that the first wrong pixel ends the test instead of flooding
                // the output.
                ASSERT_NEAR(p[k], expected, kTolerance) << "x " << x << ", y " << y << ", channel " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, ImageCompositing,
                         ::testing::Values(Case{"PngThroughTheVendorCodec", Kind::Png, Holder::Still},
                                           Case{"WebpThroughBitmapFactory", Kind::Webp, Holder::Still},
                                           Case{"GifWithATransparentIndex", Kind::Gif, Holder::Still},
                                           Case{"AnimatedFromPng", Kind::Png, Holder::Animated},
                                           Case{"AnimatedFromWebp", Kind::Webp, Holder::Animated},
                                           Case{"AnimatedWebpAsAStillShowsItsFirstFrame", Kind::AnimatedWebp,
                                                Holder::Still},
                                           Case{"AnimatedWebpAsAnAnimationShowsItsFirstFrame", Kind::AnimatedWebp,
                                                Holder::Animated},
                                           Case{"AnimatedGif", Kind::Gif, Holder::Animated}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace image_compositing_test
