/*
 * Checks the 4x4 matrix class and the projection, look-at, ray and spherical functions beside it
 * against hand-worked values and round trips. Most inputs come from two small makers, one that
 * composes a matrix from scale, turn and move and one that returns a fixed invertible matrix.
 * Results that must be exact are compared with ==, rounded ones within a tolerance, and
 * quaternions mostly up to sign, since q and -q are the same turn. The projection functions that
 * can refuse their input must also leave the output matrix as it was. The tests share no state and
 * can run in any order.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "cutline/math/MathTestUtil.h"
#include "math/Matrix.h"

namespace matrix_test {

using namespace ZUMath;
using mathtest::allFinite;
using mathtest::kHalfSqrt2;
using mathtest::near;
using mathtest::rotation;
using mathtest::sameRotation;

namespace {

// The move is not affected by the scale: scale 2 with move (1, 2, 3) leaves 1, 2, 3 in elements 12
// to 14.
Matrix transform(const Vector3& scale, const Quaternion& turn, const Vector3& move) {
    Matrix m;
    m.setTransform(scale, turn, move);
    return m;
}

Matrix sample() {
    // Listed column by column: the first column is (2, 1, 0, 0) and the last, the translation, is
    // (7, -2, 3, 1). The bottom row is (0, 0, 0, 1) and the determinant is 28.5, so the matrix can
    // be inverted.
    const float values[16] = {2, 1, 0, 0, -1, 3, 1, 0, 0.5f, 0, 4, 0, 7, -2, 3, 1};
    return Matrix(values);
}

TEST(MatrixProduct, ColumnMajorWithTheRightOperandFirst) {
    const Matrix a = sample();
    EXPECT_EQ(Matrix::IDENTITY * a, a);
    EXPECT_EQ(a * Matrix::IDENTITY, a);
    const Matrix t = transform(Vector3(1, 1, 1), Quaternion::IDENTITY, Vector3(1, 2, 3));
    const Matrix s = transform(Vector3(2, 2, 2), Quaternion::IDENTITY, Vector3::ZERO);
    // Scale first, then move: (1, 1, 1) -> (2, 2, 2) -> (3, 4, 5).
    const Vector4 p = (t * s) * Vector4(1, 1, 1, 1);
    EXPECT_EQ(p, Vector4(3, 4, 5, 1));
    // The Vector3 form ignores the translation.
    EXPECT_EQ((t * s) * Vector3(1, 1, 1), Vector3(2, 2, 2));
    // Element (r, c) of a * b is the sum over k of a(r, k) * b(k, c).
    const Matrix ab = a * t;
    // Element 12 is row 0, column 3. The last column of t is (1, 2, 3, 1), so the sum is 2 * 1 - 1
    // * 2 + 0.5 * 3 + 7 = 8.5.
    EXPECT_FLOAT_EQ(ab.m[12], a.m[0] * 1 + a.m[4] * 2 + a.m[8] * 3 + a.m[12]);
}

TEST(MatrixInverse, OfRegularAndSingularMatrices) {
    EXPECT_EQ(Matrix::IDENTITY.inverse(), Matrix::IDENTITY);
    const Matrix a = sample();
    // Kept to show that inverse() returns a new matrix and leaves its source alone.
    const Matrix before = a;
    const Matrix inv = a.inverse();
    EXPECT_EQ(a, before);
    EXPECT_TRUE(near(a * inv, Matrix::IDENTITY));
    EXPECT_TRUE(near(inv * a, Matrix::IDENTITY));
    // The determinant is about 0.001 * 0.002 * 0.003 = 6e-9. An inverse that took such a small
    // value for zero would fail here.
    const Matrix m = transform(Vector3(0.001f, 0.002f, 0.003f), rotation(Vector3(1, 2, 3), 50), Vector3(4, 5, 6));
    EXPECT_TRUE(near(m * m.inverse(), Matrix::IDENTITY, 1e-4f));  // small scales are still inverted
    // A singular matrix has no inverse: the caller's guarantee.
    EXPECT_FALSE(allFinite(Matrix::ZERO.inverse()));
}

TEST(MatrixDeterminant, CofactorsAndMinors) {
    // The determinant is the product of the scales, 2 * 3 * 4 = 24. The move adds nothing, and a
    // rotation, as on the next line, has determinant 1 and changes only the rounding.
    EXPECT_FLOAT_EQ(transform(Vector3(2, 3, 4), Quaternion::IDENTITY, Vector3(5, 6, 7)).determinant(), 24.0f);
    EXPECT_NEAR(transform(Vector3(2, 3, 4), rotation(Vector3(1, 1, 1), 33), Vector3::ZERO).determinant(), 24.0f, 1e-4f);
    const Matrix a = sample();
    // With the bottom row (0, 0, 0, 1) the determinant is that of the upper 3x3 part, expanded
    // here along its first row: 24 + 4 + 0.5 = 28.5.
    EXPECT_NEAR(a.determinant(), 2 * (3 * 4 - 0 * 1) - (-1) * (1 * 4 - 0 * 0) + 0.5f * (1 * 1 - 3 * 0), 1e-5f);
    // minor(rows, columns) with element (i, j) = m[4 * b_j + a_i].
    EXPECT_FLOAT_EQ(a.minor(0, 1, 2, 0, 1, 2), a.determinant());
    EXPECT_FLOAT_EQ(Matrix::IDENTITY.minor(1, 2, 3, 1, 2, 3), 1.0f);
}

TEST(MatrixQuaternion, HalfTurnsTakeTheirCase) {
    struct Case {
        Vector3 axis;
        Quaternion expected;
    };
    // At 180 degrees w is cos 90 = 0, so the quaternion cannot be found by dividing by w and has
    // to come from the diagonal. Each axis makes a different diagonal element the largest.
    for (const Case& c : {Case{Vector3::UNIT_X, Quaternion(1, 0, 0, 0)}, Case{Vector3::UNIT_Y, Quaternion(0, 1, 0, 0)},
                          Case{Vector3::UNIT_Z, Quaternion(0, 0, 1, 0)}}) {
        Matrix m;
        m.setRotation(c.axis, 180.0f);
        EXPECT_TRUE(sameRotation(m.getQuaternion(), c.expected)) << c.axis.toString();
        Matrix back;
        back.setQuaternion(m.getQuaternion());
        EXPECT_TRUE(near(back, m));
    }
    // The diagonal (1, -1, -1) exactly, as an input matrix gives it.
    Matrix m;
    // A default Matrix is the identity, so negating two diagonal elements gives the half turn
    // about x. The result is compared exactly, sign included.
    m.m[5] = -1;
    m.m[10] = -1;
    EXPECT_EQ(m.getQuaternion(), Quaternion(1, 0, 0, 0));
}

// The axis may have any length but zero, and the angle is in degrees and may be negative.
struct AxisAngleCase {
    Vector3 axis;
    float degrees;
};

class MatrixQuaternionRoundTrip : public ::testing::TestWithParam<AxisAngleCase> {};

TEST_P(MatrixQuaternionRoundTrip, ReproducesTheMatrix) {
    Matrix m;
    m.setRotation(GetParam().axis, GetParam().degrees);
    Matrix back;
    back.setQuaternion(m.getQuaternion());
    EXPECT_TRUE(near(back, m));
    // Compares with a quaternion built straight from the axis and angle. The round trip alone
    // would not notice two conversions that are wrong in matching ways.
    EXPECT_TRUE(sameRotation(m.getQuaternion(), rotation(GetParam().axis, GetParam().degrees)));
}

// At 170 degrees w is only cos 85, about 0.09, and each axis in turn has the largest diagonal
// element, with both signs of the angle. Ten degrees gives a clearly positive diagonal sum, and
// 120 degrees gives 1 + 2 * cos 120 = 0, the border between the two.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixQuaternionRoundTrip,
                         ::testing::Values(AxisAngleCase{Vector3::UNIT_X, 170}, AxisAngleCase{Vector3::UNIT_X, -170},
                                           AxisAngleCase{Vector3::UNIT_Y, 170}, AxisAngleCase{Vector3::UNIT_Y, -170},
                                           AxisAngleCase{Vector3::UNIT_Z, 170}, AxisAngleCase{Vector3::UNIT_Z, -170},
                                           AxisAngleCase{Vector3(1, 2, 3), 10}, AxisAngleCase{Vector3(-1, 0, 1), 120}));

TEST(MatrixRotation, AxisAngleBothWays) {
    Matrix m;
    // The axis has length 2 and must be normalized inside, or the result would not be a pure
    // rotation. A positive quarter turn about z takes x to y.
    m.setRotation(Vector3(0, 0, 2), 90);
    EXPECT_TRUE(near(m * Vector3::UNIT_X, Vector3::UNIT_Y));
    Vector3 axis;
    float angle = 0;
    m.getRotation(axis, angle);
    EXPECT_TRUE(near(axis, Vector3::UNIT_Z));
    EXPECT_NEAR(angle, 90, 1e-3f);

    // No rotation has no axis of its own, so x is reported. The variable still holds z from the
    // call above, which shows that it is written.
    Matrix::IDENTITY.getRotation(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::UNIT_X);

    // Half turns read the axis from the largest diagonal element.
    for (const Vector3& a : {Vector3::UNIT_X, Vector3::UNIT_Y, Vector3::UNIT_Z}) {
        Matrix half;
        half.setRotation(a, 180);
        half.getRotation(axis, angle);
        EXPECT_NEAR(angle, 180, 1e-3f);
        // A half turn about a and one about -a are the same, yet the positive axis is expected
        // here.
        EXPECT_TRUE(near(axis, a, 1e-3f)) << axis.toString();
    }
}

TEST(MatrixTransform, SetAndGetTransform) {
    const Matrix m = transform(Vector3(2, 2, 2), Quaternion::IDENTITY, Vector3(1, 2, 3));
    // In storage order the scales lie on the diagonal at 0, 5 and 10, and the move fills 12 to 14.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    EXPECT_EQ(m, Matrix(expected));
    Vector3 scale, move;
    Quaternion turn;
    m.getTransform(scale, turn, move);
    EXPECT_EQ(scale, Vector3(2, 2, 2));
    EXPECT_EQ(turn, Quaternion::IDENTITY);
    EXPECT_EQ(move, Vector3(1, 2, 3));

    Matrix z;
    z.setRotation(Vector3::UNIT_Z, 90);
    z.getTransform(scale, turn, move);
    EXPECT_TRUE(near(scale, Vector3(1, 1, 1)));
    EXPECT_EQ(turn.x, 0.0f);  // tiny components are snapped to exactly 0
    EXPECT_EQ(turn.y, 0.0f);
    EXPECT_NEAR(turn.z, kHalfSqrt2, 1e-6f);
    EXPECT_NEAR(turn.w, kHalfSqrt2, 1e-6f);
}

// The scales in the cases are positive. Two negative scales equal a half turn, so scale and turn
// could not be told apart uniquely.
struct TransformCase {
    Vector3 scale;
    Vector3 axis;
    float degrees;
    Vector3 move;
};

class MatrixTransformRoundTrip : public ::testing::TestWithParam<TransformCase> {};

TEST_P(MatrixTransformRoundTrip, GetTransformReturnsTheParts) {
    const TransformCase c = GetParam();
    const Matrix m = transform(c.scale, rotation(c.axis, c.degrees), c.move);
    Vector3 scale, move;
    Quaternion turn;
    m.getTransform(scale, turn, move);
    EXPECT_TRUE(near(scale, c.scale, 1e-4f));
    EXPECT_TRUE(sameRotation(turn, rotation(c.axis, c.degrees), 1e-4f));
    // Exact, because the move has to come back without any arithmetic on it.
    EXPECT_EQ(move, c.move);
    // Also puts the returned parts together again, which checks that they fit each other and not
    // just the inputs.
    EXPECT_TRUE(near(transform(scale, turn, move), m, 1e-4f));
}

// The turn by 200 degrees has a negative w, cos 100, so the quaternion may come back with the
// opposite sign. The last case spans scales from 0.01 to 100 together with moves of 1000.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixTransformRoundTrip,
                         ::testing::Values(TransformCase{Vector3(1, 1, 1), Vector3::UNIT_Z, 0, Vector3::ZERO},
                                           TransformCase{Vector3(2, 3, 4), Vector3::UNIT_X, 30, Vector3(1, 2, 3)},
                                           TransformCase{Vector3(0.5f, 0.5f, 1), Vector3::UNIT_Z, 90, Vector3(-5, 0, 1)},
                                           TransformCase{Vector3(1, 1, 1), Vector3::UNIT_Y, 180, Vector3::ZERO},
                                           TransformCase{Vector3(3, 1, 2), Vector3(1, 2, 3), 200, Vector3(0, 9, 0)},
                                           TransformCase{Vector3(0.01f, 100, 1), Vector3(1, -1, 0), 45,
                                                         Vector3(1e3f, -1e3f, 0)}));

// "Scale from 0" key frames: the collapsed axis would divide by zero.
TEST(MatrixTransform, ZeroScaleGivesIdentityRotation) {
    // One collapsed axis is enough to lose the rotation, so the 90 degrees put in here do not come
    // back.
    for (const Vector3& s : {Vector3(0, 0, 0), Vector3(0, 1, 1), Vector3(1, 1, 0)}) {
        const Matrix m = transform(s, rotation(Vector3::UNIT_Z, 90), Vector3(1, 2, 3));
        Vector3 scale, move;
        // Starts with values that are no valid rotation, so a turn left unwritten would be
        // noticed.
        Quaternion turn(9, 9, 9, 9);
        m.getTransform(scale, turn, move);
        EXPECT_EQ(turn, Quaternion::IDENTITY) << s.toString();
        EXPECT_TRUE(near(scale, s));
        EXPECT_EQ(move, Vector3(1, 2, 3));
    }
}

TEST(MatrixSlerp, ReproducesTheEndsAndBlendsTheParts) {
    const Matrix a = transform(Vector3(1, 2, 1), rotation(Vector3::UNIT_X, 20), Vector3(0, 0, 0));
    const Matrix b = transform(Vector3(3, 2, 5), rotation(Vector3(1, 1, 0), 120), Vector3(10, -4, 2));
    Matrix m;
    m.slerp(a, b, 0);
    EXPECT_TRUE(near(m, a, 1e-4f));
    m.slerp(a, b, 1);
    EXPECT_TRUE(near(m, b, 1e-4f));

    const Matrix c = transform(Vector3(1, 1, 1), Quaternion::IDENTITY, Vector3(0, 0, 0));
    const Matrix d = transform(Vector3(3, 3, 3), rotation(Vector3::UNIT_Z, 90), Vector3(4, 0, 0));
    // Each part is blended separately: the scale goes from 1 to 3 and gives 2, the turn from 0 to
    // 90 degrees gives 45, and the move from 0 to 4 gives 2.
    m.slerp(c, d, 0.5f);
    EXPECT_TRUE(near(m, transform(Vector3(2, 2, 2), rotation(Vector3::UNIT_Z, 45), Vector3(2, 0, 0)), 1e-4f));

    // From a collapsed key frame the blend stays finite and turns from no rotation.
    const Matrix zero = transform(Vector3::ZERO, rotation(Vector3::UNIT_Z, 90), Vector3::ZERO);
    // The 90 degrees given to the collapsed matrix are lost and read as no rotation. Halfway to d
    // this gives 45 degrees, not 90, with scale 1.5 and move 2.
    m.slerp(zero, d, 0.5f);
    EXPECT_TRUE(allFinite(m));
    EXPECT_TRUE(near(m, transform(Vector3(1.5f, 1.5f, 1.5f), rotation(Vector3::UNIT_Z, 45), Vector3(2, 0, 0)), 1e-4f));
    m.slerp(zero, d, 1);
    EXPECT_TRUE(near(m, d, 1e-4f));
}

TEST(MatrixProjection, Perspective) {
    Matrix m;
    // With a 90 degree field of view the focal factor is 1 / tan 45 = 1. For near 1 and far 3,
    // element 10 is (3 + 1) / (1 - 3) = -2 and element 14 is 2 * 3 * 1 / (1 - 3) = -3. The -1 in
    // element 11 puts -z into w.
    ASSERT_TRUE(getPerspectiveMatrix(m, 90, 1, 1, 3, 0, 0));
    float expected[16] = {0};
    expected[0] = 1;
    expected[5] = 1;
    expected[10] = -2;
    expected[11] = -1;
    expected[14] = -3;
    EXPECT_TRUE(near(m, Matrix(expected), 1e-6f));

    struct Bad {
        float fovy, aspect, near, far;
    };
    // Refused are a field of view of 0, 180 or below 0 degrees, equal near and far planes, a zero
    // aspect or near plane, and NaN, which slips past a check written as a plain range comparison.
    for (const Bad& b : {Bad{0, 1, 1, 3}, Bad{180, 1, 1, 3}, Bad{-10, 1, 1, 3}, Bad{90, 1, 2, 2}, Bad{90, 0, 1, 3},
                         Bad{90, 1, 0, 3}, Bad{NAN, 1, 1, 3}}) {
        Matrix untouched = sample();
        EXPECT_FALSE(getPerspectiveMatrix(untouched, b.fovy, b.aspect, b.near, b.far, 0, 0)) << b.fovy;
        EXPECT_EQ(untouched, sample());
    }
}

TEST(MatrixProjection, Orthogonal) {
    // Starts from a filled matrix, so an element that the function failed to write would show up
    // in the exact comparison.
    Matrix m = sample();
    ASSERT_TRUE(getOrthogonalMatrix(m, -1, 1, -1, 1, -1, 1));
    Matrix expected;
    expected.m[10] = -1;
    EXPECT_EQ(m, expected);

    ASSERT_TRUE(getOrthogonalMatrix(m, 0, 4, 0, 2, 0, 10));
    // The far corner of the box lies at z = -10, since the view looks along -z, and has to map to
    // (1, 1, 1): x is 4 * 2 / 4 - 1 and z is -10 * -2 / 10 - 1.
    const Vector4 corner = m * Vector4(4, 2, -10, 1);
    EXPECT_FLOAT_EQ(corner.x, 1);
    EXPECT_FLOAT_EQ(corner.y, 1);
    EXPECT_FLOAT_EQ(corner.z, 1);

    // Adding 1e-8 to -1 rounds back to -1 in float, where the next value is about 6e-8 away, so
    // both cases have zero width.
    for (float right : {-1.0f, -1.0f + 1e-8f}) {
        Matrix untouched = sample();
        EXPECT_FALSE(getOrthogonalMatrix(untouched, -1, right, -1, 1, -1, 1));
        EXPECT_EQ(untouched, sample());
    }
    Matrix untouched = sample();
    EXPECT_FALSE(getOrthogonalMatrix(untouched, -1, 1, 1, 1, -1, 1));
    EXPECT_FALSE(getOrthogonalMatrix(untouched, -1, 1, -1, 1, 5, 5));
    EXPECT_EQ(untouched, sample());
}

TEST(MatrixProjection, LookAt) {
    Matrix m = sample();
    getLookAtMatrix(m, Vector3(0, 0, 5), Vector3::ZERO, Vector3::UNIT_Y);
    Matrix expected;
    expected.m[14] = -5;
    EXPECT_TRUE(near(m, expected, 1e-6f));

    // The up vector has length 2 and must not stretch the result: the centre, 3 away from the eye,
    // still lands at -3.
    getLookAtMatrix(m, Vector3(3, 0, 0), Vector3::ZERO, Vector3(0, 2, 0));
    // The eye maps to the origin and the centre lies ahead, on -z.
    EXPECT_TRUE(near(Vector3(m * Vector4(3, 0, 0, 1)), Vector3::ZERO));
    EXPECT_TRUE(near(Vector3(m * Vector4(0, 0, 0, 1)), Vector3(0, 0, -3)));
}

// The distance counts in lengths of the direction vector and is read only when a hit is expected.
struct RayCase {
    Vector3 origin;
    Vector3 direction;
    bool hit;
    float distance;
};

class MatrixRayTriangle : public ::testing::TestWithParam<RayCase> {};

TEST_P(MatrixRayTriangle, TwoSidedHits) {
    const RayCase c = GetParam();
    // A marker value: on a miss the function must leave the distance as it was.
    float distance = 123.0f;
    EXPECT_EQ(intersectRayTriangle(c.origin, c.direction, Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0),
                                   distance),
              c.hit);
    EXPECT_NEAR(distance, c.hit ? c.distance : 123.0f, 1e-6f);
}

// The second case hits behind the origin and reports -1. In the third, the direction has length 2,
// so a plane 4 away gives 2. The fourth runs parallel to the triangle. The last passes inside the
// bounding box but beyond the sloping edge: at y = 0.9 the triangle is only 0.05 wide on each
// side.
INSTANTIATE_TEST_SUITE_P(Cases, MatrixRayTriangle,
                         ::testing::Values(RayCase{Vector3(0, 0, -1), Vector3(0, 0, 1), true, 1},
                                           RayCase{Vector3(0, 0, -1), Vector3(0, 0, -1), true, -1},
                                           RayCase{Vector3(0, 0, 4), Vector3(0, 0, -2), true, 2},
                                           RayCase{Vector3(0, 0, -1), Vector3(1, 0, 0), false, 0},
                                           RayCase{Vector3(5, 5, -1), Vector3(0, 0, 1), false, 0},
                                           RayCase{Vector3(-0.9f, 0.9f, -1), Vector3(0, 0, 1), false, 0}));

TEST(MatrixSpherical, YIsUp) {
    // The second argument is the angle from the y axis. At 0 the point is the pole, so phi must
    // make no difference.
    for (float phi : {0.0f, 1.0f, 3.0f}) {
        EXPECT_TRUE(near(getCartesianCoordFromSphericalCoord(2, 0, phi), Vector3(0, 2, 0)));
    }
    EXPECT_TRUE(near(getCartesianCoordFromSphericalCoord(2, 1.5707964f, 0), Vector3(0, 0, 2)));
    // On the equator phi runs from +z towards +x: 0 gives (0, 0, 2) and a quarter turn gives (2,
    // 0, 0).
    EXPECT_TRUE(near(getCartesianCoordFromSphericalCoord(2, 1.5707964f, 1.5707964f), Vector3(2, 0, 0)));
}

TEST(MatrixText, SixteenElementsInStorageOrder) {
    // The text is compared exactly, so the six decimals, the separators and the spaces inside the
    // braces are all fixed by this test.
    EXPECT_EQ(Matrix::IDENTITY.toString(),
              "{ 1.000000, 0.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, "
              "0.000000, 1.000000, 0.000000, 0.000000, 0.000000, 0.000000, 1.000000 }");
}

}  // namespace

}  // namespace matrix_test
