// Image-buffer records of the imported codec kits: PLOV_IMGB (colour converter and encoders) and
// QEMN_IMGB (HEVC decoder wrapper and lorq encoder). Plain C layouts, shared byte for byte with the kits.
#pragma once

#include <cstdint>

namespace android {

// Colour-space codes of PLOV_IMGB.
enum : int32_t {
    PLOV_CS_YUV420 = 1,     // 8-bit 4:2:0, planes Y, U, V
    PLOV_CS_NV12 = 6,       // 8-bit 4:2:0, Y then interleaved Cb, Cr
    PLOV_CS_NV21 = 7,       // 8-bit 4:2:0, Y then interleaved Cr, Cb
    PLOV_CS_RGB565 = 200,   // 16 bits a pixel, one plane, R in the high bits of a little-endian word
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

// Colour codes of QEMN_IMGB.
enum : int32_t {
    QEMN_CS_YUV420 = 11,
    QEMN_CS_NV12 = 16,
    QEMN_CS_NV21 = 17,
    QEMN_CS_P010 = 60,
    QEMN_CS_RGBA8888 = 500,
    QEMN_CS_RGBA1010102 = 606,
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

struct QEMN_IMGB {
    uint8_t reserved0[32];
    int32_t w;                  // picture width (pixels)
    int32_t h;
    int32_t x;                  // picture offset inside the planes
    int32_t y;
    int32_t cs;                 // colour code
    int32_t s[kImgbMaxPlanes];  // strides (bytes)
    int32_t e[kImgbMaxPlanes];  // elevations (rows)
    int32_t reserved1;
    void* a[3];                 // plane addresses
    void (*release)(QEMN_IMGB* self);  // set by decoders that lend their pictures
    uint8_t reserved2[216];
};
static_assert(sizeof(QEMN_IMGB) == 336, "QEMN_IMGB is 336 bytes");

}  // namespace android
