/*
 * Decides whether a hand of a tracked person is waving by looking for a steady swing in its
 * direction over about one second. Each call with actions first appends samples to a ring kept per
 * person and hand, then, on some calls only, runs a Fourier transform over the full rings and
 * judges the strongest bin. A detected wave empties that hand's ring, so the next one needs a
 * whole new window. The rings and the step counter live in one process-wide object, and
 * initialization sizes the rings from the frame interval before samples are written.
 */
#include "kp/action_dynamic/ActionWaving.h"

#include "FrameInterval.h"

#include "kp/utils/Signal.h"
#include "kp/utils/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kp {
namespace action_dynamic {
namespace {

using action_static::ACTION_TYPES;

// Spans at 30 frames a second, as multiples of 33333 us.
constexpr float kWindowUs = 1066656.0f;  // 32 frames
constexpr float kHoldUs = 99999.0f;      // 3 frames
constexpr float kPeakSlopeUs = 16666.5f;
constexpr float kSpreadBase = 0.55f;
constexpr float kSpreadPerUs = 1.500015e-6f;
constexpr int kMinBin = 3;
constexpr int kMaxBin = 6;
constexpr float kPeakBase = 1.0f;
constexpr float kPeakMax = 6.0f;

constexpr float kReliableKeypoint = 0.65f;
constexpr float kWristMargin = 0.2f;
constexpr float kHiScoreMin = 0.3f;
constexpr float kStretchedFinger = 1.2f;
constexpr float kOpenPalm = 0.8f;
constexpr float kMaxStraySamples = 0.1f;  // share of samples with a wrongly shaped hand
constexpr float kMinHiSamples = 0.2f;
constexpr int kMaxRepairGap = 6;
constexpr int kMaxMissedFrames = 4;  // freed on the fifth missing frame

// Keypoints per hand (left, right).
constexpr int kWrist[kHands] = {7, 10};
constexpr int kMiddleBase[kHands] = {31, 51};
constexpr int kMiddleTip[kHands] = {34, 54};
constexpr int kLittleBase[kHands] = {39, 59};
constexpr int kThumbSecond[kHands] = {24, 44};

float distance(const Keypoint2Df& a, const Keypoint2Df& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

bool pose_has_id(const std::vector<Pose83f>& poses, uint16_t id) {
    return std::any_of(poses.begin(), poses.end(), [id](const Pose83f& p) { return p.instance.track_id == id; });
}

}  // namespace

// A head of -1 lets the first sample land at index 0, and id 0 marks the slot as free.
void record_angle_t::initialize(int ring_length) {
    const size_t n = static_cast<size_t>(std::max(ring_length, 1));
    angle = std::make_unique<float[]>(n);
    valid = std::make_unique<uint8_t[]>(n);
    state = std::make_unique<int32_t[]>(n);
    id = 0;
    head = -1;
    filled = 0;
    missed = 0;
}

// Never destroyed: analysis threads use it while exit() runs the destructors.
ActionWaving& ActionWaving::instance() {
    static auto* waving = new ActionWaving();
    return *waving;
}

void ActionWaving::initialize(long frame_interval_us) {
    const float interval = usable_interval(frame_interval_us);
    step_counter = 0;
    // At least one sample, so that the ring arithmetic holds at any interval.
    length = std::max(static_cast<int32_t>(kWindowUs / interval), 1);
    // Serves as a bit mask on the step counter in check_hold_previous_enabled, not as a countdown;
    // at 33333 us it is 3.
    hold = static_cast<int32_t>(std::max(kHoldUs / interval, 1.0f));
    min_bin = kMinBin;
    max_bin = kMaxBin;
    peak_base = kPeakBase;
    // Peak slope and spread limit follow the frame interval: at 33333 us the slope is 0.5 and the
    // limit 0.55 - 0.05 = 0.5.
    peak_slope = kPeakSlopeUs / interval;
    peak_max = kPeakMax;
    spread_min = kSpreadBase - kSpreadPerUs * interval;
    for (auto& person : records) {
        for (record_angle_t& r : person) r.initialize(length);
    }
}

// Without a match the slot with the smallest id is returned. Freed slots have id 0 and so go
// first; when none is free, the person with the lowest id is displaced. Callers must compare the
// id to tell a match from a replacement.
int ActionWaving::find_person_slot(uint16_t id) const {
    int smallest = 0;
    for (int p = 0; p < kMaxPersons; ++p) {
        if (records[p][0].id == id) return p;
        if (records[p][0].id < records[smallest][0].id) smallest = p;
    }
    return smallest;
}

void ActionWaving::recognize(actions_waving_t& out, const std::vector<Pose83f>& poses,
                             const std::vector<action_static::action_static_t>& actions) {
    // Cleared before any return, so a call that skips the analysis reports no wave.
    std::memset(&out, 0, sizeof(out));
    if (actions.empty()) {
        reset_record_all();
        return;
    }
    update_record(out, poses, actions);
    if (check_hold_previous_enabled()) return;

    std::vector<float> signal(static_cast<size_t>(length));
    std::vector<float> spectrum(static_cast<size_t>(length));
    for (const Pose83f& pose : poses) {
        const uint16_t id = pose.instance.track_id;
        const int p = find_person_slot(id);
        out.ids[p] = id;
        for (int h = 0; h < kHands; ++h) {
            record_angle_t& r = records[p][h];
            if (!is_candidate(p, h)) continue;
            // Unrolls the ring oldest first: in a full ring the entry after the head is the
            // oldest. With length 32 and head 5, j = 0 reads index 6 and j = 31 reads index 5.
            for (int j = 0; j < length; ++j) signal[static_cast<size_t>(j)] = r.angle[(r.head + 1 + j) % length];
            fft(signal.data(), spectrum.data(), length);
            if (analyze_fft_result(spectrum.data())) {
                out.waving[p][h] = true;
                reset_record(r, false);
            }
        }
    }
}

void ActionWaving::update_record(actions_waving_t& out, const std::vector<Pose83f>& poses,
                                 const std::vector<action_static::action_static_t>& actions) {
    // Poses and actions are paired by index; surplus entries of the longer list add no sample.
    const size_t measured = std::min(poses.size(), actions.size());
    for (size_t i = 0; i < measured; ++i) {
        const Pose83f& pose = poses[i];
        const uint16_t id = pose.instance.track_id;
        const int p = find_person_slot(id);
        // The slot was free or held another person: both hands restart, so that no foreign sample
        // enters the new window.
        if (records[p][0].id != id) {
            for (record_angle_t& r : records[p]) {
                r.missed = 0;
                r.head = -1;
                r.filled = 0;
                r.id = id;
            }
        }
        for (int h = 0; h < kHands; ++h) {
            record_angle_t& r = records[p][h];
            const int previous = r.head;
            if (r.filled != length) r.filled += 1;

            // Wrist to middle base, or along the middle finger when the wrist is unreliable.
            const Keypoint2Df& wrist = pose.keypoints[kWrist[h]];
            const Keypoint2Df& middle = pose.keypoints[kMiddleBase[h]];
            const Keypoint2Df& tip = pose.keypoints[kMiddleTip[h]];
            // A weak wrist is still used unless the fingertip beats it by more than the margin:
            // wrist 0.5 stays with a tip of 0.6 but gives way to a tip of 0.8.
            const bool from_wrist =
                wrist.confidence >= kReliableKeypoint || wrist.confidence + kWristMargin >= tip.confidence;
            const Keypoint2Df& from = from_wrist ? wrist : middle;
            const Keypoint2Df& to = from_wrist ? middle : tip;
            const float c = from.confidence;

            r.head = (r.head + 1) % length;
            // An unreliable sample still takes its place in the ring, which keeps entries one
            // recorded frame apart; valid = 0 marks it for repair.
            if ((to.confidence + c) / 2 > kReliableKeypoint) {
                // The sample is the horizontal part of the unit direction, between -1 and 1, so
                // hand size drops out: dx = 3, dy = -4 gives 0.6.
                const double dx = to.x - from.x, dy = to.y - from.y;
                const double norm = std::sqrt(dx * dx + dy * dy);
                // Coinciding keypoints have no direction: the sample reads straight up.
                r.angle[r.head] = norm > 0.0 ? static_cast<float>(dx / norm) : 0.0f;
                r.valid[r.head] = 1;
            } else {
                r.angle[r.head] = 0.0f;
                r.valid[r.head] = 0;
            }
            r.state[r.head] = is_hi_static(pose, actions[i].scores, h);
            // Runs only when the preceding sample was invalid, since a gap can be filled only once
            // its far end is known.
            if (previous >= 0 && r.valid[previous] == 0) interpolate_or_reset_noisy_record(r);
        }
    }

    for (int p = 0; p < kMaxPersons; ++p) {
        // Presence is judged by the pose list alone, so a person whose pose has no paired action
        // does not count as missing.
        if (!poses.empty() && pose_has_id(poses, records[p][0].id)) continue;
        const bool expired = records[p][0].missed >= kMaxMissedFrames;
        for (record_angle_t& r : records[p]) r.missed += 1;
        if (!expired) continue;
        for (record_angle_t& r : records[p]) reset_record(r, true);
        out.waving[p][0] = out.waving[p][1] = false;
        out.ids[p] = 0;
    }
}

// Closes a run of invalid samples that ends at the head. Short runs are interpolated between the
// valid samples on both sides, long ones restart the ring. With a limit of 6, at most four missing
// samples in a row are filled.
void ActionWaving::interpolate_or_reset_noisy_record(record_angle_t& r) const {
    const int n = length;
    int k = -1;
    // Finds the newest valid sample before the head. The bound on filled keeps leftovers from
    // before a reset out of the search.
    for (int j = 1; j < n && j < r.filled; ++j) {
        const int index = (r.head - j + n) % n;
        if (r.valid[index]) {
            k = index;
            break;
        }
    }
    const int gap = (r.head - k + n) % n;
    // The gap is still open: wait for a valid sample, or give up when there is nothing to start
    // from or the gap is too long.
    if (r.valid[r.head] == 0) {
        if (k == -1 || gap >= kMaxRepairGap) reset_record(r, false);
        return;
    }
    if (k == -1) return;
    if (gap >= kMaxRepairGap) {
        // Restart from the current sample.
        r.angle[0] = r.angle[r.head];
        r.state[0] = r.state[r.head];
        r.valid[0] = r.valid[r.head];
        r.head = 0;
        r.filled = 1;
        return;
    }
    for (int m = (r.head - 1 + n) % n; m != k; m = (m - 1 + n) % n) {
        const int a = circular_sub(r.head, m, n);
        const int b = circular_sub(m, k, n);
        // Linear weights, the nearer end counting more: 0.2 at k and 0.6 at the head, four steps
        // apart, give 0.3 one step after k (a = 3, b = 1).
        r.angle[m] = (r.angle[k] * static_cast<float>(a) + r.angle[r.head] * static_cast<float>(b)) /
                     static_cast<float>(a + b);
        // Integer division cuts towards zero, so a filled state is 1 or -1 only if both ends
        // agree; mixed ends give 0.
        r.state[m] = (r.state[k] * a + r.state[r.head] * b) / (a + b);
    }
}

// Returns 1 for a hi sign with an open, stretched hand, -1 when the scores say hi but the hand has
// the wrong shape, and 0 when there is no hi sign or the keypoints are too unreliable to judge.
int ActionWaving::is_hi_static(const Pose83f& pose, const float* scores, int hand) const {
    // Each hand has its own block of kHandClasses scores, so the left-hand index serves both hands
    // within its block.
    const float* own = scores + ACTION_TYPES::kHandClasses * hand;
    if (!(own[ACTION_TYPES::HI_SIGN_L] > kHiScoreMin)) return 0;
    if (argmax_except_first_elem(own, ACTION_TYPES::kHandClasses) != ACTION_TYPES::HI_SIGN_L) return 0;
    const Keypoint2Df& w = pose.keypoints[kWrist[hand]];
    const Keypoint2Df& t = pose.keypoints[kMiddleTip[hand]];
    const Keypoint2Df& m = pose.keypoints[kMiddleBase[hand]];
    if (!((w.confidence + t.confidence + m.confidence) / 3 >= kReliableKeypoint)) return 0;
    const float palm = distance(m, w);
    // Measured against the palm, so distance to the camera cancels out: with a palm of 50 the
    // fingertip must be at least 60 from the wrist and the two breadth distances must add up to at
    // least 40.
    if (kStretchedFinger * palm > distance(t, w)) return -1;
    const float breadth =
        (distance(m, pose.keypoints[kLittleBase[hand]]) + distance(m, pose.keypoints[kThumbSecond[hand]])) / palm;
    return breadth >= kOpenPalm ? 1 : -1;
}

bool ActionWaving::is_candidate(int person, int hand) const {
    const record_angle_t& r = records[person][hand];
    // A partly filled ring would mix in old entries, both here and in the transform.
    if (r.filled != length) return false;
    int stray = 0, hi = 0;
    for (int j = 0; j < length; ++j) {
        stray += r.state[j] == -1 ? 1 : 0;
        hi += r.state[j] == 1 ? 1 : 0;
    }
    const float filled = static_cast<float>(r.filled);
    // With 32 samples at most 3 may be stray (limit 3.2) and at least 7 must be hi (limit 6.4).
    return static_cast<float>(stray) <= kMaxStraySamples * filled && static_cast<float>(hi) >= kMinHiSamples * filled;
}

bool ActionWaving::analyze_fft_result(const float* spectrum) const {
    // Bin k of a Fourier transform stands for k cycles per window, so bins 3 to 6 over about 1.07
    // s accept roughly 2.8 to 5.6 swings a second. The window has a fixed duration, which is why
    // the bin limits do not depend on the frame interval.
    const int k = argmax(spectrum, length / 2);
    if (k < min_bin || k > max_bin) return false;
    const float peak = spectrum[k];
    if (peak > peak_max) return false;
    // Slower swings need a stronger peak: at 33333 us bin 3 needs 1.5, bin 4 needs 1.25 and bin 6
    // needs 1.125. The range check above keeps the divisor at 1 or more.
    if (peak < peak_base + peak_slope / static_cast<float>(k - min_bin + 1)) return false;
    utils::Statistics low;
    // The peak must stand out from the low bins, measured as deviation relative to the mean. A
    // peak at bin 3 or higher implies at least 8 samples, so reading up to bin 6 stays inside the
    // spectrum.
    for (int i = 0; i <= max_bin; ++i) low.update(static_cast<double>(spectrum[i]));
    return low.stddev / low.mean >= static_cast<double>(spread_min);
}

// Emptying the ring leaves the arrays as they are; filled = 0 keeps them from being used. A
// partial reset keeps the id, so the person retains the slot, while a full one frees it.
void ActionWaving::reset_record(record_angle_t& r, bool full) const {
    r.head = -1;
    r.filled = 0;
    if (full) {
        r.id = 0;
        r.missed = 0;
    }
}

void ActionWaving::reset_record_all() {
    for (auto& person : records) {
        for (record_angle_t& r : person) reset_record(r, true);
    }
}

bool ActionWaving::check_hold_previous_enabled() {
    // Skips the first call and those whose count shares a set bit with hold. With hold 3, counts 1
    // to 3 are skipped, 4 is analysed, 5 to 7 are skipped and 8 is analysed. Samples are recorded
    // on skipped calls too, because recognize updates the rings first.
    const int c = step_counter;
    step_counter += 1;
    return c == 0 || (c & hold) != 0;
}

}  // namespace action_dynamic
}  // namespace kp
