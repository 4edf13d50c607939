// Double-precision CPU references of the colour maths the GL tests compare with: transfer functions, OOTFs,
// gamut matrices, the tone mappers, YUV matrices and the whole conversion chains of decoded frames.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace colourref {

using Rgb = std::array<double, 3>;

inline double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// Negative input is raised to 0 first, because pow of a negative base with a fractional exponent
// is NaN.
inline double deGamma22(double v) { return clamp01(std::pow(std::max(v, 0.0), 2.2)); }
inline double gamma22(double v) { return clamp01(std::pow(std::max(v, 0.0), 1.0 / 2.2)); }

// kC1 equals kC3 - kC2 + 1, which makes code 1 decode to exactly 1: (1 - kC1) / (kC2 - kC3) =
// 0.1640625 / 0.1640625.
constexpr double kM1 = 2610.0 / 4096.0 / 4.0, kM2 = 2523.0 / 4096.0 * 128.0, kC1 = 3424.0 / 4096.0,
                 kC2 = 2413.0 / 4096.0 * 32.0, kC3 = 2392.0 / 4096.0 * 32.0;
inline double pqEotf(double v) {
    // Clamping the code keeps t at 1 or below, so the divisor in the next step stays at least
    // 0.164. Codes so low that t is under kC1 become 0 rather than a negative base for pow.
    double t = std::pow(clamp01(v), 1.0 / kM2);
    t = std::max(t - kC1, 0.0) / (kC2 - kC3 * t);
    return clamp01(std::pow(t, 1.0 / kM1));
}
inline double pqInverseEotf(double v) {
    // Needs v >= 0, as there is no clamp in front of pow. Black does not encode to 0 but to
    // kC1^kM2, about 7e-7.
    double t = std::pow(v, kM1);
    t = (kC1 + kC2 * t) / (1.0 + kC3 * t);
    return clamp01(std::pow(t, kM2));
}

constexpr double kHlgA = 0.17883277, kHlgB = 0.28466892, kHlgC = 0.55991073;
inline double hlgInverseOetf(double v) {
    // Both branches give 1/12 at 0.5: 0.25 / 3 on the left, (0.7153 + 0.2847) / 12 on the right.
    return clamp01(v <= 0.5 ? v * v / 3.0 : (std::exp((v - kHlgC) / kHlgA) + kHlgB) / 12.0);
}
inline double hlgOetf(double v) {
    return clamp01(v <= 1.0 / 12.0 ? std::sqrt(3.0 * std::max(v, 0.0)) : kHlgA * std::log(12.0 * v - kHlgB) + kHlgC);
}

template <typename F>
Rgb each(const Rgb& c, F f) {
    return {f(c[0]), f(c[1]), f(c[2])};
}
inline Rgb scale(const Rgb& c, double s) { return {c[0] * s, c[1] * s, c[2] * s}; }

inline double luma2020(const Rgb& c) { return 0.2627 * c[0] + 0.6780 * c[1] + 0.0593 * c[2]; }
// One factor scales all three channels, which keeps their ratios. Grey 0.25 with gamma 1.2 becomes
// 0.25 * 0.25^0.2 = 0.189. Luma 0 returns early, since a negative exponent would give infinity and
// then 0 * infinity = NaN.
inline Rgb ootf(const Rgb& c, double gamma) {
    const double y = luma2020(c);
    return y <= 0.0 ? c : scale(c, std::pow(y, gamma - 1.0));
}
// Undoes ootf: its output has luma y^gamma, and raising that to (1 - gamma) / gamma gives y^(1 -
// gamma), the reciprocal of the forward factor. 0.189 with gamma 1.2 returns to 0.25.
inline Rgb inverseOotf(const Rgb& c, double gamma) {
    const double y = luma2020(c);
    return y <= 0.0 ? c : scale(c, std::pow(y, (1.0 - gamma) / gamma));
}

using Mat3 = std::array<std::array<double, 3>, 3>;  // rows
inline Rgb mul(const Mat3& m, const Rgb& c) {
    return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
            m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}
// In all four matrices each row sums to 1 within about 1e-6, so greys stay grey. Negative entries
// can push saturated colours below 0, which gamma22 later cuts off.
constexpr Mat3 kBt709To2020{{{0.627404, 0.329283, 0.043313}, {0.069097, 0.919540, 0.011362}, {0.016391, 0.088013, 0.895595}}};
constexpr Mat3 kBt2020To709{
    {{1.660491, -0.587641, -0.072850}, {-0.124551, 1.132900, -0.008349}, {-0.018151, -0.100579, 1.118730}}};
constexpr Mat3 kBt2020ToP3{
    {{1.343578, -0.282180, -0.061399}, {-0.065297, 1.075788, -0.010490}, {0.002822, -0.019599, 1.016777}}};
constexpr Mat3 kP3To709{{{1.224940, -0.224940, 0.0}, {-0.042057, 1.042057, 0.0}, {-0.019638, -0.078636, 1.098273}}};

inline double maxOf(const Rgb& c) { return std::max({c[0], c[1], c[2]}); }

struct StaticCurve {
    double pr, ga, al, be;
};
inline Rgb toneMapHdr10(const Rgb& c, const StaticCurve& s) {
    const double l = clamp01(maxOf(c)), e = std::min(1.0, l);
    double ratio = 1.0;
    // The ratio comes from the clamped peak but scales the unclamped colour, so the hue is kept
    // and input above 1 is scaled as if its peak were 1.
    if (e > s.pr) ratio = (s.be - s.ga / (e - s.al)) / std::max(1e-6, l);
    return scale(c, ratio);
}

