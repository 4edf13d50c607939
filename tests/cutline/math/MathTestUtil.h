// Comparisons of math values within a tolerance, for the math tests.
#pragma once

#include <cmath>
#include <gtest/gtest.h>

#include "math/Matrix.h"

namespace mathtest {

// An absolute bound, not a relative one. Near 1000 neighbouring floats are about 6e-5 apart, so
// tests with large values or long calculations pass a looser tolerance.
constexpr float kTolerance = 1e-5f;
// cos 45 degrees: the z and w of a quarter turn about z.
constexpr float kHalfSqrt2 = 0.70710677f;

// The rotation by `degrees` about `axis`.
inline ZUMath::Quaternion rotation(const ZUMath::Vector3& axis, float degrees) {
    // The angle is in degrees and the axis need not have unit length; the matrix tests pass (1, 2,
    // 3) as it is.
    ZUMath::Quaternion q;
    q.setRotation(axis, degrees);
    return q;
}

inline ::testing::AssertionResult near(const ZUMath::Matrix& a, const ZUMath::Matrix& b,
                                       float tolerance = kTolerance) {
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN fails: each comparison with NaN is false, and the
        // negation turns that into a mismatch. The message gives the first differing element by
        // its storage index.
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << a.toString() << " vs " << b.toString();
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near(const ZUMath::Vector3& a, const ZUMath::Vector3& b,
                                       float tolerance = kTolerance) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a.toString() << " vs " << b.toString();
}

inline ::testing::AssertionResult near(const ZUMath::Quaternion& a, const ZUMath::Quaternion& b,
                                       float tolerance = kTolerance) {
    // Compares component by component, so q and -q count as different here; use sameRotation when
    // only the turn matters.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance &&
        std::fabs(a.w - b.w) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a.toString() << " vs " << b.toString();
}

// The same rotation: q and -q are equal.
inline ::testing::AssertionResult sameRotation(const ZUMath::Quaternion& a, const ZUMath::Quaternion& b,
                                               float tolerance = kTolerance) {
    // For example (0, 0, 0, 1) and (0, 0, 0, -1) both mean no rotation and pass through the second
    // comparison.
    if (near(a, b, tolerance) || near(a, -b, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.toString() << " vs " << b.toString();
}

// False for a NaN as well as for either infinity.
inline bool allFinite(const ZUMath::Matrix& m) {
    for (float v : m.m) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace mathtest
