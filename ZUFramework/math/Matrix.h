// 4x4 float matrix, column-major as OpenGL takes it: row r, column c at index 4c + r; vectors are
// columns and in A * B the matrix B acts first. A plain value, usable from any thread.
#pragma once

#include "math/Quaternion.h"
#include "math/Vector4.h"

namespace ZUMath {

class Matrix {
public:
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    static const Matrix ZERO;
    static const Matrix IDENTITY;

    // The identity.
    Matrix() = default;
    // Copies 16 floats in storage order.
    explicit Matrix(const float* values);

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    float* data() { return m; }
    const float* data() const { return m; }

    bool operator==(const Matrix& o) const;
    bool operator!=(const Matrix& o) const { return !(*this == o); }

    Matrix operator*(const Matrix& o) const;
    Vector4 operator*(const Vector4& v) const;
    // The upper-left 3x3 part times v: no translation, no division by w.
    Vector3 operator*(const Vector3& v) const;

    // Adjugate over determinant; a singular matrix gives non-finite elements.
    Matrix inverse() const;
    float determinant() const;
    // Determinant of the 3x3 matrix whose element (i, j) is m[4 * b_j + a_i].
    float minor(int a0, int a1, int a2, int b0, int b1, int b2) const;

    void getQuaternion(Quaternion& q) const;
    Quaternion getQuaternion() const;
    // Replaces the whole matrix by the rotation of a unit quaternion.
    void setQuaternion(const Quaternion& q);
    // Axis and angle in degrees.
    void setRotation(const Vector3& axis, float angle);
    void getRotation(Vector3& axis, float& angle) const;

    // The whole matrix becomes T * R * S.
    void setTransform(const Vector3& scale, const Quaternion& rotation, const Vector3& translation);
    // Splits into scale, rotation and translation; a zero scale on any axis gives IDENTITY as the rotation.
    void getTransform(Vector3& scale, Quaternion& rotation, Vector3& translation) const;
    // This matrix becomes the blend of two transforms: scale and translation linear, rotation by slerp.
    void slerp(const Matrix& from, const Matrix& to, float t);

    std::string toString() const;

private:
    // A diagonal matrix, for the named constants.
    constexpr explicit Matrix(float diagonal, int) : m{} {
        for (int i = 0; i < 16; i += 5) m[i] = diagonal;
    }
};

// Projections and view: false (matrix untouched) for degenerate input, else all 16 elements written.
bool getOrthogonalMatrix(Matrix& m, float const& left, float const& right, float const& bottom, float const& top,
                         float const& near, float const& far);
// Vertical field of view in degrees; the last two arguments are not read.
bool getPerspectiveMatrix(Matrix& m, float const& fovy, float const& aspect, float const& near, float const& far,
                          float const& unused0, float const& unused1);
void getLookAtMatrix(Matrix& m, Vector3 const& eye, Vector3 const& center, Vector3 const& up);
// Two-sided ray-triangle test; `distance` (in lengths of `direction`, may be negative) is written on a hit only.
bool intersectRayTriangle(Vector3 const& origin, Vector3 const& direction, Vector3 const& p0, Vector3 const& p1,
                          Vector3 const& p2, float& distance);
// Angles in radians, y up.
Vector3 getCartesianCoordFromSphericalCoord(float radius, float theta, float phi);

}  // namespace ZUMath
