// Image-buffer records of the imported codec kits: PLOV_IMGB (colour converter and encoders, from the media
// common library) and QEMN_IMGB (HEVC decoder wrapper and lorq encoder). Plain C layouts, shared byte for byte
// with the kits.
#pragma once

#include <tazo/tazo_imgb.h>

#include <cstdint>

namespace android {

// Colour codes of QEMN_IMGB.
enum : int32_t {
    QEMN_CS_YUV420 = 11,
    QEMN_CS_NV12 = 16,
    QEMN_CS_NV21 = 17,
    QEMN_CS_P010 = 60,
    QEMN_CS_RGBA8888 = 500,
    QEMN_CS_RGBA1010102 = 606,
};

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
