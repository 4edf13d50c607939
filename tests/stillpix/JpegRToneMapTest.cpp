// The tone mapping of the Ultra HDR engine against a per-pixel reference in double precision (the BT.2100
// decode, the gamut matrix, the BT.2390 roll-off by the largest component and the sRGB / BT.601 encoding),
// on pictures whose width is no multiple of the vector width and whose rows are padded; and the row-band
// split every conversion runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ultrahdr/ColorMath.h"
#include "ultrahdr/JpegR.h"

namespace ultrahdr {
namespace {

// Linear light in the reference is counted in units of this white, so 1.0 is 203 cd/m2 and the HLG
// peak becomes 1000 / 203, about 4.93.
constexpr double kSdrWhite = 203.0;
constexpr double kHlgPeak = 1000.0;

// Returns scene light in [0, 1]. The two branches meet at e = 0.5, where the square gives 0.25 / 3
// = 1/12, and e = 1 gives 1.
double hlgInverseOetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 4096 * 128, kC1 = 3424.0 / 4096, kC2 = 2413.0 / 4096 * 32,
                 kC3 = 2392.0 / 4096 * 32;
// Returns light as a fraction of 10000 cd/m2. The max keeps the base of the outer power from going
// negative near black, where a fractional exponent would give NaN; e = 0 gives exactly 0.
double pqEotf(double e) {
    const double p = std::pow(e, 1 / kM2);
    return std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}
double pqInverseEotf(double y) {
    const double p = std::pow(y, kM1);
    return std::pow((kC1 + kC2 * p) / (1 + kC3 * p), kM2);
}

double srgbInverseEotf(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
int toByte(double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); }

// BT.2390 EETF of cd/m2 from [0, srcPeak] onto [0, dstPeak], in the PQ domain.
double eetf(double nits, double srcPeak, double dstPeak) {
    // Both luminances are divided by the source peak's PQ value, so e1 = 1 is the source peak and
    // maxLum is where that peak has to land.
    const double srcPq = pqInverseEotf(srcPeak / 10000);
    const double e1 = std::min(pqInverseEotf(nits / 10000) / srcPq, 1.0);
    const double maxLum = pqInverseEotf(dstPeak / 10000) / srcPq;
    // Below the knee the signal passes unchanged. From 1000 to 203 cd/m2, maxLum is about 0.77 and
    // the knee about 0.66. The source peak must exceed the target peak: with equal peaks ks is 1
    // and the division by 1 - ks breaks down, which is why referenceSrgb calls this only for peak
    // > 1.
    const double ks = std::max(1.5 * maxLum - 0.5, 0.0);
    double e2 = e1;
    if (e1 >= ks) {
        const double t = (e1 - ks) / (1 - ks), t2 = t * t, t3 = t2 * t;
        // A Hermite curve that leaves the knee with slope 1 and arrives flat: t = 0 gives ks and t
        // = 1 gives maxLum.
        e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
    }
    return pqEotf(e2 * srcPq) * 10000;
}

// BT.2100 BT.2020 luma weights and the YCbCr terms of the P010 input.
constexpr double kKr = 0.2627, kKb = 0.0593, kKg = 1 - kKr - kKb;

struct Case {
    const char* name;
    bool p010;
    uhdr_color_transfer ct;
};

// An HDR picture of pseudo-random codes (saturated colours, blacks and whites included) with padded rows.
struct HdrInput {
    std::vector<uint32_t> rgba;
    std::vector<uint16_t> yuv;
    // The plane pointers refer to the storage of the vectors above. Moving the struct keeps them
    // valid, but a copy would still point into the original's buffers.
    uhdr_raw_image raw{};
    // Normalised R'G'B' signals of each pixel as the engine reads them (P010: its luma and its block's chroma).
    std::vector<double> signals;
};

constexpr uint32_t kW = 70, kH = 10;  // 70 = 8 x 8 + 6: a vector tail on every row
constexpr uint32_t kPad = 6;

HdrInput makeInput(const Case& c) {
    HdrInput in;
    uint32_t seed = 12345;
    // A generator with a fixed seed, so each run sees the same picture. The low 8 bits are dropped
    // because they repeat with a short period in a power-of-two generator.
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    // A code from the whole range, often at its ends.
    auto code = [&](int lo, int hi) {
        // Two of the eight picks go straight to the ends of the range, so about a quarter of the
        // codes are extremes that a uniform draw would seldom hit.
        const int pick = next(8);
        return pick == 0 ? lo : pick == 1 ? hi : lo + next(hi - lo + 1);
    };
    const uint32_t stride = kW + kPad;
    in.signals.resize(static_cast<size_t>(kW) * kH * 3);
    in.raw.ct = c.ct;
    in.raw.cg = UHDR_CG_BT2100;
    in.raw.range = UHDR_CR_LIMITED;
    in.raw.w = kW;
    in.raw.h = kH;
    if (!c.p010) {
        // The fill stays in the padding words, so an engine that reads past the width picks up
        // values that the reference does not have.
        in.rgba.assign(static_cast<size_t>(stride) * kH, 0xdeadbeefu);
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
                const int r = code(0, 1023), g = code(0, 1023), b = code(0, 1023);
                in.rgba[static_cast<size_t>(y) * stride + x] =
                    static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 10) | (static_cast<uint32_t>(b) << 20) |
                    (3u << 30);
                double* s = &in.signals[(static_cast<size_t>(y) * kW + x) * 3];
                s[0] = r / 1023.0;
                s[1] = g / 1023.0;
                s[2] = b / 1023.0;
            }
        }
        in.raw.fmt = UHDR_IMG_FMT_RGBA1010102;
        in.raw.planes[0] = in.rgba.data();
        in.raw.stride[0] = stride;
        return in;
    }
    // Luma takes stride x kH samples and the interleaved chroma half as many rows at the same
    // stride: 76 x 10 x 3 / 2 = 1140. The padding keeps 0xffff, brighter than any luma code
    // written below, so counting it would raise a measured peak.
    in.yuv.assign(static_cast<size_t>(stride) * kH * 3 / 2, 0xffff);
    uint16_t* luma = in.yuv.data();
    uint16_t* chroma = luma + static_cast<size_t>(stride) * kH;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // P010 keeps its 10 bits at the top of each 16-bit word, hence the shift here and the
            // opposite shift wherever the samples are read.
            luma[static_cast<size_t>(y) * stride + x] = static_cast<uint16_t>(code(64, 940) << 6);
        }
    }
    for (uint32_t y = 0; y < kH / 2; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            chroma[static_cast<size_t>(y) * stride + x] = static_cast<uint16_t>(code(64, 960) << 6);
        }
    }
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // Limited-range luma: code 64 gives 0 and code 940 gives 1.
            const double yy = ((luma[static_cast<size_t>(y) * stride + x] >> 6) - 64) / 876.0;
            // Rounding x down to an even number finds the block's Cb, with Cr right after it: x =
            // 4 and x = 5 both use samples 4 and 5.
            const uint16_t* uv = chroma + static_cast<size_t>(y / 2) * stride + x / 2 * 2;
            const double cb = ((uv[0] >> 6) - 512) / 896.0, cr = ((uv[1] >> 6) - 512) / 896.0;
            double* s = &in.signals[(static_cast<size_t>(y) * kW + x) * 3];
            // Random luma and chroma often combine to signals outside [0, 1]. They are stored
            // unclamped here, and referenceSrgb clamps them before decoding.
            s[0] = yy + 2 * (1 - kKr) * cr;
            s[1] = yy - 2 * kKb * (1 - kKb) / kKg * cb - 2 * kKr * (1 - kKr) / kKg * cr;
            s[2] = yy + 2 * (1 - kKb) * cb;
        }
    }
    in.raw.fmt = UHDR_IMG_FMT_P010;
    in.raw.planes[0] = luma;
    in.raw.planes[1] = chroma;
    in.raw.stride[0] = in.raw.stride[1] = stride;
    return in;
}

