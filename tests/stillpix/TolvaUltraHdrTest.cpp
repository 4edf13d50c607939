// HDR frames to SDR plus gain map: the gain map applied to the SDR picture with the written parameters
// (the Ultra HDR reconstruction, computed here independently) gives back the HDR input.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "HdrLight.h"
#include "TolvaFrame.h"
#include "TolvaHdrImageFrame.h"
#include "TolvaUltraHdr.h"

namespace android {
namespace tolva_ultra_hdr_test {
namespace {

// Feeds synthetic ten-bit pictures to the converter and compares the outcome with display light
// computed in double precision, relative to SDR white. Grey ramps check luminance alone; colour
// patches are turned from linear light into signal codes, converted, and compared in XYZ through
// the matrix helpers. Further tests look at metadata, plane layout, refused or corrected inputs
// and parallel calls. process() makes a new converter per call, so no converter state passes from
// one conversion to the next, and its result must be checked for null before reconstruct() uses
// it.
constexpr const char* kTag = "TolvaUltraHdr";
using stilltest::HdrPicture;
using stilltest::hlgGreyRelative;
using stilltest::hlgInverseOetf;
using stilltest::kAbsoluteTolerance;
using stilltest::kRelativeTolerance;
using stilltest::kSdrWhiteNits;
using stilltest::p010;
using stilltest::pqEotf;
using stilltest::pqGreyRelative;
using stilltest::Reconstruction;
using stilltest::rgba1010102;

// Needs a result that holds both an SDR frame and a map with gain map parameters, since the map is
// dereferenced at once.
Reconstruction reconstruct(const sp<TolvaHdrImageFrame>& result) {
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    return stilltest::reconstruct(result->getFrame(HDR_IMAGE_ROLE_SDR), map, *map->getGainmapInfo());
}

// Gives null when the converter refuses the frame, which the refusal tests rely on.
sp<TolvaHdrImageFrame> process(const sp<TolvaFrame>& frame, TolvaColorFormat format) {
    sp<TolvaUltraHdr> converter = new TolvaUltraHdr();
    return converter->process(frame, format);
}

// Shared by the ramp and the colour patch suites; the name ends up in the test name.
struct RampCase {
    const char* name;
    bool p010Input;
    TolvaColorTransfer transfer;
};

class UltraHdrRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(UltraHdrRamp, GainMapReconstructsTheHdrInput) {
    const RampCase& c = GetParam();
    constexpr int kW = 1024, kH = 16;
    // With a width of 1024 this reduces to code = x, so a row holds the codes 0 to 1023 once each
    // and a failing column is also the failing code.
    auto code = [](int x, int) { return x * 1023 / (kW - 1); };
    HdrPicture in = c.p010Input ? p010(kW, kH, c.transfer, code) : rgba1010102(kW, kH, c.transfer, code);
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(result);
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    ASSERT_TRUE(map);
    // One map sample covers 4 x 4 pixels: 1024 x 16 becomes 256 x 4.
    EXPECT_EQ(map->getWidth(), kW / 4);
    EXPECT_EQ(map->getHeight(), kH / 4);
    const TolvaGainmapInfo& info = *map->getGainmapInfo();
    // Boosts in log2: the ramp's top (4.9 or 49 times SDR white) over an SDR white, offsets added.
    const double top = c.transfer == TOLVA_COLOR_TRANSFER_HLG ? hlgGreyRelative(1.0) : pqGreyRelative(1.0);
    // SDR is capped at 1.0, so the largest gain is at the top of the ramp. For HLG (4.9 + 1/64) /
    // (1 + 1/64) is about 4.84, or 2.3 in log2; for PQ, 49 gives about 5.6.
    EXPECT_NEAR(info.maxContentBoost[0], std::log2((top + 1.0 / 64) / (1 + 1.0 / 64)), 0.05);
    EXPECT_NEAR(info.minContentBoost[0], 0.0, 0.05);  // quantisation may leave it just below 0
    // Compared exactly, because the capacity has to be the same float as the boost, not a value
    // calculated separately.
    EXPECT_EQ(info.hdrCapacityMax, info.maxContentBoost[0]);
    EXPECT_EQ(info.hdrCapacityMin, 0.0f);

