/*
 * Converts 8-bit three-channel images into float tensors with values from 0 to 1, either scaled
 * with black borders, cropped to a box first, or stretched to fill. The buffer forms do the work
 * through cv::Mat headers laid over the caller's memory, and the _mat forms check their arguments
 * and forward to them. The letterbox forms record crop, scale and padding in PreprocessInfo, so a
 * tensor position maps back as crop_x1 + (x - pad_x) * scale, and likewise for y.
 */
#include "kp/image/Preprocess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kp {
namespace image {
namespace {

constexpr double kByteToUnit = 1.0 / 255.0;
constexpr float kCropMarginShare = 0.015625f;  // 1/64 of the image on each side
constexpr int kDefaultInterpolation = cv::INTER_AREA;

// No pixels are copied. The const_cast is there because cv::Mat takes a non-const pointer, so the
// result must only be read.
cv::Mat source_header(const uint8_t* src, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_8UC3, const_cast<uint8_t*>(src));
}

// Writing through this header fills dst directly, which must hold rows * cols * 3 floats.
cv::Mat tensor_header(float* dst, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_32FC3, dst);
}

// Whole pixel of an edge, limited to [0, limit]; a value that is not a number gives 0.
int clamp_edge(float v, int limit) {
    if (!(v > 0.0f)) return 0;
    // Tested before the cast, because converting a float too large for int is undefined.
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<int>(v);
}

// Resizes source (the whole image or a view of its region) into the centre of tensor on black.
// A source that already fits in its limiting direction is copied unscaled, pads from the size
// difference, so the tensor never keeps an earlier frame.
int letterbox(PreprocessInfo* info, cv::Mat& tensor, const cv::Mat& source, int interpolation) {
    // The smaller ratio makes both sides fit. A 1080 x 1920 (rows x cols) source in a 640 x 640
    // tensor gives s = 1/3, so scale is 3, the resized image is 360 x 640, pad_y is 140 and pad_x
    // is 0.
    const float s = std::fmin(static_cast<float>(tensor.rows) / static_cast<float>(source.rows),
                              static_cast<float>(tensor.cols) / static_cast<float>(source.cols));
    info->scale = 1.0f / s;
    // At least one pixel, at most the tensor: a sliver of a source still resizes to something.
    const int new_rows = std::clamp(static_cast<int>(std::round(static_cast<float>(source.rows) * s)), 1, tensor.rows);
    const int new_cols = std::clamp(static_cast<int>(std::round(static_cast<float>(source.cols) * s)), 1, tensor.cols);
    // Halves are cut to whole pixels, so an odd difference leaves the extra row or column at the
    // bottom or right.
    info->pad_y = (tensor.rows - new_rows) / 2;
    info->pad_x = (tensor.cols - new_cols) / 2;

    // The caller's interpolation applies only if both sides get smaller; otherwise bilinear is
    // used.
    const bool shrinks = source.rows > new_rows && source.cols > new_cols;
    cv::Mat resized;
    cv::resize(source, resized, cv::Size(new_cols, new_rows), 0, 0, shrinks ? interpolation : cv::INTER_LINEAR);
    tensor.setTo(cv::Scalar::all(0.0));
    // region is a view into the tensor. Its size and type already match the result, so convertTo
    // writes in place instead of allocating a new buffer.
    cv::Mat region = tensor(cv::Rect(info->pad_x, info->pad_y, new_cols, new_rows));
    resized.convertTo(region, CV_32FC3, kByteToUnit);
    return 0;
}

// CV_Assert throws on a mismatch. The shapes passed on carry no row step, so a view into a wider
// image is refused and has to be cloned first.
void check_mats(const cv::Mat& dst, const cv::Mat& src) {
    // The buffer forms address packed rows.
    CV_Assert(dst.type() == CV_32FC3 && dst.isContinuous());
    CV_Assert(src.type() == CV_8UC3 && src.isContinuous());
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
    return letterbox(info, tensor, source, interpolation);
}

int preprocess_letterbox(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape) {
    return preprocess_letterbox_flag(info, dst, dst_shape, src, src_shape, kDefaultInterpolation);
}

