/*
 * Turns HDR luminance into tone curves for a dimmer display, along two paths. A content peak and
 * an output peak give a static rational roll-off. For a frame with dynamic metadata,
 * frameToneCurve() first finds the scene peak, then keeps the frame's own curve, draws a straight
 * line, bends the curve towards 200 cd/m² or has BasisOOTF() build one from the percentiles.
 * calcP1() ties the first Bezier anchor to the knee, so code that moves a knee must call it again.
 * Knees leave as codes out of 4095, anchors as codes out of 1023.
 */
#include "Hdr10PlusToneCurve.h"

#include <algorithm>
#include <cmath>

namespace ZUCommon {

namespace {

constexpr float kKneeCodeMax = 4095.0f;
constexpr float kAnchorCodeMax = 1023.0f;
constexpr int kPercentileCountMask = 0x0F;

// y0 up to x0, y1 from x1, straight between.
float ramp(float x, float x0, float x1, float y0, float y1) {
    // Testing both ends first also covers x0 == x1, where the division below is not reached.
    if (x <= x0) return y0;
    if (x >= x1) return y1;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Adding 0.5 before the cut rounds to the nearest code: 0.9 gives 920.7 + 0.5, cut to 921.
uint16_t anchorCode(float value) { return static_cast<uint16_t>(std::trunc(value * kAnchorCodeMax + 0.5f)); }

}  // namespace

const BasisOOTF_Params kBasisOOTFParams{};

// Below the knee the slope is kneeY / kneeX = 1 / r. A tenth-order Bezier starts with slope 10 ·
// P1 · (1 − kneeY) / (1 − kneeX), and equating the two gives pc. With r 0.2, kneeY 0.1 and kneeX
// 0.02 that is 0.98 / 9 / 0.2, about 0.544. The target must be above 0, since r is a divisor.
float calcP1(float kneeX, float kneeY, float target, float scenePeak, const BasisOOTF_Params& params,
             float* confidence) {
    const BasisOOTF_Params& p = params;
    const float pMax = ramp(kneeY, p.p1Max_kneeLow, p.p1Max_kneeHigh, p.p1Max_atLow, p.p1Max_atHigh);
    const float c1 = ramp(kneeY, p.conf1_kneeLow, p.conf1_kneeHigh, 1.0f, 0.0f);
    const float r = target / std::max(target, scenePeak);
    const float c2 = ramp(r, p.conf2_rLow, p.conf2_rHigh, 1.0f, 0.0f);
    // The product is above 0 just when the knee is low (kneeY under 0.04) and the scene much
    // brighter than the target (r under 0.4). From 0.1 on it lowers the gain g from 1 towards
    // 0.65.
    const float c = c1 * c2;
    if (confidence != nullptr) *confidence = c;
    const float g = ramp(c, p.gain_cLow, p.gain_cHigh, 1.0f, p.gain_min);
    // The tenth-order curve continues the knee's slope.
    const float pc = (1.0f - std::min(kneeX, 0.9999f)) / (10.0f * (1.0f - std::min(kneeY, 0.9999f))) / r;
    // The floor comes after the gain, so a reduced anchor still stays at p1Min or above.
    return std::min(std::max(std::max(std::min(pc, pMax), 0.0f) * g, p.p1Min), pMax);
}

void BasisOOTF(QOR_ST2094_40_CURVE& curve, const QOR_ST2094_40_STATISTICS& statistics, unsigned target,
               float scenePeak) {
    const BasisOOTF_Params& p = kBasisOOTFParams;
    const float t0 = static_cast<float>(target);
    const float r = t0 / std::max(t0, scenePeak);

    // Median and 99th percentile, found or bracketed by neighbouring entries.
    float m50 = -1.0f, m99 = -1.0f;
    bool has50 = false, has99 = false, bracket50 = false, bracket99 = false;
    float lo50P = 0, lo50V = 0, hi50P = 0, hi50V = 0, lo99P = 0, lo99V = 0, hi99P = 0, hi99V = 0;
    // Starting at 0 lets the first entry close a bracket against an assumed value of 0 at 0 %.
    float prevP = 0.0f, prevV = 0.0f;
    const int count = std::min(statistics.numDistributionMaxrgbPercentiles & kPercentileCountMask,
                               QOR_ST2094_40_STATISTICS::kMaxPercentiles);
    for (int i = 0; i < count; ++i) {
        const float pct = statistics.distributionMaxrgbPercentages[i];
        const float v = static_cast<float>(statistics.distributionMaxrgbPercentiles[i]) / 10.0f;
        if (pct == 50.0f) {
            m50 = v;
            has50 = true;
        } else if (!has50 && !bracket50 && pct >= 51.0f && prevP <= 49.0f) {
            bracket50 = true;
            lo50P = prevP, lo50V = prevV, hi50P = pct, hi50V = v;
        }
        if (pct == 99.0f) {
            m99 = v;
            has99 = true;
        } else if (!has99 && !bracket99 && pct >= 100.0f && prevP <= 98.0f) {
            bracket99 = true;
            lo99P = prevP, lo99V = prevV, hi99P = pct, hi99V = v;
        }
        prevP = pct;
        prevV = v;
    }
    // An exact entry wins over a bracket. With 10 cd/m² at 25 % and 30 cd/m² at 75 %, the median
    // is 10 + 20 · 25 / 50 = 20.
    if (!has50 && bracket50) m50 = lo50V + (hi50V - lo50V) * (50.0f - lo50P) / std::max(hi50P - lo50P, 1.0f);
    if (!has99 && bracket99) m99 = lo99V + (99.95f - lo99P) * (hi99V - lo99V) / std::max(hi99P - lo99P, 1.0f);
    const float q = m50 / std::max(m99, 0.0001f);

    const float a = ramp(r, p.kneeA_rLow, p.kneeA_rHigh, 0.0f, p.kneeA_max);
    const float b = ramp(r, p.kneeB_rLow, p.kneeB_rHigh, 0.0f, p.kneeB_max);
    const float w = ramp(q, p.weight_qLow, p.weight_qHigh, 1.0f, p.weight_min);
    const float kneeY = w * a + (1.0f - w) * b;
    // x is relative to the scene peak and y to the target, so this keeps luminance unchanged up to
    // the knee. With target 200 and peak 1000, a knee at y 0.1 (20 cd/m²) lies at x 0.02.
    const float kneeX = r * kneeY;

    float c = 0.0f;
    const float p1 = calcP1(kneeX, kneeY, t0, scenePeak, p, &c);
    const float v = ramp(r, p.blend_rLow, p.blend_rHigh, 1.0f, 0.0f);
    const float f = ramp(c, p.p2Gain_cLow, p.p2Gain_cHigh, 1.0f, p.p2Gain_min);

    float anchors[BasisOOTF_Params::kAnchors];
    anchors[0] = p1;
    for (int k = 2; k <= BasisOOTF_Params::kAnchors; ++k) {
        const float bk = p.flatAnchors[k - 2], ak = p.steepAnchors[k - 2];
        const float tk = ramp(q, 0.05f, 0.55f, bk, ak);
        const float mk = tk * ak + (1.0f - tk) * bk;
        const float qk = v * mk + (1.0f - v) * static_cast<float>(k) / 10.0f;
        // The line from the knee through P1 reaches k · p1 at anchor k, so this cap keeps later
        // anchors from rising above the starting slope. At r = 1, v is 0 and p1 is 0.1, and the
        // anchors come out at k / 10, a straight line.
        const float kp1 = static_cast<float>(k) * p1;
        if (k == 2) {
            anchors[1] = std::max(std::min(f * std::max(std::min(qk, kp1), 0.2f), kp1), 0.2f);
        } else if (k == BasisOOTF_Params::kAnchors) {
            anchors[k - 1] = std::min(qk, kp1);
        } else {
            anchors[k - 1] = std::max(std::min(qk, kp1), static_cast<float>(k) / 10.0f);
        }
    }

    // A fresh record keeps values the caller left in the curve out of the fields not set below.
    curve = QOR_ST2094_40_CURVE{};
    curve.targetedSystemDisplayMaximumLuminance = target;
    curve.kneePointX = static_cast<uint16_t>(std::trunc(kneeX * kKneeCodeMax));
    curve.kneePointY = static_cast<uint16_t>(std::trunc(kneeY * kKneeCodeMax));
    curve.numBezierCurveAnchors = BasisOOTF_Params::kAnchors;
    for (int i = 0; i < BasisOOTF_Params::kAnchors; ++i) curve.bezierCurveAnchors[i] = anchorCode(anchors[i]);
    // The last anchor is at least 0.9.
    constexpr uint16_t kLastAnchorFloorCode = 921;
    if (anchors[BasisOOTF_Params::kAnchors - 1] <= 0.9f) {
        curve.bezierCurveAnchors[BasisOOTF_Params::kAnchors - 1] = kLastAnchorFloorCode;
    }
}

}  // namespace ZUCommon

namespace ZUGraphics {

namespace {

constexpr float kDefaultInputNits = 1000.0f;
constexpr float kMinOutputNits = 100.0f;
constexpr float kPqPeakNits = 10000.0f;
constexpr float kRollOffStartNits = 4000.0f;
constexpr uint32_t kLuminanceCodeMax = 100000;  // 10000 cd/m²
constexpr float kKneeCodeMax = 4095.0f;
constexpr float kAnchorCodeMax = 1023.0f;
constexpr uint16_t kStraightKneeCode = 1228;
constexpr int kCountMask = 0x0F;

int percentileCount(const ZUCommon::QOR_ST2094_40_STATISTICS& s) {
    return std::min(s.numDistributionMaxrgbPercentiles & kCountMask, ZUCommon::QOR_ST2094_40_STATISTICS::kMaxPercentiles);
}

}  // namespace

// An input of 0 counts as 1000 cd/m² and an output of 0 as 200; other outputs are raised to at
// least 100. If the output reaches the content peak, t is 1 and the default curve comes back.
StaticToneCurve computeStaticToneCurve(float inputNits, float outputNits) {
    double lin = inputNits == 0.0f ? kDefaultInputNits : inputNits;
    double lout = outputNits == 0.0f ? kSdrWhiteNits : std::max(outputNits, kMinOutputNits);
    double ls = std::min(lin, static_cast<double>(kPqPeakNits));
    // The part above 4000 cd/m² counts more as the output gets brighter. Content of 10000 is taken
    // as 4000 for outputs up to 400, and as 4000 + 600 · 6000 / 1200 = 7000 for an output of 1000.
    if (ls > kRollOffStartNits) ls = kRollOffStartNits + std::max(lout - 400.0, 0.0) * (ls - kRollOffStartNits) / 1200.0;
    ls = std::max(ls, lout);
    const double knee = std::round(0.125 * lout * lout / (1000.0 * std::sqrt(ls / 1000.0)));
    const double p = knee < ls ? knee / ls : 1.0;
    const double t = lout < ls ? lout / ls : 1.0;
    StaticToneCurve curve;
    if (!(t < 1.0 && p < 1.0)) return curve;
    const double d = p - 1.0;
    double ga = 0.0, al, be;
    // Handled apart because the general case divides by p − t. With ga 0 the curve is flat at p.
    if (p == t) {
        al = (p + 1.0 - std::fabs(d)) / 2.0;
        be = p;
    } else {
        // Three conditions fix the curve: it passes through (p, p), has slope 1 there and reaches
        // t at 1, so it leaves the identity without a kink. For 1000 to 200 cd/m², p 0.005 and t
        // 0.2 give ga 0.0588, al −0.2375 and be 0.2475, and 0.2475 − 0.0588 / 1.2375 = 0.2.
        const double g = (p - t) * d / (1.0 - t);
        ga = g * g;
        const double s = std::sqrt(d * d + 4.0 * d * ga / (p - t));
        be = p + 2.0 * ga / (d + s);
        al = (p + 1.0 - s) / 2.0;
    }
    curve.pr = static_cast<float>(knee / ls);
    curve.ga = static_cast<float>(ga);
    curve.al = static_cast<float>(al);
    curve.be = static_cast<float>(be);
    return curve;
}

float scenePeakNits(const ZUCommon::QOR_ST2094_40& meta) {
    const ZUCommon::QOR_ST2094_40_STATISTICS& s = meta.statistics;
    const uint32_t m = std::max({s.maxscl[0], s.maxscl[1], s.maxscl[2]});
    const uint32_t mc = std::min(m, kLuminanceCodeMax);
    const int count = percentileCount(s);
    int found = -1;
    // A 99 % entry in last place is preferred; otherwise the first one in the list counts.
    if (count > 0 && s.distributionMaxrgbPercentages[count - 1] == 99) {
        found = count - 1;
    } else {
        for (int i = 0; i < count && found < 0; ++i) {
            if (s.distributionMaxrgbPercentages[i] == 99) found = i;
        }
    }
    uint32_t code = mc;
    if (found >= 0) {
        const uint32_t p = std::min(s.distributionMaxrgbPercentiles[found], kLuminanceCodeMax);
        // The lower value wins, so a few very bright pixels do not set the peak, and a maxscl of 0
        // is ignored. A maxscl of 12000 with 8000 at 99 % gives 800 cd/m².
        code = m == 0 ? p : std::min(mc, p);
    }
    return static_cast<float>(code) * kPqPeakNits / static_cast<float>(kLuminanceCodeMax);
}

ZUCommon::QOR_ST2094_40_CURVE frameToneCurve(const ZUCommon::QOR_ST2094_40& meta, float& scenePeak) {
    const float s = scenePeakNits(meta);
    scenePeak = s;
    const auto target = static_cast<unsigned>(kSdrWhiteNits);
    ZUCommon::QOR_ST2094_40_CURVE curve;
    if (!meta.toneMappingFlag) {
        ZUCommon::BasisOOTF(curve, meta.statistics, target, s);
        return curve;
    }
    const ZUCommon::QOR_ST2094_40_CURVE& own = meta.curve;
    const float t = static_cast<float>(own.targetedSystemDisplayMaximumLuminance);
    const int count = own.numBezierCurveAnchors & kCountMask;
    const int n = std::max(count, 1);
    if (own.targetedSystemDisplayMaximumLuminance == target) return own;

    curve = ZUCommon::QOR_ST2094_40_CURVE{};
    curve.targetedSystemDisplayMaximumLuminance = target;
    // Such a scene fits the target without compression. Equal knee codes and evenly spaced
    // anchors, 0.1 to 0.9 for nine of them, draw a straight line.
    if (s <= kSdrWhiteNits) {
        curve.kneePointX = curve.kneePointY = kStraightKneeCode;
        curve.numBezierCurveAnchors = static_cast<uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            const float a = static_cast<float>(i + 1) / static_cast<float>(count + 1);
            curve.bezierCurveAnchors[i] = static_cast<uint16_t>(std::trunc(a * kAnchorCodeMax + 0.5f));
        }
        return curve;
    }
    const float r200 = kSdrWhiteNits / std::max(s, kSdrWhiteNits);
    const float rT = t / std::max(s, t);
    float kneeY;
    float anchors[ZUCommon::QOR_ST2094_40_CURVE::kMaxAnchors] = {};
    // For a brighter target the frame's own knee and anchors are not used; both come from the
    // basis curve.
    if (t >= kSdrWhiteNits + 1.0f) {
        ZUCommon::QOR_ST2094_40_CURVE basis;
        ZUCommon::BasisOOTF(basis, meta.statistics, target, s);
        kneeY = std::min(basis.kneePointY / kKneeCodeMax, 1.0f);
        for (int i = 0; i < n && i < ZUCommon::BasisOOTF_Params::kAnchors; ++i) {
            anchors[i] = basis.bezierCurveAnchors[i] / kAnchorCodeMax;
        }
    } else {
        // Tells how far 200 lies on the way from the frame's target to the scene peak. For t 100
        // and s 1000 it is (0.2 − 0.1) / 0.9, about 0.11, so the own curve keeps 89 % and the
        // straight one gets 11 %. Here t < 200 < s, so rT stays below 1.
        const float alpha = std::min(std::max((r200 - rT) / (1.0f - rT), 0.0f), 1.0f);
        kneeY = std::min(alpha * 0.3f + (1.0f - alpha) * (own.kneePointY / kKneeCodeMax), 1.0f);
        for (int i = 0; i < n; ++i) {
            anchors[i] = (1.0f - alpha) * (own.bezierCurveAnchors[i] / kAnchorCodeMax) +
                         alpha * static_cast<float>(i + 1) / static_cast<float>(count + 1);
        }
    }
    kneeY = std::max(kneeY, 0.0f);
    const float kneeX = r200 * kneeY;
    // The knee may have moved, so P1 is computed again and the later anchors are capped by its
    // slope.
    const float p1 = ZUCommon::calcP1(kneeX, kneeY, kSdrWhiteNits, s, ZUCommon::kBasisOOTFParams, nullptr);
    anchors[0] = p1;
    for (int i = 1; i < n; ++i) anchors[i] = std::min(anchors[i], static_cast<float>(i + 1) * p1);
    curve.kneePointX = static_cast<uint16_t>(std::trunc(kneeX * kKneeCodeMax));
    curve.kneePointY = static_cast<uint16_t>(std::trunc(kneeY * kKneeCodeMax));
    curve.numBezierCurveAnchors = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        curve.bezierCurveAnchors[i] = static_cast<uint16_t>(std::trunc(anchors[i] * kAnchorCodeMax + 0.5f));
    }
    return curve;
}

}  // namespace ZUGraphics