    const Reconstruction r = reconstruct(result);
    double worst = 0;
    int worstX = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double signal = code(x, y) / 1023.0;
            const double ref = c.transfer == TOLVA_COLOR_TRANSFER_HLG ? hlgGreyRelative(signal) : pqGreyRelative(signal);
            const double got = r.hdr[static_cast<size_t>(y) * kW + x];
            // The error is counted in units of the allowed error, so 1.0 is just on the limit. The
            // absolute part keeps the divisor above zero at black, where the relative part
            // vanishes.
            const double excess = std::fabs(got - ref) / (kRelativeTolerance * ref + kAbsoluteTolerance);
            if (excess > worst) {
                worst = excess;
                worstX = x;
            }
            // SDR can not be brighter than its own white; the small slack is for rounding.
            EXPECT_LE(r.sdr[static_cast<size_t>(y) * kW + x], 1.0 + 1e-5);
        }
    }
    EXPECT_LE(worst, 1.0) << "worst at x = " << worstX;
    // Below the roll-off the SDR picture keeps the HDR light.
    const int mid = kW / 4;
    const double refMid = c.transfer == TOLVA_COLOR_TRANSFER_HLG ? hlgGreyRelative(code(mid, 0) / 1023.0)
                                                                 : pqGreyRelative(code(mid, 0) / 1023.0);
    // Code 256 is a signal of about 0.25, which the BT.2100 curves put near 0.05 for HLG and 0.03
    // for PQ. Both are under 0.3, so the check runs for both transfers.
    if (refMid < 0.3) {
        EXPECT_NEAR(r.sdr[mid], refMid, 0.03 * refMid + kAbsoluteTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UltraHdrRamp,
                         ::testing::Values(RampCase{"HlgRgba1010102", false, TOLVA_COLOR_TRANSFER_HLG},
                                           RampCase{"PqRgba1010102", false, TOLVA_COLOR_TRANSFER_PQ},
                                           RampCase{"HlgP010", true, TOLVA_COLOR_TRANSFER_HLG},
                                           RampCase{"PqP010", true, TOLVA_COLOR_TRANSFER_PQ}),
                         [](const ::testing::TestParamInfo<RampCase>& info) { return info.param.name; });

// Saturated colour patches ------------------------------------------------------------------------

double hlgOetf(double l) {
    // b and c follow from a so that the two branches meet at l = 1/12: the root gives sqrt(0.25) =
    // 0.5, and the logarithm gives a * log(4a) + 0.5 - a * log(4a) = 0.5.
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return l <= 1.0 / 12 ? std::sqrt(3 * l) : a * std::log(12 * l - b) + c;
}
// Takes light as a fraction of 10000 nits, not negative, since a fractional power follows. At y =
// 1 numerator and denominator are both 19.6875, so the signal is exactly 1; at y = 0 it is below
// one millionth and rounds to code 0.
double pqInverseEotf(double y) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

using Rgb = std::array<double, 3>;
using Matrix = std::array<Rgb, 3>;

Rgb apply(const Matrix& m, const Rgb& v) {
    Rgb out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

// Linear RGB to XYZ for primaries (x, y of red, green, blue) and the D65 white.
Matrix rgbToXyz(const double (&xy)[3][2]) {
    Matrix prim{};
    // A column is the XYZ of one primary scaled to Y = 1, hence the division by y, which must not
    // be zero. BT.2020 red has X = 0.708 / 0.292, about 2.42.
    for (int c = 0; c < 3; ++c) {
        prim[0][c] = xy[c][0] / xy[c][1];
        prim[1][c] = 1.0;
        prim[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    // D65 at Y = 1, about (0.950, 1, 1.089).
    const Rgb white = {0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
    // Solve prim * s = white by Cramer's rule.
    auto det = [](const Matrix& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(prim);
    Matrix out = prim;
    // Replacing column c by the white and dividing the determinants gives the amount of primary c
    // that white needs. After scaling, RGB (1, 1, 1) maps to white and the middle row holds the
    // luminance weights, for BT.2020 about 0.2627, 0.6780 and 0.0593.
    for (int c = 0; c < 3; ++c) {
        Matrix m = prim;
        for (int r = 0; r < 3; ++r) m[r][c] = white[r];
        const double scale = det(m) / d;
        for (int r = 0; r < 3; ++r) out[r][c] = prim[r][c] * scale;
    }
    return out;
}

// Cofactors divided by the determinant, which is not zero as long as the three primaries do not
// lie on one line.
Matrix invert(const Matrix& m) {
    const double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Counting the indices round in a circle gives the cofactors their signs without a
            // separate factor, and taking rows from j and columns from i transposes them. For i =
            // 0, j = 1 this is (m[2][1] * m[0][2] - m[2][2] * m[0][1]) / d.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
        }
    }
    return r;
}

// Both matrices are built on the same white, so going from one gamut to the other through XYZ
// needs no white adaptation.
const Matrix kBt2020ToXyz = rgbToXyz({{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}});
const Matrix kP3ToXyz = rgbToXyz({{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}});

// BT.2100 display light (relative to SDR white) of a non-linear BT.2020 signal.
Rgb hdrDisplayLight(const Rgb& signal, TolvaColorTransfer transfer) {
    Rgb out{};
    // PQ codes absolute light channel by channel: a signal of 1 is 10000 nits, about 49 SDR
    // whites, whatever the other two channels hold.
    if (transfer == TOLVA_COLOR_TRANSFER_PQ) {
        for (int c = 0; c < 3; ++c) out[c] = 10000.0 * pqEotf(signal[c]) / kSdrWhiteNits;
        return out;
    }
    Rgb scene{};
    for (int c = 0; c < 3; ++c) scene[c] = hlgInverseOetf(signal[c]);
    // HLG display light depends on the scene luminance of the whole pixel. For a 1000-nit display
    // the system gamma is 1.2, so the channels share the factor ys^0.2 and keep their ratios.
    const double ys = 0.2627 * scene[0] + 0.6780 * scene[1] + 0.0593 * scene[2];
    for (int c = 0; c < 3; ++c) out[c] = ys > 0 ? 1000.0 / kSdrWhiteNits * std::pow(ys, 0.2) * scene[c] : 0.0;
    return out;
}

// The signal that shows as `light` (BT.2020 linear, relative to SDR white).
Rgb hdrSignal(const Rgb& light, TolvaColorTransfer transfer) {
    Rgb out{};
    if (transfer == TOLVA_COLOR_TRANSFER_PQ) {
        // Light above 10000 nits has no PQ code and is cut to full signal.
        for (int c = 0; c < 3; ++c) out[c] = pqInverseEotf(std::min(light[c] * kSdrWhiteNits / 10000.0, 1.0));
        return out;
    }
    const double yd = 0.2627 * light[0] + 0.6780 * light[1] + 0.0593 * light[2];
    // Undoes the gamma of hdrDisplayLight(): display luminance is ys^1.2, so ys is its 1 / 1.2
    // power. The light must not be all zero, as the next step divides by ys^0.2.
    const double ys = std::pow(yd * kSdrWhiteNits / 1000.0, 1 / 1.2);
    // The limit matters for saturated colours. Pure blue at 4.5 SDR whites is about 0.92 of 1000
    // nits, but its luminance is so low that ys^0.2 is about 0.62; the quotient of about 1.5 is
    // cut to 1.
    for (int c = 0; c < 3; ++c) out[c] = hlgOetf(std::min(light[c] * kSdrWhiteNits / 1000.0 / std::pow(ys, 0.2), 1.0));
    return out;
}

// Returns x, y and the luminance Y, not z. The sum must not be zero; the patches satisfy this
// because their levels are above black.
Rgb chromaticity(const Rgb& xyz) {
    const double sum = xyz[0] + xyz[1] + xyz[2];
    return {xyz[0] / sum, xyz[1] / sum, xyz[1]};
}

constexpr int kPatch = 16;    // pixels; a whole number of map blocks
// One map sample wide. With 16-pixel patches this leaves the inner 8 x 8 pixels for checking.
constexpr int kPatchEdge = 4;  // pixels next to a patch border that mix the neighbour's map samples
// Also the number of columns in the picture, so colourPicture() and the test have to place patch i
// by the same division.
constexpr int kHues = 6;
constexpr double kLevels[] = {0.3, 1.5, 4.5};  // largest component, in SDR whites
// Must equal the length of kLevels, because the expected number of checked pixels is worked out
// from it.
constexpr int kLevelCount = 3;

struct Patch {
    // Whole numbers kept as double, so that dividing by 1023 later gives a fraction and not an
    // integer quotient.
    Rgb codes;  // 10-bit signal codes
    bool insideP3;
};

// Primaries and secondaries of BT.2020 itself (outside Display P3) and of Display P3 (inside it),
// at several levels, as BT.2020 signal codes.
std::vector<Patch> colourPatches(TolvaColorTransfer transfer) {
    const Rgb hues[kHues] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    // P3 to XYZ first, then XYZ to BT.2020, multiplied into a single matrix.
    const Matrix p3To2020 = [] {
        const Matrix inv = invert(kBt2020ToXyz);
        Matrix m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = inv[i][0] * kP3ToXyz[0][j] + inv[i][1] * kP3ToXyz[1][j] + inv[i][2] * kP3ToXyz[2][j];
        return m;
    }();
    std::vector<Patch> patches;
    // Two gamuts, six hues and three levels give 36 patches, with the level changing fastest.
    for (bool p3 : {false, true}) {
        for (const Rgb& hue : hues) {
            const Rgb direction = p3 ? apply(p3To2020, hue) : hue;
            // Dividing by the largest component makes the level mean the same for P3 hues, whose
            // BT.2020 components do not peak at 1.
            const double top = std::max(direction[0], std::max(direction[1], direction[2]));
            for (double level : kLevels) {
                Rgb light{};
                // P3 red lies a hair outside the BT.2020 triangle and gets a blue of about -0.001.
                // Negative light has no signal code and would break the roots and powers in
                // hdrSignal(), so it is raised to zero.
                for (int c = 0; c < 3; ++c) light[c] = std::max(direction[c], 0.0) / top * level;
                const Rgb signal = hdrSignal(light, transfer);
                Patch patch{};
                // Rounded to whole codes here, so both pixel layouts start from the same ten-bit
                // values.
                for (int c = 0; c < 3; ++c) patch.codes[c] = std::lround(std::clamp(signal[c], 0.0, 1.0) * 1023);
                patch.insideP3 = p3;
                patches.push_back(patch);
            }
        }
    }
    return patches;
}

// The patches in a grid of kHues columns, as RGBA1010102 or limited-range BT.2020 P010.
HdrPicture colourPicture(const std::vector<Patch>& patches, bool asP010, TolvaColorTransfer transfer, int* w, int* h) {
    *w = kHues * kPatch;
    *h = static_cast<int>(patches.size() / kHues) * kPatch;
    // Patches run along the rows: with 36 of them the picture is 96 x 96, and pixel (20, 40)
    // belongs to patch 2 * 6 + 1 = 13.
    auto patchAt = [&](int x, int y) -> const Patch& { return patches[(y / kPatch) * kHues + x / kPatch]; };
    HdrPicture p;
    if (!asP010) {
        p.pixels.resize(static_cast<size_t>(*w) * *h * 4);
        for (int y = 0; y < *h; ++y) {
            for (int x = 0; x < *w; ++x) {
                const Rgb& c = patchAt(x, y).codes;
                // Red takes the low ten bits, green and blue the next two groups, and the top two
                // bits are set for opaque alpha.
                const uint32_t px = static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 10) |
                                    (static_cast<uint32_t>(c[2]) << 20) | (3u << 30);
                memcpy(p.pixels.data() + (static_cast<size_t>(y) * *w + x) * 4, &px, 4);
            }
        }
        p.frame->set(TOLVA_COLOR_FORMAT_RGBA1010102, *w, *h, *w * 4, *h, 0, p.pixels.data(),
                     static_cast<int>(p.pixels.size()));
    } else {
        // Two bytes of luma per pixel, and chroma at half of that: an interleaved pair of 16-bit
        // samples for four pixels.
        p.pixels.resize(static_cast<size_t>(*w) * *h * 3);
        auto* y16 = reinterpret_cast<uint16_t*>(p.pixels.data());
        uint16_t* uv = y16 + static_cast<size_t>(*w) * *h;
        for (int y = 0; y < *h; ++y) {
            for (int x = 0; x < *w; ++x) {
                const Rgb& c = patchAt(x, y).codes;
                const double r = c[0] / 1023, g = c[1] / 1023, b = c[2] / 1023;
                const double luma = 0.2627 * r + 0.6780 * g + 0.0593 * b;
                // Limited range puts black at 64 and white at 64 + 876 = 940. P010 keeps the ten
                // bits at the top of the 16-bit word, hence the shift by 6.
                y16[static_cast<size_t>(y) * *w + x] = static_cast<uint16_t>(std::lround(64 + 876 * luma) << 6);
                // One chroma pair serves a 2 x 2 block and is written at its even corner. Patches
                // have an even size and start at even positions, so no block mixes two colours.
                if ((x | y) & 1) continue;
                uint16_t* at = uv + static_cast<size_t>(y / 2) * *w + x;
                // 1.8814 is 2 * (1 - 0.0593) and scales the difference to -0.5 to 0.5. Pure blue
                // gives 0.9407 / 1.8814 = 0.5, so the code is 512 + 448 = 960.
                at[0] = static_cast<uint16_t>(std::lround(512 + 896 * (b - luma) / 1.8814) << 6);
                at[1] = static_cast<uint16_t>(std::lround(512 + 896 * (r - luma) / 1.4746) << 6);
            }
        }
        p.frame->set(TOLVA_COLOR_FORMAT_P010, *w, *h, *w * 2, *h, 0, p.pixels.data(), static_cast<int>(p.pixels.size()));
    }
    p.frame->setColorGamut(TOLVA_COLOR_GAMUT_BT2100);
    p.frame->setColorTransfer(transfer);
    // Set for the RGBA layout as well, where the marking is expected to make no difference.
    p.frame->setColorRange(TOLVA_COLOR_RANGE_LIMITED);
    return p;
}

class UltraHdrColour : public ::testing::TestWithParam<RampCase> {};

// The map applied to the SDR picture gives back the HDR light of saturated colours within the
// neutral tolerance, also for colours the SDR gamut clips; colours inside it keep their hue in SDR.
TEST_P(UltraHdrColour, GainMapReconstructsSaturatedPatches) {
    const RampCase& c = GetParam();
    const std::vector<Patch> patches = colourPatches(c.transfer);
    int w = 0, h = 0;
    HdrPicture in = colourPicture(patches, c.p010Input, c.transfer, &w, &h);
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(result);
    const Reconstruction r = reconstruct(result);
    int checked = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        const Patch& patch = patches[i];
        // The reference starts from the stored codes, not from the wanted level, so the rounding
        // and cutting done while making the patch do not count as converter errors.
        const Rgb ref = hdrDisplayLight({patch.codes[0] / 1023, patch.codes[1] / 1023, patch.codes[2] / 1023},
                                        c.transfer);
        const Rgb refXyz = apply(kBt2020ToXyz, ref);
        const Rgb refXy = chromaticity(refXyz);
        const int x0 = static_cast<int>(i % kHues) * kPatch, y0 = static_cast<int>(i / kHues) * kPatch;
        for (int y = y0 + kPatchEdge; y < y0 + kPatch - kPatchEdge; ++y) {
            for (int x = x0 + kPatchEdge; x < x0 + kPatch - kPatchEdge; ++x) {
                const size_t at = static_cast<size_t>(y) * w + x;
                // Index 1 is Y, so this compares luminance, and it does so for patches outside P3
                // too.
                ASSERT_NEAR(r.hdr[at], refXyz[1], kRelativeTolerance * refXyz[1] + kAbsoluteTolerance)
                    << "patch " << i << " codes " << patch.codes[0] << "," << patch.codes[1] << "," << patch.codes[2];
                // Colours outside the SDR gamut have to change when they are clipped, so their
                // chromaticity is not compared.
                if (!patch.insideP3) continue;
                // The SDR picture is in P3 primaries and the reference in BT.2020, so both go to
                // XYZ before they are compared. Chromaticity leaves brightness out, which lets
                // tone mapping darken the patch.
                const Rgb sdrXy = chromaticity(apply(kP3ToXyz, {r.sdrRgb[3 * at], r.sdrRgb[3 * at + 1], r.sdrRgb[3 * at + 2]}));
                ASSERT_NEAR(sdrXy[0], refXy[0], 0.01) << "patch " << i;
                ASSERT_NEAR(sdrXy[1], refXy[1], 0.01) << "patch " << i;
                ++checked;
            }
        }
    }
    // 6 * 3 * 8 * 8 = 1152 pixels; the count shows that the hue check really ran and was not
    // skipped for some patches.
    EXPECT_EQ(checked, kHues * kLevelCount * (kPatch - 2 * kPatchEdge) * (kPatch - 2 * kPatchEdge));
}

INSTANTIATE_TEST_SUITE_P(Inputs, UltraHdrColour,
                         ::testing::Values(RampCase{"HlgRgba1010102", false, TOLVA_COLOR_TRANSFER_HLG},
                                           RampCase{"PqRgba1010102", false, TOLVA_COLOR_TRANSFER_PQ},
                                           RampCase{"HlgP010", true, TOLVA_COLOR_TRANSFER_HLG},
                                           RampCase{"PqP010", true, TOLVA_COLOR_TRANSFER_PQ}),
                         [](const ::testing::TestParamInfo<RampCase>& info) { return info.param.name; });

TEST(UltraHdr, TwoDimensionalRampReconstructs) {
    constexpr int kW = 512, kH = 256;
    // The largest code is 511 + 2 * 255 = 1021, still within ten bits. The slope in both
    // directions tests the map between its samples vertically as well, which the horizontal ramp
    // can not.
    auto code = [](int x, int y) { return x + 2 * y; };
    HdrPicture in = rgba1010102(kW, kH, TOLVA_COLOR_TRANSFER_HLG, code);
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(result);
    const Reconstruction r = reconstruct(result);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double ref = hlgGreyRelative(code(x, y) / 1023.0);
            ASSERT_NEAR(r.hdr[static_cast<size_t>(y) * kW + x], ref, kRelativeTolerance * ref + kAbsoluteTolerance)
                << x << "," << y;
        }
    }
}

TEST(UltraHdr, ResultFramesCarryTheirDescription) {
    HdrPicture in = rgba1010102(64, 32, TOLVA_COLOR_TRANSFER_HLG, [](int x, int) { return x * 16; });
    const uint8_t exif[] = {'E', 'x', 'i', 'f'};
    in.frame->setExif(exif, 4);
    in.frame->setRotation(90);
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->getFrame(HDR_IMAGE_ROLE_HDR));
    EXPECT_EQ(result->getBrightnessRatio(), 0.0f);
    sp<TolvaFrame> sdr = result->getFrame(HDR_IMAGE_ROLE_SDR);
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    EXPECT_EQ(sdr->getColorFormat(), TOLVA_COLOR_FORMAT_YUV420);
    EXPECT_EQ(sdr->getColorTransfer(), TOLVA_COLOR_TRANSFER_SRGB);
    EXPECT_EQ(sdr->getColorGamut(), TOLVA_COLOR_GAMUT_DISPLAY_P3);
    EXPECT_EQ(sdr->getColorRange(), TOLVA_COLOR_RANGE_FULL);
    EXPECT_EQ(sdr->getExifSize(), 4);
    EXPECT_EQ(sdr->getRotation(), 90);
    EXPECT_EQ(map->getRotation(), 90);
    // Exif stays with the SDR picture alone, while the rotation is carried by both frames.
    EXPECT_EQ(map->getExifSize(), 0);
    // The ICC profile is stored without its APP2 header: it starts with its own size and 'acsp'.
    ASSERT_GT(sdr->getIccSize(), 128);
    const uint8_t* icc = sdr->getIcc();
    // ICC numbers are big-endian. The header takes 128 bytes and has its signature at offset 36,
    // so the size check above also covers these reads.
    EXPECT_EQ((icc[0] << 24) | (icc[1] << 16) | (icc[2] << 8) | icc[3], sdr->getIccSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc) + 36, 4), "acsp");
    // The map is a grey 4:2:0 picture in 16-aligned planes.
    EXPECT_EQ(map->getStride(), 16);
    // The 64 x 32 input has a 16 x 8 map, so the height of 8 is padded to 16 rows.
    EXPECT_EQ(map->getElevation(), 16);
    const PLOV_IMGB* p = map->getPlovImgb();
    for (int i = 1; i <= 2; ++i) {
        const auto* chroma = static_cast<const uint8_t*>(p->a[i]);
        // Stride times elevation takes in the padding too, which must hold the neutral value 128
        // like the visible part.
        for (int k = 0; k < p->s[i] * p->e[i]; ++k) ASSERT_EQ(chroma[k], 128);
    }
    const TolvaGainmapInfo& info = *map->getGainmapInfo();
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.mimeType, "");
    EXPECT_FALSE(info.baseRenditionIsHdr);
    // The three channels share their parameters, so different indices are sampled here; 1/64 is
    // the offset the ramp test uses to work out its boosts.
    EXPECT_FLOAT_EQ(info.offsetSdr[2], 1.0f / 64);
    EXPECT_FLOAT_EQ(info.gamma[1], 1.0f);
    EXPECT_FLOAT_EQ(info.hdrCapacityMin, 0.0f);
}

