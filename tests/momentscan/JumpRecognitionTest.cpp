#include "kp/action_dynamic/JumpRecognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace jump_recognition_test {

namespace {

using kp::Keypoint2Df;
using kp::action_dynamic::JumpRecognition;
using kp::action_dynamic::action_dynamic_result_t;
using kp::action_dynamic::pose_y_t;

struct StepCase {
    int step;
    int half_span, window, min_duration, max_duration;
    float asymmetry_max;
};
class JumpSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(JumpSteps, SpansFollowTheFrameStep) {
    const StepCase& c = GetParam();
    JumpRecognition jumps(c.step);
    EXPECT_EQ(jumps.half_span, c.half_span);
    EXPECT_EQ(jumps.window, c.window);
    EXPECT_EQ(jumps.min_duration, c.min_duration);
    EXPECT_EQ(jumps.max_duration, c.max_duration);
    EXPECT_FLOAT_EQ(jumps.asymmetry_max, c.asymmetry_max);
    EXPECT_EQ(jumps.com_rise, 500);
    EXPECT_EQ(jumps.foot_rise, 250);
    EXPECT_EQ(jumps.residual_max, 80000);
}

INSTANTIATE_TEST_SUITE_P(Cases, JumpSteps,
                         ::testing::Values(StepCase{1, 5, 60, 10, 40, 0.7f}, StepCase{2, 3, 30, 5, 20, 0.9f},
                                           StepCase{3, 2, 20, 4, 14, 1.1f},
                                           // A step below 1 counts as 1.
                                           StepCase{0, 5, 60, 10, 40, 0.7f}));

// A person whose head, hips and wrists share one height and whose ankles share another, so that
// com = 0.8 head + 0.2 feet.
kp::Pose83f body(uint16_t id, float com, float foot, float area = 0.25f, float confidence = 0.9f) {
    kp::Pose83f pose{};
    pose.instance.track_id = id;
    pose.instance.area = area;
    const float head = (com - 0.2f * foot) / 0.8f;
    for (int k : {2, 4, 7, 10}) pose.keypoints[k] = Keypoint2Df{100, head, confidence};
    for (int k : {13, 16}) pose.keypoints[k] = Keypoint2Df{100, foot, confidence};
    return pose;
}

// Standing at com 600 / feet 900; a parabolic jump of the given height from take-off to landing,
// with a crouch of 60 pixels (a triangle five frames wide) at take-off and landing.
struct Jump {
    int take_off, landing;
    float height;
    float crouch = 60.0f;
};
void com_and_foot(const Jump& j, int t, float& com, float& foot) {
    com = 600.0f, foot = 900.0f;
    const float mid = (j.take_off + j.landing) / 2.0f, half = (j.landing - j.take_off) / 2.0f;
    if (t >= j.take_off && t <= j.landing) {
        const float u = (t - mid) / half;
        com -= j.height * (1 - u * u);
        foot -= j.height * (1 - u * u);
    }
    if (t <= j.take_off) com += j.crouch * std::max(0.0f, 1.0f - std::abs(t - j.take_off) / 5.0f);
    if (t >= j.landing) com += j.crouch * std::max(0.0f, 1.0f - std::abs(t - j.landing) / 5.0f);
}

std::vector<action_dynamic_result_t> recognise(const Jump& j, int frames, float area = 0.25f, int missing = -1,
                                               float confidence = 0.9f) {
    JumpRecognition jumps(1);
    for (int t = 0; t < frames; ++t) {
        std::vector<kp::Pose83f> poses;
        float com, foot;
        com_and_foot(j, t, com, foot);
        if (t != missing) poses.push_back(body(3, com, foot, area, confidence));
        EXPECT_EQ(jumps.record_pose(poses, t), 0);
    }
    jumps.run_action_recognition();
    std::vector<action_dynamic_result_t> out;
    jumps.get_jump_result(out);
    return out;
}

struct SequenceCase {
    Jump jump;
    int frames;
    float area;
    int missing;
    float confidence;
    bool found;
    int64_t start, end, peak;
};
class JumpSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(JumpSequence, FindsTheJumpOnce) {
    const SequenceCase& c = GetParam();
    const std::vector<action_dynamic_result_t> out = recognise(c.jump, c.frames, c.area, c.missing, c.confidence);
    ASSERT_EQ(out.size(), c.found ? 1u : 0u);
    if (!c.found) return;
    EXPECT_EQ(out[0].action, 21);
    EXPECT_EQ(out[0].id, 3);
    EXPECT_EQ(out[0].start_frame, c.start);
    EXPECT_EQ(out[0].end_frame, c.end);
    EXPECT_EQ(out[0].peak_frame, c.peak);
    EXPECT_EQ(out[0].score, 0.0f);
    EXPECT_EQ(out[0].hand, 0u);
}

// The smoothing (0.8) keeps the take-off crouch at 30 and the apex at 40 but moves the landing
// crouch's maximum one frame later: take-off 30, landing 51, peak 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, JumpSequence,
    ::testing::Values(
        // Every window of the 80 frames finds the same take-off and landing: one jump.
        SequenceCase{{30, 50, 300}, 80, 0.25f, -1, 0.9f, true, 30, 51, 40},
        // A single window start: 61 samples; exactly 60 are never analysed.
        SequenceCase{{20, 40, 300}, 61, 0.25f, -1, 0.9f, true, 20, 41, 30},
        SequenceCase{{20, 40, 300}, 60, 0.25f, -1, 0.9f, false, 0, 0, 0},
        // Area 0.5 scales as 0.25 (k = 2): a rise of 300 pixels reaches 600 > 500.
        SequenceCase{{30, 50, 280, 20}, 80, 0.5f, -1, 0.9f, true, 30, 51, 40},
        // A rise of 220 pixels at k = 2 stays below 500.
        SequenceCase{{30, 50, 200, 20}, 80, 0.25f, -1, 0.9f, false, 0, 0, 0},
        // Without a crouch there is no take-off maximum.
        SequenceCase{{30, 50, 300, 0}, 80, 0.25f, -1, 0.9f, false, 0, 0, 0},
        // A lost frame splits the trajectory.
        SequenceCase{{30, 50, 300}, 80, 0.25f, 45, 0.9f, false, 0, 0, 0},
        // Unreliable keypoints in every frame.
        SequenceCase{{30, 50, 300}, 80, 0.25f, -1, 0.5f, false, 0, 0, 0}));

