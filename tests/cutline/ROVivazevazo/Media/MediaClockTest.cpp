/*
 * Checks how MediaClock turns real time into media time: updateAnchor() ties a media time to a
 * real time, and later readings add the real time passed since. Real time moves only through
 * advance(), so results are exact. A new anchor that disagrees with the running clock replaces the
 * old one, moves the clock by a step or is ignored, depending on the threshold, minimum and step.
 * Pausing, clearing, limits and refused input are covered as well.
 */
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <memory>

namespace media_clock_test {

using ROVivazevazo::MediaClock;

namespace {

constexpr int64_t kThresholdUs = 300000;
constexpr int64_t kMinUs = 40000;
constexpr int64_t kStepUs = 30000;
constexpr int64_t kStartRealUs = 10000000;

// A clock on a hand-moved real time.
struct ClockFixture {
    // Shared with the clock's time source, and declared first because clock copies it while being
    // built.
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(kStartRealUs);
    MediaClock clock{[n = now] { return *n; }};
    void advance(int64_t us) { *now += us; }
    int64_t media() {
        int64_t out = -1;
        EXPECT_EQ(clock.getMediaTime(*now, &out), 0);
        return out;
    }
    // The audio renderer's anchor at `mediaUs` played out right now.
    void anchor(int64_t mediaUs) { clock.updateAnchor(mediaUs, *now, -1); }
};

TEST(MediaClock, DefaultsReanchorOnEveryUpdate) {
    ClockFixture f;
    f.anchor(1000000);
    f.advance(60000);
    // The clock reads 1060000 by now, so this anchor moves it back by 10000 at once; no correction
    // limits are set.
    f.anchor(1050000);
    EXPECT_EQ(f.media(), 1050000);
}

// A lead of 100,000 moves the clock one 30,000 step per update until 40,000
// remain, then stays.
TEST(MediaClock, CorrectsGraduallyInSteps) {
    ClockFixture f;
    // Real time stands still in this test, so every change comes from the correction.
    f.clock.setThresholdMinMaxCorrection(kThresholdUs, kMinUs, kStepUs);
    f.anchor(1000000);
    const int64_t expected[] = {1030000, 1060000, 1060000, 1060000};
    for (int64_t want : expected) {
        f.anchor(1100000);
        EXPECT_EQ(f.media(), want);
    }
}

TEST(MediaClock, GapAtThresholdReanchorsAtOnce) {
    ClockFixture f;
    f.clock.setThresholdMinMaxCorrection(kThresholdUs, kMinUs, kStepUs);
    f.anchor(1000000);
    platform::ScopedLogCapture logs;
    // The gap is 350000, over the 300000 threshold, so the clock jumps instead of moving by 30000.
    f.anchor(1350000);
    EXPECT_EQ(f.media(), 1350000);
    EXPECT_TRUE(logs.contains(nullptr,
                              "[ZU M/M] updateClock out of threshold, gapTimeUs 350000, "
                              "mThresholdTimeUsForAnchor 300000, nowMediaUs 1350000, "
                              "oldMediaUs 1000000"));
}

struct ClosestCase {
    int64_t minUs;
    int64_t expectedMediaUs;
};
class MediaClockClosest : public ::testing::TestWithParam<ClosestCase> {};

// After clearAnchor while running and a fresh anchor, the next gap below the
// minimum is closed once: exactly with a minimum of 40,000, by one step with
// the default 80,000.
TEST_P(MediaClockClosest, ClosesTheNextSmallGapOnce) {
    ClockFixture f;
    // -1 leaves the default in place: for the step here, and for the minimum in the second case.
    f.clock.setThresholdMinMaxCorrection(kThresholdUs, GetParam().minUs, -1);
    f.anchor(1000000);
    f.clock.clearAnchor();
    f.anchor(2000000);
    f.anchor(2035000);
    EXPECT_EQ(f.media(), GetParam().expectedMediaUs);
    // Again a gap of 35000, under either minimum, but the one-time correction is used up.
    f.anchor(GetParam().expectedMediaUs + 35000);
    EXPECT_EQ(f.media(), GetParam().expectedMediaUs) << "only once";
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaClockClosest,
                         ::testing::Values(ClosestCase{kMinUs, 2035000}, ClosestCase{-1, 2030000}));

TEST(MediaClock, PauseFreezesAndStartResumes) {
    ClockFixture f;
    f.anchor(500000);
    f.advance(100000);
    // The clock stops at 500000 + 100000. The 1000000 that passes before start() is not counted,
    // so 50000 more gives 650000.
    f.clock.pause();
    f.advance(700000);
    EXPECT_EQ(f.media(), 600000);
    f.advance(300000);
    EXPECT_EQ(f.media(), 600000);
    int64_t real = 0;
    EXPECT_EQ(f.clock.getRealTimeFor(700000, &real), -19);
    f.clock.start();
    f.advance(50000);
    EXPECT_EQ(f.media(), 650000);
}

TEST(MediaClock, RealTimeFor) {
    ClockFixture f;
    int64_t real = 0;
    // The null check comes before the anchor check: no anchor is set yet, and still the result is
    // -22 and not -19.
    EXPECT_EQ(f.clock.getRealTimeFor(1000, nullptr), -22);
    {
        platform::ScopedLogCapture logs;
        EXPECT_EQ(f.clock.getRealTimeFor(1000, &real), -19);
        EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] getRealTimeFor - mAnchorTimeRealUs is -1"));
    }
    f.anchor(1000000);
    f.advance(20000);
    // The clock stands at 1020000, so 1100000 is 80000 ahead.
    ASSERT_EQ(f.clock.getRealTimeFor(1100000, &real), 0);
    EXPECT_EQ(real, *f.now + 80000);
    ASSERT_EQ(f.clock.getRealTimeFor(1000000, &real), 0);
    EXPECT_EQ(real, *f.now - 20000) << "a target behind the clock is in the past";
}

TEST(MediaClock, MaximumClampsUnlessGoingPastIsAllowed) {
    ClockFixture f;
    f.clock.updateAnchor(4900000, *f.now, 5000000);
    f.advance(200000);
    int64_t out = 0;
    // Without the limit the clock is at 4900000 + 200000 = 5100000, past the maximum of 5000000.
    ASSERT_EQ(f.clock.getMediaTime(*f.now, &out, false), 0);
    EXPECT_EQ(out, 5000000);
    ASSERT_EQ(f.clock.getMediaTime(*f.now, &out, true), 0);
    EXPECT_EQ(out, 5100000);
    EXPECT_EQ(f.clock.getMediaTime(*f.now, nullptr, false), -22);
}

TEST(MediaClock, RejectsNegativeAnchorsAndKeepsStartingTime) {
    ClockFixture f;
    platform::ScopedLogCapture logs;
    f.clock.updateAnchor(-1, *f.now, 100);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] updateAnchor reject anchor time since it is negative"));
    int64_t out = 0;
    EXPECT_EQ(f.clock.getMediaTime(*f.now, &out), -19);
    // The anchor lies 5000 ahead of now, so the media time now would be 1000 - 5000 = -4000.
    f.clock.updateAnchor(1000, *f.now + 5000, 100);
    EXPECT_TRUE(logs.contains(nullptr,
                              "[ZU M/M] updateAnchor reject anchor time "
                              "since it leads to negative media time"));
    EXPECT_EQ(f.clock.getMediaTime(*f.now, &out), -19);
    // The starting time works as a lower limit: an anchor at 100000 still reads as 300000.
    f.clock.setStartingTimeMedia(300000);
    f.anchor(100000);
    EXPECT_EQ(f.media(), 300000);
}

TEST(MediaClock, EndOfStreamClearedByClearAnchor) {
    ClockFixture f;
    f.clock.setAudioRendererEos(true);
    f.clock.setLastRenderedVideoTimeMs(420);
    EXPECT_TRUE(f.clock.isAudioRendererEos());
    f.clock.clearAnchor();
    EXPECT_FALSE(f.clock.isAudioRendererEos());
    EXPECT_EQ(f.clock.getLastRenderedVideoTimeMs(), 420);
}

}  // namespace

}  // namespace media_clock_test
