// Held gestures over a sequence: per tracked person, a window of the frames in which each action
// type scored at least 0.5; an action present in enough frames of the window becomes a dynamic
// action. GestureRecognition drives the process-wide wave recogniser and gesture decision on the
// sequence analysis thread; those have no lock, so one GestureRecognition works at a time.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/action_dynamic/ActionDynamicResult.h"
#include "kp/action_dynamic/ActionWaving.h"
#include "kp/action_static/ActionTypes.h"

#include <cstdint>
#include <vector>

namespace kp {
namespace action_dynamic {

// One person slot of the gesture decision.
struct record_count_t {
    uint16_t id = 0;  // track identifier, 0 = free
    uint16_t missed = 0;
    std::vector<uint32_t> frames;  // ring of per-frame masks: bit k set when type k scored >= 0.5
};

class GestureDecision {
public:
    GestureDecision() = default;
    virtual ~GestureDecision() = default;

    // The process-wide decision that GestureRecognition drives.
    static GestureDecision& instance();

    // Window and threshold for a frame interval; rings cleared, frame count restarted.
    void initialize(long frame_interval_us);
    // One frame of decisions into results (cleared first).
    void recognize(std::vector<action_dynamic_result_t>& results, const std::vector<Pose83f>& poses,
                   const std::vector<action_static::action_static_t>& actions, const actions_waving_t& waving);
    void single_hand_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record,
                              const Pose83f& pose, int hand);
    void double_hand_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record,
                              const Pose83f& pose);
    void face_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record, const Pose83f& pose);

    // The record of a track identifier: its own, else the one with the smallest id.
    int find_record(uint16_t id) const;

    int64_t frame_count = 0;
    int64_t window = 0;
    int32_t min_frames = 12;
    record_count_t records[kMaxPersons];
};

class GestureRecognition {
public:
    // replace: each frame's actions replace the list instead of being merged into it.
    GestureRecognition(bool replace, long frame_interval_us);
    virtual ~GestureRecognition() = default;

    void init(long frame_interval_us);
    void record_gesture(const std::vector<Pose83f>& poses, const std::vector<action_static::action_static_t>& actions);
    // An action continuing one of the same person (starting right after it ends) extends it.
    void merge_result(const std::vector<action_dynamic_result_t>& more);
    void get_result(std::vector<action_dynamic_result_t>& out) const;

    bool replace_results;
    std::vector<action_dynamic_result_t> results;
};

}  // namespace action_dynamic
}  // namespace kp
