// Four-component float vector. A plain value, usable from any thread.
#pragma once

#include "math/Vector3.h"

namespace ZUMath {

// The operators act on each component alone, w included; nothing here divides by w or treats it as
// a homogeneous coordinate.
class Vector4 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Starts at 0, unlike the w of Quaternion, which starts at 1.
    float w = 0.0f;

    // The class is still incomplete here, so these can only be declared; Vector4.cpp defines them.
    static const Vector4 ZERO;
    static const Vector4 UNIT_X;
    static const Vector4 UNIT_Y;
    static const Vector4 UNIT_Z;
    static const Vector4 UNIT_W;

    constexpr Vector4() = default;
    constexpr Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // The constructors from shorter vectors make the caller state the missing components, whereas
    // the assignments below fill them with 0.
    Vector4(const Vector2& v, float az, float aw) : x(v.x), y(v.y), z(az), w(aw) {}
    Vector4(const Vector3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}
    // Old z and w do not survive: (1, 2, 3, 4) assigned the Vector2 (5, 6) becomes (5, 6, 0, 0).
    Vector4& operator=(const Vector2& v) { x = v.x; y = v.y; z = 0.0f; w = 0.0f; return *this; }
    Vector4& operator=(const Vector3& v) { x = v.x; y = v.y; z = v.z; w = 0.0f; return *this; }

    Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator-() const { return {-x, -y, -z, -w}; }
    Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Componentwise product, not a dot product: (1, 2, 3, 4) * (2, 2, 2, 2) is (2, 4, 6, 8).
    Vector4 operator*(const Vector4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
    Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }

    // Guarded divisions: a near-zero divisor gives (or stores) the zero vector.
    Vector4 operator/(float s) const;
    Vector4& operator/=(float s);
    Vector4 operator/(const Vector4& d) const;
    Vector4& operator/=(const Vector4& d);

    // Exact comparison without tolerance: rounding makes values differ, 0 equals -0, and a vector
    // holding NaN is unequal even to itself.
    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4& o) const { return !(*this == o); }

    float dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Length of (x, y, z); w does not enter.
    float length() const;

    std::string toString() const;
};

}  // namespace ZUMath
