// Turns an interleaved 8-bit RGB frame into a model's float input tensor (H x W x 3, values 0..1).
// Shapes are {rows, columns[, channels]}. Any thread; no shared state.
#pragma once

#include <cstdint>

namespace kp {
namespace image {

// Filled by the letterbox: a tensor point (u, v) maps back to the source as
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

// Stretches the whole source to the tensor size; info is not written. Returns 0.
int preprocess_fill_flag(PreprocessInfo* info, float* dst, const long* dst_shape, const uint8_t* src,
                         const long* src_shape, int interpolation);

}  // namespace image
}  // namespace kp
