// The pose model: keypoints of one person inside a box of an RGB frame, and the person's
// appearance feature, through the host's model operations. An estimator drives one model through
// shared buffers, so one thread at a time uses it (the pose module's worker); the registry of
// estimators is guarded by its own mutex.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/delegations/ModelOperations.h"
#include "kp/pose/DecoderPoseEstimation.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {
namespace pose {

class PoseEstimator {
public:
    explicit PoseEstimator(const delegations::ModelOperations& operations);
    virtual ~PoseEstimator();
    PoseEstimator(const PoseEstimator&) = delete;
    PoseEstimator& operator=(const PoseEstimator&) = delete;

    // image is packed RGB of shape {rows, cols, 3}; box is x1, y1, x2, y2 in frame pixels; feature
    // (may be null) receives at most feature_length values of the appearance feature.
    virtual int estimate(Pose21f& pose, const uint8_t* image, const long* shape, const float* box) = 0;
    virtual int estimate(Pose83f& pose, const uint8_t* image, const long* shape, const float* box) = 0;
    virtual int estimate(Pose21f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                         const float* box) = 0;
    virtual int estimate(Pose83f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                         const float* box) = 0;
    // One line per keypoint.
    virtual void log(std::ostringstream& stream, const Pose21f& pose) const;
    virtual void log(std::ostringstream& stream, const Pose83f& pose) const;
    // Ends the host's model; the estimator itself stays registered until the library unloads.
    virtual void dispose();

    void log(std::ostringstream& stream, const Keypoint2Df* keypoints, int count) const;

    // Makes the model's estimator, owned by the registry.
    static PoseEstimator* create(const delegations::ModelOperations& operations);
    // Null for an index outside the registry.
    static PoseEstimator* get_estimator(int index);
    // -1 when the estimator is not registered.
    static int get_estimator_id(PoseEstimator* estimator);

    // Never destroyed: analysis threads use the estimators while exit() runs the destructors.
    static std::vector<std::unique_ptr<PoseEstimator>>& estimators;
    static std::mutex estimators_mutex;

    delegations::ModelOperations operations;
};

// A coordinate-classification network: per keypoint a distribution over horizontal bins and one
// over vertical bins (output 0), and the appearance feature (output 1).
class PoseEstimatorRTMCC : public PoseEstimator {
public:
    explicit PoseEstimatorRTMCC(const delegations::ModelOperations& operations);

    int estimate(Pose21f& pose, const uint8_t* image, const long* shape, const float* box) override;
    int estimate(Pose83f& pose, const uint8_t* image, const long* shape, const float* box) override;
    int estimate(Pose21f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                 const float* box) override;
    int estimate(Pose83f& pose, float* feature, int feature_length, const uint8_t* image, const long* shape,
                 const float* box) override;

    // Crops and letterboxes the person into the model input, runs the model, copies the feature and
    // decodes the first count keypoints into frame pixels.
    int estimate(Keypoint2Df* keypoints, int count, float* feature, int feature_length, const uint8_t* image,
                 const long* shape, const float* box) const;

    std::unique_ptr<DecoderPoseEstimation> decoder;
};

// Keypoint index tables of the 83-keypoint skeleton.
struct KEYPOINT_NAME {
    static constexpr int kHandKeypoints = 21;
    static constexpr int kFaceKeypoints = 27;
    // Entry 0 is the wrist, then four keypoints per finger (thumb, index, middle, ring, little),
    // each from its base joint to its tip.
    using Hand = int[kHandKeypoints];
    static const Hand HAND_LEFT;
    static const Hand HAND_RIGHT;
    static const int FACE[kFaceKeypoints];
};

// Zeroes the finger confidences of a hand whose keypoints lie on the other, better-seen hand.
void suppress_duplicate_hand(Pose83f& pose);

}  // namespace pose
}  // namespace kp