inline double binomial(int n, int k) {
    double b = 1.0;
    // After step i, b is the whole number C(n, i), so the division leaves no remainder. C(4, 2)
    // runs 4, then 4 * 3 / 2 = 6.
    for (int i = 1; i <= k; ++i) b = b * (n + 1 - i) / i;
    return b;
}
// Bernstein form of degree K + 1 with end points 0 and 1; y = x for K outside 3..15.
inline double bezier(double x, int k, const double* anchors) {
    if (k < 3 || k > 15) return x;
    // This is the last Bernstein term, whose end point is 1; the first has end point 0 and drops
    // out. For k = 3 the anchors get the weights 4, 6 and 4.
    double y = std::pow(x, k + 1);
    for (int i = 1; i <= k; ++i) y += binomial(k + 1, i) * anchors[i - 1] * std::pow(x, i) * std::pow(1.0 - x, k + 1 - i);
    return y;
}
struct DynamicCurve {
    double kneeX, kneeY;
    int count;
    double anchors[15];
};
inline Rgb toneMapHdr10Plus(const Rgb& c, const DynamicCurve& d) {
    const double n = clamp01(maxOf(c));
    // Black returns here because the final step divides by n.
    if (n <= 0.0) return c;
    double mapped;
    if (n <= d.kneeX) {
        mapped = d.kneeY / d.kneeX * n;
    } else {
        // bezier gives 0 at 0 and 1 at 1, so this part starts at kneeY, where the line ends, and
        // reaches 1 at full input.
        mapped = d.kneeY + (1.0 - d.kneeY) * bezier((n - d.kneeX) / (1.0 - d.kneeX), d.count, d.anchors);
    }
    return scale(c, mapped / n);
}

// 10-bit limited-range BT.2020, unclamped; codes in.
inline Rgb yuv2020From10Bit(double y, double u, double v) {
    // Luma code 940 gives 876 * 0.00114155 = 1, and chroma code 960 gives 448 * 0.00111607 = 0.5.
    const double Y = (y - 64.0) * 0.00114155, Cb = (u - 512.0) * 0.00111607, Cr = (v - 512.0) * 0.00111607;
    return {Y + 1.4747 * Cr, Y - 0.571392 * Cr - 0.164553 * Cb, Y + 1.8814 * Cb};
}

enum class Yuv8 { Bt601Limited, Bt601Full, Bt709Limited, Bt709Full };
// The GL_EXT_YUV_target conversions of 8-bit codes, and full-range BT.709 by the same formula.
inline Rgb yuv8(Yuv8 standard, int yc, int uc, int vc) {
    double y = yc / 255.0, u = uc / 255.0 - 128.0 / 255.0, v = vc / 255.0 - 128.0 / 255.0;
    if (standard != Yuv8::Bt601Full && standard != Yuv8::Bt709Full) {
        // Limited range stretches luma codes 16..235 to 0..1 and chroma codes 16..240 to
        // -0.5..0.5; full range keeps the plain division by 255.
        y = (y - 16.0 / 255.0) * (255.0 / 219.0);
        u *= 255.0 / 224.0;
        v *= 255.0 / 224.0;
    }
    if (standard == Yuv8::Bt709Limited || standard == Yuv8::Bt709Full) {
        return {y + 1.5748 * v, y - 0.187324 * u - 0.468124 * v, y + 1.8556 * u};
    }
    return {y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u};
}

// HLG (BT.2020) to SDR with system gamma `gamma`, after the YUV matrix.
inline Rgb hlgToSdr(const Rgb& hlg, double gamma) {
    // The OOTF has to run before the gamut matrix, because its luma weights belong to BT.2020
    // primaries.
    return each(mul(kBt2020To709, ootf(each(hlg, hlgInverseOetf), gamma)), gamma22);
}
inline Rgb hlg8ToSdr(int y, int u, int v) {
    // Codes outside 16..235 are clamped here, and the RGB again before the HLG curve, unlike in
    // yuv2020From10Bit.
    const double Y = clamp01((y - 16.0) * 0.00456620);
    const double Cb = std::min(std::max((u - 128.0) * 0.00446428, -0.5), 0.5);
    const double Cr = std::min(std::max((v - 128.0) * 0.00446428, -0.5), 0.5);
    const Rgb rgb = each(Rgb{Y + 1.4747 * Cr, Y - 0.571392 * Cr - 0.164553 * Cb, Y + 1.8814 * Cb}, clamp01);
    return hlgToSdr(rgb, 1.2);
}
// PQ (BT.2020) to SDR: linearise, scale, P3, tone-map, BT.709, scale, clamp, gamma 2.2.
template <typename ToneMap>
Rgb pqToSdr(const Rgb& pq, double inputScale, double outputScale, ToneMap toneMap) {
    // toneMap receives scaled linear P3, which can lie above 1 or below 0, so it has to accept
    // both.
    const Rgb p3 = mul(kBt2020ToP3, scale(each(pq, pqEotf), inputScale));
    return each(scale(mul(kP3To709, toneMap(p3)), outputScale), [](double v) { return gamma22(clamp01(v)); });
}

}  // namespace colourref
