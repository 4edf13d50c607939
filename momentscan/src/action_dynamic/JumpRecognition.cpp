/*
 * Collects one height sample per tracked person and frame, then searches each sequence for the dip
 * and return in image height that a jump makes. Heights are image coordinates that grow downwards,
 * so the peak of a jump is a minimum and take-off and landing are maxima on either side. The
 * caller feeds frames in order through record_pose, then calls run_action_recognition, which
 * slides a window over each record and appends accepted jumps to results. Results pile up across
 * runs until reset clears them together with the records. Window and duration limits depend on the
 * frame step, so they must be set before the search runs.
 */
#include "kp/action_dynamic/JumpRecognition.h"

#include "kp/action_static/ActionTypes.h"
#include "kp/utils/Signal.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kp {
namespace action_dynamic {
namespace {

// Spans in frames at 30 frames a second.
constexpr float kHalfSpanFrames = 5.0f;
constexpr float kWindowFrames = 60.0f;
constexpr float kMinDurationFrames = 10.0f;
constexpr float kMaxDurationFrames = 40.0f;
// The allowed asymmetry grows with the step because fewer samples place the turning points more
// coarsely: 0.7 at step 1, 1.1 at step 3.
constexpr float kAsymmetryPerStep = 0.2f;
constexpr float kAsymmetryBase = 0.5f;

// Bounds on the mean area before it becomes a scale of 1 / sqrt(area), so the factor stays between
// 2 (area 0.25) and about 5.8 (area 0.03).
constexpr float kMinArea = 0.03f;
constexpr float kMaxArea = 0.25f;
constexpr float kSmoothing = 0.8f;

// Keypoints of the trajectory sample.
constexpr int kHeadLeft = 2, kHeadRight = 4;
constexpr int kLeftWrist = 7, kRightWrist = 10;
constexpr int kLeftAnkle = 13, kRightAnkle = 16;
// Two head points at 0.3 and four limb points at 0.1 add up to 1, so the weighted sum stays in the
// units of the keypoints.
constexpr float kHeadWeight = 0.3f;
constexpr float kLimbWeight = 0.1f;

// Searches from start up to but not including end. The strict comparison keeps the earliest of
// equal minima, and start must be a valid index.
int first_minimum(const std::vector<float>& v, int start, int end) {
    int best = start;
    for (int i = start + 1; i < end; ++i) {
        if (v[static_cast<size_t>(i)] < v[static_cast<size_t>(best)]) best = i;
    }
    return best;
}

}  // namespace

JumpRecognition::JumpRecognition(int step) { set_step(step); }

void JumpRecognition::set_step(int step) {
    // A step below one frame would stretch every span beyond the sequence.
    const int s = std::max(step, 1);
    const float per_step = 1.0f / static_cast<float>(s);
    // Rounding up keeps each span at one sample or more. Step 2 gives a half span of 3, a window
    // of 30 and durations from 5 to 20 samples.
    half_span = static_cast<int32_t>(std::ceil(per_step * kHalfSpanFrames));
    window = static_cast<int32_t>(std::ceil(per_step * kWindowFrames));
    min_duration = static_cast<int32_t>(std::ceil(per_step * kMinDurationFrames));
    max_duration = static_cast<int32_t>(std::ceil(per_step * kMaxDurationFrames));
    asymmetry_max = static_cast<float>(s) * kAsymmetryPerStep + kAsymmetryBase;
}

void JumpRecognition::reset(int step) {
    set_step(step);
    records.clear();
    results.clear();
}

// Call once per frame with frame numbers that rise by one. A track that misses a frame gets a new
// record, so samples within a record have no gaps and an index can be turned back into a frame
// number.
int JumpRecognition::record_pose(const std::vector<Pose83f>& poses, int frame) {
    for (const Pose83f& pose : poses) {
        const int index = find_record_idx(pose.instance.track_id, frame);
        if (index >= 0) {
            add_pose_to_trajectory(index, pose, frame);
        } else {
            create_new_trajectory(pose, frame);
        }
    }
    return 0;
}

int JumpRecognition::find_record_idx(uint16_t id, int frame) const {
    for (size_t i = 0; i < records.size(); ++i) {
        // Only a record that ended on the previous frame can grow. A second pose with the same id
        // in one frame therefore does not extend the record just updated.
        if (records[i].id == id && records[i].last_frame == frame - 1) return static_cast<int>(i);
    }
    return -1;
}

void JumpRecognition::get_pose_y(const Pose83f& pose, pose_y_t& out) const {
    const Keypoint2Df* k = pose.keypoints;
    out.com = kHeadWeight * (k[kHeadLeft].y + k[kHeadRight].y) +
              kLimbWeight * (k[kLeftWrist].y + k[kRightWrist].y + k[kLeftAnkle].y + k[kRightAnkle].y);
    out.foot = (k[kLeftAnkle].y + k[kRightAnkle].y) / 2;
    // The least confident of wrists and ankles.
    float weakest = k[kLeftWrist].confidence;
    if (k[kRightWrist].confidence < weakest) weakest = k[kRightWrist].confidence;
    if (k[kLeftAnkle].confidence < weakest) weakest = k[kLeftAnkle].confidence;
    if (k[kRightAnkle].confidence < weakest) weakest = k[kRightAnkle].confidence;
    // One poorly seen limb lowers the whole sample: head confidences of 0.9 and 0.9 with a weakest
    // limb of 0.3 give 0.7.
    out.confidence = (k[kHeadLeft].confidence + k[kHeadRight].confidence + weakest) / 3;
}

void JumpRecognition::create_new_trajectory(const Pose83f& pose, int frame) {
    record_t r;
    r.id = pose.instance.track_id;
    r.first_frame = frame;
    r.last_frame = frame;
    r.count = 1;
    r.mean_area = pose.instance.area;
    pose_y_t sample;
    get_pose_y(pose, sample);
    r.samples.push_back(sample);
    records.push_back(std::move(r));
}

void JumpRecognition::add_pose_to_trajectory(int index, const Pose83f& pose, int frame) {
    record_t& r = records[static_cast<size_t>(index)];
    r.last_frame = frame;
    r.count += 1;
    pose_y_t sample;
    get_pose_y(pose, sample);
    r.samples.push_back(sample);
    // Running mean, which needs count raised beforehand: areas 0.1 then 0.2 give 0.1 + 0.1 / 2 =
    // 0.15.
    r.mean_area += (pose.instance.area - r.mean_area) / static_cast<float>(r.count);
}

bool JumpRecognition::is_candidate(const std::vector<float>& curve, const std::vector<pose_y_t>& samples, int peak,
                                   int start, int end) const {
    // The minimum needs half a span of samples on both sides, otherwise there is no room to look
    // for take-off and landing.
    if (!(start <= peak - half_span && end >= peak + half_span)) return false;
    int weak = 0;
    for (int i = start; i < end; ++i) weak += samples[static_cast<size_t>(i)].confidence < confidence_min ? 1 : 0;
    // With a window of 60, 30 weak samples still pass and 31 do not.
    if (weak > window / 2) return false;
    const auto range = std::minmax_element(curve.begin() + start, curve.begin() + end);
    return !(*range.second - *range.first < static_cast<float>(com_rise));
}

bool JumpRecognition::check_peak_height(const std::vector<float>& curve, const std::vector<float>& feet, int a,
                                        int b, int c) const {
    const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b), ic = static_cast<size_t>(c);
    const float foot = static_cast<float>(foot_rise), com = static_cast<float>(com_rise);
    // Both the feet and the body must rise, measured from each side. Raised arms or a crouch move
    // the body height but leave the feet in place.
    return feet[ia] - feet[ib] > foot && feet[ic] - feet[ib] > foot && curve[ia] - curve[ib] > com &&
           curve[ic] - curve[ib] > com;
}