TEST(UltraHdr, SdrPlanesAre16Aligned) {
    HdrPicture in = rgba1010102(40, 3000, TOLVA_COLOR_TRANSFER_HLG, [](int x, int y) { return (x + y) % 1024; });
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(result);
    sp<TolvaFrame> sdr = result->getFrame(HDR_IMAGE_ROLE_SDR);
    // 40 is rounded up to 3 * 16 = 48, and 3000 to 188 * 16 = 3008.
    EXPECT_EQ(sdr->getStride(), 48);
    EXPECT_EQ(sdr->getElevation(), 3008);
    // The first chroma plane starts after the padded luma, 48 * 3008 = 144384 bytes in; using the
    // visible height would land inside the luma plane.
    EXPECT_EQ(sdr->getPlovImgb()->a[1], static_cast<uint8_t*>(sdr->getPixels()) + 48 * 3008);
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    EXPECT_EQ(map->getWidth(), 10);
    EXPECT_EQ(map->getHeight(), 750);
}

TEST(UltraHdr, RgbaOutputHoldsRgbaFramesWithAGreyMap) {
    HdrPicture in = rgba1010102(64, 16, TOLVA_COLOR_TRANSFER_HLG, [](int x, int) { return x * 16; });
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_RGBA8888);
    ASSERT_TRUE(result);
    sp<TolvaFrame> sdr = result->getFrame(HDR_IMAGE_ROLE_SDR);
    sp<TolvaFrame> map = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
    EXPECT_EQ(sdr->getColorFormat(), TOLVA_COLOR_FORMAT_RGBA8888);
    EXPECT_EQ(sdr->getPixelsSize(), 64 * 16 * 4);
    EXPECT_GT(sdr->getIccSize(), 0);
    ASSERT_EQ(map->getColorFormat(), TOLVA_COLOR_FORMAT_RGBA8888);
    // The RGBA map is stored without padding: 16 x 4 samples of 4 bytes.
    EXPECT_EQ(map->getPixelsSize(), 16 * 4 * 4);
    // Boosts are in log2, so 0.5 is a gain of about 1.4; it shows that the map of this bright ramp
    // is not empty.
    EXPECT_GT(map->getGainmapInfo()->maxContentBoost[0], 0.5f);
    const auto* px = static_cast<const uint8_t*>(map->getPixels());
    for (int i = 0; i < 16 * 4; ++i) {
        EXPECT_EQ(px[4 * i], px[4 * i + 1]);
        EXPECT_EQ(px[4 * i], px[4 * i + 2]);
    }
}

