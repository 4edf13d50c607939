#include "kp/hldet/Skeleton2D.h"

#include <gtest/gtest.h>

#include <vector>

namespace joint_angles_test {

namespace {

using kp::hldet::Skeleton2D;

kp::Pose83f empty_pose(float area) {
    kp::Pose83f pose{};
    pose.instance.area = area;
    return pose;
}

void set(kp::Pose83f& pose, int k, float x, float y, float confidence = 1.0f) {
    pose.keypoints[k] = kp::Keypoint2Df{x, y, confidence};
}

struct AngleCase {
    const char* name;
    float a[3];  // end_a x, y, confidence
    float o[3];  // vertex
    float b[3];  // end_b
    bool vertical;
    float expected;
    float tolerance;
};

class HldetJointAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(HldetJointAngle, MeasuresDegrees) {
    const AngleCase& c = GetParam();
    kp::Pose83f pose = empty_pose(0.5f);
    set(pose, 0, c.a[0], c.a[1], c.a[2]);
    set(pose, 1, c.o[0], c.o[1], c.o[2]);
    set(pose, 2, c.b[0], c.b[1], c.b[2]);
    const Skeleton2D::joint_angle_t joint{0, 1, c.vertical ? Skeleton2D::kVertical : 2};
    EXPECT_NEAR(joint.angle(pose), c.expected, c.tolerance) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HldetJointAngle,
    ::testing::Values(AngleCase{"right angle", {10, 0, 1}, {0, 0, 1}, {0, 10, 1}, false, 90.0f, 1e-4f},
                      // The clamp keeps straight and folded limbs just inside 0..180.
                      AngleCase{"straight", {-10, 0, 1}, {0, 0, 1}, {10, 0, 1}, false, 179.919f, 2e-3f},
                      AngleCase{"folded", {10, 0, 1}, {0, 0, 1}, {20, 0, 1}, false, 0.081f, 2e-3f},
                      AngleCase{"vertex at 0.5", {10, 0, 1}, {0, 0, 0.5f}, {0, 10, 1}, false, 90.0f, 1e-4f},
                      AngleCase{"vertex at 0.49", {10, 0, 1}, {0, 0, 0.49f}, {0, 10, 1}, false, -1.0f, 0.0f},
                      AngleCase{"end at 0.49", {10, 0, 1}, {0, 0, 1}, {0, 10, 0.49f}, false, -1.0f, 0.0f},
                      AngleCase{"confidence NaN", {10, 0, NAN}, {0, 0, 1}, {0, 10, 1}, false, -1.0f, 0.0f},
                      // Against the downward vertical the end_b keypoint is not read.
                      AngleCase{"hanging", {0, 10, 1}, {0, 0, 1}, {0, 0, 0}, true, 0.081f, 2e-3f},
                      AngleCase{"raised", {0, -10, 1}, {0, 0, 1}, {0, 0, 0}, true, 179.919f, 2e-3f},
                      AngleCase{"sideways", {10, 0, 1}, {0, 0, 1}, {0, 0, 0}, true, 90.0f, 1e-4f},
                      AngleCase{"coincident", {0, 0, 1}, {0, 0, 1}, {0, 10, 1}, false, -1.0f, 0.0f}));

// A pose whose twelve default joints are all right angles except the vertical ones, which hang.
kp::Pose83f standing(float area, int8_t category = 2, float scale = 1.0f) {
    kp::Pose83f pose = empty_pose(area);
    pose.instance.category = static_cast<uint8_t>(category);
    for (int k = 0; k < 83; ++k) set(pose, k, 0.0f, 0.0f, 1.0f);
    // Arm chains 3-5-6-7 and 3-8-9-10; leg chains 4-11-12-13 and 4-14-15-16.
    const int chains[4][4] = {{3, 5, 6, 7}, {3, 8, 9, 10}, {4, 11, 12, 13}, {4, 14, 15, 16}};
    for (int c = 0; c < 4; ++c) {
        const float x0 = 100.0f * static_cast<float>(c);
        set(pose, chains[c][0], x0, 0.0f);
        set(pose, chains[c][1], x0 + 10.0f * scale, 0.0f);
        set(pose, chains[c][2], x0 + 10.0f * scale, 10.0f * scale);
        set(pose, chains[c][3], x0 + 10.0f * scale, 20.0f * scale);
    }
    return pose;
}

TEST(HldetPoseAngles, TwelveAnglesOfALargeEnoughPerson) {
    float out[12];
    ASSERT_EQ(kp::hldet::get_angles_from_packed_pose_data(standing(0.11f), out), 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(out[c * 3 + 0], 90.0f, 1e-3f) << c;      // end_a - vertex - end_b turn
        EXPECT_NEAR(out[c * 3 + 1], 179.919f, 2e-3f) << c;  // straight on
        EXPECT_NEAR(out[c * 3 + 2], 179.919f, 2e-3f) << c;  // limb pointing up from the last vertex
    }
}

TEST(HldetPoseAngles, SmallPersonHasNoAngles) {
    float out[12];
    ASSERT_EQ(kp::hldet::get_angles_from_packed_pose_data(standing(0.1f), out), 0);
    for (float v : out) EXPECT_EQ(v, -1.0f);
}

TEST(HldetPoseAngles, LargestPersonOfEachCategory) {
    // Category 0: the later of two equal areas is ignored. Category 2: the larger wins. A category
    // outside 0..2 and a small person are ignored; row 1 stays missing.
    kp::Pose83f first = standing(0.3f, 0);
    kp::Pose83f equal = standing(0.3f, 0);
    set(equal, 5, 0.0f, 0.0f, 0.0f);  // would make its first angle -1
    kp::Pose83f small = standing(0.2f, 2);
    kp::Pose83f large = standing(0.4f, 2);
    set(large, 6, 20.0f, 0.0f);  // joint 0 folds to 0.08
    kp::Pose83f outside = standing(0.9f, 3);
    kp::Pose83f tiny = standing(0.05f, 1);
    const std::vector<kp::Pose83f> poses = {first, equal, small, large, outside, tiny};

    float out[3][12];
    ASSERT_EQ(kp::hldet::get_angles_from_packed_pose_data(poses, &out[0][0]), 0);
    EXPECT_NEAR(out[0][0], 90.0f, 1e-3f);
    for (float v : out[1]) EXPECT_EQ(v, -1.0f);
    EXPECT_NEAR(out[2][0], 0.081f, 2e-3f);
}

}  // namespace

}  // namespace joint_angles_test
