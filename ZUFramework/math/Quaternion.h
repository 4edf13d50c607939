// Rotation quaternion stored x, y, z, w (the real part last). A plain value, usable from any thread.
#pragma once

#include "math/Vector3.h"

namespace ZUMath {

class Matrix;

class Quaternion {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static const Quaternion ZERO;
    static const Quaternion IDENTITY;

    constexpr Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    Quaternion operator+(const Quaternion& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Quaternion operator-(const Quaternion& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Quaternion operator-() const { return {-x, -y, -z, -w}; }
    Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Hamilton product: applied to a vector, `o` acts first.
    Quaternion operator*(const Quaternion& o) const;

    // A near-zero divisor gives IDENTITY here, but stores all zeros in the in-place form.
    Quaternion operator/(float s) const;
    Quaternion& operator/=(float s);

    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    float dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float length() const;
    // Spherical interpolation from this rotation (t = 0) to `to` (t = 1) along the shorter arc, not normalised.
    Quaternion slerp(const Quaternion& to, float t) const;

    // Axis and angle in degrees.
    void setRotation(const Vector3& axis, float angle);
    void getRotation(Vector3& axis, float& angle) const;
    // Three angles in radians: the product of rotations about x (roll), y (pitch) and z (yaw).
    void setRotation(float roll, float pitch, float yaw);
    float getRoll() const;
    float getPitch() const;
    float getYaw() const;

    // The rotation of this quaternion, which need not be of unit length.
    void getMatrix(Matrix& m) const;
    // The rotation held in the upper 3x3 part of m.
    void setMatrix(const Matrix& m);
    // Angle in degrees between the x axes turned by this rotation and by `other`.
    float getAngle(const Quaternion& other) const;

    std::string toString() const;
};

}  // namespace ZUMath
