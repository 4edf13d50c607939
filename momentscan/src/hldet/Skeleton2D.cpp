/*
 * Turns 2D poses into joint angles in degrees for the arms and legs. The
 * get_angles_from_packed_pose_data functions choose which poses are large enough to measure and
 * mark the rest as missing; the shared default_skeleton then computes one angle per joint. The
 * single-pose form writes one row of angles, the list form three rows, one per category.
 */
#include "kp/hldet/Skeleton2D.h"

#include <algorithm>
#include <cmath>

namespace kp {
namespace hldet {
namespace {

constexpr float kConfidentKeypoint = 0.5f;
constexpr float kMaxCosine = 0.999999f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kMinMeasuredArea = 0.1f;  // share of the frame
constexpr int kCategoryRows = 3;

// A negative index names no keypoint, so it passes without the array being read.
bool confident(const Keypoint2Df* keypoints, int32_t index) {
    return index < 0 || keypoints[index].confidence >= kConfidentKeypoint;
}

}  // namespace

// Measures the angle at the vertex between the directions to its two ends: perpendicular
// directions give 90, opposite ones nearly 180. One uncertain keypoint is enough to make the angle
// missing.
float Skeleton2D::joint_angle_t::angle(const Keypoint2Df* keypoints) const {
    if (!confident(keypoints, end_a) || !confident(keypoints, vertex) || !confident(keypoints, end_b)) {
        return kMissingAngle;
    }
    const Keypoint2Df& o = keypoints[vertex];
    const float ux = keypoints[end_a].x - o.x, uy = keypoints[end_a].y - o.y;
    float vx = 0.0f, vy = 1.0f;  // downward vertical
    if (end_b != kVertical) {
        vx = keypoints[end_b].x - o.x;
        vy = keypoints[end_b].y - o.y;
    }
    const float dot = ux * vx + uy * vy;
    const double uu = static_cast<double>(ux) * ux + static_cast<double>(uy) * uy;
    const double vv = static_cast<double>(vx) * vx + static_cast<double>(vy) * vy;
    const float c = static_cast<float>(dot / std::sqrt(uu * vv));
    // Coincident points have no direction: not measurable.
    if (std::isnan(c)) return kMissingAngle;
    // Rounding can push the cosine just past 1, where acos returns NaN. The clamp prevents that
    // and keeps results between about 0.08 and 179.92 degrees.
    return std::acos(std::clamp(c, -kMaxCosine, kMaxCosine)) * kDegreesPerRadian;
}

void Skeleton2D::get_angles_from_pose(const Pose83f& pose, float* out) const {
    for (size_t i = 0; i < joints.size(); ++i) out[i] = joints[i].angle(pose);
}

// Built on the first call and shared afterwards. The order of the entries fixes the order of the
// angles in every output row, and their number must match kJointAngleCount.
const Skeleton2D& default_skeleton() {
    // Arm and leg chains from the shoulder centre (3) and the hip centre (4); the last joint of
    // each chain is measured against the vertical.
    static const Skeleton2D skeleton({{3, 5, 6},
                                      {5, 6, 7},
                                      {6, 7, Skeleton2D::kVertical},
                                      {3, 8, 9},
                                      {8, 9, 10},
                                      {9, 10, Skeleton2D::kVertical},
                                      {4, 11, 12},
                                      {11, 12, 13},
                                      {12, 13, Skeleton2D::kVertical},
                                      {4, 14, 15},
                                      {14, 15, 16},
                                      {15, 16, Skeleton2D::kVertical}});
    return skeleton;
}

int get_angles_from_packed_pose_data(const Pose83f& pose, float* out) {
    if (pose.instance.area > kMinMeasuredArea) {
        default_skeleton().get_angles_from_pose(pose, out);
    } else {
        std::fill(out, out + kJointAngleCount, kMissingAngle);
    }
    return 0;
}

// out needs room for three full rows. A category without a large enough pose keeps its row of
// missing values.
int get_angles_from_packed_pose_data(const std::vector<Pose83f>& poses, float* out) {
    std::fill(out, out + kCategoryRows * kJointAngleCount, kMissingAngle);
    const Pose83f* largest[kCategoryRows] = {};
    for (const Pose83f& pose : poses) {
        if (!(pose.instance.area > kMinMeasuredArea)) continue;
        // The signed cast makes a stored category of 255 into -1, which the range check then
        // drops.
        const int category = static_cast<int8_t>(pose.instance.category);
        if (category < 0 || category >= kCategoryRows) continue;
        // Of two poses with equal area the earlier one stays. The pointers refer into poses, which
        // is not changed here.
        if (largest[category] == nullptr || pose.instance.area > largest[category]->instance.area) {
            largest[category] = &pose;
        }
    }
    for (int c = 0; c < kCategoryRows; ++c) {
        if (largest[c] != nullptr) default_skeleton().get_angles_from_pose(*largest[c], out + c * kJointAngleCount);
    }
    return 0;
}

}  // namespace hldet
}  // namespace kp
