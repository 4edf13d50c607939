// Turns an interleaved 8-bit RGB frame into a model's float input tensor (H x W x 3, values 0..1,
// padding 0). Shapes are {rows, columns[, channels]}; only the low 32 bits of each dimension are
// used. Interpolation is an OpenCV code (1 linear, 3 area); forms without one use area. Any thread;
// no shared state. Errors of the image library (an empty source) propagate as its exception.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>

namespace kp {
namespace image {

// Filled by the letterbox forms: a tensor point (u, v) maps back to the source as
// x = crop_x1 + (u - pad_x) * scale, y = crop_y1 + (v - pad_y) * scale.
struct PreprocessInfo {
    float scale;    // source pixels per tensor pixel
    int32_t pad_x;  // left pad in tensor pixels
    int32_t pad_y;  // top pad in tensor pixels
    int32_t crop_x1;
    int32_t crop_y1;
    int32_t crop_x2;  // exclusive
    int32_t crop_y2;  // exclusive
};

// Scales the whole source to fit, centres it on black and fills info. Returns 0.
int preprocess_letterbox_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                              const long* src_shape, int interpolation);
int preprocess_letterbox(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape);

// Letterboxes the region of box (x1, y1, x2, y2 source pixels, widened by 1/64 of the image on
// each side and clamped to it). An empty region gives an all-black tensor. Returns 0.
int preprocess_crop_letterbox_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                                   const long* src_shape, const float* box, int interpolation);
int preprocess_crop_letterbox(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                              const long* src_shape, const float* box);

// Stretches the whole source to the tensor size; info is not written (may be null). Returns 0.
int preprocess_fill_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape, int interpolation);
int preprocess_fill(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                    const long* src_shape);

// Matrix forms: dst already has the tensor size and type CV_32FC3, src is CV_8UC3.
int preprocess_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, int interpolation);
int preprocess_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src);
int preprocess_crop_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, const float* box,
                                  int interpolation);
int preprocess_crop_letterbox_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src, const float* box);
int preprocess_fill_mat(PreprocessInfo& info, cv::Mat& dst, const cv::Mat& src);

}  // namespace image
}  // namespace kp
