#include "kp/image/Preprocess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace kp {
namespace image {
namespace {

constexpr double kByteToUnit = 1.0 / 255.0;

cv::Mat source_header(const uint8_t* src, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_8UC3, const_cast<uint8_t*>(src));
}

cv::Mat tensor_header(float* dst, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_32FC3, dst);
}

}  // namespace

int preprocess_letterbox_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                              const long* src_shape, int interpolation) {
    const cv::Mat source = source_header(src, src_shape);
    cv::Mat tensor = tensor_header(dst, dst_shape);
    info->crop_x1 = 0;
    info->crop_y1 = 0;
    info->crop_x2 = source.cols;
    info->crop_y2 = source.rows;

    const float s = std::fmin(static_cast<float>(tensor.rows) / static_cast<float>(source.rows),
                              static_cast<float>(tensor.cols) / static_cast<float>(source.cols));
    info->scale = 1.0f / s;
    const int new_rows = static_cast<int>(std::round(static_cast<float>(source.rows) * s));
    const int new_cols = static_cast<int>(std::round(static_cast<float>(source.cols) * s));
    info->pad_y = (tensor.rows - new_rows) / 2;
    info->pad_x = (tensor.cols - new_cols) / 2;

    // A source that already fits in its limiting direction is letterboxed like any other.
    const bool shrinks = source.rows > new_rows && source.cols > new_cols;
    cv::Mat resized;
    cv::resize(source, resized, cv::Size(new_cols, new_rows), 0, 0, shrinks ? interpolation : cv::INTER_LINEAR);
    tensor.setTo(cv::Scalar::all(0.0));
    cv::Mat region = tensor(cv::Rect(info->pad_x, info->pad_y, new_cols, new_rows));
    resized.convertTo(region, CV_32FC3, kByteToUnit);
    return 0;
}

int preprocess_fill_flag(PreprocessInfo* /*info*/, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape, int interpolation) {
    const cv::Mat source = source_header(src, src_shape);
    cv::Mat tensor = tensor_header(dst, dst_shape);
    cv::Mat resized;
    cv::resize(source, resized, tensor.size(), 0, 0, interpolation);
    resized.convertTo(tensor, CV_32FC3, kByteToUnit);
    return 0;
}

}  // namespace image
}  // namespace kp
