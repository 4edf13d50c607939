/*
 * Checks helpers for smoothing, peak search, spectra and frame intervals against values small
 * enough to work out by hand. The functions are called directly on local arrays, while the
 * interval estimator keeps state between updates, so the order of its calls decides the result.
 */
#include "kp/utils/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace signal_test {

namespace {

constexpr float kTolerance = 1e-4f;

TEST(Signal, MeanOfEmptyAndValues) {
    EXPECT_EQ(kp::mean({}), 0.0f);
    EXPECT_FLOAT_EQ(kp::mean({1, 2, 3, 6}), 3.0f);
}

TEST(Signal, LowpassFollowsWithTheCoefficient) {
    // The two old values show that the output is resized to the input, even down to empty.
    std::vector<float> out{7, 7};
    kp::lowpass_filter({}, out, 0.8f);
    EXPECT_TRUE(out.empty());
    // The output starts at the first input and then moves 0.8 of the way to each new one: 0, then
    // 0 + 0.8 * 10 = 8, then 8 + 0.8 * 2 = 9.6.
    kp::lowpass_filter({0, 10, 10}, out, 0.8f);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 8.0f);
    EXPECT_FLOAT_EQ(out[2], 9.6f);
}

struct LocalMaximumCase {
    std::vector<float> values;
    // The backward search takes low and peak, the forward search peak and high, so from_back
    // decides what these two fields mean.
    int low_or_peak;
    int peak_or_high;
    int half_width;
    bool from_back;
    int expected;
};
class SignalLocalMaximum : public ::testing::TestWithParam<LocalMaximumCase> {};

TEST_P(SignalLocalMaximum, FindsTheNearestWindowMaximum) {
    const LocalMaximumCase& c = GetParam();
    const int found = c.from_back ? kp::find_local_maximum_from_back(c.values, c.low_or_peak, c.peak_or_high, c.half_width)
                                  : kp::find_local_maximum_from_front(c.values, c.low_or_peak, c.peak_or_high, c.half_width);
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalLocalMaximum,
    ::testing::Values(
        // Strictly rising: no local maximum below the peak, so low.
        LocalMaximumCase{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0, 15, 2, true, 0},
        // Plateau: its leftmost element inside the window wins.
        LocalMaximumCase{{1, 2, 5, 5, 5, 1, 0, 0, 0, 0}, 0, 9, 1, true, 2},
        LocalMaximumCase{{1, 2, 5, 5, 5, 1, 0, 0, 0, 0}, 3, 9, 1, true, 3},
        // Forward: the first index past peak + w that is its window's maximum.
        LocalMaximumCase{{5, 4, 3, 2, 1, 0, 1, 2, 6, 3, 1}, 5, 11, 2, false, 8},
        // peak + w >= high: high at once.
        LocalMaximumCase{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 10, 2, false, 10},
        // Falling to the end: no maximum, high.
        LocalMaximumCase{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, 10, 2, false, 10}));

TEST(Signal, QuadraticOfCoefficients) {
    float c[3] = {2, 3, 4};
    // Coefficients run from the highest power down: 2 * 4 + 3 * 2 + 4 = 18. Read the other way
    // round they would give 24.
    EXPECT_FLOAT_EQ(kp::calculate_qaud_func(cv::Mat(3, 1, CV_32F, c), 2.0f), 18.0f);
    EXPECT_FLOAT_EQ(kp::calculate_qaud_func(cv::Mat(3, 1, CV_32F, c), -1.0f), 3.0f);
}

TEST(Signal, CircularSubtraction) {
    // A negative difference wraps round the ring: 0 - 1 becomes 31 of 32. Subtracting a negative
    // number steps forward.
    EXPECT_EQ(kp::circular_sub(0, 1, 32), 31);
    EXPECT_EQ(kp::circular_sub(5, -1, 32), 6);
    EXPECT_EQ(kp::circular_sub(7, 7, 32), 0);
}

