// Motion highlights of one sequence from per-frame joint angles: gap filling, second differences,
// zero-phase Butterworth smoothing by frame-rate class and thresholded runs. Caller's thread; no state.
#pragma once

namespace kp {
namespace hldet {

namespace filter {
constexpr int kFpsClassCount = 7;
// Frame-rate class 0..6 (10, 24, 30, 60, 120, 240, 960 fps) nearest in log scale; a later class wins a tie.
int get_fps_index(float fps);
// Forward then backward 5th-order low-pass of count values (count >= 1) with the class's coefficients.
void filtfilt(float* out, const float* in, long count, int fps_index);
}  // namespace filter

// True when the sampling interval is short enough for action analysis (more than 9 frames a second).
bool check_action_enabled(long interval_us);

// Sets all max_highlights pairs to -1, fills the gaps of angles in place, writes frames scores and
// writes up to max_highlights (first frame, end frame exclusive) runs of strong motion, strongest
// first. Returns the number of pairs written.
int calculate_highlights(long interval_us, int max_highlights, int frames, float (*angles)[12], float* scores,
                         int (*highlights)[2], long min_duration_us, long max_duration_us);

}  // namespace hldet
}  // namespace kp
