// HDR10+ (SMPTE ST 2094-40, one processing window) dynamic metadata of one decoded frame, as the video decoder
// parses it from the frame's ITU-T T.35 user data. A record is made per payload and never changed after it is
// handed out; the frame's colour description and the graphics texture hold it by shared pointer.
#pragma once

#include <cstdint>

namespace ZUCommon {

// Luminance codes are 17-bit values in units of 1/100000 of 10000 cd/m² (a code / 10 gives cd/m²).
struct QOR_ST2094_40_STATISTICS {
    static constexpr int kMaxPercentiles = 15;

    uint32_t maxscl[3] = {0, 0, 0};  // R, G, B
    uint32_t averageMaxrgb = 0;
    uint8_t numDistributionMaxrgbPercentiles = 0;  // 0 to 15
    uint8_t distributionMaxrgbPercentages[kMaxPercentiles] = {};  // 0 to 100
    uint32_t distributionMaxrgbPercentiles[kMaxPercentiles] = {};
};

// Meaningful only when the record's tone-mapping flag is set (the target luminance always is).
struct QOR_ST2094_40_CURVE {
    static constexpr int kMaxAnchors = 15;

    uint32_t targetedSystemDisplayMaximumLuminance = 0;  // cd/m²
    uint16_t kneePointX = 0;  // 12-bit, 4095 = 1.0
    uint16_t kneePointY = 0;
    uint8_t numBezierCurveAnchors = 0;  // 0 to 15
    uint16_t bezierCurveAnchors[kMaxAnchors] = {};  // 10-bit, 1023 = 1.0
};

struct QOR_ST2094_40 {
    uint8_t ituTT35CountryCode = 0;
    uint16_t ituTT35TerminalProviderCode = 0;
    uint16_t ituTT35TerminalProviderOrientedCode = 0;
    uint8_t applicationIdentifier = 0;
    uint8_t applicationVersion = 0;
    QOR_ST2094_40_STATISTICS statistics;
    bool toneMappingFlag = false;
    QOR_ST2094_40_CURVE curve;
};

}  // namespace ZUCommon
