// Previews through the controller with the real engines on a platform preview surface.
#include <platform/LogCapture.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "SystemRig.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace preview_system_test {
namespace {

using std::chrono::milliseconds;

class PreviewSystem : public EngineSystem {
protected:
    // The index that idx30.mp4 draws into the top rows of a frame (bit b: the 16-pixel block b is white).
    static int frameIndex(const platform::PreviewSurface::Frame& frame) {
        int index = 0;
        for (int b = 0; b < 10; ++b) {
            const uint8_t* p = &frame.pixels[(16 * static_cast<size_t>(frame.width) + b * 16 + 8) * 4];
            if (p[0] > 128) index |= 1 << b;
        }
        return index;
    }
    // Seeks exactly, shows, and returns the index drawn in the frame the show queued at that time (-1 for none).
    int seekAndShow(int64_t ms) {
        controller->seekTo(ms, 3);
        if (!showAndWait()) return -1;
        int index = -1;
        testsupport::waitUntil(
                [&] {
                    for (const auto& frame : preview->frames())
                        if (frame.timestampNs == ms * 1000000) index = frameIndex(frame);
                    return index >= 0;
                },
                milliseconds(10000));
        return index;
    }
};

// A capture of the full-HD portrait picture of a colour item: 1080 x 1920 RGBA, every pixel the colour with each
// channel truncated to 8 bits.
TEST_F(PreviewSystem, LatestFrameOfAColourItemIsTheTruncatedColour) {
    startPreview(180, 320);
    addColor(2, 0.5f, 0.25f, 1.0f, 1.0f, 1000, 180, 320);
    addMediaLayer({2}, 180, 320);
    ASSERT_TRUE(showAndWait());
    std::unique_ptr<uint8_t[]> frame(controller->captureLatestFrame(1080, 1920));
    ASSERT_NE(frame, nullptr);
    // The buffer is width x height x 4 bytes; every one of its pixels is checked.
    size_t wrong = 0;
    std::string first;
    for (size_t i = 0; i < 1080u * 1920u * 4u; i += 4) {
        const uint8_t* p = &frame[i];
        if (p[0] != 127 || p[1] != 63 || p[2] != 255 || p[3] != 255) {
            if (wrong++ == 0)
                first = std::to_string(i / 4) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                        std::to_string(p[2]) + "," + std::to_string(p[3]);
        }
    }
    EXPECT_EQ(wrong, 0u) << "first wrong pixel " << first;
}

// An exact seek shows the first frame at or after the time; a short forward seek inside the same group of
// pictures reaches its frame without flushing the decoder.
TEST_F(PreviewSystem, ExactSeekShowsTheFirstFrameAtOrAfterTheTime) {
    startPreview(160, 120);
    preview->setKeepPixels(true);
    addVideoClip(1, 2, testsupport::testMedia("idx30.mp4"), 3000, 160, 120);
    addMediaLayer({2}, 160, 120);
    ASSERT_TRUE(showAndWait());
    EXPECT_EQ(seekAndShow(1000), 30);
    platform::ScopedLogCapture log;
    EXPECT_EQ(seekAndShow(1100), 33);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "Seek Optimization will be executed"));
    EXPECT_FALSE(log.containsSubstring("MediaDecoder", "onSeek enter")) << "the decoder was flushed";
}

