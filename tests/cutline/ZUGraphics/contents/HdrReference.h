// The CPU form of the SDR-to-HLG extraction the content tests compare GL output with: gamma 2.2 decode, BT.709 to
// BT.2020, clamp, the inverse OOTF of a 200 cd/m² display, HLG encode; premultiplied alpha is undone and redone.
#pragma once

#include "cutline/ZUGraphics/materials/ColourReference.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace hdrref {

// Half-float storage of an 8-bit source.
constexpr double kHlgTolerance = 2e-3;

inline colourref::Rgb sdrToHlg(const colourref::Rgb& sdr) {
    const double systemGamma = 1.2 + 0.42 * std::log10(200.0 / 1000.0);
    colourref::Rgb linear =
            colourref::each(colourref::mul(colourref::kBt709To2020, colourref::each(sdr, colourref::deGamma22)),
                            colourref::clamp01);
    return colourref::each(colourref::inverseOotf(linear, systemGamma), colourref::hlgOetf);
}

// RGBA8 pixels (premultiplied when `premultiplied`) against the float output, pixel by pixel.
inline void expectHlgOf(const std::vector<uint8_t>& sdr, const std::vector<float>& hlg, double tolerance,
                        bool premultiplied = true) {
    ASSERT_EQ(sdr.size(), hlg.size());
    for (size_t i = 0; i < sdr.size(); i += 4) {
        const double a = sdr[i + 3] / 255.0;
        const double divide = premultiplied && a > 0.0 ? a : 1.0;
        const colourref::Rgb in{sdr[i] / 255.0 / divide, sdr[i + 1] / 255.0 / divide, sdr[i + 2] / 255.0 / divide};
        const colourref::Rgb out = sdrToHlg(in);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(hlg[i + c], out[c] * divide, tolerance) << "pixel " << i / 4;
        EXPECT_NEAR(hlg[i + 3], a, tolerance);
    }
}

}  // namespace hdrref
