// Shared numeric rules of the ZUMath types.
#pragma once

namespace ZUMath {

// Single-precision machine epsilon (2^-23): divisors strictly inside (-kEpsilon, kEpsilon) are not divided by.
constexpr float kEpsilon = 1.1920929e-7f;
// Single-precision pi, as every angle conversion of ZUMath uses it.
constexpr float kPi = 3.1415927f;

// True when v lies strictly between -kEpsilon and kEpsilon (false for NaN and infinities).
inline bool isNearZero(float v) { return v > -kEpsilon && v < kEpsilon; }

}  // namespace ZUMath