bool JumpRecognition::check_com_trajectory(const std::vector<float>& curve, int take_off, int peak,
                                           int landing) const {
    const int duration = landing - take_off;
    if (duration < min_duration || duration > max_duration) return false;
    const int rise = peak - take_off, fall = landing - peak;
    if (rise <= 0 || fall <= 0) return false;
    // Difference of the two phases relative to the shorter one. At step 1, a rise of 12 and a fall
    // of 18 give 0.5 and pass; 10 and 18 give 0.8 and fail.
    const float asymmetry = static_cast<float>(std::abs(rise - fall)) / static_cast<float>(std::min(rise, fall));
    if (asymmetry > asymmetry_max) return false;

    // The parabola through take-off, landing and the apex value placed at their midpoint.
    const float l = static_cast<float>(take_off), r = static_cast<float>(landing);
    const float m = (l + r) / 2;
    // One row of t * t, t, 1 for each point. Rise and fall are both positive here, so the three
    // times differ and fix a single parabola.
    const float rows[9] = {l * l, l, 1.0f, r * r, r, 1.0f, m * m, m, 1.0f};
    const float values[3] = {curve[static_cast<size_t>(take_off)], curve[static_cast<size_t>(landing)],
                             curve[static_cast<size_t>(peak)]};
    // The matrices only wrap the local arrays, and solve reads them without writing, which is why
    // the const_cast is acceptable.
    const cv::Mat a(3, 3, CV_32F, const_cast<float*>(rows));
    const cv::Mat b(3, 1, CV_32F, const_cast<float*>(values));
    cv::Mat q;
    cv::solve(a, b, q);

    float residual = 0.0f;
    for (int t = take_off; t <= landing; ++t) {
        const double d = static_cast<double>(curve[static_cast<size_t>(t)]) -
                         static_cast<double>(calculate_qaud_func(q, static_cast<float>(t)));
        residual = static_cast<float>(static_cast<double>(residual) + d * d);
    }
    return residual / static_cast<float>(duration) <= static_cast<float>(residual_max);
}

