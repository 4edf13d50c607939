/*
 * Holds the longer quaternion arithmetic: products, guarded division, interpolation, and
 * conversion to and from axis and angle, three angles and matrices. The axis forms and getAngle
 * work in degrees, the three-angle forms in radians. getAngle compares directions by way of
 * getMatrix, and slerp blends with weights from slerpWeights. Operands are used at the length they
 * have, so slerp and getRotation expect unit quaternions.
 */
#include "math/Quaternion.h"

#include <cmath>

#include "math/MathText.h"
#include "math/Matrix.h"
#include "math/SlerpWeights.h"

namespace ZUMath {

const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Quaternion Quaternion::IDENTITY(0.0f, 0.0f, 0.0f, 1.0f);

namespace {
constexpr float kHalfTurnDegrees = 180.0f;
}  // namespace

// Order matters: (1, 0, 0, 0) * (0, 1, 0, 0) has z = 1, the swapped product z = -1.
Quaternion Quaternion::operator*(const Quaternion& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w,
            w * o.w - x * o.x - y * o.y - z * o.z};
}

Quaternion Quaternion::operator/(float s) const {
    if (isNearZero(s)) return IDENTITY;
    const float inv = 1.0f / s;
    return {x * inv, y * inv, z * inv, w * inv};
}

Quaternion& Quaternion::operator/=(float s) {
    // The two division forms differ here, so neither can be rewritten through the other without
    // changing results.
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

float Quaternion::length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

Quaternion Quaternion::slerp(const Quaternion& to, float t) const {
    // The dot product serves as the cosine of the angle between the two. From IDENTITY to 90
    // degrees about z at t = 0.5 it is 0.7071, both weights are 0.5412, and the result is z =
    // 0.3827, w = 0.9239, a 45 degree turn.
    const SlerpWeights wt = slerpWeights(dot(to), t);
    return *this * wt.from + to * wt.to;
}

void Quaternion::setRotation(const Vector3& axis, float angle) {
    const Vector3 n = axis / axis.length();
    // Degrees to radians, then halved: 90 degrees about z gives h = pi/4 and z = w = 0.7071.
    const float h = angle * kPi / kHalfTurnDegrees * 0.5f;
    const float s = std::sin(h);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(h);
}

void Quaternion::getRotation(Vector3& axis, float& angle) const {
    const float s2 = x * x + y * y + z * z;
    // No vector part means no axis to recover, so UNIT_X stands in; the negated test also catches
    // NaN.
    if (!(s2 > 0.0f)) {
        angle = 0.0f;
        axis = Vector3::UNIT_X;
        return;
    }
    angle = 2.0f * std::acos(w) * kHalfTurnDegrees / kPi;
    const Vector3 a = Vector3(x, y, z) / std::sqrt(s2);
    axis = a / a.length();
}

// Equals qx * qy * qz multiplied out, so the yaw turn acts first on a vector.
void Quaternion::setRotation(float roll, float pitch, float yaw) {
    const float sa = std::sin(roll * 0.5f), ca = std::cos(roll * 0.5f);
    const float sb = std::sin(pitch * 0.5f), cb = std::cos(pitch * 0.5f);
    const float sc = std::sin(yaw * 0.5f), cc = std::cos(yaw * 0.5f);
    x = sa * cb * cc + ca * sb * sc;
    y = ca * sb * cc - sa * cb * sc;
    z = ca * cb * sc + sa * sb * cc;
    w = ca * cb * cc - sa * sb * sc;
}

// The three getters read terms that getMatrix stores: atan2(m[1], m[0]), asin(m[2]) and
// atan2(m[6], m[10]). A quarter turn about z alone makes this one pi/2.
float Quaternion::getRoll() const { return std::atan2(2.0f * (x * y + w * z), x * x + w * w - y * y - z * z); }

float Quaternion::getPitch() const { return std::asin(-2.0f * (y * w - x * z)); }

float Quaternion::getYaw() const { return std::atan2(2.0f * (y * z + w * x), z * z + w * w - x * x - y * y); }

void Quaternion::getMatrix(Matrix& mat) const {
    float* m = mat.m;
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    // Each term is of second degree in the components, so a quaternion of length 2 gives the
    // rotation scaled by 4. Columns lie together: m[0], m[1], m[2] are the turned x axis.
    m[0] = xx - yy - zz + ww;
    m[5] = -xx + yy - zz + ww;
    m[10] = -xx - yy + zz + ww;
    m[1] = 2.0f * (x * y + z * w);
    m[4] = 2.0f * (x * y - z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[8] = 2.0f * (x * z + y * w);
    m[6] = 2.0f * (y * z + x * w);
    m[9] = 2.0f * (y * z - x * w);
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void Quaternion::setMatrix(const Matrix& m) {
    // The branch on the largest diagonal element keeps half turns (1 + trace = 0) finite.
    m.getQuaternion(*this);
}

float Quaternion::getAngle(const Quaternion& other) const {
    Matrix ma;
    Matrix mb;
    getMatrix(ma);
    other.getMatrix(mb);
    const Vector3 a = ma * Vector3::UNIT_X;
    const Vector3 b = mb * Vector3::UNIT_X;
    // Dividing by both lengths cancels that scale. Only x axes are compared, so a turn about x
    // that acts first goes unseen.
    return std::acos(a.dot(b) / (a.length() * b.length())) * kHalfTurnDegrees / kPi;
}

std::string Quaternion::toString() const { return formatText("{ %f, %f, %f, %f }", x, y, z, w); }

}  // namespace ZUMath
