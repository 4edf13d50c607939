// Twelve joint angles of an 83-keypoint pose (degrees, -1 when not measurable). Any thread; the
// default skeleton is built at load and only read afterwards.
#pragma once

#include "kp/PackedFrameData.h"

#include <cstdint>
#include <vector>

namespace kp {
namespace hldet {

class Skeleton2D {
public:
    // end_b == kVertical measures the limb end_a-vertex against the downward vertical.
    static constexpr int32_t kVertical = -2;

    struct joint_angle_t {
        int32_t end_a;
        int32_t vertex;
        int32_t end_b;

        float angle(const Keypoint2Df* keypoints) const;
        float angle(const Pose83f& pose) const { return angle(pose.keypoints); }
    };

    explicit Skeleton2D(std::vector<joint_angle_t> joints) : joints(std::move(joints)) {}
    virtual ~Skeleton2D() = default;

    // Writes one angle per joint, in joint order.
    void get_angles_from_pose(const Pose83f& pose, float* out) const;

    std::vector<joint_angle_t> joints;
};

constexpr int kJointAngleCount = 12;
constexpr float kMissingAngle = -1.0f;

// The process-wide skeleton of kJointAngleCount angles.
const Skeleton2D& default_skeleton();

// Angles of one person into out[0..11], or all -1 when the box covers 10 % of the frame or less. Returns 0.
int get_angles_from_packed_pose_data(const Pose83f& pose, float* out);
// Angles of the largest person of each category 0, 1, 2 into rows of out[3][12]; -1 where none. Returns 0.
int get_angles_from_packed_pose_data(const std::vector<Pose83f>& poses, float* out);

}  // namespace hldet
}  // namespace kp
