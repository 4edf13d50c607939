/*
 * Defines the four-component vector's constants, guarded divisions, length and text form. The
 * divisions treat w like the other components, both as dividend and as divisor, while length
 * leaves it out.
 */
#include "math/Vector4.h"

#include <cmath>

#include "math/MathText.h"

namespace ZUMath {

const Vector4 Vector4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Vector4 Vector4::UNIT_X(1.0f, 0.0f, 0.0f, 0.0f);
const Vector4 Vector4::UNIT_Y(0.0f, 1.0f, 0.0f, 0.0f);
const Vector4 Vector4::UNIT_Z(0.0f, 0.0f, 1.0f, 0.0f);
const Vector4 Vector4::UNIT_W(0.0f, 0.0f, 0.0f, 1.0f);

Vector4 Vector4::operator/(float s) const {
    if (isNearZero(s)) return ZERO;
    const float inv = 1.0f / s;
    return {x * inv, y * inv, z * inv, w * inv};
}

Vector4& Vector4::operator/=(float s) {
    if (isNearZero(s)) {
        x = y = z = w = 0.0f;
        return *this;
    }
    const float inv = 1.0f / s;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
    return *this;
}

Vector4 Vector4::operator/(const Vector4& d) const {
    // A divisor with w = 0, such as a direction built with aw = 0, therefore gives ZERO even when
    // x, y and z could be divided.
    if (isNearZero(d.x) || isNearZero(d.y) || isNearZero(d.z) || isNearZero(d.w)) return ZERO;
    return {x / d.x, y / d.y, z / d.z, w / d.w};
}

Vector4& Vector4::operator/=(const Vector4& d) {
    if (isNearZero(d.x) || isNearZero(d.y) || isNearZero(d.z) || isNearZero(d.w)) {
        x = y = z = w = 0.0f;
        return *this;
    }
    x /= d.x;
    y /= d.y;
    z /= d.z;
    w /= d.w;
    return *this;
}

// Not the square root of dot(*this): (3, 4, 0, 12) has length 5, while the root of its dot product
// is 13.
float Vector4::length() const { return std::sqrt(x * x + y * y + z * z); }

std::string Vector4::toString() const { return formatText("{ %f, %f, %f, %f }", x, y, z, w); }

}  // namespace ZUMath