// RGB read-back carries no range of its own and is read as RGB: limited and full marking give the
// same pictures.
TEST(UltraHdr, RangeMarkingOfRgbInputDoesNotChangeTheResult) {
    auto code = [](int x, int y) { return (x * 7 + y * 3) % 1024; };
    HdrPicture limited = rgba1010102(128, 32, TOLVA_COLOR_TRANSFER_HLG, code);
    HdrPicture full = rgba1010102(128, 32, TOLVA_COLOR_TRANSFER_HLG, code);
    full.frame->setColorRange(TOLVA_COLOR_RANGE_FULL);
    sp<TolvaHdrImageFrame> a = process(limited.frame, TOLVA_COLOR_FORMAT_RGBA8888);
    sp<TolvaHdrImageFrame> b = process(full.frame, TOLVA_COLOR_FORMAT_RGBA8888);
    ASSERT_TRUE(a && b);
    for (HdrImageRole role : {HDR_IMAGE_ROLE_SDR, HDR_IMAGE_ROLE_GAINMAP}) {
        const sp<TolvaFrame> fa = a->getFrame(role), fb = b->getFrame(role);
        ASSERT_EQ(fa->getPixelsSize(), fb->getPixelsSize());
        // Compared byte by byte, as the same codes must give identical pictures and not just
        // similar ones.
        EXPECT_EQ(memcmp(fa->getPixels(), fb->getPixels(), static_cast<size_t>(fa->getPixelsSize())), 0) << role;
    }
}

