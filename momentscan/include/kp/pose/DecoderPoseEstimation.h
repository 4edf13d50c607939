// Decoders of the pose model's output into keypoints in frame pixels. Const after construction:
// any thread.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/image/Preprocess.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>

namespace kp {
namespace pose {

class DecoderPoseEstimation {
public:
    // input_shape: the model input, N, C, H, W.
    explicit DecoderPoseEstimation(const long* input_shape);
    virtual ~DecoderPoseEstimation();
    DecoderPoseEstimation(const DecoderPoseEstimation&) = delete;
    DecoderPoseEstimation& operator=(const DecoderPoseEstimation&) = delete;

    // Fills up to count keypoints from output 0 and maps them back through info.
    virtual int decode(Keypoint2Df* keypoints, int count, const float* output, const long* output_shape,
                       const image::PreprocessInfo& info) const = 0;

    int64_t input_shape[4];
};

// SimCC decoding: rows 0..K-1 of output 0 are the horizontal distributions, rows K..2K-1 the
// vertical ones, each bin W / B input pixels wide.
class PoseRTMCC : public DecoderPoseEstimation {
public:
    explicit PoseRTMCC(const long* input_shape);

    int decode(Keypoint2Df* keypoints, int count, const float* output, const long* output_shape,
               const image::PreprocessInfo& info) const override;
    // Writes min(K, count) keypoints in model-input pixels; returns their number.
    int decode_rtmcc_image(Keypoint2Df* keypoints, int count, const cv::Mat& output) const;
};

}  // namespace pose
}  // namespace kp
