// Colour maths of the Ultra HDR engine: BT.2100 HLG and PQ, sRGB (IEC 61966-2-1), colour primaries
// (BT.709, Display P3, BT.2020) and the row-band worker split.
#pragma once

#include <cstdint>
#include <functional>

#include "ultrahdr/UltraHdrImage.h"

namespace ultrahdr {

// HLG reference display peak (BT.2100 nominal) in cd/m2 and its system gamma.
constexpr float kHlgPeakNits = 1000.0f;
constexpr float kHlgSystemGamma = 1.2f;
constexpr float kPqPeakNits = 10000.0f;

// Non-linear signal to linear value and back. HLG: scene light in [0, 1]; PQ: display light where
// 1.0 is 10000 cd/m2; sRGB: display light where 1.0 is white.
float hlgInverseOetf(float signal);
float hlgOetf(float scene);
float pqEotf(float signal);
float pqInverseEotf(float display);
float srgbEotf(float signal);
float srgbInverseEotf(float display);

struct Mat3 {
    float m[3][3];
    void apply(const float in[3], float out[3]) const {
        for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
    }
};

Mat3 multiply(const Mat3& a, const Mat3& b);
bool invert(const Mat3& a, Mat3* out);
// Linear RGB of the gamut to CIE XYZ (D65 white of luminance 1); false for an unknown gamut.
bool rgbToXyz(uhdr_color_gamut gamut, Mat3* out);
// Linear RGB of one gamut to linear RGB of another.
bool gamutConversion(uhdr_color_gamut from, uhdr_color_gamut to, Mat3* out);
// Luminance weights (the Y row of rgbToXyz).
bool luminanceWeights(uhdr_color_gamut gamut, float out[3]);

// YCbCr matrix coefficients (Kr, Kb) of a gamut's own encoding.
struct YuvCoefficients {
    float kr;
    float kb;
};
constexpr YuvCoefficients kBt601 = {0.299f, 0.114f};
constexpr YuvCoefficients kBt709 = {0.2126f, 0.0722f};
constexpr YuvCoefficients kBt2020 = {0.2627f, 0.0593f};
// The matrix YCbCr pictures of a gamut are encoded with (BT.2020 for BT.2100, BT.601 for Display P3).
YuvCoefficients yuvCoefficientsFor(uhdr_color_gamut gamut);

// Runs fn(firstRow, endRow) over [0, rows) in bands of whole multiples of `granule` rows, taken in turn by up
// to kMaxWorkers threads, no more than the CPUs the process may run on (the calling thread included); falls
// back to the calling thread alone.
void parallelRows(int rows, int granule, const std::function<void(int, int)>& fn);

}  // namespace ultrahdr
