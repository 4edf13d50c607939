/*
 * Turns the pose model's output into keypoints in image coordinates. The output holds one row of
 * bins per keypoint for x, followed by as many rows for y. decode() checks the shape, lets
 * decode_rtmcc_image() find the peaks in model-input pixels, and then undoes the padding, scaling
 * and cropping of the preprocessing.
 */
#include "kp/pose/DecoderPoseEstimation.h"

#include "PoseCommon.h"

#include "kp/log/Logger.h"

#include <algorithm>

namespace kp {
namespace pose {
namespace {

constexpr int kWidthIndex = 3;  // of the N, C, H, W input shape

// Index of the first maximum of a row of bins.
int first_maximum(const float* row, int bins) {
    int best = 0;
    for (int i = 1; i < bins; ++i) {
        if (row[i] > row[best]) best = i;
    }
    return best;
}

}  // namespace

DecoderPoseEstimation::DecoderPoseEstimation(const long* shape) {
    // Exactly four values are read, in N, C, H, W order.
    std::copy(shape, shape + 4, input_shape);
    log::log_info(kPoseTag, "version: %s", kPoseVersion);
}

DecoderPoseEstimation::~DecoderPoseEstimation() = default;

PoseRTMCC::PoseRTMCC(const long* shape) : DecoderPoseEstimation(shape) {
    log::log_info(kPoseTag, "%s", "PoseRTMCC has created.");
}

int PoseRTMCC::decode(Keypoint2Df* keypoints, int count, const float* output, const long* output_shape,
                      const image::PreprocessInfo& info) const {
    const long rows = output_shape[1];
    const long bins = output_shape[2];
    // A model without bins (or without an output) has nothing to decode.
    if (output == nullptr || rows < 2 || bins < 1) return 0;
    // Wraps the output without copying it; the const_cast is there because cv::Mat takes a mutable
    // pointer, and the data is only read.
    const cv::Mat distributions(static_cast<int>(rows), static_cast<int>(bins), CV_32F, const_cast<float*>(output));
    const int written = decode_rtmcc_image(keypoints, count, distributions);
    const float pad_x = static_cast<float>(info.pad_x), pad_y = static_cast<float>(info.pad_y);
    const float crop_x1 = static_cast<float>(info.crop_x1), crop_y1 = static_cast<float>(info.crop_y1);
    // Padding is removed before scaling because it is measured in model-input pixels. With crop_x1
    // = 100, pad_x = 8 and scale = 2, x = 58 becomes 100 + (58 - 8) * 2 = 200.
    for (int i = 0; i < written; ++i) {
        keypoints[i].x = crop_x1 + (keypoints[i].x - pad_x) * info.scale;
        keypoints[i].y = crop_y1 + (keypoints[i].y - pad_y) * info.scale;
    }
    return 0;
}

int PoseRTMCC::decode_rtmcc_image(Keypoint2Df* keypoints, int count, const cv::Mat& output) const {
    const int k_total = output.rows / 2;
    const int bins = output.cols;
    // Keypoints beyond the rows of the model are left as the caller passed them.
    const int written = std::min(k_total, count);
    if (written < 1 || bins < 1) return 0;
    // Input pixels per bin, used for both axes: a width of 192 over 384 bins gives 0.5, so bin 101
    // lies at 50.5.
    const float split = static_cast<float>(input_shape[kWidthIndex]) / static_cast<float>(bins);
    for (int i = 0; i < written; ++i) {
        const float* horizontal = output.ptr<float>(i);
        const float* vertical = output.ptr<float>(k_total + i);
        Keypoint2Df& k = keypoints[i];
        int ix = 0, iy = 0;
        if (bins >= 2) {
            ix = first_maximum(horizontal, bins);
            iy = first_maximum(vertical, bins);
            k.x = split * static_cast<float>(ix);
            k.y = split * static_cast<float>(iy);
        } else {
            k.x = 0.0f;
            k.y = 0.0f;
        }
        // The weaker axis decides, so a keypoint needs a clear peak in both x and y.
        const float confidence = std::min(horizontal[ix], vertical[iy]);
        k.confidence = confidence > 1.0f ? 1.0f : (confidence < 0.0f ? 0.0f : confidence);
    }
    return written;
}

}  // namespace pose
}  // namespace kp