TEST(JumpRecording, GapStartsANewTrajectoryAndAreasAverage) {
    JumpRecognition jumps(1);
    for (int t = 0; t < 3; ++t) jumps.record_pose({body(5, 600, 900, 0.1f * (t + 1))}, t);
    jumps.record_pose({body(5, 600, 900)}, 4);
    ASSERT_EQ(jumps.records.size(), 2u);
    EXPECT_EQ(jumps.records[0].count, 3);
    EXPECT_EQ(jumps.records[0].first_frame, 0);
    EXPECT_EQ(jumps.records[0].last_frame, 2);
    EXPECT_NEAR(jumps.records[0].mean_area, 0.2f, 1e-6f);
    EXPECT_EQ(jumps.records[1].first_frame, 4);
    EXPECT_EQ(jumps.find_record_idx(5, 5), 1);
    EXPECT_EQ(jumps.find_record_idx(5, 3), 0);
    EXPECT_EQ(jumps.find_record_idx(6, 5), -1);
    jumps.reset(2);
    EXPECT_TRUE(jumps.records.empty());
    EXPECT_EQ(jumps.window, 30);
}

TEST(JumpRecording, SampleOfAPose) {
    kp::Pose83f pose{};
    const float y[6] = {100, 110, 200, 210, 300, 320};
    const float c[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.95f, 0.5f};
    const int k[6] = {2, 4, 7, 10, 13, 16};
    for (int i = 0; i < 6; ++i) pose.keypoints[k[i]] = Keypoint2Df{0, y[i], c[i]};
    pose_y_t s;
    JumpRecognition(1).get_pose_y(pose, s);
    EXPECT_FLOAT_EQ(s.com, 0.3f * 210 + 0.1f * 1030);
    EXPECT_FLOAT_EQ(s.foot, 310.0f);
    // The weakest of wrists and ankles is keypoint 16.
    EXPECT_FLOAT_EQ(s.confidence, (0.9f + 0.8f + 0.5f) / 3);
}

struct ShapeCase {
    int take_off, peak, landing;
    int spike_at;
    float spike;
    bool holds;
};
class JumpShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(JumpShape, DurationSymmetryAndResidual) {
    const ShapeCase& c = GetParam();
    std::vector<float> curve(64, 0.0f);
    if (c.spike_at >= 0) curve[c.spike_at] = c.spike;
    EXPECT_EQ(JumpRecognition(1).check_com_trajectory(curve, c.take_off, c.peak, c.landing), c.holds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JumpShape,
    ::testing::Values(ShapeCase{10, 18, 30, -1, 0, true},    // (8, 12): 0.5 <= 0.7
                      ShapeCase{10, 15, 30, -1, 0, false},   // (5, 15): 2.0
                      ShapeCase{10, 14, 19, -1, 0, false},   // 9 frames
                      ShapeCase{0, 20, 40, -1, 0, true},     // 40 frames
                      ShapeCase{0, 20, 41, -1, 0, false},    // 41 frames
                      // A spike off the fitted points: E / (R - L) = 1000^2 / 20 = 50000, 1300^2 / 20 = 84500.
                      ShapeCase{10, 18, 30, 25, 1000, true}, ShapeCase{10, 18, 30, 25, 1300, false}));

struct HeightCase {
    float take_off_com, peak_com, landing_com;
    float take_off_foot, peak_foot, landing_foot;
    bool holds;
};
class JumpPeakHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(JumpPeakHeight, BodyAndFeetRiseOnBothSides) {
    const HeightCase& c = GetParam();
    const std::vector<float> curve{c.take_off_com, c.peak_com, c.landing_com};
    const std::vector<float> feet{c.take_off_foot, c.peak_foot, c.landing_foot};
    EXPECT_EQ(JumpRecognition(1).check_peak_height(curve, feet, 0, 1, 2), c.holds);
}

INSTANTIATE_TEST_SUITE_P(Cases, JumpPeakHeight,
                         ::testing::Values(HeightCase{1000, 499, 1000, 1000, 749, 1000, true},
                                           HeightCase{1000, 500, 1000, 1000, 749, 1000, false},
                                           HeightCase{1000, 499, 1000, 1000, 750, 1000, false},
                                           HeightCase{1000, 499, 998, 1000, 749, 1000, false}));

}  // namespace

}  // namespace jump_recognition_test