TEST(UltraHdr, OddSizesAreRefused) {
    platform::ScopedLogCapture log;
    // One pair has an odd width, the other an odd height, so both dimensions are tested.
    for (auto [w, h] : {std::pair<int, int>{4001, 3000}, {64, 63}}) {
        sp<TolvaFrame> frame = new TolvaFrame();
        // No pixels are attached; the expected message shows that the size is what gets reported,
        // not the missing buffer.
        frame->set(TOLVA_COLOR_FORMAT_RGBA1010102, w, h, w * 4, h, 0, nullptr, 0);
        EXPECT_FALSE(process(frame, TOLVA_COLOR_FORMAT_YUV420));
        EXPECT_TRUE(log.contains(kTag, "The resolution must be even(" + std::to_string(w) + "x" + std::to_string(h) + ")"));
    }
}

TEST(UltraHdr, OtherOutputFormatsBecomeI420) {
    platform::ScopedLogCapture log;
    HdrPicture in = rgba1010102(32, 8, TOLVA_COLOR_TRANSFER_HLG, [](int x, int) { return x * 32; });
    sp<TolvaHdrImageFrame> result = process(in.frame, TOLVA_COLOR_FORMAT_RGBA1010102);
    ASSERT_TRUE(result);
    EXPECT_TRUE(log.contains(kTag, "can not set this color format(7), change color format(1) forcibly"));
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_SDR)->getColorFormat(), TOLVA_COLOR_FORMAT_YUV420);
    EXPECT_EQ(result->getFrame(HDR_IMAGE_ROLE_GAINMAP)->getColorFormat(), TOLVA_COLOR_FORMAT_YUV420);
}

