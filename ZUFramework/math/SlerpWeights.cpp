#include "math/SlerpWeights.h"

#include <cmath>

namespace ZUMath {

namespace {
// Below this distance from parallel (the float value of 0.00001, compared in double) the blend is linear.
constexpr double kLinearThreshold = static_cast<double>(0.00001f);
}  // namespace

SlerpWeights slerpWeights(float d, float t) {
    const float c = std::fabs(d);
    SlerpWeights w;
    if (1.0 - static_cast<double>(c) < kLinearThreshold) {
        w.from = 1.0f - t;
        w.to = t;
    } else {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        w.from = std::sin((1.0f - t) * theta) / sinTheta;
        w.to = std::sin(t * theta) / sinTheta;
    }
    if (d < 0.0f) w.to = -w.to;
    return w;
}

}  // namespace ZUMath