// box holds two opposite corners, x before y, in source pixels. The recorded crop is the widened
// and limited rectangle, not the box itself.
int preprocess_crop_letterbox_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                                   const long* src_shape, const float* box, int interpolation) {
    const cv::Mat source = source_header(src, src_shape);
    cv::Mat tensor = tensor_header(dst, dst_shape);
    // The margin depends on the image, not on the box: a 1920 pixel wide source adds 30 on each
    // side, so a box from 100 to 300 becomes 70 to 330. Fractions are then rounded outward to keep
    // partly covered pixels.
    const float mx = static_cast<float>(source.cols) * kCropMarginShare;
    const float my = static_cast<float>(source.rows) * kCropMarginShare;
    // Corners are ordered before widening, so a box given with swapped corners is the same box.
    const float bx1 = std::fmin(box[0], box[2]), bx2 = std::fmax(box[0], box[2]);
    const float by1 = std::fmin(box[1], box[3]), by2 = std::fmax(box[1], box[3]);
    const int left = clamp_edge(std::floor(bx1 - mx), source.cols);
    const int right = clamp_edge(std::ceil(bx2 + mx), source.cols);
    const int top = clamp_edge(std::floor(by1 - my), source.rows);
    const int bottom = clamp_edge(std::ceil(by2 + my), source.rows);

    // A box fully outside has both edges limited to the same border: x from 2000 to 2100 in a 1920
    // wide image gives 1920 twice. Returning here keeps an empty source away from cv::resize,
    // which rejects it.
    if (right - left < 1 || bottom - top < 1) {
        // No source pixel inside the image: a black tensor that maps back onto the origin.
        info->crop_x1 = info->crop_y1 = info->crop_x2 = info->crop_y2 = 0;
        info->scale = 1.0f;
        info->pad_x = info->pad_y = 0;
        tensor.setTo(cv::Scalar::all(0.0));
        return 0;
    }
    info->crop_x1 = left;
    info->crop_y1 = top;
    info->crop_x2 = right;
    info->crop_y2 = bottom;
    // The crop is a view that keeps the row step of the full image, so no pixels are copied before
    // the resize.
    return letterbox(info, tensor, source(cv::Rect(left, top, right - left, bottom - top)), interpolation);
}

int preprocess_crop_letterbox(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                              const long* src_shape, const float* box) {
    return preprocess_crop_letterbox_flag(info, dst, dst_shape, src, src_shape, box, kDefaultInterpolation);
}

// Stretches each axis on its own, so the aspect ratio is not kept. info is not written, and the
// given interpolation is used for enlarging as well as shrinking.
int preprocess_fill_flag(PreprocessInfo* /*info*/, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape, int interpolation) {
    const cv::Mat source = source_header(src, src_shape);
    cv::Mat tensor = tensor_header(dst, dst_shape);
    cv::Mat resized;
    cv::resize(source, resized, tensor.size(), 0, 0, interpolation);
    resized.convertTo(tensor, CV_32FC3, kByteToUnit);
    return 0;
}

int preprocess_fill(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                    const long* src_shape) {
    return preprocess_fill_flag(info, dst, dst_shape, src, src_shape, kDefaultInterpolation);
}

// dst must already be allocated at the wanted size, since its rows and columns define the tensor.
int preprocess_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, int interpolation) {
    check_mats(dst, src);
    const long dst_shape[2] = {dst.rows, dst.cols};
    const long src_shape[2] = {src.rows, src.cols};
    return preprocess_letterbox_flag(&info, dst.ptr<float>(), dst_shape, src.ptr<uint8_t>(), src_shape, interpolation);
}

int preprocess_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src) {
    return preprocess_letterbox_mat(info, dst, src, kDefaultInterpolation);
}

int preprocess_crop_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, const float* box,
                                  int interpolation) {
    check_mats(dst, src);
    const long dst_shape[2] = {dst.rows, dst.cols};
    const long src_shape[2] = {src.rows, src.cols};
    return preprocess_crop_letterbox_flag(&info, dst.ptr<float>(), dst_shape, src.ptr<uint8_t>(), src_shape, box,
                                          interpolation);
}

int preprocess_crop_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, const float* box) {
    return preprocess_crop_letterbox_mat(info, dst, src, box, kDefaultInterpolation);
}

// info keeps whatever it held before the call; mapping back needs the separate row and column
// ratios of src to dst.
int preprocess_fill_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src) {
    check_mats(dst, src);
    const long dst_shape[2] = {dst.rows, dst.cols};
    const long src_shape[2] = {src.rows, src.cols};
    return preprocess_fill_flag(&info, dst.ptr<float>(), dst_shape, src.ptr<uint8_t>(), src_shape,
                                kDefaultInterpolation);
}

}  // namespace image
}  // namespace kp
