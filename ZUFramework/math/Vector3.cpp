/*
 * Defines the three-component vector's conversions from four components, guarded divisions,
 * measures and interpolation. Quaternion builds on these: its axis is normalised by the scalar
 * division here, and its slerp shares slerpWeights with this one.
 */
#include "math/Vector3.h"

#include <algorithm>
#include <cmath>

#include "math/MathText.h"
#include "math/SlerpWeights.h"
#include "math/Vector4.h"

namespace ZUMath {

// Constant arguments to a constexpr constructor make these ready before any dynamic initialiser
// runs, so other files' statics may use them.
const Vector3 Vector3::ZERO(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::UNIT_Z(0.0f, 0.0f, 1.0f);

Vector3::Vector3(const Vector4& v) : x(v.x), y(v.y), z(v.z) {}

Vector3& Vector3::operator=(const Vector4& v) {
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

Vector3 Vector3::operator/(float s) const {
    if (isNearZero(s)) return ZERO;
    const float inv = 1.0f / s;
    return {x * inv, y * inv, z * inv};
}

Vector3& Vector3::operator/=(float s) {
    if (isNearZero(s)) {
        x = y = z = 0.0f;
        return *this;
    }
    const float inv = 1.0f / s;
    x *= inv;
    y *= inv;
    z *= inv;
    return *this;
}

Vector3 Vector3::operator/(const Vector3& d) const {
    if (isNearZero(d.x) || isNearZero(d.y) || isNearZero(d.z)) return ZERO;
    return {x / d.x, y / d.y, z / d.z};
}

Vector3& Vector3::operator/=(const Vector3& d) {
    // The test covers all three components before the first write, so the vector is either divided
    // throughout or cleared, never half changed.
    if (isNearZero(d.x) || isNearZero(d.y) || isNearZero(d.z)) {
        x = y = z = 0.0f;
        return *this;
    }
    x /= d.x;
    y /= d.y;
    z /= d.z;
    return *this;
}

float Vector3::length() const { return std::sqrt(x * x + y * y + z * z); }

float Vector3::angle(const Vector3& v) const {
    return std::acos(dot(v) / std::max(length() * v.length(), kEpsilon));
}

Vector3 Vector3::slerp(const Vector3& to, float t) const {
    // The dot product is taken as a cosine, which holds for unit vectors. UNIT_X to UNIT_Y at t =
    // 0.5 has weights of 0.7071 each, giving (0.7071, 0.7071, 0).
    const SlerpWeights wt = slerpWeights(dot(to), t);
    return *this * wt.from + to * wt.to;
}

std::string Vector3::toString() const { return formatText("{ %f, %f, %f }", x, y, z); }

}  // namespace ZUMath