// While paused the position stands still; once playing it advances, never goes back and never runs ahead of the
// wall clock. How close to real time it keeps depends on the machine, so it is bounded from above only.
TEST_F(PreviewSystem, PausedPositionStandsStillAndPlayingNeverRunsAheadOfTheClock) {
    // The position is the time of the last frame shown, which is at most 120 ms behind the audio clock and 40 ms
    // ahead of it when shown: measured from one shown frame, it may gain up to 160 ms on the wall clock.
    constexpr int64_t kSyncWindowMs = 250;
    constexpr int64_t kAdvanceMs = 1000;
    startPreview(160, 120);
    addVideoClip(1, 2, testsupport::testMedia("idx30.mp4"), 3000, 160, 120);
    addMediaLayer({2}, 160, 120);
    ASSERT_TRUE(showAndWait());
    // Playing until a frame after the shown one is on screen; a busy machine may drop many late ones first.
    controller->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->getCurrentMediaPosition() > 0; }, milliseconds(30000)));
    controller->pause();
    sync();
    // The position settles once the pause has reached the engine's threads.
    int64_t paused = controller->getCurrentMediaPosition();
    ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const int64_t now = controller->getCurrentMediaPosition();
                const bool still = now == paused;
                paused = now;
                return still;
            },
            milliseconds(5000)));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(controller->getCurrentMediaPosition(), paused);

    // From the first frame shown after resuming (which may catch up with an audio clock the frame shown last before
    // the pause lagged): the wall clock is read before each poll that still sees the old position and after each
    // later one, so that a slow poll only makes the bound looser.
    controller->play();
    auto wallStart = std::chrono::steady_clock::now();
    int64_t start = paused;
    ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto wall = std::chrono::steady_clock::now();
                start = controller->getCurrentMediaPosition();
                if (start != paused) return true;
                wallStart = wall;
                return false;
            },
            milliseconds(30000)));
    EXPECT_GT(start, paused);
    int64_t last = start, ahead = INT64_MIN, back = 0;
    ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const int64_t now = controller->getCurrentMediaPosition();
                const int64_t wallMs =
                        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - wallStart).count();
                ahead = std::max(ahead, now - start - wallMs);
                back = std::max(back, last - now);
                last = now;
                return now - start >= kAdvanceMs;
            },
            milliseconds(30000)))
            << "the position stayed at " << last << " ms after resuming at " << start << " ms";
    EXPECT_EQ(back, 0) << "the position went back";
    EXPECT_LE(ahead, kSyncWindowMs) << "the position ran ahead of the wall clock";
}

// A clip whose codec the engine cannot decode plays as black for its length, and an error naming the item reaches
// the listener.
TEST_F(PreviewSystem, UndecodableClipPlaysBlackAndReportsTheItem) {
    const std::string av1 = makeClip("av1.mp4", "-f lavfi -i color=c=white:s=160x120:r=30:d=1 -c:v libaom-av1 "
                                                "-cpu-used 8 -pix_fmt yuv420p");
    startPreview(160, 120);
    preview->setKeepPixels(true);
    addVideoClip(1, 2, av1, 1000, 160, 120);
    addMediaLayer({2}, 160, 120);
    ASSERT_TRUE(showAndWait());
    ControllerNote error;
    ASSERT_TRUE(listener->waitForType(101, milliseconds(10000), &error));
    EXPECT_EQ(error.detail, 1);
    EXPECT_EQ(error.elementType, 1);
    EXPECT_EQ(error.elementId, 2);
    controller->seekTo(500, 3);
    ASSERT_TRUE(showAndWait());
    ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !preview->frames().empty() && preview->frames().back().timestampNs == 500000000; },
            milliseconds(10000)));
    const auto frame = preview->frames().back();
    const uint8_t* centre = &frame.pixels[(60 * static_cast<size_t>(frame.width) + 80) * 4];
    EXPECT_LT(centre[0] + centre[1] + centre[2], 30) << "the item is not drawn black";
}

// A 6000 x 1000 picture is loaded for the preview at a third of its size.
TEST_F(PreviewSystem, WideImageIsSampledDownForThePreview) {
    const std::string wide = makeClip("wide.png", "-f lavfi -i color=c=green:s=6000x1000 -frames:v 1");
    platform::ScopedLogCapture log;
    startPreview(320, 180);
    addImage(1, 2, wide, 6000, 1000, 1000, 320, 180);
    addMediaLayer({2}, 320, 180);
    ASSERT_TRUE(showAndWait());
    // The graphics engine loads the picture on its own thread, after the show has been answered.
    EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                return log.containsSubstring("CoreConverter", "sampleSize 3, targetWidth = 2000, targetHeight = 333");
            },
            milliseconds(10000)));
}

}  // namespace
}  // namespace preview_system_test
}  // namespace systemtest
