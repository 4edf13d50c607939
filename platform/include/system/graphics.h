// Pixel formats, data spaces and the YCbCr plane description of the platform's graphics buffers.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    HAL_PIXEL_FORMAT_RGBA_8888 = 1,
    HAL_PIXEL_FORMAT_RGBX_8888 = 2,
    HAL_PIXEL_FORMAT_RGB_888 = 3,
    HAL_PIXEL_FORMAT_RGB_565 = 4,
    HAL_PIXEL_FORMAT_BGRA_8888 = 5,
    HAL_PIXEL_FORMAT_YCBCR_422_SP = 16,
    HAL_PIXEL_FORMAT_YCRCB_420_SP = 17,  // NV21
    HAL_PIXEL_FORMAT_RGBA_FP16 = 22,
    HAL_PIXEL_FORMAT_BLOB = 33,
    HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED = 34,  // here NV12
    HAL_PIXEL_FORMAT_YCBCR_420_888 = 35,           // here NV12
    HAL_PIXEL_FORMAT_RGBA_1010102 = 43,
    HAL_PIXEL_FORMAT_YCBCR_P010 = 54,
    HAL_PIXEL_FORMAT_YV12 = 0x32315659,
    // The chipset vendor's 10-bit 4:2:0 layout; here laid out as P010.
    HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS = 0x7FA30C0A,
};

typedef int32_t android_dataspace;
enum {
    HAL_DATASPACE_UNKNOWN = 0,
    HAL_DATASPACE_BT709 = 0x10C10000,
    HAL_DATASPACE_BT2020_PQ = 0x11C60000,
    HAL_DATASPACE_BT2020_HLG = 0x12060000,
    // The fields a dataspace is made of; each field's values are the media colour codes of the same name.
    HAL_DATASPACE_STANDARD_SHIFT = 16,
    HAL_DATASPACE_TRANSFER_SHIFT = 22,
    HAL_DATASPACE_RANGE_SHIFT = 27,
    HAL_DATASPACE_STANDARD_MASK = 63 << HAL_DATASPACE_STANDARD_SHIFT,
    HAL_DATASPACE_TRANSFER_MASK = 31 << HAL_DATASPACE_TRANSFER_SHIFT,
    HAL_DATASPACE_RANGE_MASK = 7 << HAL_DATASPACE_RANGE_SHIFT,
};

struct android_ycbcr {
    void* y;
    void* cb;
    void* cr;
    size_t ystride;      // bytes
    size_t cstride;      // bytes
    size_t chroma_step;  // bytes between two chroma samples of a row
    uint32_t reserved[8];
};