// Display P3 sRGB values of each pixel (three per pixel) by the reference.
std::vector<double> referenceSrgb(const Case& c, const HdrInput& in) {
    Mat3 gamutF;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(gamutConversion(UHDR_CG_BT2100, UHDR_CG_DISPLAY_P3, &gamutF));
    const size_t n = static_cast<size_t>(kW) * kH;
    std::vector<double> light(n * 3);
    double peak = kHlgPeak / kSdrWhite;
    if (c.ct == UHDR_CT_PQ) {
        // Rolled off from the brightest grey of the picture's luma.
        const auto* luma = static_cast<const uint16_t*>(in.raw.planes[0]);
        double maxLuma = 0;
        for (size_t i = 0; i < n; ++i) {
            const double* s = &in.signals[i * 3];
            // The signals are packed at kW per row while the plane has padded rows, so the index
            // is split: i = 75 is row 1, column 5, at 76 + 5 = 81. For RGBA input the luma is
            // weighted from the non-linear signals, and the 16-bit pointer is not read.
            const double l = c.p010 ? ((luma[i / kW * in.raw.stride[0] + i % kW] >> 6) - 64) / 876.0
                                    : kKr * s[0] + kKg * s[1] + kKb * s[2];
            maxLuma = std::max(maxLuma, l);
        }
        // A luma of 1 gives 10000 / 203, about 49.3. The floor of 1 stands for a picture no
        // brighter than SDR white, for which the roll-off below is skipped.
        peak = std::max(pqEotf(clamp01(maxLuma)) * 10000 / kSdrWhite, 1.0);
    }
    std::vector<double> out(n * 3);
    for (size_t i = 0; i < n; ++i) {
        double rgb[3];
        for (int k = 0; k < 3; ++k) {
            const double e = clamp01(in.signals[i * 3 + k]);
            // The branches use different units: HLG yields scene light in [0, 1], which the next
            // step turns into display light, while PQ is already in multiples of SDR white.
            rgb[k] = c.ct == UHDR_CT_HLG ? hlgInverseOetf(e) : pqEotf(e) * 10000 / kSdrWhite;
        }
        if (c.ct == UHDR_CT_HLG) {
            const double ys = kKr * rgb[0] + kKg * rgb[1] + kKb * rgb[2];
            // The HLG system gamma of 1.2, applied as a common gain of luminance to the power 0.2.
            // White has ys = 1 and lands on the peak of about 4.93; black gets a gain of 0.
            const double gain = kHlgPeak / kSdrWhite * std::pow(ys, 0.2);
            for (double& v : rgb) v *= gain;
        }
        double sdr[3];
        for (int r = 0; r < 3; ++r) {
            // Saturated BT.2020 colours can fall outside Display P3 and come out negative, so they
            // are cut to 0 before the largest component is taken.
            sdr[r] = std::max(gamutF.m[r][0] * rgb[0] + gamutF.m[r][1] * rgb[1] + gamutF.m[r][2] * rgb[2], 0.0);
        }
        const double m = std::max(sdr[0], std::max(sdr[1], sdr[2]));
        double ratio = 1;
        // Anything at or above the peak is scaled until its largest component is exactly 1. Since
        // peak is at least 1, m cannot be 0 in this division.
        if (m >= peak) {
            ratio = 1 / m;
        } else if (m > 0 && peak > 1) {
            // The curve is evaluated in cd/m2 on the largest component only, and the one ratio
            // then scales all three, which keeps their proportions. The min stops the roll-off
            // from brightening a pixel.
            ratio = std::min(eetf(m * kSdrWhite, peak * kSdrWhite, kSdrWhite) / kSdrWhite, m) / m;
        }
        for (int k = 0; k < 3; ++k) out[i * 3 + k] = srgbInverseEotf(clamp01(sdr[k] * ratio));
    }
    return out;
}

