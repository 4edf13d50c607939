// Lumeq gain-map library: gain maps for 8-bit SDR pictures and their application.
#pragma once

#include <cstdint>

namespace Lumeq {

enum ImageFormat : int32_t {
    IMAGE_FORMAT_NV21 = 0,  // Y, then interleaved Cr, Cb
    IMAGE_FORMAT_NV12 = 1,  // Y, then interleaved Cb, Cr
    IMAGE_FORMAT_I420 = 2,  // Y, U, V
};

// Geometry exchanged with the library (112 bytes).
struct SizeInfo {
    int32_t mainWidth;
    int32_t mainHeight;
    int32_t mainStride;
    int32_t mainElevation;
    int32_t subWidth;       // sub picture (generation) or gain map (application); 0 when none
    int32_t subHeight;
    int32_t subStride;
    int32_t subElevation;
    int32_t ratio;          // resize ratio of the gain map
    int32_t method;         // -1 going in; the method used coming out
    uint8_t shaky[2];       // 0 going in; alignment of the sub picture coming out
    uint8_t reserved0[2];
    int32_t dc;
    int32_t reserved1[16];
};
static_assert(sizeof(SizeInfo) == 112, "SizeInfo is 112 bytes");

// Methods reported in SizeInfo::method.
enum : int32_t { METHOD_MAIN_ONLY = 1, METHOD_MAIN_AND_SUB = 2 };

// Size of the gain map for a main size and ratio: main / ratio, rounded up to even.
int32_t gainmapDimension(int32_t mainDimension, int32_t ratio);

// Writes a gain map of gainmapDimension(width) x gainmapDimension(height) bytes (rows packed) into
// `gainmap` and returns the brightness ratio: the boost a full-scale map value stands for. The sub
// picture, when given, is another rendition of the same scene whose linear light times 2^-ev is the
// HDR scene (ev < 0 for a darker sub picture that keeps the highlights). `option` is reserved.
float createLumeqGainMap(const uint8_t* main, const uint8_t* sub, SizeInfo& size, uint8_t* gainmap,
                         ImageFormat format, int ev, int option);
// The HDR rendition as linear RGBA half floats (scRGB, 1.0 = SDR white), rows of width pixels.
void applyLumeqGainMapToScRgb(const uint8_t* sdr, const uint8_t* gainmap, SizeInfo& size, uint16_t* out,
                              float ratio, ImageFormat format);
// The HDR rendition clipped to 8-bit I420 (rows packed), brightened by the map.
void applyLumeqGainMap(const uint8_t* sdr, const uint8_t* gainmap, SizeInfo& size, uint8_t* out, float ratio,
                       ImageFormat format);

}  // namespace Lumeq
