/*
 * Works on float sequences and microsecond timestamps: averaging, smoothing, peak search, a
 * windowed magnitude spectrum and an estimate of the usual interval between events. The free
 * functions keep no state between calls. The interval estimator does: it sorts each interval into
 * a bin of running statistics and answers with the mean of the fullest bin.
 */
#include "kp/utils/Signal.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kp {
namespace {

constexpr float kTwoPi = 6.283185307179586f;
constexpr float kHannHalf = 0.5f;
constexpr int64_t kLongestIntervalUs = 999999;
constexpr int64_t kShortestBinnedIntervalUs = -3999;

// Index of the first maximum of values[first..last].
int first_maximum(const std::vector<float>& values, int first, int last) {
    // The strict comparison below keeps the earliest index on ties, so only the first sample of a
    // flat run can pass the peak searches.
    int best = first;
    for (int i = first + 1; i <= last; ++i) {
        if (values[static_cast<size_t>(i)] > values[static_cast<size_t>(best)]) best = i;
    }
    return best;
}

// Recursive radix-2 transform in place over a block of m entries with the given stride.
void transform(std::complex<float>* data, int m, std::vector<std::complex<float>>& scratch) {
    if (m < 2) return;
    const int h = m / 2;
    // Split into even and odd blocks (the last entry of an odd block stays in place).
    scratch.assign(data, data + 2 * h);
    // For m = 4 the order 0, 1, 2, 3 becomes 0, 2, 1, 3. The recursive calls may overwrite
    // scratch, as nothing in it is needed after this loop.
    for (int i = 0; i < h; ++i) {
        data[i] = scratch[static_cast<size_t>(2 * i)];
        data[h + i] = scratch[static_cast<size_t>(2 * i + 1)];
    }
    transform(data, h, scratch);
    transform(data + h, h, scratch);
    for (int k = 0; k < h; ++k) {
        const float angle = static_cast<float>(k) * (-kTwoPi) / static_cast<float>(m);
        const std::complex<float> t = std::complex<float>(std::cos(angle), std::sin(angle)) * data[h + k];
        const std::complex<float> e = data[k];
        data[k] = e + t;
        data[h + k] = e - t;
    }
}

}  // namespace

float mean(const std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

// Moves the previous output toward each input by the coefficient: with 0.25, inputs 0, 4, 4 give
// 0, 1, 1.75. The vectors must be distinct, since out is cleared before in is read.
void lowpass_filter(const std::vector<float>& in, std::vector<float>& out, float coefficient) {
    out.clear();
    if (in.empty()) return;
    out.resize(in.size());
    out[0] = in[0];
    for (size_t i = 1; i < in.size(); ++i) out[i] = std::fma(coefficient, in[i] - out[i - 1], out[i - 1]);
}

int find_local_maximum_from_back(const std::vector<float>& values, int low, int peak, int half_width) {
    // The first window ends at peak - 1, so the peak itself cannot mask a smaller neighbour.
    for (int j = peak - half_width - 1; j >= low; --j) {
        if (first_maximum(values, std::max(low, j - half_width), j + half_width) == j) return j;
    }
    return low;
}

int find_local_maximum_from_front(const std::vector<float>& values, int peak, int high, int half_width) {
    // The first window starts at the peak, so a candidate there must exceed it. The exclusive
    // bound high doubles as the not-found result.
    for (int j = peak + half_width; j < high; ++j) {
        if (first_maximum(values, j - half_width, std::min(high - 1, j + half_width)) == j) return j;
    }
    return high;
}

float calculate_qaud_func(cv::Mat coefficients, float x) {
    const float c0 = coefficients.at<float>(0, 0);
    const float c1 = coefficients.at<float>(1, 0);
    const float c2 = coefficients.at<float>(2, 0);
    return std::fma(std::fma(c0, x, c1), x, c2);
}

// Needs a and b in [0, n): 1 - 3 with n = 5 gives 3.
int circular_sub(int a, int b, int n) { return (a - b + n) % n; }

void fft(const float* in, float* out, int n) {
    if (n < 1) return;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += in[i];
    const float average = sum / static_cast<float>(n);
    std::vector<std::complex<float>> data(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Subtracting the average first keeps a constant offset from leaking into the low bins.
        // For n = 4 the weights are 0, 0.5, 1, 0.5.
        const float window =
            kHannHalf - kHannHalf * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(n));
        data[static_cast<size_t>(i)] = std::complex<float>((in[i] - average) * window, 0.0f);
    }
    std::vector<std::complex<float>> scratch;
    scratch.reserve(static_cast<size_t>(n));
    transform(data.data(), n, scratch);
    for (int k = 0; k < n; ++k) out[k] = std::hypot(data[static_cast<size_t>(k)].real(), data[static_cast<size_t>(k)].imag());
}

int argmax(const float* values, int n) {
    if (n < 2) return 0;
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (values[i] > values[best]) best = i;
    }
    return best;
}

int argmax_except_first_elem(const float* values, int n) {
    if (n <= 2) return 1;
    int best = 1;
    for (int i = 2; i < n; ++i) {
        if (values[i] > values[best]) best = i;
    }
    return best;
}

dt_estimator::dt_estimator(int64_t first_time_us) : last_time(first_time_us), best(&bins[0]) {}

int64_t dt_estimator::update(int64_t time_us) {
    const int64_t dt = time_us - last_time;
    int64_t bin = dt / kBinWidthUs;
    // A far backward or very long interval would index outside the array, so it goes to the first
    // or last bin.
    if (dt < kShortestBinnedIntervalUs) bin = 0;
    if (dt > kLongestIntervalUs) bin = kBinCount - 1;
    utils::Statistics& target = bins[bin];
    target.update(static_cast<double>(dt));
    last_time = time_us;
    // A tie keeps the earlier leader. After any update best holds at least one sample, so its mean
    // is defined.
    if (target.count > best->count) best = &target;
    return static_cast<int64_t>(best->mean);
}

}  // namespace kp
