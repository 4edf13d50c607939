// ICC profile writer (ICC.1 version 4 display profiles) for the SDR pictures of gain-map photos.
#pragma once

#include <cstdint>
#include <vector>

#include "ultrahdr/UltraHdrImage.h"

namespace ultrahdr {

// "ICC_PROFILE", its terminating zero, the chunk number and the chunk count.
constexpr int kIccApp2HeaderSize = 14;

// Stateless; safe from any thread.
class IccHelper {
public:
    // The profile behind a JPEG APP2 header (one chunk); empty for a transfer or gamut it can't describe
    // (only sRGB transfer is written).
    static std::vector<uint8_t> writeIccProfile(uhdr_color_transfer transfer, uhdr_color_gamut gamut);
};

}  // namespace ultrahdr
