/*
 * Finds the stretches of a sequence in which the joints move most abruptly. calculate_highlights
 * fills gaps in the joint angles, reduces them to one motion value per frame, smooths that curve
 * with filter::filtfilt and cuts it at a threshold into runs. Runs of a suitable length are ranked
 * by peak and returned as frame ranges. The frame interval matters throughout: it selects the
 * filter coefficients and turns durations into frame counts.
 */
#include "kp/hldet/HighlightFilter.h"

#include "kp/hldet/Skeleton2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kp {
namespace hldet {
namespace filter {
namespace {

constexpr int kTaps = 6;  // 5th order

// ln of the class rates 10, 24, 30, 60, 120, 240, 960 fps.
constexpr float kLogRates[kFpsClassCount] = {2.3026f, 3.1781f, 3.4012f, 4.0943f, 4.7875f, 5.48064f, 6.867f};

// 5th-order Butterworth low-pass at 0.3375 Hz for each class; b symmetric, a0 = 1.
constexpr double kB[kFpsClassCount][kTaps] = {
    {9.68092989e-06, 4.84046495e-05, 9.68092989e-05, 9.68092989e-05, 4.84046495e-05, 9.68092989e-06},
    {1.46339469e-07, 7.31697343e-07, 1.46339469e-06, 1.46339469e-06, 7.31697343e-07, 1.46339469e-07},
    {4.92870054e-08, 2.46435027e-07, 4.92870054e-07, 4.92870054e-07, 2.46435027e-07, 4.92870054e-08},
    {1.62836167e-09, 8.14180833e-09, 1.62836167e-08, 1.62836167e-08, 8.14180833e-09, 1.62836167e-09},
    {5.23420271e-11, 2.61710136e-10, 5.23420271e-10, 5.23420271e-10, 2.61710136e-10, 5.23420271e-11},
    {1.65907969e-12, 8.29539846e-12, 1.65907969e-11, 1.65907969e-11, 8.29539846e-12, 1.65907969e-12},
    {1.63761098e-15, 8.18805492e-15, 1.63761098e-14, 1.63761098e-14, 8.18805492e-15, 1.63761098e-15}};
constexpr double kA[kFpsClassCount][kTaps] = {
    {1.0, -4.31413754, 7.48590052, -6.52688080, 2.85809444, -0.50266683},
    {1.0, -4.71409687, 8.89683196, -8.40242351, 3.97092173, -0.75122862},
    {1.0, -4.77126971, 9.11101950, -8.70364051, 4.15937749, -0.79548519},
    {1.0, -4.88562965, 9.54903162, -9.33308889, 4.56160644, -0.89191946},
    {1.0, -4.94281418, 9.77288840, -9.66175145, 4.77609471, -0.94441748},
    {1.0, -4.97140701, 9.88603638, -9.82966350, 4.88684591, -0.97181178},
    {1.0, -4.99285175, 9.97143252, -9.95718704, 4.97148349, -0.99287723}};

}  // namespace

// Compares logarithms, so the nearest class is the one with the smallest ratio, not the smallest
// difference: 16 fps goes to 24 (gap 0.41) rather than 10 (gap 0.47). An equal gap goes to the
// faster class. The rate must be positive.
int get_fps_index(float fps) {
    const float l = std::log(fps);
    int best = 0;
    float best_gap = std::fabs(l - kLogRates[0]);
    for (int c = 1; c < kFpsClassCount; ++c) {
        const float gap = std::fabs(l - kLogRates[c]);
        if (gap <= best_gap) {
            best_gap = gap;
            best = c;
        }
    }
    return best;
}

// Filters forward and then backward, so the delay of the first pass is undone by the second and
// peaks stay at their frames. Samples beyond either end count as 0, which pulls the curve down
// there. The work is done in double because the coefficients go down to about 1e-15. fps_index
// must be a valid row of the tables.
void filtfilt(float* out, const float* in, long count, int fps_index) {
    if (count < 1) return;
    const double* b = kB[fps_index];
    const double* a = kA[fps_index];
    const size_t n = static_cast<size_t>(count);
    std::vector<double> y(n), z(n);
    for (size_t i = 0; i < n; ++i) {
        // Near the start there are fewer than five earlier samples: at i = 2 only the taps 0 to 2
        // are used.
        const size_t taps = std::min<size_t>(i, kTaps - 1);
        double v = 0.0;
        for (size_t j = 0; j <= taps; ++j) v += b[j] * in[i - j];
        for (size_t j = 1; j <= taps; ++j) v -= a[j] * y[i - j];
        y[i] = v;
    }
    // r counts from the end, so y[i + j] and z[i + j] are samples this pass has already gone by.
    for (size_t r = 0; r < n; ++r) {
        const size_t i = n - 1 - r;
        const size_t taps = std::min<size_t>(r, kTaps - 1);
        double v = 0.0;
        for (size_t j = 0; j <= taps; ++j) v += b[j] * y[i + j];
        for (size_t j = 1; j <= taps; ++j) v -= a[j] * z[i + j];
        z[i] = v;
    }
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(z[i]);
}

}  // namespace filter

namespace {

constexpr long kMaxActionIntervalUs = 111111;  // more than 9 frames a second
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr float kMotionThreshold = 2.0f;
constexpr float kMinSectionSeconds = 2.0f;
constexpr float kMaxSectionSeconds = 10.0f;
constexpr int kMinFrames = 3;

// A negative value marks a missing angle; NaN fails the test too and counts as missing.
bool present(float v) { return v >= 0.0f; }

// Fills the missing values of one column: linear between present neighbours, nearest at the ends.
void fill_column(float (*angles)[kJointAngleCount], int frames, int j) {
    int previous = -1;
    for (int t = 0; t < frames; ++t) {
        if (!present(angles[t][j])) continue;
        if (previous < 0) {
            for (int k = 0; k < t; ++k) angles[k][j] = angles[t][j];
        } else if (t - previous > 1) {
            const float a = angles[previous][j], b = angles[t][j];
            const float span = static_cast<float>(t - previous);
            // With 10 at frame 2 and 40 at frame 5, frames 3 and 4 become 20 and 30.
            for (int k = previous + 1; k < t; ++k) angles[k][j] = a + (b - a) * static_cast<float>(k - previous) / span;
        }
        previous = t;
    }
    if (previous < 0) return;  // nothing present: left as it is
    for (int k = previous + 1; k < frames; ++k) angles[k][j] = angles[previous][j];
}

// One stretch of frames at or above the motion threshold, with the highest score in it, by which
// runs are ranked.
struct Run {
    int start;
    int end;  // exclusive
    float peak;
};

}  // namespace

bool check_action_enabled(long interval_us) { return interval_us < kMaxActionIntervalUs; }

// Returns the number of ranges written to highlights, strongest first; the end frame is exclusive
// and unused entries stay -1. The caller's angles are changed in place by the gap filling. scores
// needs room for one value per frame and is not written when the function returns early.
int calculate_highlights(long interval_us, int max_highlights, int frames, float (*angles)[12], float* scores,
                         int (*highlights)[2], long min_duration_us, long max_duration_us) {
    for (int h = 0; h < max_highlights; ++h) highlights[h][0] = highlights[h][1] = -1;
    // A non-positive interval has no frame rate (and would divide by zero below).
    if (frames < kMinFrames || interval_us <= 0) return 0;

    for (int j = 0; j < kJointAngleCount; ++j) fill_column(angles, frames, j);
    int usable[kJointAngleCount];
    int usable_count = 0;
    for (int j = 0; j < kJointAngleCount; ++j) {
        // After filling, a column is either present in every frame or missing in every frame, so
        // frame 0 answers for the whole column.
        if (present(angles[0][j])) usable[usable_count++] = j;
    }
    if (usable_count == 0) return 0;

    // Mean absolute second difference of the usable angles.
    const int motion_count = frames - 2;
    std::vector<float> motion(static_cast<size_t>(motion_count));
    for (int t = 0; t < motion_count; ++t) {
        float sum = 0.0f;
        for (int u = 0; u < usable_count; ++u) {
            const int j = usable[u];
            // Steady movement cancels out: 10, 12, 14 gives 0, while 10, 12, 20 gives |20 - 24 +
            // 10| = 6.
            sum += std::fabs(angles[t + 2][j] - 2.0f * angles[t + 1][j] + angles[t][j]);
        }
        motion[static_cast<size_t>(t)] = sum / static_cast<float>(usable_count);
    }

    const float fps = static_cast<float>(kMicrosecondsPerSecond / static_cast<double>(interval_us));
    // motion[t] is built from frames t to t + 2, so it belongs to the middle one. The shift by one
    // lines it up, and the first and last frame, which have no value, are set to 0.
    filter::filtfilt(scores + 1, motion.data(), motion_count, filter::get_fps_index(fps));
    scores[0] = 0.0f;
    scores[frames - 1] = 0.0f;

    // The stricter limit wins on both sides. At 33333 us per frame, two seconds are 60 frames; a
    // min_duration_us of 3000000 raises that to 90.
    const long min_len = std::max(std::lround(kMinSectionSeconds * fps), min_duration_us / interval_us);
    const long max_len = std::min(max_duration_us / interval_us, std::lround(kMaxSectionSeconds * fps));

    std::vector<Run> runs;
    int start = -1;
    float peak = 0.0f;
    for (int t = 0; t < frames; ++t) {
        if (scores[t] >= kMotionThreshold) {
            if (start < 0) {
                start = t;
                peak = scores[t];
            } else {
                peak = std::max(peak, scores[t]);
            }
            continue;
        }
        if (start < 0) continue;
        const long length = t - start;
        // Both limits are exclusive: with 60 and 300, lengths from 61 to 299 frames pass.
        if (min_len < length && length < max_len) runs.push_back(Run{start, t, peak});
        start = -1;
    }
    // The last score is 0, so every run has ended here. Equal peaks keep their order in time.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.peak > b.peak; });

    // A negative max_highlights counts as 0, so nothing is written.
    const int written = std::min(static_cast<int>(runs.size()), std::max(max_highlights, 0));
    for (int h = 0; h < written; ++h) {
        highlights[h][0] = runs[static_cast<size_t>(h)].start;
        highlights[h][1] = runs[static_cast<size_t>(h)].end;
    }
    return written;
}

}  // namespace hldet
}  // namespace kp
