// Our Ultra HDR engine: HDR to SDR tone mapping and gain-map generation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ultrahdr/UltraHdrImage.h"

namespace ultrahdr {

// Gain-map metadata in the linear form of the Ultra HDR format (boosts and capacities as ratios).
struct uhdr_gainmap_metadata_ext {
    explicit uhdr_gainmap_metadata_ext(std::string v) : version(std::move(v)) {}
    std::string version;
    float maxContentBoost = 1.0f;
    float minContentBoost = 1.0f;
    float gamma = 1.0f;
    float offsetSdr = 0.0f;
    float offsetHdr = 0.0f;
    float hdrCapacityMin = 1.0f;
    float hdrCapacityMax = 1.0f;
};

// SDR white (BT.2408 HDR reference white) in cd/m2: HDR luminance is expressed relative to it.
constexpr float kSdrWhiteNits = 203.0f;
// Offsets added to SDR and HDR luminance before their ratio is taken (keeps blacks finite).
constexpr float kGainmapOffset = 1.0f / 64.0f;

// Settings for one conversion. Calls are independent; an engine may be used from one thread at a time.
class JpegR {
public:
    JpegR(size_t mapDimensionScaleFactor = 4, int mapCompressQuality = 85, bool useMultiChannelGainMap = false,
          float gamma = 1.0f);

    // HDR P010 or RGBA1010102 (HLG or PQ) into the caller's 8-bit 4:2:0 planes: full-range BT.601 YCbCr of sRGB-encoded
    // values in `sdrGamut` (the HDR picture's gamut when unspecified; set on sdr->cg). The gamut is
    // converted in linear light, colours outside it clipped. Sizes must match and be even.
    uhdr_codec_err toneMap(uhdr_raw_image* hdr, uhdr_raw_image* sdr, uhdr_color_gamut sdrGamut = UHDR_CG_UNSPECIFIED);

    // A single-channel 8-bit map (HDR input in P010 or RGBA1010102) of ceil(W/s) x ceil(H/s) (s the scale factor) and the metadata that
    // relates the SDR picture to the HDR one. sdrIsLimitedRange reads the SDR YCbCr as limited range;
    // useMaxRgb takes the gain from the largest colour component instead of the luminance.
    uhdr_codec_err generateGainMap(uhdr_raw_image* sdr, uhdr_raw_image* hdr, uhdr_gainmap_metadata_ext* metadata,
                                   std::unique_ptr<uhdr_raw_image_ext>& gainmap, bool sdrIsLimitedRange = false,
                                   bool useMaxRgb = false);

    size_t mapDimensionScaleFactor() const { return mMapDimensionScaleFactor; }
    int mapCompressQuality() const { return mMapCompressQuality; }

private:
    size_t mMapDimensionScaleFactor;
    int mMapCompressQuality;  // kept for the JPEG coding of the map, which is done by the callers
    bool mUseMultiChannelGainMap;
    float mGamma;
};

}  // namespace ultrahdr
