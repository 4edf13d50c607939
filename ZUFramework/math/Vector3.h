// Three-component float vector. A plain value, usable from any thread.
#pragma once

#include "math/Vector2.h"

namespace ZUMath {

class Vector4;

class Vector3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    Vector3(const Vector2& v, float az) : x(v.x), y(v.y), z(az) {}
    explicit Vector3(const Vector4& v);
    Vector3& operator=(const Vector2& v) { x = v.x; y = v.y; z = 0.0f; return *this; }
    Vector3& operator=(const Vector4& v);

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator*(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }

    // Guarded divisions: a near-zero divisor gives (or stores) the zero vector.
    Vector3 operator/(float s) const;
    Vector3& operator/=(float s);
    Vector3 operator/(const Vector3& d) const;
    Vector3& operator/=(const Vector3& d);

    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 cross(const Vector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float length() const;
    // This vector divided by its length (the zero vector when the length is near zero).
    Vector3 normalize() const { return *this / length(); }
    // Angle to v in radians.
    float angle(const Vector3& v) const;
    // Spherical interpolation from this vector (t = 0) to `to` (t = 1), not normalised.
    Vector3 slerp(const Vector3& to, float t) const;

    std::string toString() const;
};

}  // namespace ZUMath
