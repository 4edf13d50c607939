// Easing curves of key-frame animations: each maps a time fraction t (0 at one key frame, 1 at the
// next) to a progress value. A curve is used by one thread at a time (the graphics thread).
#pragma once

#include <cstdint>
#include <memory>

namespace ZUUtils {

// The curve a key frame names, as the Java enum's ordinal; values outside 1 to 20 name no curve.
enum InterpolationType : int32_t {
    INTERPOLATION_NONE = -1,
    INTERPOLATION_LINEAR = 1,
    INTERPOLATION_BEZIER = 2,
    INTERPOLATION_EASE_SINE = 3,
    INTERPOLATION_EASE_COSINE = 4,
    INTERPOLATION_EXP_OUT = 5,
    INTERPOLATION_EXP_IN = 6,
    INTERPOLATION_QUINT_OUT_1 = 7,
    INTERPOLATION_QUINT_OUT_2 = 8,
    INTERPOLATION_SINE_IN = 9,
    INTERPOLATION_SINE_OUT = 10,
    INTERPOLATION_SINE_IN_OUT_1 = 11,
    INTERPOLATION_SINE_IN_OUT_2 = 12,
    INTERPOLATION_SINE_IN_OUT_3 = 13,
    INTERPOLATION_SINE_IN_OUT_4 = 14,
    INTERPOLATION_SINE_IN_OUT_5 = 15,
    INTERPOLATION_SINE_IN_OUT_6 = 16,
    INTERPOLATION_ELASTIC = 17,
    INTERPOLATION_ELASTIC_IN = 18,
    INTERPOLATION_ELASTIC_OUT = 19,
    INTERPOLATION_ELASTIC_OUT_STRONG = 20,
};

// The two inner control points of a cubic Bezier from (0, 0) to (1, 1).
struct BezierControlPoint {
    float x1;
    float y1;
    float x2;
    float y2;
};

class Interpolation {
public:
    Interpolation() = default;
    virtual ~Interpolation();

    // A new curve of the same kind and parameters.
    virtual std::unique_ptr<Interpolation> clone() const = 0;
    // The curve's value at t; also stored as the last value.
    virtual float interpolateByTime(float t) = 0;

    float getInterpolation() const { return mInterpolation; }
    void setInterpolation(float value) { mInterpolation = value; }

protected:
    Interpolation(const Interpolation&) = default;
    Interpolation& operator=(const Interpolation&) = default;

    float mInterpolation = -1.0f;
};

}  // namespace ZUUtils
