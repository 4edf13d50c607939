// 8-bit RGBA (or BGRA) pictures to 8-bit 4:2:0 planes with any luma weights and either range, for the encoder's
// surface input: luma from each pixel, chroma from the mean of each 2 × 2 block (the last column and row of an
// odd size pair with themselves), in fixed point with an AVX2 form picked at run time.
#pragma once

#include <cstdint>

namespace platform {

struct YuvWeights {
    double kr;  // luma weights of red and blue; green takes the rest
    double kb;
    bool fullRange;
};

constexpr double kBt709Kr = 0.2126, kBt709Kb = 0.0722;
constexpr double kBt2020Kr = 0.2627, kBt2020Kb = 0.0593;

// `bgra`: channels in memory B, G, R, A instead of R, G, B, A; alpha is ignored.
void weightedRgbToI420(const uint8_t* rgba, int rgbaStride, bool bgra, const YuvWeights& weights, uint8_t* y, int yStride,
               uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height);

}  // namespace platform
