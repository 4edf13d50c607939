// The entry points and records of the chipset vendor's HDR-to-SDR converter library, loaded by name at run time
// ("libImageFormatConverter_system.so"). Normal runs have no such library; tests build a small one.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One image the converter reads or writes.
struct HdrConverterBuffer {
    int32_t fd;
    void* ptr;
    int32_t format;  // 1: 16-bit 4:2:0, luma plane then interleaved chroma; 3: RGBA, 4 bytes a pixel
};
static_assert(sizeof(HdrConverterBuffer) == 24 && offsetof(HdrConverterBuffer, ptr) == 8 &&
                  offsetof(HdrConverterBuffer, format) == 16,
              "the converter reads these offsets");

// SMPTE ST 2094-40 dynamic metadata as the converter reads it.
struct HDR10PLUS_DYNAMIC_INFO {
    uint8_t itu_t_t35_country_code;
    uint8_t reserved0;
    uint16_t itu_t_t35_terminal_provider_code;
    uint16_t itu_t_t35_terminal_provider_oriented_code;
    uint8_t application_identifier;
    uint8_t application_version;
    uint32_t targeted_system_display_maximum_luminance;
    uint32_t maxscl[3];
    uint32_t average_maxrgb;
    uint8_t num_distribution_maxrgb_percentiles;
    uint8_t distribution_maxrgb_percentages[15];
    uint32_t distribution_maxrgb_percentiles[15];
    uint8_t tone_mapping_flag;
    uint8_t reserved1;
    uint16_t knee_point_x;
    uint16_t knee_point_y;
    uint8_t num_bezier_curve_anchors;
    uint8_t reserved2;
    uint16_t bezier_curve_anchors[15];
};
static_assert(offsetof(HDR10PLUS_DYNAMIC_INFO, itu_t_t35_terminal_provider_code) == 2 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, application_identifier) == 6 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, targeted_system_display_maximum_luminance) == 8 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, maxscl) == 12 && offsetof(HDR10PLUS_DYNAMIC_INFO, average_maxrgb) == 24 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, num_distribution_maxrgb_percentiles) == 28 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, distribution_maxrgb_percentiles) == 44 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, tone_mapping_flag) == 104 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, knee_point_x) == 106 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, knee_point_y) == 108 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, num_bezier_curve_anchors) == 110 &&
                  offsetof(HDR10PLUS_DYNAMIC_INFO, bezier_curve_anchors) == 112,
              "the converter reads these offsets");

// "CL_HDR2SDRQCOM_init": true with a handle on success.
typedef bool (*CL_HDR2SDRQCOM_init_t)(int width, int height, int arg3, int arg4, void** handle);
// "CL_HDR2SDRQCOM_deinit".
typedef void (*CL_HDR2SDRQCOM_deinit_t)(void* handle);
// "CL_HDR2SDRQCOM_convert".
typedef bool (*CL_HDR2SDRQCOM_convert_t)(const HdrConverterBuffer* input, const HdrConverterBuffer* output,
                                         const HDR10PLUS_DYNAMIC_INFO* metadata, int arg4, void* handle);

}
