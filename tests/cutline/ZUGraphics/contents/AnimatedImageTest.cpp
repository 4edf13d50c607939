// Animated image contents: frame timing of GIFs and still sequences, the GIF and sequence load routes on the Mesa
// context, and sources that cannot be loaded.
#include "HdrReference.h"
#include "ImageTestMedia.h"
#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

#include <cstdio>
#include <string>
#include <vector>

namespace animated_image_test {

namespace {

using ZUGraphics::AnimatedImage;
using ZUGraphics::DISPLAY_COLOR_SDR;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using testsupport::runOnGlThread;

// Checks how an animated image picks its frame for a scene time, how it loads GIFs and PNG
// sequences into textures, and what it keeps when loading fails. Helpers write small files of
// known colours, a path list hands them to the animation, and a render or load makes the textures.
// An update then moves the frame index, and the pixels read back show whether the right frame is
// behind it. Work that needs textures runs on a GL thread with its own context, while the pure
// timing tests use an animation with no context at all.
constexpr int kGifSize = 4;

// The context is initialized before the animation is created from it. The scene keeps its own
// shared pointer to it, since the animation can be built from a mere weak pointer and need not
// keep it alive.
struct GlAnimation {
    GlAnimation() : gl(false, 4, 4), context(std::make_shared<ZUGraphics::Context>(nullptr)) {
        context->initialize();
        animation = std::make_shared<AnimatedImage>(context);
    }
    // Must stay the first member: members are destroyed in reverse order, so the GL context
    // outlives the objects that were made with it.
    testsupport::GlContext gl;
    std::shared_ptr<ZUGraphics::Context> context;
    std::shared_ptr<AnimatedImage> animation;
};

// A GIF of `count` full frames of `delayCs` hundredths each, frame i filled with palette colour i % 4.
std::string writeGif(const char* name, int count, int delayCs) {
    std::vector<imagetest::GifFrame> frames;
    // Colours repeat after four frames, so frames 0, 4 and 8 look alike. A colour check alone
    // cannot identify a frame, which is why the tests also compare the index.
    for (int i = 0; i < count; ++i) {
        frames.push_back({0, 0, kGifSize, kGifSize, 1, -1, delayCs,
                          std::vector<uint8_t>(kGifSize * kGifSize, static_cast<uint8_t>(i % 4))});
    }
    // An empty string reports a failed write, and the callers assert on it before they start any
    // GL work.
    const std::string path = imagetest::tempPath(name);
    return imagetest::writeGif(path, kGifSize, kGifSize, frames) ? path : std::string();
}

// The image is opaque, so multiplying by alpha leaves the shade unchanged and the red value read
// back can be compared with it directly.
std::string writeSolidPng(const char* name, uint8_t shade) {
    imagetest::Image image;
    image.width = image.height = 2;
    for (int i = 0; i < 4; ++i) image.rgba.insert(image.rgba.end(), {shade, shade, shade, 255});
    const std::string path = imagetest::tempPath(name);
    return imagetest::writePng(path, image) ? path : std::string();
}

// One pixel is enough because the frames under test are filled with a single colour. A failed read
// gives 0, so the PNG shades compared through this helper are not 0.
uint8_t firstRed(const ZUGraphics::Texture& texture) {
    std::vector<uint8_t> px = testsupport::readTextureRgba8(texture.getId(), texture.getWidth(), texture.getHeight());
    return px.empty() ? 0 : px[0];
}

struct IntervalCase {
    double in;
    double out;
};

class AnimatedImageInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(AnimatedImageInterval, RoundsToWholeThirtyHertzFrames) {
    // The interval is adjusted in place, hence the local copy of the parameter.
    double interval = GetParam().in;
    AnimatedImage::adjustInterval(interval);
    EXPECT_DOUBLE_EQ(interval, GetParam().out);
}

// The step is 33.333333 ms. 100 is three steps, giving 99.999999, and 50 is about 1.5 steps, which
// rounds up to two. 16 is 0.48 of a step and would round to none, so it is raised to one, as is 0.
INSTANTIATE_TEST_SUITE_P(Cases, AnimatedImageInterval,
                         ::testing::Values(IntervalCase{10.0, 33.333333}, IntervalCase{100.0, 99.999999},
                                           IntervalCase{50.0, 66.666666}, IntervalCase{16.0, 33.333333},
                                           IntervalCase{0.0, 33.333333}));

struct FrameCase {
    long time;
    int index;
};

class AnimatedImageGifFrame : public ::testing::TestWithParam<FrameCase> {};

// Ten frames of 100 ms: the interval is 3 × 33.333333 ms.
TEST_P(AnimatedImageGifFrame, FollowsTheSceneTime) {
    const std::string path = writeGif("animated-tenths.gif", 10, 10);
    ASSERT_FALSE(path.empty());
    const FrameCase c = GetParam();
    runOnGlThread([&] {
        GlAnimation scene;
        scene.animation->setFilePathList({path});
        // Rendering loads the source on demand: no load call comes first, yet the frames and the
        // interval are there straight afterwards.
        scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(scene.animation->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(scene.animation->getFrameNumber(), 10);
        EXPECT_DOUBLE_EQ(scene.animation->getInterval(), 99.999999);
        scene.animation->update(c.time);
        EXPECT_EQ(scene.animation->getCurrentTargetIndex(), c.index);
        auto texture = scene.animation->getTexture(DISPLAY_COLOR_SDR);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->isPreMultipliedAlpha());
        // The index and the texture are checked separately, so a right index with a wrongly
        // decoded or misplaced frame still fails. Frame 9, for instance, must show palette colour
        // 1.
        EXPECT_EQ(firstRed(*texture), imagetest::kGifPalette[c.index % 4][0]);
    });
}

// The index is the time divided by 99.999999, rounded down, modulo 10. 99 gives 0, 100 just
// reaches 1, 950 gives 9.5 and so 9, and 1000 gives 10, which wraps to 0.
INSTANTIATE_TEST_SUITE_P(Cases, AnimatedImageGifFrame,
                         ::testing::Values(FrameCase{0, 0}, FrameCase{99, 0}, FrameCase{100, 1}, FrameCase{950, 9},
                                           FrameCase{1000, 0}));

TEST(AnimatedImageContent, ShortGifFramesPlayAtOneThirtiethSecond) {
    // A delay of one hundredth is 10 ms, less than one step, so the interval becomes a full
    // 33.333333 ms.
    const std::string path = writeGif("animated-fast.gif", 10, 1);
    ASSERT_FALSE(path.empty());
    runOnGlThread([&] {
        GlAnimation scene;
        scene.animation->setFilePathList({path});
        scene.animation->load(DISPLAY_COLOR_SDR);
        EXPECT_DOUBLE_EQ(scene.animation->getInterval(), 33.333333);
        EXPECT_EQ(scene.animation->getTextureList(DISPLAY_COLOR_SDR).size(), 10u);
        // A negative time keeps the frame.
        scene.animation->update(70);
        // At 70 ms the index is 70 / 33.333333 = 2.1, so 2, and the negative time must leave it
        // there and not reset it to 0.
        scene.animation->update(-5);
        EXPECT_EQ(scene.animation->getCurrentTargetIndex(), 2);
    });
}

TEST(AnimatedImageContent, SequenceAtTheDefaultInterval) {
    AnimatedImage animation{std::weak_ptr<ZUGraphics::Context>()};
    std::vector<std::string> paths;
    // These files are never written. The frame count comes from the path list, and timing works
    // before anything is loaded.
    for (int i = 0; i < 12; ++i) paths.push_back("frame" + std::to_string(i) + ".png");
    animation.setFilePathList(paths);
    EXPECT_EQ(animation.getFrameNumber(), 12);
    // Both results fit an interval of two steps, 66.666666 ms: 200 ms gives frame 3, and 800 ms
    // gives 12, which wraps to 0 in a list of twelve.
    animation.update(200);
    EXPECT_EQ(animation.getCurrentTargetIndex(), 3);
    animation.update(800);
    EXPECT_EQ(animation.getCurrentTargetIndex(), 0);
    EXPECT_TRUE(animation.isFlipY());
}

TEST(AnimatedImageContent, SinglePngLoadsAsOneFrameOfASequence) {
    const std::string path = writeSolidPng("animated-single.png", 90);
    ASSERT_FALSE(path.empty());
    runOnGlThread([&] {
        GlAnimation scene;
        // A list with one path is not enough to make it a GIF; this one has to load as a sequence
        // of length one.
        scene.animation->setFilePathList({path});
        scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(scene.animation->isLoaded(DISPLAY_COLOR_SDR));
        ASSERT_EQ(scene.animation->getTextureList(DISPLAY_COLOR_SDR).size(), 1u);
        EXPECT_EQ(scene.animation->getFrameNumber(), 1);
        EXPECT_EQ(firstRed(*scene.animation->getTexture(DISPLAY_COLOR_SDR)), 90);
    });
}

// A source that cannot be loaded keeps no frame, says so once, and is not read again on later renders (a file
// mended meanwhile stays unread) until a new path list comes.
struct FailureCase {
    const char* name;
    // A function and not a finished list, so the files are written when the test runs and not when
    // the cases are listed.
    std::vector<std::string> (*write)();  // the path list
    // Compared with whole log messages, so it has to be the complete line, including any path in
    // it.
    std::string log;                      // the line that tells of the failure
};

std::vector<std::string> sequenceWithAMissingFrame() {
    const std::string missing = imagetest::tempPath("animated-b.png");
    // A file left by an earlier run would make the sequence loadable. The result is ignored
    // because the file is usually absent already.
    std::remove(missing.c_str());
    // The first frame is good and the second is missing, so the test also shows that a frame
    // loaded before the failure is not kept.
    return {writeSolidPng("animated-a.png", 10), missing};
}

// A ten-frame GIF cut at 40 % of its bytes.
std::vector<std::string> truncatedGif() {
    constexpr long kKeptPercent = 40;
    const std::string whole = writeGif("animated-whole.gif", 10, 10);
    const std::string path = imagetest::tempPath("animated-broken.gif");
    FILE* in = whole.empty() ? nullptr : std::fopen(whole.c_str(), "rb");
    if (in == nullptr) return {};
    // At most 65536 bytes are read, so the GIF must be smaller than that for the cut to be 40 % of
    // the whole file.
    std::vector<char> bytes(1 << 16);
    const size_t size = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return {};
    // Integer arithmetic rounds the cut down to whole bytes. A short write returns an empty list,
    // which the test rejects before it renders.
    const bool written = std::fwrite(bytes.data(), 1, size * kKeptPercent / 100, out) == size * kKeptPercent / 100;
    std::fclose(out);
    return written ? std::vector<std::string>{path} : std::vector<std::string>{};
}

// More frames than the animation budget (256 MiB of RGBA) holds: 17 frames of a 2048 x 2048 canvas, each a
// one-pixel change.
std::vector<std::string> overBudgetGif() {
    // One canvas takes 2048 x 2048 x 4 bytes, or 16 MiB. Sixteen frames fill the 256 MiB exactly,
    // so 17 is the smallest count over the budget. The one-pixel changes keep the file small,
    // because the budget counts whole canvases and not the changed areas.
    constexpr int kCanvas = 2048, kFrames = 17;
    std::vector<imagetest::GifFrame> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back({i, 0, 1, 1, 1, -1, 10, {static_cast<uint8_t>(i % 4)}});
    const std::string path = imagetest::tempPath("animated-over-budget.gif");
    return imagetest::writeGif(path, kCanvas, kCanvas, frames) ? std::vector<std::string>{path}
                                                               : std::vector<std::string>{};
}

class AnimatedImageFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnimatedImageFailure, KeepsNoFrameAndIsNotRetriedUntilANewPathList) {
    const FailureCase& c = GetParam();
    const std::vector<std::string> paths = c.write();
    ASSERT_FALSE(paths.empty());
    runOnGlThread([&] {
        GlAnimation scene;
        scene.animation->setFilePathList(paths);
        platform::ScopedLogCapture capture;
        // Three renders stand for a scene that keeps drawing. The state must be the same after
        // each one, and the failure may be logged in the first alone.
        for (int frame = 0; frame < 3; ++frame) {
            scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
            EXPECT_FALSE(scene.animation->isLoaded(DISPLAY_COLOR_SDR));
            EXPECT_TRUE(scene.animation->hasFailedToLoad());
            EXPECT_TRUE(scene.animation->getTextureList(DISPLAY_COLOR_SDR).empty());
        }
        int failures = 0;
        // Counts exact matches, because a search would pass just as well if every render tried the
        // load again and logged it.
        for (const platform::LogLine& line : capture.lines()) failures += line.message == c.log ? 1 : 0;
        EXPECT_EQ(failures, 1) << c.log;
        scene.animation->setFilePathList({writeSolidPng("animated-mended.png", 20)});
        // The new path list itself clears the failure, before any render. Without that the next
        // render would skip the load and the mended image would never show.
        EXPECT_FALSE(scene.animation->hasFailedToLoad());
        scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(scene.animation->isLoaded(DISPLAY_COLOR_SDR));
        EXPECT_EQ(firstRed(*scene.animation->getTexture(DISPLAY_COLOR_SDR)), 20);
    });
}

// The expected path is built with the same tempPath call as the file, so both give the same text
// wherever the temporary directory is.
INSTANTIATE_TEST_SUITE_P(
    Sources, AnimatedImageFailure,
    ::testing::Values(FailureCase{"SequenceWithAMissingFrame", sequenceWithAMissingFrame,
                                  "[ZU Graphics] loadPNG : PNG texture : " + imagetest::tempPath("animated-b.png") +
                                      " failed to load"},
                      FailureCase{"TruncatedGif", truncatedGif,
                                  "[ZU Graphics] loadGIFImage fail to open the animation"},
                      FailureCase{"OverBudgetGif", overBudgetGif,
                                  "[ZU Graphics] loadGIFImage too many frames : 17 of 2048 x 2048"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(AnimatedImageContent, NoFrameGivesAnEmptyTextureWithItsLog) {
    platform::ScopedLogCapture capture;
    // Neither a context nor a path list is given, so the request must end in a null pointer and a
    // log line, not in a GL call.
    AnimatedImage animation{std::weak_ptr<ZUGraphics::Context>()};
    EXPECT_EQ(animation.getTexture(DISPLAY_COLOR_SDR), nullptr);
    EXPECT_TRUE(capture.contains("AnimatedImage", "[ZU Graphics] getTexture failed"));
    // A candidate GIF without its path does nothing at all.
    animation.setFilePathList({"one.gif"});
    // Clearing removes the path while the animation is still without a context, so load has to
    // return without any GL work.
    animation.clear();
    animation.load(DISPLAY_COLOR_SDR);
    EXPECT_FALSE(animation.isLoaded(DISPLAY_COLOR_SDR));
}

TEST(AnimatedImageContent, HlgAfterSdrExtractsEveryFrameAtTheSameIndex) {
    const std::string path = writeGif("animated-hlg.gif", 4, 10);
    ASSERT_FALSE(path.empty());
    runOnGlThread([&] {
        GlAnimation scene;
        scene.animation->setFilePathList({path});
        scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        // 250 ms is 2.5 intervals, so frame 2. The index is set before the switch to HLG to show
        // that loading the second set of textures does not move it.
        scene.animation->update(250);
        scene.animation->render(nullptr, RENDER_TARGET_POOL_PRIMARY, ZUGraphics::DISPLAY_COLOR_HLG);
        EXPECT_TRUE(scene.animation->isLoaded(ZUGraphics::DISPLAY_COLOR_HLG));
        ASSERT_EQ(scene.animation->getTextureList(ZUGraphics::DISPLAY_COLOR_HLG).size(), 4u);
        EXPECT_EQ(scene.animation->getCurrentTargetIndex(), 2);
        auto hlg = scene.animation->getTexture(ZUGraphics::DISPLAY_COLOR_HLG);
        ASSERT_NE(hlg, nullptr);
        // Read as floats because the HLG values are compared within a tolerance, which 8-bit
        // rounding would blur.
        const std::vector<float> out = testsupport::readTextureRgbaFloat(hlg->getId(), kGifSize, kGifSize);
        std::vector<uint8_t> frame;
        // Builds the SDR pixels of frame 2, sixteen opaque copies of palette colour 2, as the
        // reference from which the HLG values are expected. A texture list in another order would
        // give a different colour here.
        for (int i = 0; i < kGifSize * kGifSize; ++i) {
            const uint8_t* c = imagetest::kGifPalette[2];
            frame.insert(frame.end(), {c[0], c[1], c[2], 255});
        }
        hdrref::expectHlgOf(frame, out, hdrref::kHlgTolerance);
    });
}

}  // namespace

}  // namespace animated_image_test
