/*
 * Checks the highlight search that turns joint angles per frame into scored frame ranges. The
 * first tests pin the helpers: the choice of frame-rate class, the gate on the frame interval and
 * the two-pass filter. The later ones build a table of twelve angles per frame, usually lay bursts
 * of motion over a still pose, and pass it to calculate_highlights, mainly through run, which
 * gathers count, scores and ranges. Intervals and durations are in microseconds, so 33333 stands
 * for 30 fps.
 */
#include "kp/hldet/HighlightFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace highlight_filter_test {

namespace {

using Angles = std::vector<std::array<float, 12>>;

struct FpsCase {
    float fps;
    int index;
};

class HldetFpsIndex : public ::testing::TestWithParam<FpsCase> {};

// 27 lies exactly halfway between 24 and 30, so a plain difference would tie. By ratio the
// midpoint is sqrt(24 * 30) = 26.8, which puts 27 with 30.
TEST_P(HldetFpsIndex, NearestClassInLogScale) {
    EXPECT_EQ(kp::hldet::filter::get_fps_index(GetParam().fps), GetParam().index) << GetParam().fps;
}

INSTANTIATE_TEST_SUITE_P(Cases, HldetFpsIndex,
                         ::testing::Values(FpsCase{10.0f, 0}, FpsCase{5.0f, 0}, FpsCase{24.0f, 1}, FpsCase{27.0f, 2},
                                           FpsCase{30.0f, 2}, FpsCase{45.0f, 3}, FpsCase{120.0f, 4},
                                           FpsCase{240.0f, 5}, FpsCase{1000.0f, 6}));

// The limit is strict in whole microseconds: 1000000 / 9 without its fraction is 111111, which is
// refused, while 111110 passes.
TEST(HldetActionGate, NeedsMoreThanNineFramesASecond) {
    EXPECT_TRUE(kp::hldet::check_action_enabled(33333));
    EXPECT_TRUE(kp::hldet::check_action_enabled(111110));
    EXPECT_FALSE(kp::hldet::check_action_enabled(111111));
    EXPECT_FALSE(kp::hldet::check_action_enabled(200000));
}

TEST(HldetFiltfilt, ForwardThenBackwardFromRest) {
    // 30 fps coefficients: b0, b1 and a1.
    const double b0 = 4.92870054e-08, b1 = 2.46435027e-07, a1 = -4.77126971;
    const float in[2] = {3.0f, 5.0f};
    float out[2];
    kp::hldet::filter::filtfilt(out, in, 1, 2);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(b0 * b0 * 3.0));

    kp::hldet::filter::filtfilt(out, in, 2, 2);
    // a1 is negative, so subtracting its term feeds the previous output back with a positive
    // weight.
    const double y0 = b0 * 3.0, y1 = b0 * 5.0 + b1 * 3.0 - a1 * y0;
    // The backward pass starts from rest at the last sample, so z1 has no earlier term and must be
    // known before z0.
    const double z1 = b0 * y1, z0 = b0 * y0 + b1 * y1 - a1 * z1;
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(z0));
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(z1));
}

TEST(HldetFiltfilt, KeepsASlowLevel) {
    // Far from both ends a constant passes with unit gain.
    std::vector<float> in(600, 7.0f), out(600);
    kp::hldet::filter::filtfilt(out.data(), in.data(), 600, 0);
    EXPECT_NEAR(out[300], 7.0f, 0.05f);
}

// A burst of alternating angles in all twelve columns: strong second differences there.
void burst(Angles& a, int from, int to, float amplitude, float base = 90.0f) {
    // The range is half open. Inside it a second difference is four times the amplitude: base 90
    // and amplitude 12 give 102, 78, 102, and 102 - 156 + 102 = 48.
    for (int t = from; t < to; ++t) {
        for (float& v : a[static_cast<size_t>(t)]) v = base + ((t % 2) ? amplitude : -amplitude);
    }
}

Angles still(int frames) { return Angles(static_cast<size_t>(frames), {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90}); }

struct Result {
    int count;
    std::vector<float> scores;
    int ranges[8][2];
};

// The table is taken by value because calculate_highlights fills gaps in place, so callers can
// reuse theirs. max must not exceed the eight rows of ranges.
Result run(Angles a, long interval, int max, long min_duration, long max_duration) {
    Result r;
    r.scores.assign(a.size(), -5.0f);
    r.count = kp::hldet::calculate_highlights(interval, max, static_cast<int>(a.size()),
                                              reinterpret_cast<float(*)[12]>(a.data()), r.scores.data(), r.ranges,
                                              min_duration, max_duration);
    return r;
}

// The run of scores >= 2 starting at start ends exactly at end.
void expect_maximal_run(const std::vector<float>& s, int start, int end) {
    // Both start - 1 and end are read below, so the run may touch neither end of the scores.
    ASSERT_GT(start, 0);
    EXPECT_LT(s[static_cast<size_t>(start - 1)], 2.0f);
    for (int t = start; t < end; ++t) EXPECT_GE(s[static_cast<size_t>(t)], 2.0f) << t;
    EXPECT_LT(s[static_cast<size_t>(end)], 2.0f);
}

TEST(HldetHighlights, TooShortOrNothingUsable) {
    Result r = run(still(2), 33333, 4, 0, 100000000);
    EXPECT_EQ(r.count, 0);
    for (auto& p : r.ranges) {
        // Four ranges were asked for; the rows after them are uninitialised and must not be read.
        if (&p - r.ranges >= 4) break;
        EXPECT_EQ(p[0], -1);
        EXPECT_EQ(p[1], -1);
    }
    Angles missing(40);
    for (auto& row : missing) row.fill(-1.0f);
    EXPECT_EQ(run(missing, 33333, 4, 0, 100000000).count, 0);
}

