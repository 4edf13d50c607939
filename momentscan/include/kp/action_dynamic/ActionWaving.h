// "Hi" wave recognition: per person and hand, the horizontal direction of the hand over about a
// second, analysed for a dominant oscillation. One process-wide recogniser, driven by
// GestureRecognition on the sequence analysis thread; no lock (one recognition at a time).
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/action_static/ActionTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kp {
namespace action_dynamic {

constexpr int kMaxPersons = 16;
constexpr int kHands = 2;

// The history of one hand of one person: a ring of direction samples.
struct record_angle_t {
    uint16_t id = 0;  // track identifier, 0 = free
    int32_t head = -1;  // ring index of the newest sample, -1 = empty
    int32_t filled = 0;
    int32_t missed = 0;  // consecutive frames without a pose of this person
    std::unique_ptr<float[]> angle;
    std::unique_ptr<uint8_t[]> valid;
    std::unique_ptr<int32_t[]> state;  // static hi check: 1, -1 or 0

    // Allocates the three rings of `length` zeroed samples and frees the record.
    void initialize(int length);
};

struct actions_waving_t {
    bool waving[kMaxPersons][kHands];  // person slot, hand 0 left / 1 right
    uint16_t ids[kMaxPersons];         // track identifier per person slot
};

class ActionWaving {
public:
    ActionWaving() = default;
    virtual ~ActionWaving() = default;
    ActionWaving(const ActionWaving&) = delete;
    ActionWaving& operator=(const ActionWaving&) = delete;

    // The process-wide recogniser that GestureRecognition drives.
    static ActionWaving& instance();

    // Sets the window and thresholds for a frame interval and re-initialises every record.
    void initialize(long frame_interval_us);
    // One frame: records the samples, ages the person slots and, on analysis frames, flags waves.
    void recognize(actions_waving_t& out, const std::vector<Pose83f>& poses,
                   const std::vector<action_static::action_static_t>& actions);
    void update_record(actions_waving_t& out, const std::vector<Pose83f>& poses,
                       const std::vector<action_static::action_static_t>& actions);
    // Repairs (interpolates) or restarts a record after an invalid sample.
    void interpolate_or_reset_noisy_record(record_angle_t& record) const;
    // 1 an open, stretched hi hand; -1 a hi score on a hand of the wrong shape; 0 no hi score.
    int is_hi_static(const Pose83f& pose, const float* scores, int hand) const;
    bool is_candidate(int person, int hand) const;
    bool analyze_fft_result(const float* spectrum) const;
    void reset_record(record_angle_t& record, bool full) const;
    void reset_record_all();
    // Counts a call; true on the calls where the previous state is held (no analysis).
    bool check_hold_previous_enabled();

    // The person slot of a track identifier: its own slot, else the slot with the smallest id.
    int find_person_slot(uint16_t id) const;

    int32_t step_counter = 0;
    int32_t length = 0;
    int32_t hold = 0;
    int32_t min_bin = 0;
    int32_t max_bin = 0;
    float peak_base = 0.0f;
    float peak_slope = 0.0f;
    float peak_max = 0.0f;
    float spread_min = 0.0f;
    record_angle_t records[kMaxPersons][kHands];
};

}  // namespace action_dynamic
}  // namespace kp
