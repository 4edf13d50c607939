// Jump recognition over a sequence: per tracked person a trajectory of a centre-of-mass height and
// the feet height; a pronounced, roughly parabolic rise framed by take-off and landing is a jump.
// One recogniser per sequence, used by one thread; no shared state.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/action_dynamic/ActionDynamicResult.h"

#include <cstdint>
#include <vector>

namespace kp {
namespace action_dynamic {

struct pose_y_t {
    float com;   // weighted height of head, hips, wrists and ankles (image y)
    float foot;  // mean ankle height
    float confidence;
};

// One trajectory: samples of consecutive frames of one track identifier.
struct record_t {
    uint16_t id = 0;
    int32_t first_frame = 0;
    int32_t last_frame = 0;
    int32_t count = 0;
    float mean_area = 0.0f;  // running mean of the relative box area
    std::vector<pose_y_t> samples;
};

class JumpRecognition {
public:
    // step: the number of 30-frames-a-second frames one analysed frame stands for (at least 1).
    explicit JumpRecognition(int step);
    virtual ~JumpRecognition() = default;

    void reset(int step);
    int record_pose(const std::vector<Pose83f>& poses, int frame);
    int find_record_idx(uint16_t id, int frame) const;
    void get_pose_y(const Pose83f& pose, pose_y_t& out) const;
    void create_new_trajectory(const Pose83f& pose, int frame);
    void add_pose_to_trajectory(int index, const Pose83f& pose, int frame);
    bool is_candidate(const std::vector<float>& curve, const std::vector<pose_y_t>& samples, int peak, int start,
                      int end) const;
    bool check_peak_height(const std::vector<float>& curve, const std::vector<float>& feet, int a, int b,
                           int c) const;
    bool check_com_trajectory(const std::vector<float>& curve, int take_off, int peak, int landing) const;
    void run_action_recognition();
    void get_jump_result(std::vector<action_dynamic_result_t>& out) const;

    int32_t half_span;
    int32_t window;
    int32_t min_duration;
    int32_t max_duration;
    int32_t com_rise = 500;
    int32_t foot_rise = 250;
    float asymmetry_max;
    float confidence_min = 0.7f;
    int32_t residual_max = 80000;
    std::vector<record_t> records;
    std::vector<action_dynamic_result_t> results;

private:
    void set_step(int step);
};

}  // namespace action_dynamic
}  // namespace kp
