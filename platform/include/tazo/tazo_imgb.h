// The image descriptor of the media common library's colour converter and scaler (PLOV_IMGB), with its
// colour-space and range codes. A plain C layout, shared byte for byte with the library's callers.
#pragma once

#include <cstdint>

namespace android {

// Colour-space codes of PLOV_IMGB.
enum : int32_t {
    PLOV_CS_YUV420 = 1,     // 8-bit 4:2:0, planes Y, U, V
    PLOV_CS_NV12 = 6,       // 8-bit 4:2:0, Y then interleaved Cb, Cr
    PLOV_CS_NV21 = 7,       // 8-bit 4:2:0, Y then interleaved Cr, Cb
    PLOV_CS_RGB565 = 200,   // 16 bits a pixel, one plane, R in the high bits of a little-endian word
    PLOV_CS_RGB888 = 400,   // bytes R, G, B
    PLOV_CS_RGBA8888 = 500, // bytes R, G, B, A (the kit's QEMN_CS_RGBA8888)
    PLOV_CS_BGRA8888 = 501, // bytes B, G, R, A
    PLOV_CS_ARGB8888 = 502, // bytes A, R, G, B
    PLOV_CS_ABGR8888 = 503, // bytes A, B, G, R
    PLOV_CS_RGBA1010102 = 550, // little-endian word: R bits 0-9, G 10-19, B 20-29, A 30-31
    PLOV_CS_P010 = 601,     // 10-bit 4:2:0 in the high bits of 16-bit samples, Y then interleaved Cb, Cr
};

// Range and matrix codes of PLOV_IMGB (the YUV side of a conversion).
enum : int32_t {
    PLOV_RANGE_BT601_LIMITED = 0,
    PLOV_RANGE_BT601_FULL = 1,
    PLOV_RANGE_BT709_LIMITED = 10,
    PLOV_RANGE_BT709_FULL = 11,
};

constexpr int kImgbMaxPlanes = 4;

struct PLOV_IMGB {
    int32_t w[kImgbMaxPlanes];  // plane widths (pixels)
    int32_t h[kImgbMaxPlanes];  // plane heights (rows)
    int32_t s[kImgbMaxPlanes];  // plane strides (bytes)
    int32_t e[kImgbMaxPlanes];  // plane elevations (rows laid out in the buffer)
    void* a[kImgbMaxPlanes];    // plane addresses
    uint8_t reserved0[48];
    int32_t cs;                 // colour-space code
    int32_t x;                  // picture offset inside the planes (pixels)
    int32_t y;
    int32_t range;              // range and matrix code
    uint8_t reserved1[72];
};
static_assert(sizeof(PLOV_IMGB) == 232, "PLOV_IMGB is 232 bytes");

}  // namespace android
