// Raw image descriptor and colour enums of our Ultra HDR engine (the library's gain-map maths after the
// Ultra HDR image format, ITU-R BT.2100 and ISO 21496-1), with its owned-image form and conversions.
#pragma once

#include <cstdint>
#include <memory>

enum uhdr_img_fmt : int32_t {
    UHDR_IMG_FMT_UNSPECIFIED = -1,
    UHDR_IMG_FMT_P010 = 0,         // 24bpp YCbCr 4:2:0, 10-bit samples in the high bits of 16-bit words
    UHDR_IMG_FMT_YCBCR420 = 1,     // 12bpp YCbCr 4:2:0, three 8-bit planes
    UHDR_IMG_FMT_Y8 = 2,           // one 8-bit plane
    UHDR_IMG_FMT_RGBA1010102 = 5,  // 32bpp, R in bits 0-9 of a little-endian word
};

enum uhdr_color_gamut : int32_t {
    UHDR_CG_UNSPECIFIED = -1,
    UHDR_CG_BT709 = 0,
    UHDR_CG_DISPLAY_P3 = 1,
    UHDR_CG_BT2100 = 2,
};

enum uhdr_color_transfer : int32_t {
    UHDR_CT_UNSPECIFIED = -1,
    UHDR_CT_LINEAR = 0,
    UHDR_CT_HLG = 1,
    UHDR_CT_PQ = 2,
    UHDR_CT_SRGB = 3,
};

enum uhdr_color_range : int32_t {
    UHDR_CR_UNSPECIFIED = -1,
    UHDR_CR_LIMITED = 0,
    UHDR_CR_FULL = 1,
};

enum uhdr_codec_err : int32_t {
    UHDR_CODEC_OK = 0,
    UHDR_CODEC_ERROR = 1,
    UHDR_CODEC_MEM_ERROR = 2,
    UHDR_CODEC_INVALID_PARAM = 3,
    UHDR_CODEC_UNSUPPORTED_FEATURE = 4,
};

enum : int { UHDR_PLANE_Y = 0, UHDR_PLANE_UV = 1, UHDR_PLANE_U = 1, UHDR_PLANE_V = 2 };

// Strides are in pixels (samples of the plane's element type: uint16 for P010, uint32 for RGBA1010102).
struct uhdr_raw_image {
    uhdr_img_fmt fmt;
    uhdr_color_gamut cg;
    uhdr_color_transfer ct;
    uhdr_color_range range;
    uint32_t w;
    uint32_t h;
    void* planes[3];
    uint32_t stride[3];
};

namespace ultrahdr {

// A raw image that owns its pixels (packed planes, strides equal to the widths).
class uhdr_raw_image_ext : public uhdr_raw_image {
public:
    // Null when the format is unsupported, a size is zero or memory runs out.
    static std::unique_ptr<uhdr_raw_image_ext> make(uhdr_img_fmt fmt, uhdr_color_gamut cg, uhdr_color_transfer ct,
                                                    uhdr_color_range range, uint32_t w, uint32_t h);

private:
    uhdr_raw_image_ext() = default;
    std::unique_ptr<uint8_t[]> mStorage;
};

// P010 input is copied, RGBA1010102 converted to P010 (BT.2100 matrix, the input's range); null otherwise.
std::unique_ptr<uhdr_raw_image_ext> convert_raw_input_to_ycbcr(const uhdr_raw_image* src);
// RGBA1010102 input is copied, P010 converted to RGBA1010102; null otherwise.
std::unique_ptr<uhdr_raw_image_ext> convert_raw_input_to_rgba(const uhdr_raw_image* src);
// Converts an 8-bit full-range YCbCr 4:2:0 image in place from one gamut to another; sets image->cg.
uhdr_codec_err convertYuv(uhdr_raw_image* image, uhdr_color_gamut from, uhdr_color_gamut to);

// Nearest fraction with numerator and denominator in 32 bits; false for a negative or non-finite value
// or one too large to represent.
bool floatToUnsignedFraction(float value, uint32_t* numerator, uint32_t* denominator);
// The same for a signed value (numerator within int32); false for a non-finite value or one too large.
bool floatToSignedFraction(float value, int32_t* numerator, uint32_t* denominator);

}  // namespace ultrahdr
