// The easing curves behind InterpolationFactory. Each is used by one thread at a time.
#pragma once

#include <array>
#include <vector>

#include "ZUUtils/Interpolation.h"

namespace ZUUtils {

// The values select the formula in InterpolationEase: at t = 0.5, EASE_SINE gives about 0.707 and
// EASE_COSINE about 0.293.
enum InterpolationEaseDirection : int32_t { EASE_SINE = 0, EASE_COSINE = 1 };
enum InterpolationExpDirection : int32_t { EXP_OUT = 0, EXP_IN = 1 };
enum InterpolationQuintOutType : int32_t { QUINT_OUT_TYPE_1 = 1, QUINT_OUT_TYPE_2 = 2 };
// The factory reaches these values by offset from INTERPOLATION_SINE_IN_OUT_1, so they must stay
// consecutive and in the order of that enum.
enum InterpolationSineInOutType : int32_t {
    SINE_IN_OUT_TYPE_1 = 1,
    SINE_IN_OUT_TYPE_2 = 2,
    SINE_IN_OUT_TYPE_3 = 3,
    SINE_IN_OUT_TYPE_4 = 4,
    SINE_IN_OUT_TYPE_5 = 5,
    SINE_IN_OUT_TYPE_6 = 6,
};

// v = t.
class InterpolationLinear : public Interpolation {
public:
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;
};

// Cubic Bezier read from 121 precomputed samples, without interpolation between them.
class InterpolationBezier : public Interpolation {
public:
    // Without interpolation the output moves in steps, so this count sets how fine they are; the
    // table is stored inside each curve object, at two floats per sample.
    static constexpr int kSampleCount = 121;

    InterpolationBezier();
    // The factory hands its caller's pointer on unchecked, so null can arrive here.
    explicit InterpolationBezier(BezierControlPoint* points);
    InterpolationBezier(float x1, float y1, float x2, float y2);

    void setControlPoints(float x1, float y1, float x2, float y2);
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    struct Sample {
        float x;
        float y;
    };
    // The samples derive from the four control values and are stale after a change to any of them
    // until they are built again.
    void buildSamples();
    // A binary search needs ordered samples. Along the curve x does not turn back as long as x1
    // and x2 lie between 0 and 1.
    int executeBinarySearch(float t) const;

    // With all four values at 0, both coordinates equal the cube of the curve parameter, which is
    // the straight line y = x.
    float mX1 = 0.0f;
    float mY1 = 0.0f;
    float mX2 = 0.0f;
    float mY2 = 0.0f;
    std::array<Sample, kSampleCount> mSamples{};
};

// Quarter sine (direction 0) or one minus quarter cosine (direction 1).
class InterpolationEase : public Interpolation {
public:
    explicit InterpolationEase(InterpolationEaseDirection direction);
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    InterpolationEaseDirection mDirection;
};

// Exponential: direction 1 starts slowly, direction 0 ends slowly.
class InterpolationExp : public Interpolation {
public:
    explicit InterpolationExp(InterpolationExpDirection direction);
    // The direction is the only field this class adds, so no derived table has to follow a change.
    void InterpolationExpSetDir(InterpolationExpDirection direction) { mDirection = direction; }
    InterpolationExpDirection InterpolationExpGetDir() const { return mDirection; }
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    InterpolationExpDirection mDirection;
};

// Segment curves: n quadratic Bezier segments (p0, p1, p2) of equal width.
using InterpolationSegments = std::vector<std::array<float, 3>>;

// With n equal segments, t lies in segment floor(t * n). For n = 3, t = 0.5 is the middle of
// segment 1, where p0, p1 and p2 weigh 0.25, 0.5 and 0.25. At t = 1 the formula gives n, one past
// the last index.
class InterpolationQuintOut : public Interpolation {
public:
    explicit InterpolationQuintOut(InterpolationQuintOutType type);
    void setType(InterpolationQuintOutType type);
    InterpolationQuintOutType getType() const { return mType; }
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    InterpolationQuintOutType mType;
    // Count and table describe the same curve and have to change together, along with mType.
    int mSegmentCount = 0;
    InterpolationSegments mSegments;
};

class InterpolationSineIn : public Interpolation {
public:
    InterpolationSineIn();
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    int mSegmentCount = 0;
    InterpolationSegments mSegments;
};

class InterpolationSineOut : public Interpolation {
public:
    InterpolationSineOut();
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    int mSegmentCount = 0;
    InterpolationSegments mSegments;
};

class InterpolationSineInOut : public Interpolation {
public:
    explicit InterpolationSineInOut(InterpolationSineInOutType type);
    void setType(InterpolationSineInOutType type);
    InterpolationSineInOutType getType() const { return mType; }
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    InterpolationSineInOutType mType;
    int mSegmentCount = 0;
    InterpolationSegments mSegments;
};

// Elastic in-out: near 0 up to t = 0.5 and near 1 after it, with oscillations growing towards the middle.
class InterpolationElastic : public Interpolation {
public:
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;
};

class InterpolationElasticIn : public Interpolation {
public:
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;
};

// v = 1 - a * b^((u - 1) * k) * sin(u * w) with u = 1 - t.
class InterpolationElasticOut : public Interpolation {
public:
    // All four parameters are floats, so swapped arguments still compile. With finite values the
    // curve ends at exactly 1, because u = 0 makes the sine 0. The defaults at t = 0.5 give 1 -
    // 2^-5 * sin(3.5), about 1.011, a slight overshoot.
    void setValues(float b, float k, float a, float w);
    std::unique_ptr<Interpolation> clone() const override;
    float interpolateByTime(float t) override;

private:
    float mBase = 2.0f;
    float mExponent = 10.0f;
    float mAmplitude = 1.0f;
    float mFrequency = 7.0f;
};

}  // namespace ZUUtils
