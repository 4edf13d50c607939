// The pose model interface: keypoints of one person inside a box of an RGB frame, and the
// person's appearance feature. Used by one thread at a time (the pose module's worker).
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/delegations/ModelOperations.h"

#include <cstdint>
#include <iosfwd>

namespace kp {
namespace pose {

class PoseEstimator {
public:
    explicit PoseEstimator(const delegations::ModelOperations& operations) : operations(operations) {}
    virtual ~PoseEstimator() = default;
    PoseEstimator(const PoseEstimator&) = delete;
    PoseEstimator& operator=(const PoseEstimator&) = delete;

    // image is packed RGB of shape {rows, cols, 3}; box is x1, y1, x2, y2 in frame pixels.
    virtual int estimate(Pose21f& pose, const uint8_t* image, const long* shape, const float* box) = 0;
    virtual int estimate(Pose83f& pose, const uint8_t* image, const long* shape, const float* box) = 0;
    virtual int estimate(Pose21f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                         const float* box) = 0;
    virtual int estimate(Pose83f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                         const float* box) = 0;
    virtual void log(std::ostringstream& stream, const Pose21f& pose) const = 0;
    virtual void log(std::ostringstream& stream, const Pose83f& pose) const = 0;
    virtual void dispose() { operations.dispose(); }

    delegations::ModelOperations operations;
};

}  // namespace pose
}  // namespace kp
