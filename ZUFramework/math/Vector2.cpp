/*
 * Defines the two-component vector's conversions, guarded divisions and measures. The conversions
 * drop the components past y. The divisions test the divisor before touching a component, and
 * normalize in the header relies on that test for vectors of no length.
 */
#include "math/Vector2.h"

#include <algorithm>
#include <cmath>

#include "math/MathText.h"
#include "math/Vector4.h"

namespace ZUMath {

const Vector2 Vector2::ZERO(0.0f, 0.0f);
const Vector2 Vector2::UNIT_X(1.0f, 0.0f);
const Vector2 Vector2::UNIT_Y(0.0f, 1.0f);

Vector2::Vector2(const Vector3& v) : x(v.x), y(v.y) {}
Vector2::Vector2(const Vector4& v) : x(v.x), y(v.y) {}

Vector2& Vector2::operator=(const Vector3& v) {
    x = v.x;
    y = v.y;
    return *this;
}

Vector2& Vector2::operator=(const Vector4& v) {
    x = v.x;
    y = v.y;
    return *this;
}

Vector2 Vector2::operator/(float s) const {
    if (isNearZero(s)) return ZERO;
    const float inv = 1.0f / s;
    return {x * inv, y * inv};
}

Vector2& Vector2::operator/=(float s) {
    if (isNearZero(s)) {
        x = y = 0.0f;
        return *this;
    }
    // s is a copy, so v /= v.x still divides y by the old x.
    const float inv = 1.0f / s;
    x *= inv;
    y *= inv;
    return *this;
}

Vector2 Vector2::operator/(const Vector2& d) const {
    // One near-zero component clears the whole result: (4, 6) / (2, 0) is (0, 0), not (2,
    // infinity).
    if (isNearZero(d.x) || isNearZero(d.y)) return ZERO;
    return {x / d.x, y / d.y};
}

Vector2& Vector2::operator/=(const Vector2& d) {
    if (isNearZero(d.x) || isNearZero(d.y)) {
        x = y = 0.0f;
        return *this;
    }
    x /= d.x;
    y /= d.y;
    return *this;
}

float Vector2::length() const { return std::sqrt(x * x + y * y); }

float Vector2::angle(const Vector2& v) const {
    // The floor on the divisor avoids 0 / 0: a zero vector gives acos(0), pi/2. For (1, 0) and (1,
    // 1) the quotient is 0.7071 and the angle pi/4.
    return std::acos(dot(v) / std::max(length() * v.length(), kEpsilon));
}

std::string Vector2::toString() const { return formatText("{ %f, %f }", x, y); }

}  // namespace ZUMath
