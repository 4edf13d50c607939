/*
 * Checks easing curves, mostly made by number through the factory, against fixed values, edge
 * inputs and debug log lines. Evaluating a curve stores the result in the object, and
 * getInterpolation returns that stored value, so the order of calls matters wherever a test reads
 * it back. Several curves are chains of parabolas over equal parts of the time range, while the
 * Bezier curve looks up a table of samples and returns one of them unchanged. Clones must give
 * exactly the same values as their source, including its variant or direction.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <set>

#include "ZUUtils/InterpolationCurves.h"
#include "ZUUtils/InterpolationFactory.h"

namespace interpolation_test {

using namespace ZUUtils;

namespace {

// An absolute tolerance, since the reference values are written with about seven digits.
constexpr float kTolerance = 2e-5f;

// Takes a plain int so that tests can ask for numbers outside the enum. Without points the Bezier
// curve uses its own defaults.
std::shared_ptr<Interpolation> make(int type, BezierControlPoint* points = nullptr) {
    return InterpolationFactory::createInterpolation(static_cast<InterpolationType>(type), points);
}

TEST(InterpolationFactory, MakesACurveForTypesOneToTwenty) {
    // Numbers on either side of 1 to 20 give a null pointer rather than a default curve, so
    // callers have to check.
    for (int type : {0, -1, 21, 100}) EXPECT_EQ(make(type), nullptr) << type;
    for (int type = 1; type <= 20; ++type) EXPECT_NE(make(type), nullptr) << type;
    EXPECT_NE(dynamic_cast<InterpolationBezier*>(make(2).get()), nullptr);
    // Factory numbers and variant numbers differ: 13 is the third sine in-out variant and 8 the
    // second quint-out variant.
    EXPECT_EQ(dynamic_cast<InterpolationSineInOut*>(make(13).get())->getType(), SINE_IN_OUT_TYPE_3);
    EXPECT_EQ(dynamic_cast<InterpolationQuintOut*>(make(8).get())->getType(), QUINT_OUT_TYPE_2);
}

// One row per factory type. 0.3 and 0.8 lie on different sides of 0.5, so a curve made of two
// halves is sampled in both.
struct CurveSamples {
    int type;
    float at[4];  // values at t = 0, 0.3, 0.8, 1
};

class InterpolationSamples : public ::testing::TestWithParam<CurveSamples> {};

TEST_P(InterpolationSamples, MatchTheCurveAtFixedPoints) {
    const float kTimes[4] = {0.0f, 0.3f, 0.8f, 1.0f};
    auto curve = make(GetParam().type);
    ASSERT_NE(curve, nullptr);
    // -1 stands for "not evaluated yet". After each evaluation the getter must return exactly the
    // value just computed.
    EXPECT_EQ(curve->getInterpolation(), -1.0f);
    for (int i = 0; i < 4; ++i) {
        const float v = curve->interpolateByTime(kTimes[i]);
        EXPECT_NEAR(v, GetParam().at[i], kTolerance) << "t " << kTimes[i];
        EXPECT_EQ(curve->getInterpolation(), v);
        // A clone evaluates like the original.
        EXPECT_EQ(curve->clone()->interpolateByTime(kTimes[i]), v);
    }
}

// Reference values computed independently from the curve definitions.
INSTANTIATE_TEST_SUITE_P(Cases, InterpolationSamples,
                         ::testing::Values(CurveSamples{1, {0, 0.3f, 0.8f, 1}},
                                           CurveSamples{2, {0, 0.2962963f, 0.7914531f, 1}},
                                           CurveSamples{3, {0, 0.4539905f, 0.9510565f, 1}},
                                           CurveSamples{4, {0, 0.1089935f, 0.690983f, 1}},
                                           CurveSamples{5, {0, 0.7821397f, 0.9883437f, 1}},
                                           CurveSamples{6, {0, 0.02361862f, 0.3635916f, 0.9999999f}},
                                           CurveSamples{7, {0, 0.50808f, 0.99808f, 1}},
                                           CurveSamples{8, {0.04f, 0.65524f, 0.97424f, 1}},
                                           CurveSamples{9, {0, 0.11568f, 0.6944f, 1}},
                                           CurveSamples{10, {0, 0.41748f, 0.92496f, 1}},
                                           CurveSamples{11, {0, 0.2022f, 0.8904f, 1}},
                                           CurveSamples{12, {0, 0.2436f, 0.93712f, 1}},
                                           CurveSamples{13, {0, 0.3015f, 0.959632f, 1}},
                                           CurveSamples{14, {0, 0.3663f, 0.966832f, 1}},
                                           CurveSamples{15, {0, 0.45f, 0.978f, 1}},
                                           CurveSamples{16, {0, 0.45f, 0.978f, 1}},
                                           CurveSamples{17, {0, -0.01836828f, 1.004592f, 1}},
                                           CurveSamples{18, {0, 0.007608185f, -0.2490412f, 1}},
                                           CurveSamples{19, {0, 1.122807f, 0.9961506f, 1}},
                                           CurveSamples{20, {0, 1.121953f, 1.003746f, 1}}));

TEST(InterpolationCurves, EdgeValues) {
    EXPECT_EQ(InterpolationLinear().interpolateByTime(0.25f), 0.25f);
    EXPECT_EQ(InterpolationLinear().interpolateByTime(-0.5f), -0.5f);  // no clamping
    // The quarter sine wave ends at sin(pi / 2), so its end is compared with a tolerance, while
    // the starts of types 4 and 6 are exactly 0.
    EXPECT_NEAR(make(3)->interpolateByTime(1.0f), 1.0f, 1e-7f);
    EXPECT_EQ(make(4)->interpolateByTime(0.0f), 0.0f);
    EXPECT_EQ(make(6)->interpolateByTime(0.0f), 0.0f);
    // The divisor is only close to 2.71828^5 - 1, so the curve ends at about 0.9999999 and not at
    // 1. The expected value repeats the same float arithmetic to allow an exact comparison.
    EXPECT_EQ(make(6)->interpolateByTime(1.0f), (std::pow(2.71828f, 5.0f) - 1.0f) / 147.41267f);

    // Elastic-in is exactly 1 from 0.99 on; elastic-out exactly 0 at 0 and 1 at 1.
    for (float t : {0.99f, 0.995f, 1.0f, 2.0f}) EXPECT_EQ(make(18)->interpolateByTime(t), 1.0f) << t;
    EXPECT_EQ(make(19)->interpolateByTime(0.0f), 0.0f);
    EXPECT_EQ(make(19)->interpolateByTime(1.0f), 1.0f);
    EXPECT_EQ(make(20)->interpolateByTime(1.0f), 1.0f);

    // Elastic in-out jumps at the middle (sin(-7 pi) is not exactly 0 in float).
    EXPECT_NEAR(make(17)->interpolateByTime(0.5f), 0.0f, 1e-5f);
    EXPECT_NEAR(make(17)->interpolateByTime(0.5001f), 1.0f, 1e-2f);

    // Quint-out variant 2 starts at 0.04 and reaches its second segment at 0.5.
    EXPECT_FLOAT_EQ(make(8)->interpolateByTime(0.0f), 0.04f);
    // At 0.5 the second segment begins with local position 0, so the result is that segment's
    // first control value.
    EXPECT_FLOAT_EQ(make(8)->interpolateByTime(0.5f), 0.845f);
    EXPECT_FLOAT_EQ(make(15)->interpolateByTime(0.4f), 0.645f);
}

TEST(InterpolationCurves, UnknownDirectionsComputeNothing) {
    // Direction 2 is outside the enum. The ease curve then leaves its stored value alone, so the
    // initial -1 comes back for every time.
    InterpolationEase ease(static_cast<InterpolationEaseDirection>(2));
    for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(ease.interpolateByTime(t), -1.0f);
    InterpolationExp exp(EXP_IN);
    // Stores a result for a valid direction first. The 0 below then shows that an unknown
    // direction overwrites the old result, unlike the ease curve.
    exp.interpolateByTime(0.5f);
    exp.InterpolationExpSetDir(static_cast<InterpolationExpDirection>(2));
    EXPECT_EQ(exp.InterpolationExpGetDir(), 2);
    EXPECT_EQ(exp.interpolateByTime(0.5f), 0.0f);
    EXPECT_EQ(exp.getInterpolation(), 0.0f);
    // The setter replaces the stored result without evaluating anything.
    exp.setInterpolation(7.0f);
    EXPECT_EQ(exp.getInterpolation(), 7.0f);
}

TEST(InterpolationCurves, SegmentCurvesExtendTheirEndParabolas) {
    InterpolationQuintOut quint(QUINT_OUT_TYPE_1);
    // Last segment (0.742, 1.082, 1) at u = 1.5, first segment (0, 0.502, 0.742) at u = -0.5.
    EXPECT_NEAR(quint.interpolateByTime(1.25f), 0.742f + 1.5f * (2 * -0.5f * 0.34f + 1.5f * 0.258f), 1e-6f);
    // Here u = 2 * -0.25 - 0 = -0.5, which gives -0.5 * (1.506 - 0.371) = -0.5675.
    EXPECT_NEAR(quint.interpolateByTime(-0.25f), -0.5f * (2 * 1.5f * 0.502f - 0.5f * 0.742f), 1e-6f);
    // Far outside the range and NaN stay defined.
    EXPECT_FALSE(std::isnan(quint.interpolateByTime(1e30f)));
    // These checks rule out NaN only; a result that overflows to infinity passes. A NaN input, by
    // contrast, has to come out as NaN.
    EXPECT_FALSE(std::isnan(quint.interpolateByTime(-1e30f)));
    EXPECT_TRUE(std::isnan(quint.interpolateByTime(NAN)));

    // Any variant but 2 is variant 1; setType rebuilds the segments.
    InterpolationQuintOut other(static_cast<InterpolationQuintOutType>(9));
    EXPECT_EQ(other.interpolateByTime(0.3f), quint.interpolateByTime(0.3f));
    other.setType(QUINT_OUT_TYPE_2);
    EXPECT_EQ(other.getType(), QUINT_OUT_TYPE_2);
    EXPECT_FLOAT_EQ(other.interpolateByTime(0.0f), 0.04f);

    // Variant 0 does not exist and behaves as variant 1, and variants 5 and 6 are the same curve.
    // The loop starts below 0 and runs past 1 so that the extended ends are compared too.
    InterpolationSineInOut sine(static_cast<InterpolationSineInOutType>(0));
    InterpolationSineInOut first(SINE_IN_OUT_TYPE_1);
    InterpolationSineInOut five(SINE_IN_OUT_TYPE_5);
    InterpolationSineInOut six(SINE_IN_OUT_TYPE_6);
    for (float t = -0.1f; t <= 1.2f; t += 0.05f) {
        EXPECT_EQ(sine.interpolateByTime(t), first.interpolateByTime(t)) << t;
        EXPECT_EQ(five.interpolateByTime(t), six.interpolateByTime(t)) << t;
    }
    // After the change the clone must carry the new variant, not the one given to the constructor.
    sine.setType(SINE_IN_OUT_TYPE_5);
    EXPECT_FLOAT_EQ(sine.interpolateByTime(0.4f), 0.645f);
    EXPECT_EQ(sine.clone()->interpolateByTime(0.7f), five.interpolateByTime(0.7f));
}

// With inner control points (0, 0) and (1, 1) x and y are equal at every sample, so the curve
// returns the largest sample that does not exceed the time. That makes the table lookup visible in
// the output.
TEST(InterpolationBezier, ReadsTheSampleTable) {
    InterpolationBezier curve(0.0f, 0.0f, 1.0f, 1.0f);
    // Sample i lies at s = i / 120 with x = y = 3 s^2 (1 - s) + s^3.
    auto sampleAt = [](int i) {
        // The division is done in float and only then widened, because the comparisons below are
        // exact and need the table's own rounding.
        const double s = static_cast<float>(i) / 120.0f;
        return static_cast<float>(3 * s * s * (1 - s) + s * s * s);
    };
    int lastBelowHalf = 0;
    // Finds the expected entry by a plain scan. Sample 60 has s = 0.5 and 3 * 0.25 * 0.5 + 0.125 =
    // 0.5, so an exact hit counts as found.
    for (int i = 0; i <= 120; ++i) {
        if (sampleAt(i) <= 0.5f) lastBelowHalf = i;
    }
    EXPECT_EQ(curve.interpolateByTime(0.5f), sampleAt(lastBelowHalf));

    // Every output has to be one of the table's values, so blending between neighbouring samples
    // would fail here.
    std::set<float> samples;
    for (int i = 0; i < 120; ++i) samples.insert(sampleAt(i));
    samples.insert(1.0f);
    for (float t = 0.0f; t < 1.0f; t += 0.013f) {
        EXPECT_EQ(samples.count(curve.interpolateByTime(t)), 1u) << t;
    }
    // Two inputs between the same neighbouring samples give the same output.
    const float lo = sampleAt(60), hi = sampleAt(61);
    EXPECT_EQ(curve.interpolateByTime(lo + (hi - lo) * 0.2f), curve.interpolateByTime(lo + (hi - lo) * 0.8f));

    // Unlike the linear and segment curves, this one is held at its end values outside 0..1.
    EXPECT_EQ(curve.interpolateByTime(-0.5f), 0.0f);
    EXPECT_EQ(curve.interpolateByTime(1.0f), 1.0f);
    EXPECT_EQ(curve.interpolateByTime(3.0f), 1.0f);

    // Control values set later rebuild the table; a curve made without them is defined at once.
    InterpolationBezier late(nullptr);
    // Evaluated before any control values are set, so the constructor itself has to provide a
    // usable table.
    EXPECT_EQ(late.interpolateByTime(1.0f), 1.0f);
    late.setControlPoints(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(late.interpolateByTime(0.5f), curve.interpolateByTime(0.5f));
    BezierControlPoint points{0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(make(2, &points)->interpolateByTime(0.37f), curve.interpolateByTime(0.37f));
    EXPECT_EQ(curve.clone()->interpolateByTime(0.37f), curve.interpolateByTime(0.37f));
}

TEST(InterpolationClone, KeepsTheParameters) {
    auto strong = make(20);
    auto copy = strong->clone();
    for (float t : {0.1f, 0.45f, 0.9f}) EXPECT_EQ(copy->interpolateByTime(t), strong->interpolateByTime(t));
    // Guards the comparison above: types 19 and 20 differ at 0.45, so a clone that fell back to
    // type 19 would be noticed.
    EXPECT_NE(copy->interpolateByTime(0.45f), make(19)->interpolateByTime(0.45f));
    // At 0.3 type 4 gives 0.109 where type 3 gives 0.454, and type 5 gives 0.782 where type 6
    // gives 0.024, so a clone with the wrong direction fails.
    EXPECT_EQ(make(4)->clone()->interpolateByTime(0.3f), make(4)->interpolateByTime(0.3f));
    EXPECT_EQ(make(5)->clone()->interpolateByTime(0.3f), make(5)->interpolateByTime(0.3f));
}

// Each block has its own capture, so the lines of one evaluation do not mix with those of the
// next. The texts are compared literally, odd spellings and trailing spaces included.
TEST(InterpolationLog, DebugLinesOfEachEvaluation) {
    {
        platform::ScopedLogCapture capture;
        // With two segments 0.75 * 2 = 1.5 gives segment 1 and local position 0.5. The parabola
        // (0.32, 0.59, 1) then yields 0.32 + 0.5 * (0.27 + 0.34) = 0.625, the value in the last
        // line.
        InterpolationSineIn().interpolateByTime(0.75f);
        std::vector<std::string> messages;
        for (const auto& line : capture.lines()) {
            EXPECT_EQ(line.tag, "ZuUtils");
            // 3 is Android's debug priority.
            EXPECT_EQ(line.priority, 3);
            messages.push_back(line.message);
        }
        const std::vector<std::string> expected = {
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal Ente",
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal Before controlPointIndex = [1] and m_loc_6 =[2]",
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal After controlPointIndex = [1]",
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal actualControlPointIndex = [0.500000]",
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal Address targetSegment = [0.320000] [0.590000] "
            "[1.000000] ",
            "[ZU Utils] InterpolationSineIn::ZuInterpolateVal Exit with time = [0.750000] and mInterpolation = "
            "[0.625000]",
        };
        EXPECT_EQ(messages, expected);
    }
    {
        platform::ScopedLogCapture capture;
        // 1.5 * 2 = 3 is past the last of the two segments, so the log shows index 3 before the
        // limit is applied and 1 after it.
        InterpolationSineOut().interpolateByTime(1.5f);
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] InterpolationSineOut::ZuInterpolateVal Before "
                                                "controlPointIndex = [3] and m_loc_6 =[2]"));
        EXPECT_TRUE(capture.contains("ZuUtils",
                                     "[ZU Utils] InterpolationSineOut::ZuInterpolateVal After controlPointIndex = [1]"));
        EXPECT_TRUE(capture.contains(
            "ZuUtils", "[ZU Utils] InterpolationSineOut::ZuInterpolateVal value of loc_8=[0.645000] [0.962000] [1.000000] "));
    }
    {
        platform::ScopedLogCapture capture;
        InterpolationBezier(0.0f, 0.0f, 1.0f, 1.0f).interpolateByTime(1.0f);
        const auto lines = capture.lines();
        // The shortest possible log is two opening lines, one probe and four closing lines.
        // Stopping here otherwise protects the indexing below.
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines.front().message, "[ZU Utils] ZuInterpolateVal::Bezier time 1.000000 ");
        EXPECT_EQ(lines[1].message, "[ZU Utils] ZuInterpolateVal::executeBinarySearch low index:0, high index:120 ");
        // The first probe is the middle of the range, (0 + 120) / 2 = 60.
        EXPECT_EQ(lines[2].message,
                  "[ZU Utils] ZuInterpolateVal::executeBinarySearch low index:0, high index:120 index:60");
        // Seven halvings cover 2^7 = 128 entries, enough for the 121 samples.
        EXPECT_LE(lines.size(), 2u + 7u + 4u);  // at most seven probes
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] ZuInterpolateVal:: returned index:120"));
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] ZuInterpolateVal::Bezier coordX 1.000000 "));
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] ZuInterpolateVal::Bezier coordY 1.000000 "));
        EXPECT_EQ(lines.back().message, "[ZU Utils] ZuInterpolateVal::Bezier mInterpolation 1.000000 ");
    }
    {
        // The logged input is the time after each curve's own mapping: elastic-out reports 1 -
        // 0.25 = 0.75, in-out 2 * 0.25 = 0.5 and elastic-in the plain 0.25. At time 0 elastic-out
        // logs 0 and not 1, since that end is handled before the mapping.
        platform::ScopedLogCapture capture;
        make(19)->interpolateByTime(0.0f);
        make(19)->interpolateByTime(0.25f);
        make(17)->interpolateByTime(0.25f);
        make(18)->interpolateByTime(0.25f);
        make(7)->interpolateByTime(0.25f);
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] InterpolationElasticOut::ZuInterpolateVal Elastic Enter"));
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] InterpolationElasticOut::ZuInterpolateVal Exit with input "
                                                "= [0.000000] and mInterpolation = [0.000000]"));
        EXPECT_TRUE(capture.containsSubstring(
            "ZuUtils", "[ZU Utils] InterpolationElasticOut::ZuInterpolateVal Exit with input = [0.750000]"));
        EXPECT_TRUE(capture.containsSubstring(
            "ZuUtils", "[ZU Utils] InterpolationElastic::ZuInterpolateVal Exit with input = [0.500000]"));
        EXPECT_TRUE(capture.containsSubstring(
            "ZuUtils", "[ZU Utils] InterpolationElasticIn::ZuInterpolateVal Exit with input = [0.250000]"));
        EXPECT_TRUE(capture.contains("ZuUtils", "[ZU Utils] InterpolationQuintOut::ZuInterpolateVal Enter"));
        EXPECT_TRUE(capture.containsSubstring(
            "ZuUtils", "[ZU Utils] InterpolationQuintOut::ZuInterpolateVal Exit with time = [0.250000] and mInterpolation=["));
    }
    {
        platform::ScopedLogCapture capture;
        // The linear, sine-wave and exponential curves evaluate without writing any log line.
        make(1)->interpolateByTime(0.5f);
        make(3)->interpolateByTime(0.5f);
        make(5)->interpolateByTime(0.5f);
        EXPECT_TRUE(capture.lines().empty());
    }
}

}  // namespace

}  // namespace interpolation_test
