/*
 * Implements the matrix arithmetic, the conversions between matrices, quaternions, axis-angle
 * pairs and scale-rotation-translation transforms, and the free functions for projection, view and
 * ray tests. Transforms are built by setTransform() on top of setQuaternion() and taken apart by
 * getTransform(), which divides out the scale before it calls getQuaternion(). slerp() joins the
 * two: it splits both ends, blends the parts and rebuilds the matrix. Angles are in degrees in the
 * rotation and perspective functions, but in radians in the spherical one.
 */
#include "math/Matrix.h"

#include <cmath>
#include <cstring>

#include "math/MathText.h"

namespace ZUMath {

const Matrix Matrix::ZERO(0.0f, 0);
const Matrix Matrix::IDENTITY(1.0f, 0);

namespace {

constexpr float kHalfTurnDegrees = 180.0f;
// Rotation components of a decomposed transform smaller than this in magnitude are returned as 0.
constexpr float kRotationSnap = 9e-6f;
// Below this determinant a ray runs parallel to the triangle's plane.
constexpr float kRayParallelDeterminant = 0.0001f;

}  // namespace

Matrix::Matrix(const float* values) { std::memcpy(m, values, sizeof(m)); }

bool Matrix::operator==(const Matrix& o) const {
    for (int i = 0; i < 16; ++i) {
        // Exact comparison: 0 equals -0, and a matrix holding a NaN is unequal to itself.
        if (m[i] != o.m[i]) return false;
    }
    return true;
}

Matrix Matrix::operator*(const Matrix& o) const {
    Matrix r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            // Column c of the result is this matrix applied to column c of o. The result is a
            // separate matrix, so an operand may also be the target of the assignment.
            r.m[4 * c + row] = m[row] * o.m[4 * c] + m[4 + row] * o.m[4 * c + 1] + m[8 + row] * o.m[4 * c + 2] +
                               m[12 + row] * o.m[4 * c + 3];
        }
    }
    return r;
}

Vector4 Matrix::operator*(const Vector4& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Vector3 Matrix::operator*(const Vector3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Matrix Matrix::inverse() const {
    // e(r, c) is the element in row r, column c.
    auto e = [this](int r, int c) { return m[4 * c + r]; };
    // s0 to s5 are the 2x2 determinants of rows 0 and 1, c0 to c5 those of rows 2 and 3. Each s is
    // paired with the c of the two other columns, so s0 (columns 0 and 1) goes with c5 (columns 2
    // and 3), and the signed sum of the products is the determinant.
    const float s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
    const float s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
    const float s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
    const float s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
    const float s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
    const float s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
    const float c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
    const float c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
    const float c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
    const float c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
    const float c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
    const float c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    Matrix r;
    // Divides one adjugate element by the determinant, with no test for zero. For the diagonal 2,
    // 4, 5, 1: s0 = 8, c5 = 5, det = 40, and element (0, 0) is 4 * 5 / 40 = 0.5.
    auto set = [&r, det](int row, int c, float adj) { r.m[4 * c + row] = adj / det; };
    set(0, 0, e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3);
    set(0, 1, -e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3);
    set(0, 2, e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3);
    set(0, 3, -e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3);
    set(1, 0, -e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1);
    set(1, 1, e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1);
    set(1, 2, -e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1);
    set(1, 3, e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1);
    set(2, 0, e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0);
    set(2, 1, -e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0);
    set(2, 2, e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0);
    set(2, 3, -e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0);
    set(3, 0, -e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0);
    set(3, 1, e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0);
    set(3, 2, -e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0);
    set(3, 3, e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0);
    return r;
}

float Matrix::minor(int a0, int a1, int a2, int b0, int b1, int b2) const {
    auto e = [this](int a, int b) { return m[4 * b + a]; };
    return e(a0, b0) * (e(a1, b1) * e(a2, b2) - e(a2, b1) * e(a1, b2)) -
           e(a0, b1) * (e(a1, b0) * e(a2, b2) - e(a2, b0) * e(a1, b2)) +
           e(a0, b2) * (e(a1, b0) * e(a2, b1) - e(a2, b0) * e(a1, b1));
}

// Expands along row 0 (indices 0, 4, 8, 12) with alternating signs; each minor leaves out row 0
// and the column of its factor.
float Matrix::determinant() const {
    return m[0] * minor(1, 2, 3, 1, 2, 3) - m[4] * minor(1, 2, 3, 0, 2, 3) + m[8] * minor(1, 2, 3, 0, 1, 3) -
           m[12] * minor(1, 2, 3, 0, 1, 2);
}

// Expects a pure rotation in the upper-left 3x3 part, as scale would distort the result. The trace
// of a rotation is 4w² - 1, so a positive trace means w is large enough to divide by. Otherwise
// the largest diagonal element picks the component to start from, which keeps the divisor away
// from 0. A quarter turn about z has trace 1, giving w = z = 0.7071.
void Matrix::getQuaternion(Quaternion& q) const {
    const float trace = m[0] + m[5] + m[10];
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q.w = 0.25f / s;
        q.x = (m[6] - m[9]) * s;
        q.y = (m[8] - m[2]) * s;
        q.z = (m[1] - m[4]) * s;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f + m[0] - m[5] - m[10]);
        q.x = 0.25f * s;
        q.y = (m[4] + m[1]) / s;
        q.z = (m[8] + m[2]) / s;
        q.w = (m[6] - m[9]) / s;
    } else if (m[5] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f + m[5] - m[0] - m[10]);
        q.y = 0.25f * s;
        q.x = (m[4] + m[1]) / s;
        q.z = (m[9] + m[6]) / s;
        q.w = (m[8] - m[2]) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m[10] - m[0] - m[5]);
        q.z = 0.25f * s;
        q.x = (m[8] + m[2]) / s;
        q.y = (m[9] + m[6]) / s;
        q.w = (m[1] - m[4]) / s;
    }
}

