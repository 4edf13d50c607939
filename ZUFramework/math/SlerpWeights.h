// Weights of the spherical interpolation shared by Vector3 and Quaternion (internal to their sources).
#pragma once

namespace ZUMath {

struct SlerpWeights {
    float from;
    float to;
};

// Weights for a blend a * from + b * to, given d = dot(a, b); negative d takes the shorter arc.
SlerpWeights slerpWeights(float d, float t);

}  // namespace ZUMath