TEST(UltraHdr, UnsetColourValuesAreForced) {
    platform::ScopedLogCapture log;
    HdrPicture in = rgba1010102(32, 8, TOLVA_COLOR_TRANSFER_HLG, [](int x, int) { return x * 32; });
    // -1 stands for a value that was not set. It replaces the valid settings the helper made, so
    // the converter has to choose its own.
    in.frame->setColorTransfer(static_cast<TolvaColorTransfer>(-1));
    in.frame->setColorGamut(static_cast<TolvaColorGamut>(-1));
    in.frame->setColorRange(static_cast<TolvaColorRange>(-1));
    EXPECT_TRUE(process(in.frame, TOLVA_COLOR_FORMAT_YUV420));
    // The choices are written back into the input frame, so the caller's frame is changed by the
    // conversion.
    EXPECT_EQ(in.frame->getColorTransfer(), TOLVA_COLOR_TRANSFER_HLG);
    EXPECT_EQ(in.frame->getColorGamut(), TOLVA_COLOR_GAMUT_BT2100);
    EXPECT_EQ(in.frame->getColorRange(), TOLVA_COLOR_RANGE_FULL);
    EXPECT_TRUE(log.contains(kTag, "Force setting color transfer(hlg) because value is invalid."));
    EXPECT_TRUE(log.contains(kTag, "Force setting color gamut(bt2100) because value is invalid."));
    EXPECT_TRUE(log.contains(kTag, "Force setting color range(full)) because value is invalid."));
    EXPECT_TRUE(log.contains(kTag, "ColorTransfer-HLG, ColorGamut-BT2100, ColorRange-Full"));
}