Quaternion Matrix::getQuaternion() const {
    Quaternion q = Quaternion::IDENTITY;
    getQuaternion(q);
    return q;
}

void Matrix::setQuaternion(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[1] = 2.0f * (x * y + z * w);
    m[4] = 2.0f * (x * y - z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[8] = 2.0f * (x * z + y * w);
    m[6] = 2.0f * (y * z + x * w);
    m[9] = 2.0f * (y * z - x * w);
    // Translation and bottom row are reset too, so callers must write a translation after this
    // call.
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// Axis-angle (Rodrigues) formula, which needs a unit axis, hence the normalisation. 90 degrees
// about z gives m[1] = 1 and m[4] = -1, turning x into y.
void Matrix::setRotation(const Vector3& axis, float angle) {
    const Vector3 n = axis.normalize();
    const float radians = angle * kPi / kHalfTurnDegrees;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float t = 1.0f - c;
    *this = ZERO;
    m[0] = c + t * n.x * n.x;
    m[5] = c + t * n.y * n.y;
    m[10] = c + t * n.z * n.z;
    m[1] = t * n.x * n.y + s * n.z;
    m[4] = t * n.x * n.y - s * n.z;
    m[2] = t * n.x * n.z - s * n.y;
    m[8] = t * n.x * n.z + s * n.y;
    m[6] = t * n.y * n.z + s * n.x;
    m[9] = t * n.y * n.z - s * n.x;
    m[15] = 1.0f;
}

void Matrix::getRotation(Vector3& axis, float& angle) const {
    const float theta = std::acos((m[0] + m[5] + m[10] - 1.0f) * 0.5f);
    // Written as a negation so that NaN lands here too: rounding can push the acos argument just
    // above 1 for a matrix close to the identity.
    if (!(theta > 0.0f)) {
        angle = 0.0f;
        axis = Vector3::UNIT_X;
        return;
    }
    angle = theta * kHalfTurnDegrees / kPi;
    if (theta < kPi) {
        // These differences equal 2 sin(theta) times the axis. They vanish at a half turn, which
        // is why that case is handled separately below.
        axis = Vector3(m[6] - m[9], m[8] - m[2], m[1] - m[4]).normalize();
        return;
    }
    // A half turn: the axis comes from the largest diagonal element.
    if (m[0] >= m[5] && m[0] >= m[10]) {
        // At a half turn m[0] is 2x² - 1 and m[4] is 2xy, so the root gives x, and 0.5 / x turns
        // m[4] and m[8] into y and z. Starting from the largest diagonal element keeps the divisor
        // away from 0.
        const float x = 0.5f * std::sqrt(m[0] - m[5] - m[10] + 1.0f);
        const float f = 0.5f / x;
        axis = Vector3(x, f * m[4], f * m[8]);
    } else if (m[0] < m[5] && m[5] >= m[10]) {
        const float y = 0.5f * std::sqrt(m[5] - m[0] - m[10] + 1.0f);
        const float f = 0.5f / y;
        axis = Vector3(f * m[4], y, f * m[9]);
    } else {
        const float z = 0.5f * std::sqrt(m[10] - m[0] - m[5] + 1.0f);
        const float f = 0.5f / z;
        axis = Vector3(f * m[8], f * m[9], z);
    }
}

void Matrix::setTransform(const Vector3& scale, const Quaternion& rotation, const Vector3& translation) {
    setQuaternion(rotation);
    // Scaling the columns of the rotation makes the scale act first, along the object's own axes.
    for (int i = 0; i < 3; ++i) {
        m[i] *= scale.x;
        m[4 + i] *= scale.y;
        m[8 + i] *= scale.z;
    }
    m[12] = translation.x;
    m[13] = translation.y;
    m[14] = translation.z;
}

void Matrix::getTransform(Vector3& scale, Quaternion& rotation, Vector3& translation) const {
    // The scales are column lengths, so they are never negative.
    scale = Vector3(Vector3(m[0], m[1], m[2]).length(), Vector3(m[4], m[5], m[6]).length(),
                    Vector3(m[8], m[9], m[10]).length());
    translation = Vector3(m[12], m[13], m[14]);
    // A collapsed axis (a "scale from 0" key frame) carries no rotation; dividing by it would give NaN.
    if (isNearZero(scale.x) || isNearZero(scale.y) || isNearZero(scale.z)) {
        rotation = Quaternion::IDENTITY;
        return;
    }
    Matrix linear = *this;
    linear.m[12] = linear.m[13] = linear.m[14] = 0.0f;
    // Multiplying by the inverse scale on the right divides each column by its length, leaving the
    // unit columns that getQuaternion() expects.
    Matrix diagonal;
    diagonal.m[0] = scale.x;
    diagonal.m[5] = scale.y;
    diagonal.m[10] = scale.z;
    (linear * diagonal.inverse()).getQuaternion(rotation);
    // Clears rounding noise. Dropping parts this small changes a unit quaternion's length by less
    // than float precision, so it is not normalised again.
    for (float* c : {&rotation.x, &rotation.y, &rotation.z, &rotation.w}) {
        if (*c > -kRotationSnap && *c < kRotationSnap) *c = 0.0f;
    }
}

void Matrix::slerp(const Matrix& from, const Matrix& to, float t) {
    Vector3 scaleFrom, scaleTo, moveFrom, moveTo;
    Quaternion turnFrom = Quaternion::IDENTITY;
    Quaternion turnTo = Quaternion::IDENTITY;
    from.getTransform(scaleFrom, turnFrom, moveFrom);
    to.getTransform(scaleTo, turnTo, moveTo);
    // Both ends are already split into locals, so from or to may be this matrix. Scale and
    // translation do not clamp t: scale 1 to 3 gives 1.5 at t = 0.25 and 4 at t = 1.5. An end with
    // a zero scale brings IDENTITY, so the rotation then blends from or to no turn.
    setTransform(scaleFrom + (scaleTo - scaleFrom) * t, turnFrom.slerp(turnTo, t), moveFrom + (moveTo - moveFrom) * t);
}

std::string Matrix::toString() const {
    return formatText("{ %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f }", m[0], m[1], m[2], m[3],
                      m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}

bool getOrthogonalMatrix(Matrix& out, float const& left, float const& right, float const& bottom, float const& top,
                         float const& near, float const& far) {
    const float w = right - left;
    const float h = top - bottom;
    const float d = far - near;
    // Tested before the first write, so out keeps its content on failure. Reversed ranges pass:
    // left 0, right 1080, bottom 1920, top 0 maps (0, 0) to (-1, 1) and (1080, 1920) to (1, -1).
    if (isNearZero(w) || isNearZero(h) || isNearZero(d)) return false;
    out = Matrix::ZERO;
    out.m[0] = 2.0f / w;
    out.m[5] = 2.0f / h;
    out.m[10] = -2.0f / d;
    out.m[12] = -(right + left) / w;
    out.m[13] = -(top + bottom) / h;
    out.m[14] = -(far + near) / d;
    out.m[15] = 1.0f;
    return true;
}

bool getPerspectiveMatrix(Matrix& out, float const& fovy, float const& aspect, float const& near, float const& far,
                          float const&, float const&) {
    // The negated form refuses a NaN angle as well.
    if (!(fovy > 0.0f && fovy < kHalfTurnDegrees)) return false;
    const float top = near * std::tan(fovy * 0.5f * kPi / kHalfTurnDegrees);
    const float right = aspect * top;
    if (isNearZero(2.0f * right) || isNearZero(2.0f * top)) return false;
    const float d = far - near;
    if (isNearZero(d)) return false;
    out = Matrix::ZERO;
    out.m[0] = 2.0f * near / (2.0f * right);
    out.m[5] = 2.0f * near / (2.0f * top);
    out.m[10] = -(far + near) / d;
    // Puts -z into w, so the later division by w shrinks distant points. With near 1 and far 3,
    // m[10] = -2 and m[14] = -3: z = -1 ends at depth -1 and z = -3 at 3 / 3 = 1.
    out.m[11] = -1.0f;
    out.m[14] = -2.0f * far * near / d;
    return true;
}

void getLookAtMatrix(Matrix& out, Vector3 const& eye, Vector3 const& center, Vector3 const& up) {
    // z points from the target back to the eye, so the view looks along -z. The eye must differ
    // from the center and up must not be parallel to the line of sight, or there is no direction
    // to build the axes from.
    const Vector3 z = (eye - center).normalize();
    const Vector3 u = up.normalize();
    const Vector3 x = u.cross(z).normalize();
    const Vector3 y = z.cross(x);
    float* m = out.m;
    // The axes are stored as rows, the inverse of the camera's rotation, and the dot products
    // below move the eye to the origin. An eye at (0, 0, 5) looking at the origin with y up gives
    // m[14] = -5.
    m[0] = x.x;
    m[4] = x.y;
    m[8] = x.z;
    m[1] = y.x;
    m[5] = y.y;
    m[9] = y.z;
    m[2] = z.x;
    m[6] = z.y;
    m[10] = z.z;
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = -x.dot(eye);
    m[13] = -y.dot(eye);
    m[14] = -z.dot(eye);
    m[15] = 1.0f;
}

// Möller-Trumbore test: u and v are the hit's barycentric coordinates, left multiplied by det so
// that a miss needs no division.
bool intersectRayTriangle(Vector3 const& origin, Vector3 const& direction, Vector3 const& p0, Vector3 const& p1,
                          Vector3 const& p2, float& distance) {
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const Vector3 h = direction.cross(e2);
    float det = e1.dot(h);
    Vector3 s;
    if (det > 0.0f) {
        s = origin - p0;
    } else {
        // For the other facing, s and det both change sign, so the range checks below serve both
        // sides.
        s = p0 - origin;
        det = -det;
    }
    if (det < kRayParallelDeterminant) return false;
    const float u = s.dot(h);
    if (u < 0.0f || u > det) return false;
    const Vector3 q = s.cross(e1);
    const float v = direction.dot(q);
    if (v < 0.0f || u + v > det) return false;
    // For a ray from (0.25, 0.25, 1) along -z and the triangle (0,0,0), (1,0,0), (0,1,0): det = 1,
    // u = v = 0.25, distance = 1.
    distance = e2.dot(q) / det;
    return true;
}

Vector3 getCartesianCoordFromSphericalCoord(float radius, float theta, float phi) {
    // theta is measured from +y, phi around y starting at +z: theta = pi/2 gives +z for phi = 0
    // and +x for phi = pi/2.
    return {radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta), radius * std::sin(theta) * std::cos(phi)};
}

}  // namespace ZUMath
