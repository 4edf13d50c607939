// The processor half of HDR10 / HDR10+ tone mapping: the static curve, the scene peak, the choice of a frame's
// curve and the basis OOTF's first anchor.
#include "ZUGraphics/engine/Hdr10PlusToneCurve.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace hdr10_plus_tone_curve_test {

namespace {

using namespace ZUGraphics;
using ZUCommon::QOR_ST2094_40;
using ZUCommon::QOR_ST2094_40_CURVE;

double curveAt(const StaticToneCurve& c, double e) { return c.be - c.ga / (e - c.al); }

TEST(StaticToneCurve, KnownParametersFor1000To200) {
    const StaticToneCurve c = computeStaticToneCurve(1000.0f, 200.0f);
    EXPECT_NEAR(c.pr, 0.005, 1e-7);
    EXPECT_NEAR(c.ga, 0.0588214, 1e-6);
    EXPECT_NEAR(c.al, -0.2375313, 1e-6);
    EXPECT_NEAR(c.be, 0.2475312, 1e-6);
}

struct NitsCase {
    float in, out;
};
class StaticToneCurveGrid : public ::testing::TestWithParam<NitsCase> {};

// The hyperbola passes through the knee (p, p) and maps the content peak onto the target (1, t).
TEST_P(StaticToneCurveGrid, PassesThroughTheKneeAndThePeak) {
    const NitsCase& n = GetParam();
    const StaticToneCurve c = computeStaticToneCurve(n.in, n.out);
    const double ls = std::max(std::min(n.in, 4000.0f), std::max(n.out, 100.0f));
    ASSERT_LT(c.pr, 1.0f);
    EXPECT_NEAR(curveAt(c, c.pr), c.pr, 1e-5);
    EXPECT_NEAR(curveAt(c, 1.0), std::max(n.out, 100.0f) / ls, 1e-5);  // targets below 100 count as 100
}

INSTANTIATE_TEST_SUITE_P(Grid, StaticToneCurveGrid,
                         ::testing::Values(NitsCase{400, 100}, NitsCase{600, 200}, NitsCase{1000, 200},
                                           NitsCase{1000, 500}, NitsCase{2000, 300}, NitsCase{4000, 200},
                                           NitsCase{4000, 1000}, NitsCase{1000, 50}));

TEST(StaticToneCurve, EdgeCases) {
    const StaticToneCurve same = computeStaticToneCurve(200.0f, 200.0f);
    EXPECT_EQ(same.pr, 1.0f);
    EXPECT_EQ(same.ga, 0.0f);
    EXPECT_EQ(same.al, 0.0f);
    EXPECT_EQ(same.be, 0.0f);
    // Everything above 4000 cd/m² counts as 4000 for a 200 target.
    const StaticToneCurve a = computeStaticToneCurve(10000.0f, 200.0f), b = computeStaticToneCurve(4000.0f, 200.0f);
    EXPECT_EQ(a.pr, b.pr);
    EXPECT_EQ(a.ga, b.ga);
    // Zero peaks take the defaults 1000 and 200.
    const StaticToneCurve z = computeStaticToneCurve(0.0f, 0.0f), d = computeStaticToneCurve(1000.0f, 200.0f);
    EXPECT_EQ(z.pr, d.pr);
    EXPECT_EQ(z.be, d.be);
}

QOR_ST2094_40 record(uint32_t maxscl, std::initializer_list<std::pair<int, uint32_t>> percentiles) {
    QOR_ST2094_40 m;
    m.statistics.maxscl[0] = maxscl / 2;
    m.statistics.maxscl[1] = maxscl;
    int i = 0;
    for (const auto& [pct, value] : percentiles) {
        m.statistics.distributionMaxrgbPercentages[i] = static_cast<uint8_t>(pct);
        m.statistics.distributionMaxrgbPercentiles[i] = value;
        ++i;
    }
    m.statistics.numDistributionMaxrgbPercentiles = static_cast<uint8_t>(i);
    return m;
}

struct PeakCase {
    const char* name;
    QOR_ST2094_40 meta;
    float nits;
};
class ScenePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(ScenePeak, FromMaxsclAndThe99PercentEntry) { EXPECT_FLOAT_EQ(scenePeakNits(GetParam().meta), GetParam().nits); }

INSTANTIATE_TEST_SUITE_P(
    Records, ScenePeak,
    ::testing::Values(PeakCase{"MaxsclOnly", record(8000, {{50, 1000}, {90, 3000}}), 800.0f},
                      PeakCase{"Below99Entry", record(8000, {{50, 1000}, {99, 5000}}), 500.0f},
                      PeakCase{"Above99Entry", record(4000, {{50, 1000}, {99, 6000}, {100, 7000}}), 400.0f},
                      PeakCase{"No MaxsclUses99", record(0, {{99, 6000}}), 600.0f},
                      PeakCase{"Clamped", record(200000, {}), 10000.0f}),
    [](const auto& info) {
        std::string n = info.param.name;
        n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
        return n;
    });

TEST(FrameToneCurve, EmbeddedCurveFor200IsUsedUnchanged) {
    QOR_ST2094_40 m = record(10000, {{99, 9000}});
    m.toneMappingFlag = true;
    m.curve.targetedSystemDisplayMaximumLuminance = 200;
    m.curve.kneePointX = 300;
    m.curve.kneePointY = 900;
    m.curve.numBezierCurveAnchors = 4;
    for (int i = 0; i < 4; ++i) m.curve.bezierCurveAnchors[i] = static_cast<uint16_t>(200 * (i + 1));
    float peak = 0;
    const QOR_ST2094_40_CURVE c = frameToneCurve(m, peak);
    EXPECT_EQ(c.kneePointX, 300);
    EXPECT_EQ(c.kneePointY, 900);
    EXPECT_EQ(c.numBezierCurveAnchors, 4);
    EXPECT_EQ(c.bezierCurveAnchors[3], 800);
    EXPECT_FLOAT_EQ(peak, 900.0f);
}

TEST(FrameToneCurve, DimSceneWithAnotherTargetGetsTheStraightCurve) {
    QOR_ST2094_40 m = record(1500, {});
    m.toneMappingFlag = true;
    m.curve.targetedSystemDisplayMaximumLuminance = 400;
    m.curve.numBezierCurveAnchors = 3;
    float peak = 0;
    const QOR_ST2094_40_CURVE c = frameToneCurve(m, peak);
    EXPECT_EQ(c.targetedSystemDisplayMaximumLuminance, 200u);
    EXPECT_EQ(c.kneePointX, 1228);
    EXPECT_EQ(c.kneePointY, 1228);
    ASSERT_EQ(c.numBezierCurveAnchors, 3);
    EXPECT_EQ(c.bezierCurveAnchors[0], 256);  // trunc(0.25 · 1023 + 0.5)
    EXPECT_EQ(c.bezierCurveAnchors[2], 767);
}

// Bright scenes whose own curve is for a brighter (basis curve) or a dimmer target (blend) end with a first anchor
// from calcP1, later anchors at most (i + 1)·P1, for 200 cd/m² and the record's anchor count.
TEST(FrameToneCurve, BrightSceneCurvesAreAdaptedTo200) {
    for (uint32_t target : {1000u, 100u}) {
        QOR_ST2094_40 m = record(40000, {{50, 2000}, {99, 30000}});
        m.toneMappingFlag = true;
        m.curve.targetedSystemDisplayMaximumLuminance = target;
        m.curve.kneePointY = 1000;
        m.curve.numBezierCurveAnchors = 5;
        for (int i = 0; i < 5; ++i) m.curve.bezierCurveAnchors[i] = static_cast<uint16_t>(150 * (i + 1));
        float peak = 0;
        const QOR_ST2094_40_CURVE c = frameToneCurve(m, peak);
        EXPECT_FLOAT_EQ(peak, 3000.0f);
        EXPECT_EQ(c.targetedSystemDisplayMaximumLuminance, 200u);
        ASSERT_EQ(c.numBezierCurveAnchors, 5);
        const float kneeY = c.kneePointY / 4095.0f;
        EXPECT_NEAR(c.kneePointX / 4095.0f, kneeY * 200.0f / 3000.0f, 1.0f / 4095.0f) << target;
        const float p1 = c.bezierCurveAnchors[0] / 1023.0f;
        EXPECT_GE(p1, 0.1f - 1.0f / 1023.0f);
        for (int i = 1; i < 5; ++i) EXPECT_LE(c.bezierCurveAnchors[i], (i + 1) * (p1 * 1023.0f + 0.5f) + 1) << i;
    }
}

// Without an embedded curve, and without percentiles: q = −10000, nine anchors, each at least k/10, P9 ≥ 0.9.
TEST(FrameToneCurve, NoCurveAndNoPercentilesGivesTheBasisCurve) {
    QOR_ST2094_40 m = record(20000, {});
    float peak = 0;
    const QOR_ST2094_40_CURVE c = frameToneCurve(m, peak);
    EXPECT_FLOAT_EQ(peak, 2000.0f);
    ASSERT_EQ(c.numBezierCurveAnchors, 9);
    for (int k = 2; k <= 8; ++k) EXPECT_GE(c.bezierCurveAnchors[k - 1], static_cast<int>(std::trunc(k / 10.0 * 1023 + 0.5))) << k;
    EXPECT_GE(c.bezierCurveAnchors[8], 921);
    // r = 0.1: knee weight w = 1, a = 0 → knee at the origin.
    EXPECT_EQ(c.kneePointY, 0);
}

struct P1Case {
    float kneeX, kneeY, target, peak, p1, confidence;
};
class CalcP1 : public ::testing::TestWithParam<P1Case> {};

TEST_P(CalcP1, StaysWithinItsBounds) {
    const P1Case& c = GetParam();
    float confidence = -1;
    EXPECT_NEAR(ZUCommon::calcP1(c.kneeX, c.kneeY, c.target, c.peak, ZUCommon::kBasisOOTFParams, &confidence), c.p1, 1e-5);
    EXPECT_NEAR(confidence, c.confidence, 1e-5);
}

// Knee (0, 0) at r 0.1: Pc = 1/10/0.1 = 1 → Pmax 0.98, full confidence, gain 0.65 → 0.637.
// Knee (0.1, 0.2) at r 1: Pc = 0.9/8 = 0.1125, no confidence → 0.1125 (Pmax 0.92).
// Knee (0.02, 0.3) at r 0.2: Pc = 0.98/7/0.2 = 0.7, confidence 0 → 0.7.
// Knee (0.9, 0.99) at r 1: Pc = 0.1/0.1 = 1 → Pmax 0.92.
// Knee (0.5, 0.5) at r 1: Pc = 0.1 → floor 0.1.
INSTANTIATE_TEST_SUITE_P(Bounds, CalcP1,
                         ::testing::Values(P1Case{0.0f, 0.0f, 200, 2000, 0.637f, 1.0f},
                                           P1Case{0.1f, 0.2f, 200, 200, 0.1125f, 0.0f},
                                           P1Case{0.02f, 0.3f, 200, 1000, 0.7f, 0.0f},
                                           P1Case{0.9f, 0.99f, 200, 100, 0.92f, 0.0f},
                                           P1Case{0.5f, 0.5f, 200, 200, 0.1f, 0.0f}));

}  // namespace

}  // namespace hdr10_plus_tone_curve_test
