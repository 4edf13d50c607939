// Two-component float vector. A plain value, usable from any thread.
#pragma once

#include <string>

#include "math/MathCommon.h"

namespace ZUMath {

class Vector3;
class Vector4;

class Vector2 {
public:
    float x = 0.0f;
    float y = 0.0f;

    static const Vector2 ZERO;
    static const Vector2 UNIT_X;
    static const Vector2 UNIT_Y;

    constexpr Vector2() = default;
    constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}
    explicit Vector2(const Vector3& v);
    explicit Vector2(const Vector4& v);
    Vector2& operator=(const Vector3& v);
    Vector2& operator=(const Vector4& v);

    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator*(const Vector2& o) const { return {x * o.x, y * o.y}; }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }

    // Guarded divisions: a near-zero divisor gives (or stores) the zero vector.
    Vector2 operator/(float s) const;
    Vector2& operator/=(float s);
    Vector2 operator/(const Vector2& d) const;
    Vector2& operator/=(const Vector2& d);

    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }

    float dot(const Vector2& o) const { return x * o.x + y * o.y; }
    float length() const;
    // This vector divided by its length (the zero vector when the length is near zero).
    Vector2 normalize() const { return *this / length(); }
    // Angle to v in radians.
    float angle(const Vector2& v) const;

    std::string toString() const;
};

}  // namespace ZUMath
