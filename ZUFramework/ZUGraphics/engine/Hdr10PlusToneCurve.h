// The processor half of HDR10 / HDR10+ tone mapping, without GL: the static roll-off curve for a content peak
// and a target, the scene peak of a frame's ST 2094-40 record, the curve a frame is drawn with (its own, an
// adapted one, or one built by the basis OOTF from its statistics), and the basis OOTF with its first-anchor rule.
// Plain functions of their arguments; callable from any thread.
#pragma once

#include "ROVivazevazo/Common/QOR_ST2094_40.h"

namespace ZUCommon {

// The constants of the basis OOTF.
struct BasisOOTF_Params {
    static constexpr int kAnchors = 9;
    // Knee Y from the display ratio r (a: steep-scene end, b: flat-scene end) and its weight from m50/m99.
    float kneeA_rLow = 0.22f, kneeA_rHigh = 1.0f, kneeA_max = 0.3f;
    float kneeB_rLow = 0.25f, kneeB_rHigh = 0.95f, kneeB_max = 0.2f;
    float weight_qLow = 0.05f, weight_qHigh = 0.5f, weight_min = 0.05f;
    // Upper bound of P1 by knee Y, and the confidence of the slope match.
    float p1Max_kneeLow = 0.01f, p1Max_kneeHigh = 0.1f, p1Max_atLow = 0.98f, p1Max_atHigh = 0.92f;
    float conf1_kneeLow = 0.005f, conf1_kneeHigh = 0.04f, conf2_rLow = 0.12f, conf2_rHigh = 0.4f;
    float gain_cLow = 0.1f, gain_cHigh = 0.75f, gain_min = 0.65f;
    float p1Min = 0.1f;
    // Blend of the table anchors with the straight line by r, and the gain of P2 by the confidence.
    float blend_rLow = 0.125f, blend_rHigh = 0.95f;
    float p2Gain_cLow = 0.1f, p2Gain_cHigh = 0.75f, p2Gain_min = 0.8f;
    // Anchors 2..9 for flat (q ≤ 0.05) and steep (q ≥ 0.55) scenes.
    float flatAnchors[8] = {0.4839f, 0.6325f, 0.7253f, 0.7722f, 0.8201f, 0.8837f, 0.9208f, 0.9580f};
    float steepAnchors[8] = {0.5582f, 0.6745f, 0.7703f, 0.8231f, 0.8729f, 0.9130f, 0.9599f, 0.9844f};
};

extern const BasisOOTF_Params kBasisOOTFParams;

// A nine-anchor curve for the target (cd/m²) from the frame's statistics and scene peak (cd/m²).
void BasisOOTF(QOR_ST2094_40_CURVE& curve, const QOR_ST2094_40_STATISTICS& statistics, unsigned target,
               float scenePeak);

// The first Bezier anchor for a knee (0..1); the confidence of the match goes to `confidence` when given.
float calcP1(float kneeX, float kneeY, float target, float scenePeak, const BasisOOTF_Params& params,
             float* confidence);

}  // namespace ZUCommon

namespace ZUGraphics {

// SDR reference white of every HDR-to-SDR conversion, cd/m².
constexpr float kSdrWhiteNits = 200.0f;

// y = BE − GA / (E − AL) above the knee PR; PR 1 (and the rest 0) maps nothing.
struct StaticToneCurve {
    float pr = 1.0f;
    float ga = 0.0f;
    float al = 0.0f;
    float be = 0.0f;
};

StaticToneCurve computeStaticToneCurve(float inputNits, float outputNits);

// The frame's scene peak in cd/m² from its maxscl and 99 % percentile.
float scenePeakNits(const ZUCommon::QOR_ST2094_40& meta);

// The curve aimed at 200 cd/m² that a frame with this record is drawn with; its scene peak goes to `scenePeak`.
ZUCommon::QOR_ST2094_40_CURVE frameToneCurve(const ZUCommon::QOR_ST2094_40& meta, float& scenePeak);

}  // namespace ZUGraphics