TEST(Signal, ArgmaxFirstMaximumWins) {
    const float a[] = {1, 3, 3};
    EXPECT_EQ(kp::argmax(a, 3), 1);
    EXPECT_EQ(kp::argmax(a, 1), 0);
    const float b[] = {9, 1, 3, 3};
    // The index counts from the start of the array, not from the second element: past the skipped
    // 9, the first 3 is at 2.
    EXPECT_EQ(kp::argmax_except_first_elem(b, 4), 2);
    EXPECT_EQ(kp::argmax_except_first_elem(b, 2), 1);
    // With nothing behind the skipped element the answer is still 1, one past the end, so a caller
    // must check the length before indexing.
    EXPECT_EQ(kp::argmax_except_first_elem(b, 1), 1);
}

TEST(Signal, FftOfConstantIsZero) {
    std::vector<float> in(32, 5.0f), out(32, -1.0f);
    // The mean is removed before the window is applied, so a constant leaves nothing in any bin,
    // bin 0 included.
    kp::fft(in.data(), out.data(), 32);
    for (float m : out) EXPECT_NEAR(m, 0.0f, kTolerance);
}

TEST(Signal, FftOfCosineHasItsBinAndHannNeighbours) {
    constexpr int n = 32;
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> in(n), out(n);
    for (int j = 0; j < n; ++j) in[j] = static_cast<float>(std::cos(kTwoPi * 4 * j / n));
    kp::fft(in.data(), out.data(), n);
    // A Hann-windowed cosine of amplitude 1: n/4 in its bin, n/8 in each neighbour, mirrored at n - k.
    EXPECT_NEAR(out[4], 8.0f, 1e-3f);
    EXPECT_NEAR(out[28], 8.0f, 1e-3f);
    EXPECT_NEAR(out[3], 4.0f, 1e-3f);
    EXPECT_NEAR(out[5], 4.0f, 1e-3f);
    EXPECT_NEAR(out[0], 0.0f, 1e-3f);
    EXPECT_NEAR(out[10], 0.0f, 1e-3f);
    // Just the lower half is searched: bin 28 mirrors bin 4 at equal height, and rounding could
    // otherwise pick either.
    EXPECT_EQ(kp::argmax(out.data(), n / 2), 4);
}

TEST(Signal, FftOfOddAndSingleLengths) {
    // n = 3: mean 1, Hann weights 0, 0.75, 0.75 give (0, 1.5, -0.75); one butterfly on the first two.
    const float in[3] = {0, 3, 0};
    float out[3];
    kp::fft(in, out, 3);
    // The outputs are magnitudes: 0 + 1.5, 0 - 1.5 and the untouched -0.75 become 1.5, 1.5 and
    // 0.75.
    EXPECT_NEAR(out[0], 1.5f, kTolerance);
    EXPECT_NEAR(out[1], 1.5f, kTolerance);
    EXPECT_NEAR(out[2], 0.75f, kTolerance);
    const float one[1] = {4};
    float single[1] = {9};
    kp::fft(one, single, 1);
    EXPECT_EQ(single[0], 0.0f);
}

TEST(Signal, IntervalEstimatorSettlesOnTheCommonBin) {
    kp::dt_estimator estimator(0);
    int64_t t = 0, estimate = 0;
    // update() takes a time stamp, not an interval; starting from 0, five calls give five
    // intervals of 33,333 us.
    for (int i = 0; i < 5; ++i) estimate = estimator.update(t += 33333);
    EXPECT_EQ(estimate, 33333);
    EXPECT_EQ(estimator.best, &estimator.bins[8]);
    // A dropped frame does not move the estimate.
    EXPECT_EQ(estimator.update(t += 66666), 33333);
    // The long interval is still counted, in its own bin, but one entry does not outweigh the five
    // equal ones before it.
    EXPECT_EQ(estimator.bins[16].count, 1);
}

TEST(Signal, IntervalEstimatorClampsOutlyingIntervals) {
    kp::dt_estimator estimator(1000000);
    // Time runs backwards here, and the negative interval must land in the first bin instead of
    // indexing before the array.
    estimator.update(0);  // -1 s
    EXPECT_EQ(estimator.bins[0].count, 1);
    estimator.update(5000000);  // 5 s
    EXPECT_EQ(estimator.bins[kp::dt_estimator::kBinCount - 1].count, 1);
    // The interval is clamped but the stored time is not, so the next interval starts from the
    // real stamp.
    EXPECT_EQ(estimator.last_time, 5000000);
}

}  // namespace

}  // namespace signal_test