class JpegRToneMap : public ::testing::TestWithParam<Case> {};

// Every byte of the SDR planes is within one code of the reference (the engine reads its curves from tables),
// the padding of the rows is left alone.
TEST_P(JpegRToneMap, PlanesMatchTheReference) {
    const Case& c = GetParam();
    HdrInput in = makeInput(c);
    const std::vector<double> srgb = referenceSrgb(c, in);

    constexpr uint32_t kSdrPad = 10;
    constexpr uint8_t kUntouched = 0xa5;
    // Strides of 80 and 45 for widths of 70 and 35, so a stride mistaken for a width shows up in
    // the values or in the padding.
    const uint32_t yStride = kW + kSdrPad, cStride = kW / 2 + kSdrPad;
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(static_cast<size_t>(yStride) * kH, kUntouched),
                                      std::vector<uint8_t>(static_cast<size_t>(cStride) * kH / 2, kUntouched),
                                      std::vector<uint8_t>(static_cast<size_t>(cStride) * kH / 2, kUntouched)};
    uhdr_raw_image sdr{};
    sdr.fmt = UHDR_IMG_FMT_YCBCR420;
    sdr.w = kW;
    sdr.h = kH;
    for (int i = 0; i < 3; ++i) sdr.planes[i] = planes[i].data();
    sdr.stride[0] = yStride;
    sdr.stride[1] = sdr.stride[2] = cStride;
    JpegR engine;
    ASSERT_EQ(engine.toneMap(&in.raw, &sdr, UHDR_CG_DISPLAY_P3), UHDR_CODEC_OK);
    // The gamut field was not filled in before the call, so toneMap has to record it in the output
    // itself.
    EXPECT_EQ(sdr.cg, UHDR_CG_DISPLAY_P3);

    constexpr int kTolerance = 1;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < yStride; ++x) {
            const uint8_t got = planes[0][static_cast<size_t>(y) * yStride + x];
            if (x >= kW) {
                ASSERT_EQ(got, kUntouched) << "padding at " << x << "," << y;
                continue;
            }
            const double* e = &srgb[(static_cast<size_t>(y) * kW + x) * 3];
            const int want = toByte(0.299 * e[0] + 0.587 * e[1] + 0.114 * e[2]);
            ASSERT_NEAR(got, want, kTolerance) << "Y at " << x << "," << y;
        }
    }
    for (uint32_t y = 0; y < kH / 2; ++y) {
        for (uint32_t x = 0; x < cStride; ++x) {
            const uint8_t gotU = planes[1][static_cast<size_t>(y) * cStride + x];
            const uint8_t gotV = planes[2][static_cast<size_t>(y) * cStride + x];
            if (x >= kW / 2) {
                ASSERT_EQ(gotU, kUntouched) << "padding at " << x << "," << y;
                ASSERT_EQ(gotV, kUntouched) << "padding at " << x << "," << y;
                continue;
            }
            // The expected chroma comes from the mean of the encoded R'G'B' over a 2 x 2 block,
            // not from averaged linear light. kW and kH are even, so each block is complete.
            double mean[3] = {};
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const double* e = &srgb[(static_cast<size_t>(2 * y + dy) * kW + 2 * x + dx) * 3];
                    for (int k = 0; k < 3; ++k) mean[k] += e[k] / 4;
                }
            }
            // Full-range chroma centred on 0.5: black gives 127.5, which toByte rounds to 128.
            ASSERT_NEAR(gotU, toByte(0.5 - 0.168736 * mean[0] - 0.331264 * mean[1] + 0.5 * mean[2]), kTolerance)
                << "U at " << x << "," << y;
            ASSERT_NEAR(gotV, toByte(0.5 + 0.5 * mean[0] - 0.418688 * mean[1] - 0.081312 * mean[2]), kTolerance)
                << "V at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, JpegRToneMap,
                         ::testing::Values(Case{"HlgRgba1010102", false, UHDR_CT_HLG},
                                           Case{"PqRgba1010102", false, UHDR_CT_PQ},
                                           Case{"HlgP010", true, UHDR_CT_HLG}, Case{"PqP010", true, UHDR_CT_PQ}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each row is handed out exactly once, in bands that start on a whole granule.
TEST(UltraHdrParallelRows, EveryRowOnceInWholeGranules) {
    // The row counts include 1 and odd numbers, where the last band has to end in the middle of a
    // granule: 3001 rows with granule 4 leave one row over. So only the start of a band is checked
    // for alignment.
    for (int rows : {1, 63, 64, 129, 750, 3000, 3001}) {
        for (int granule : {1, 2, 4}) {
            // The counters are atomic because bands may run at the same time. They are read right
            // after the call, so parallelRows must not return before its last band is done.
            std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
            std::atomic<bool> misaligned{false};
            parallelRows(rows, granule, [&](int first, int end) {
                if (first % granule != 0 || end <= first || end > rows) misaligned = true;
                // The second bound keeps a band that runs past the end from writing outside the
                // vector; the flag above reports it instead.
                for (int r = first; r < end && r < rows; ++r) seen[static_cast<size_t>(r)].fetch_add(1);
            });
            EXPECT_FALSE(misaligned) << rows << " rows, granule " << granule;
            for (int r = 0; r < rows; ++r) {
                ASSERT_EQ(seen[static_cast<size_t>(r)].load(), 1) << "row " << r << " of " << rows;
            }
        }
    }
}

}  // namespace
}  // namespace ultrahdr