TEST(UltraHdr, InputsItCanNotConvertGiveNoResult) {
    platform::ScopedLogCapture log;
    HdrPicture srgb = rgba1010102(32, 8, TOLVA_COLOR_TRANSFER_HLG, [](int, int) { return 512; });
    // Pixels and format stay valid, so the transfer is the one thing left to refuse.
    srgb.frame->setColorTransfer(TOLVA_COLOR_TRANSFER_SRGB);
    EXPECT_FALSE(process(srgb.frame, TOLVA_COLOR_FORMAT_YUV420));
    EXPECT_TRUE(log.contains(kTag, "can not get sdr yuv420 image(4)"));

    // A real buffer of 32 * 8 * 4 bytes makes sure that the format is refused, and not a missing
    // picture.
    std::vector<uint8_t> rgba(32 * 8 * 4);
    sp<TolvaFrame> eightBit = new TolvaFrame();
    eightBit->set(TOLVA_COLOR_FORMAT_RGBA8888, 32, 8, 128, 8, 0, rgba.data(), static_cast<int>(rgba.size()));
    EXPECT_FALSE(process(eightBit, TOLVA_COLOR_FORMAT_YUV420));
    EXPECT_TRUE(log.contains(kTag, "Can not support color format(2)"));

    sp<TolvaFrame> noPixels = new TolvaFrame();
    // The format is supported here and the buffer is missing; a null result is all that is
    // expected.
    noPixels->set(TOLVA_COLOR_FORMAT_RGBA1010102, 32, 8, 128, 8, 0, nullptr, 0);
    EXPECT_FALSE(process(noPixels, TOLVA_COLOR_FORMAT_YUV420));
}