TEST(HldetHighlights, FillsGapsInPlace) {
    Angles a = still(8);
    for (auto& row : a) row.fill(-1.0f);
    // Column 0: missing in 0..2 and 5..6, 10 at 3, 20 at 4, 50 at 7. Column 1 all missing.
    a[3][0] = 10.0f;
    a[4][0] = 20.0f;
    a[7][0] = 50.0f;
    std::vector<float> scores(8);
    int ranges[1][2];
    // Called directly, since run would fill the gaps in its own copy. Frames 5 and 6 lie between
    // 20 and 50, three steps apart, so they become 30 and 40.
    kp::hldet::calculate_highlights(100000, 1, 8, reinterpret_cast<float(*)[12]>(a.data()), scores.data(), ranges, 0,
                                    100000000);
    const float expected[8] = {10, 10, 10, 10, 20, 30, 40, 50};
    for (int t = 0; t < 8; ++t) EXPECT_FLOAT_EQ(a[static_cast<size_t>(t)][0], expected[t]) << t;
    EXPECT_EQ(a[0][1], -1.0f);
    // Scores are the smoothed mean second difference of the usable column, 0 at both ends.
    std::vector<float> motion(6), smooth(6);
    // Eight frames give six second differences, hence the shift by one against the scores. The
    // single non-zero one is |20 - 20 + 10| = 10 at t = 2.
    for (int t = 0; t < 6; ++t) motion[static_cast<size_t>(t)] = std::fabs(expected[t + 2] - 2 * expected[t + 1] + expected[t]);
    kp::hldet::filter::filtfilt(smooth.data(), motion.data(), 6, 0);
    EXPECT_EQ(scores[0], 0.0f);
    EXPECT_EQ(scores[7], 0.0f);
    for (int t = 1; t < 7; ++t) EXPECT_EQ(scores[static_cast<size_t>(t)], smooth[static_cast<size_t>(t - 1)]) << t;
}

TEST(HldetHighlights, StrongestRunsFirstUpToTheLimit) {
    // 30 fps: six bursts of rising strength, the third the weakest of all.
    const float amplitudes[6] = {8, 10, 4, 14, 16, 18};
    Angles a = still(1800);
    for (int b = 0; b < 6; ++b) burst(a, 100 + b * 300, 200 + b * 300, amplitudes[b]);
    const Result r = run(a, 33333, 5, 0, 100000000);
    ASSERT_EQ(r.count, 5);
    float last_peak = 1e30f;
    for (int h = 0; h < 5; ++h) {
        const int start = r.ranges[h][0], end = r.ranges[h][1];
        expect_maximal_run(r.scores, start, end);
        float peak = 0.0f;
        for (int t = start; t < end; ++t) peak = std::max(peak, r.scores[static_cast<size_t>(t)]);
        EXPECT_LT(peak, last_peak);
        last_peak = peak;
        // The weakest burst (frames 700..800) is the one left out.
        EXPECT_FALSE(start < 800 && end > 700) << h;
    }
}

TEST(HldetHighlights, LengthBoundsAreStrict) {
    // 10 fps: min_len is at least 20 frames and max_len at most 100.
    Angles a = still(200);
    burst(a, 60, 90, 12.0f);
    // The filter spreads the burst, so the run's length is measured first and the bounds are then
    // set around it.
    const Result probe = run(a, 100000, 1, 0, 100000000);
    ASSERT_EQ(probe.count, 1);
    const long length = probe.ranges[0][1] - probe.ranges[0][0];
    // These guards keep length - 1 above 20 and length + 1 below 100, so the durations passed in
    // decide the next four results, not the fixed bounds.
    ASSERT_GT(length, 21);
    ASSERT_LT(length, 99);
    EXPECT_EQ(run(a, 100000, 1, length * 100000, 100000000).count, 0);
    EXPECT_EQ(run(a, 100000, 1, (length - 1) * 100000, 100000000).count, 1);
    EXPECT_EQ(run(a, 100000, 1, 0, length * 100000).count, 0);
    EXPECT_EQ(run(a, 100000, 1, 0, (length + 1) * 100000).count, 1);
}

TEST(HldetHighlights, RunAtTheEndClosesOnTheLastFrame) {
    // The filter settles from rest at both ends, so only a huge motion keeps the end above 2.
    Angles a = still(120);
    // Values alternate between 1e6 and 3e6; a base above the amplitude keeps them positive, away
    // from the -1 that marks a missing angle.
    burst(a, 70, 120, 1e6f, 2e6f);
    const Result r = run(a, 100000, 1, 0, 100000000);
    ASSERT_EQ(r.count, 1);
    EXPECT_GE(r.scores[118], 2.0f);
    // The last frame scores 0, so the exclusive end is 119 and not the frame count, 120.
    EXPECT_EQ(r.ranges[0][1], 119);
}

TEST(HldetHighlights, NonPositiveIntervalYieldsNothing) {
    Angles a = still(50);
    // Real motion is present, so the empty result comes from the interval alone.
    burst(a, 10, 40, 12.0f);
    EXPECT_EQ(run(a, 0, 2, 0, 100000000).count, 0);
}

}  // namespace

}  // namespace highlight_filter_test