void JumpRecognition::run_action_recognition() {
    for (const record_t& record : records) {
        const int n = static_cast<int>(record.samples.size());
        // At least one sample more than the window is needed: 61 samples at step 1 give one window
        // position.
        if (n <= window) continue;
        // Heights scaled to the person's size.
        const float area = std::min(std::max(record.mean_area, kMinArea), kMaxArea);
        const float k = 1.0f / std::sqrt(area);
        std::vector<float> curve(static_cast<size_t>(n)), feet(static_cast<size_t>(n));
        for (size_t j = 0; j < record.samples.size(); ++j) {
            curve[j] = record.samples[j].com * k;
            feet[j] = record.samples[j].foot * k;
        }
        std::vector<float> smoothed;
        // Only the body curve is smoothed; the feet are compared later as scaled raw values.
        lowpass_filter(curve, smoothed, kSmoothing);

        int previous_l = -1, previous_r = -1;
        for (int start = 0; start < n - window; ++start) {
            const int end = start + window;
            const int p = first_minimum(smoothed, start, end);
            if (!is_candidate(smoothed, record.samples, p, start, end)) continue;
            const int l = find_local_maximum_from_back(smoothed, start, p, half_span);
            // A maximum on the window border may belong to a slope that goes on outside, so both
            // ends must lie strictly inside.
            if (!(l > start)) continue;
            const int r = find_local_maximum_from_front(smoothed, p, end, half_span);
            if (!(r < end - 1)) continue;
            // Neighbouring windows find the same pair again. It is remembered before the height
            // and shape checks, so a rejected pair is not tested again by the next window either.
            if (l == previous_l && r == previous_r) continue;
            previous_l = l;
            previous_r = r;
            if (!check_peak_height(smoothed, feet, l, p, r)) continue;
            if (!check_com_trajectory(smoothed, l, p, r)) continue;
            action_dynamic_result_t jump{};
            jump.action = static_cast<uint8_t>(action_static::ACTION_TYPES::JUMPING);
            jump.id = record.id;
            // The indices count samples from the first frame of the record, which holds because a
            // record has one sample per consecutive frame.
            jump.start_frame = record.first_frame + l;
            jump.end_frame = record.first_frame + r;
            jump.peak_frame = record.first_frame + p;
            results.push_back(jump);
        }
    }
}

void JumpRecognition::get_jump_result(std::vector<action_dynamic_result_t>& out) const { out = results; }

}  // namespace action_dynamic
}  // namespace kp
