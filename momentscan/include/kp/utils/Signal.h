// Small numeric routines of the wave and jump recognition (spectrum, maxima, ring arithmetic,
// smoothing, quadratic evaluation) and a frame-interval estimator. The functions have no state;
// an estimator is used by one thread.
#pragma once

#include "kp/utils/Statistics.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace kp {

// 0 for an empty vector.
float mean(const std::vector<float>& values);
// out[i] = out[i-1] + coefficient * (in[i] - out[i-1]), out[0] = in[0].
void lowpass_filter(const std::vector<float>& in, std::vector<float>& out, float coefficient);
// The nearest index below peak that is the first maximum of its window of half width; low when none.
int find_local_maximum_from_back(const std::vector<float>& values, int low, int peak, int half_width);
// The nearest index above peak that is the first maximum of its window of half width; high when none.
int find_local_maximum_from_front(const std::vector<float>& values, int peak, int high, int half_width);
// (c0 x + c1) x + c2 of a 3 x 1 float matrix.
float calculate_qaud_func(cv::Mat coefficients, float x);
// (a - b + n) mod n.
int circular_sub(int a, int b, int n);
// Magnitudes of the spectrum of the mean-removed, Hann-windowed signal.
void fft(const float* in, float* out, int n);
// Index of the first maximum; 0 when n < 2.
int argmax(const float* values, int n);
// Index of the first maximum after element 0; 1 when n is 1 or 2.
int argmax_except_first_elem(const float* values, int n);

// Estimates the frame interval of a stream as the mean of the most frequent 4 ms bin of the
// intervals seen so far.
class dt_estimator {
public:
    static constexpr int kBinCount = 250;
    static constexpr int64_t kBinWidthUs = 4000;

    explicit dt_estimator(int64_t first_time_us = 0);
    dt_estimator(const dt_estimator&) = delete;
    dt_estimator& operator=(const dt_estimator&) = delete;

    int64_t update(int64_t time_us);

    int64_t last_time;
    utils::Statistics bins[kBinCount];
    utils::Statistics* best;
};

}  // namespace kp
