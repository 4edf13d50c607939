// Names shared by the pose estimator's sources.
#pragma once

namespace kp {
namespace pose {

constexpr const char* kPoseTag = "video-target-analysis-pose-estimation";
constexpr const char* kPoseVersion = "1.10.0";

}  // namespace pose
}  // namespace kp