TEST(UltraHdr, TenBitFrameToRgba1010102) {
    HdrPicture in = p010(16, 4, TOLVA_COLOR_TRANSFER_PQ, [](int x, int) { return x * 64; });
    sp<TolvaUltraHdr> converter = new TolvaUltraHdr();
    sp<TolvaFrame> out = converter->convertColorFormat(in.frame);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getColorFormat(), TOLVA_COLOR_FORMAT_RGBA1010102);
    EXPECT_EQ(out->getColorTransfer(), TOLVA_COLOR_TRANSFER_PQ);
    for (int x = 0; x < 16; ++x) {
        uint32_t px;
        memcpy(&px, static_cast<uint8_t*>(out->getPixels()) + 4 * x, 4);
        // Limited-range luma has 876 steps for 1023 codes, so one step is about 1.17 codes and
        // rounding alone can move a value; hence the tolerance of 2.
        EXPECT_NEAR(static_cast<int>(px & 0x3ff), x * 64, 2) << x;
        // Red and blue must be equal, as a grey input may not pick up a tint.
        EXPECT_EQ(px & 0x3ff, (px >> 20) & 0x3ff);
    }
    sp<TolvaFrame> eightBit = new TolvaFrame();
    ASSERT_TRUE(eightBit->allocate(TOLVA_COLOR_FORMAT_YUV420, 4, 4));
    EXPECT_FALSE(converter->convertColorFormat(eightBit));
}

// Conversions on different frames from several threads (each with its own row workers) give the
// same pictures as one at a time.
TEST(UltraHdrThreads, ConcurrentCallsAreIndependent) {
    constexpr int kCallers = 3;
    auto code = [](int x, int y) { return (x * 5 + y * 9) % 1024; };
    std::vector<HdrPicture> inputs;
    // The inputs have equal content, so one reference serves them all, but each call gets its own
    // frame because a conversion may write to it.
    for (int i = 0; i < kCallers; ++i) inputs.push_back(rgba1010102(256, 256, TOLVA_COLOR_TRANSFER_HLG, code));
    sp<TolvaHdrImageFrame> reference = process(inputs[0].frame, TOLVA_COLOR_FORMAT_RGBA8888);
    ASSERT_TRUE(reference);
    // Sized before the threads start: each one writes its own element, so no lock is needed and
    // the vector does not move.
    std::vector<sp<TolvaHdrImageFrame>> results(kCallers);
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        callers.emplace_back([&, i] {
            results[i] = process(inputs[i].frame, TOLVA_COLOR_FORMAT_RGBA8888);
            // Counted after the result is stored, so a full count means that all the results are
            // in place.
            done.fetch_add(1);
        });
    }
    const bool finished = testsupport::waitUntil([&] { return done.load() == kCallers; },
                                                 std::chrono::milliseconds(60000));
    // Joined before the assertion, because a failed ASSERT leaves the test at once and destroying
    // a thread that is still joinable ends the program.
    for (auto& t : callers) t.join();
    ASSERT_TRUE(finished);
    const sp<TolvaFrame> want = reference->getFrame(HDR_IMAGE_ROLE_SDR);
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        const sp<TolvaFrame> got = r->getFrame(HDR_IMAGE_ROLE_SDR);
        ASSERT_EQ(got->getPixelsSize(), want->getPixelsSize());
        EXPECT_EQ(memcmp(got->getPixels(), want->getPixels(), static_cast<size_t>(want->getPixelsSize())), 0);
    }
}

}  // namespace
}  // namespace tolva_ultra_hdr_test
}  // namespace android
