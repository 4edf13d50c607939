// A CPU rendition of the tone material's executeTone and of the colour texts it splices, written from the
// formulas, for the tone and filter draw tests. Works in float like the shader.
#pragma once

#include "CpuImage.h"

#include <algorithm>
#include <cmath>

namespace tonetest {

struct V3 {
    float r, g, b;
};

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float deGamma22(float v) { return clamp01(std::pow(std::max(v, 0.0f), 2.2f)); }
inline float gamma22(float v) { return clamp01(std::pow(std::max(v, 0.0f), 1.0f / 2.2f)); }
constexpr float kM1 = 2610.0f / 4096.0f / 4.0f, kM2 = 2523.0f / 4096.0f * 128.0f, kC1 = 3424.0f / 4096.0f,
                kC2 = 2413.0f / 4096.0f * 32.0f, kC3 = 2392.0f / 4096.0f * 32.0f;
inline float deGammaPQ(float v) {
    float t = std::pow(clamp01(v), 1.0f / kM2);
    t = std::max(t - kC1, 0.0f) / (kC2 - kC3 * t);
    return clamp01(std::pow(t, 1.0f / kM1));
}
inline float gammaPQ(float v) {
    float t = std::pow(std::max(v, 0.0f), kM1);
    t = (kC1 + kC2 * t) / (1.0f + kC3 * t);
    return clamp01(std::pow(t, kM2));
}
constexpr float kHa = 0.17883277f, kHb = 0.28466892f, kHc = 0.55991073f;
inline float deGammaHLG(float v) { return clamp01(v <= 0.5f ? v * v / 3.0f : (std::exp((v - kHc) / kHa) + kHb) / 12.0f); }
inline float gammaHLG(float v) {
    return clamp01(v <= 1.0f / 12.0f ? std::sqrt(3.0f * std::max(v, 0.0f)) : kHa * std::log(12.0f * v - kHb) + kHc);
}
template <typename F>
V3 each(V3 c, F f) {
    return {f(c.r), f(c.g), f(c.b)};
}
inline V3 scale(V3 c, float s) { return {c.r * s, c.g * s, c.b * s}; }
inline V3 clampV(V3 c) { return each(c, clamp01); }
// Takes the finished exponent, not the gamma: executeTone passes gamma - 1 for the forward
// direction and (1 - gamma) / gamma for the inverse.
inline V3 ootf(V3 c, float exponent) {
    const float y = 0.2627f * c.r + 0.6780f * c.g + 0.0593f * c.b;
    return y <= 0.0f ? c : scale(c, std::pow(y, exponent));
}

// The uniforms the tone material pushes, from the ten values and the nits.
struct ToneSetup {
    int variant = 0;  // 0 SDR, 1 HDR10, 2 HLG
    // A value of 0 skips its step. The steps do not run in index order: 8, 4, 2, 3, 5, 9 on
    // gamma-encoded colour, then 0, 1, 6, 7 on linear light.
    float tone[10] = {};
    // Both must be above 0, since executeTone divides by them and takes their logarithm.
    float inputNits = 200.0f, outputNits = 200.0f;
    // Channel gains, applied only when tone[4] is not 0; the size of tone[4] plays no part.
    float whiteBalance[3] = {1, 1, 1};
    // Added to the luminance only when tone[1] is not 0; tone[1] itself is just the switch.
    float plusExposure = 0.0f;
};

// Returns hue, saturation and value in r, g and b, with hue in 0..1. The two swaps bring the
// largest channel to qx, and the small constants avoid dividing by 0 for grey and black. Pure blue
// gives qz = 2/3 and d = 1, hence (0.667, 1, 1).
inline V3 rgb2hsv(V3 c) {
    float px, py, pz, pw;
    if (c.b <= c.g) px = c.g, py = c.b, pz = 0.0f, pw = -1.0f / 3.0f;
    else px = c.b, py = c.g, pz = -1.0f, pw = 2.0f / 3.0f;
    float qx, qy, qz, qw;
    if (px <= c.r) qx = c.r, qy = py, qz = pz, qw = px;
    else qx = px, qy = py, qz = pw, qw = c.r;
    const float d = qx - std::min(qw, qy);
    return {std::fabs(qz + (qw - qy) / (6.0f * d + 1e-10f)), d / (qx + 1e-10f), qx};
}
inline V3 hsv2rgb(V3 c) {
    // Each channel reads the same clipped triangle wave at a shifted hue. Hue 2/3 gives p = 0 for
    // red and green and p = 1 for blue, so saturation 1 returns pure blue.
    auto ch = [&](float k) {
        float f = c.r + k;
        f -= std::floor(f);
        const float p = clamp01(std::fabs(f * 6.0f - 3.0f) - 1.0f);
        return c.b * (1.0f + (p - 1.0f) * c.g);
    };
    return {ch(1.0f), ch(2.0f / 3.0f), ch(1.0f / 3.0f)};
}

inline Rgba executeTone(const ToneSetup& s, Rgba in, Rgba blur) {
    const float* t = s.tone;
    // With 200 nits on both sides the HDR10 scales are 50 and 0.02 and cancel; for the other
    // variants outputScale is 1.
    const float inputScale = 10000.0f / s.inputNits, outputScale = s.variant == 1 ? s.outputNits / 10000.0f : s.inputNits / s.outputNits;
    const float inOotf = 1.2f + 0.42f * std::log10(s.inputNits / 1000.0f), outOotf = 1.2f + 0.42f * std::log10(s.outputNits / 1000.0f);
    // Brings each variant to gamma 2.2 so that the first group of steps can share its constants.
    // gamma22 clamps, so at 200 input nits HDR10 light above 0.02 of full scale ends at 1.
    auto preA = [&](V3 c) {
        if (s.variant == 1) return each(scale(each(c, deGammaPQ), inputScale), gamma22);
        if (s.variant == 2) return each(ootf(each(c, deGammaHLG), inOotf - 1.0f), gamma22);
        return c;
    };
    V3 rgb{in[0], in[1], in[2]};
    rgb = preA(rgb);
    V3 blurRgb{blur[0], blur[1], blur[2]};
    // The blurred sample goes through the same conversion as the pixel, so that sharpen subtracts
    // values in the same encoding.
    if (s.variant) blurRgb = each(clampV(s.variant == 1 ? scale(each(blurRgb, deGammaPQ), inputScale)
                                                         : ootf(each(blurRgb, deGammaHLG), inOotf - 1.0f)),
                                  gamma22);
    auto sharpen = [&](float amount) {
        rgb = clampV({rgb.r + (rgb.r - blurRgb.r) * amount * 0.01f, rgb.g + (rgb.g - blurRgb.g) * amount * 0.01f,
                      rgb.b + (rgb.b - blurRgb.b) * amount * 0.01f});
    };
    auto contrast = [&](float c) {
        // The squared gain pivots on 0.5: c = 100 gives 1.25^2 = 1.5625 and moves 0.6 to 0.656.
        float f = (400.0f + c) / 400.0f;
        f *= f;
        rgb = each(rgb, [f](float v) { return clamp01((v - 0.5f) * f + 0.5f); });
    };
    if (t[8] != 0) sharpen(t[8]);
    if (t[4] != 0) rgb = clampV({s.whiteBalance[0] * rgb.r, s.whiteBalance[1] * rgb.g, s.whiteBalance[2] * rgb.b});
    if (t[2] != 0) contrast(t[2]);
    if (t[3] != 0) {
        // w + g is 1024 and the three weights sum to 1, so greys do not change. A value of -100
        // clamps w to 0, which leaves pure grey.
        const float w = std::clamp(1024.0f + 103.0f * t[3] * 0.1f, 0.0f, 2048.0f), g = 1024.0f - w;
        const float gr = 0.30859375f * g, gg = 0.609375f * g, gb = 0.08203125f * g;
        const V3 c = rgb;
        rgb = clampV({((gr + w) * c.r + gg * c.g + gb * c.b) / 1024.0f, (gr * c.r + (gg + w) * c.g + gb * c.b) / 1024.0f,
                      (gr * c.r + gg * c.g + (gb + w) * c.b) / 1024.0f});
    }
    if (t[5] != 0) {
        const float I = 0.2126f * rgb.r + 0.7152f * rgb.g + 0.0722f * rgb.b;
        // The weight is 0 at black and white and peaks at I = 0.5 with about 0.56, so mid-tones
        // shift the most.
        const float weight = I <= 0.5f ? (I / 0.667f) * (I / 0.667f) : ((1 - I) / 0.667f) * ((1 - I) / 0.667f);
        if (t[5] >= 0) {
            rgb.r += rgb.r * t[5] * 0.0032f * weight;
            rgb.b += rgb.b * t[5] * 0.0034f * weight;
            if (I <= 0.2f) rgb.g += rgb.g * t[5] * 0.0005f * weight;
        } else {
            rgb.g += rgb.g * (-t[5]) * 0.0034f * weight;
        }
        rgb = clampV(rgb);
    }
    if (t[9] != 0) {
        // Keeps the colour from before this step. sharpen and contrast then change rgb only to
        // obtain the new value v2, and the result is rebuilt from the old hue and saturation.
        const V3 o = rgb;
        sharpen(t[9] * 0.5f);
        const V3 hsv = rgb2hsv(o);
        contrast(hsv.b < 0.5f ? 0.33f * t[9] : 0.75f * t[9]);
        const float v2 = rgb2hsv(rgb).b;
        const float blue = hsv.r > 0.60f && hsv.r < 0.70f ? 1 - std::fabs(0.65f - hsv.r) / 0.05f : 0.0f;
        const float total = o.r + o.g + o.b;
        const float green = total > 0 ? clamp01(5.0f * std::pow(o.g / total, 5.0f)) : 0.0f;
        float k = hsv.g * hsv.b * (1 - green);
        k = k * k / 2;
        // f is the share of the value change that is kept. In the dark half the sine rises to 1 at
        // value 0.5; in the bright half it falls to 0 at white, so highlights are not pushed
        // further.
        float f = hsv.b < 0.5f ? std::sin(clamp01(2 * hsv.b) * 3.1416f / 2) + std::sqrt(blue)
                               : std::pow(clamp01(2 - 2 * hsv.b), 1.5f) * (1 - k);
        f = clamp01(f);
        rgb = hsv2rgb({hsv.r, hsv.g * (1 + 0.0004f * t[9]), clamp01(hsv.b + (v2 - hsv.b) * f)});
    }
    // Category A ends, category B works on linear light.
    if (s.variant == 1) rgb = each(rgb, deGamma22);
    // HLG applies its output scale and inverse OOTF before the linear steps, while HDR10 applies
    // its scale after them, just before the PQ encoding.
    if (s.variant == 2) rgb = ootf(scale(each(rgb, deGamma22), outputScale), (1.0f - outOotf) / outOotf);
    if (s.variant == 0) rgb = each(rgb, deGamma22);
    float yIn = 0, y = 0;
    // The limited-range offset keeps yIn above 0 even for black, 16 / 255 = 0.063, and update
    // relies on that when it divides. Each step has to call this again, because the previous one
    // changed rgb.
    auto luminance = [&] {
        yIn = s.variant == 0 ? ((0.183f * rgb.r + 0.614f * rgb.g + 0.062f * rgb.b) * 255.0f + 16.0f) / 255.0f
                             : ((0.2627f * rgb.r + 0.67801f * rgb.g + 0.0593f * rgb.b) * 876.0f + 64.0f) / 1023.0f;
        y = gamma22(yIn);
    };
    // Scales all channels by new over old luminance, so an unchanged y leaves the colour as it
    // was. deGamma22 caps y at 1.
    auto update = [&] { rgb = scale(rgb, deGamma22(y) / yIn); };
    if (t[0] != 0) {
        luminance();
        // Both branches agree at 0.5: with t[0] = 50 each gives 0.657.
        y = y <= 0.5f ? (1 + 2 * t[0] * 0.00313725f) * y : y + 2 * t[0] * 0.00313725f * (1 - y);
        update();
    }
    if (t[1] != 0) {
        luminance();
        y += s.plusExposure * 0.000039215f;
        update();
    }
    if (t[6] != 0) {
        luminance();
        // The change is 0 at y = 0.4; a positive value darkens below that point and brightens
        // above it.
        y += (y / 0.8f - 0.5f) * (0.00275f * t[6] * y);
        update();
    }
    if (t[7] != 0) {
        luminance();
        // Positive values fade out towards y = 1. Negative ones act only below 0.6 and fade out
        // there: -100 at y = 0.3 subtracts 0.099.
        if (t[7] >= 0 && y < 1.0f) y += y <= 0.4f ? 0.5f * t[7] * 0.0022f : (1 - y) * t[7] * 0.0022f;
        else if (t[7] < 0 && y < 0.6f) y += (0.6f - y) * t[7] * 0.0033f;
        update();
    }
    if (s.variant == 0) rgb = each(rgb, gamma22);
    if (s.variant == 1) rgb = each(scale(rgb, outputScale), gammaPQ);
    if (s.variant == 2) rgb = each(rgb, gammaHLG);
    return {rgb.r, rgb.g, rgb.b, in[3]};
}

}  // namespace tonetest
