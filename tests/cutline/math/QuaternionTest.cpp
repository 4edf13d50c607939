/*
 * Pins down how quaternions divide, blend, convert to and from axis-angle, Euler and matrix form,
 * and print. The tests share no state: each builds its inputs, mostly with the rotation(axis,
 * degrees) helper, and compares either with EXPECT_EQ or within a tolerance. One parameterised
 * suite sends axis and angle pairs from matrix to quaternion and back to a matrix, with half turns
 * as its hardest inputs.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "math/Matrix.h"
#include "cutline/math/MathTestUtil.h"

namespace quaternion_test {

using namespace ZUMath;
using mathtest::kHalfSqrt2;
using mathtest::near;
using mathtest::rotation;
using mathtest::sameRotation;

namespace {

// The two operator forms differ for a near-zero divisor: binary / returns IDENTITY, while /=
// leaves ZERO in its target. Replacing one form with the other therefore changes the result.
TEST(QuaternionDivision, ReturnsIdentityButStoresZeros) {
    const Quaternion q(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(q / 0.0f, Quaternion::IDENTITY);
    EXPECT_EQ(q / 1e-8f, Quaternion::IDENTITY);
    Quaternion a = q;
    a /= 0.0f;
    EXPECT_EQ(a, Quaternion::ZERO);
    EXPECT_EQ(q / 2.0f, Quaternion(0.5f, 1.0f, 1.5f, 2.0f));
    a = q;
    a /= 2.0f;
    EXPECT_EQ(a, Quaternion(0.5f, 1.0f, 1.5f, 2.0f));
    // All four components count, w included: sqrt(1 + 1 + 1 + 1) = 2.
    EXPECT_FLOAT_EQ(Quaternion(1.0f, 1.0f, 1.0f, 1.0f).length(), 2.0f);
}

TEST(QuaternionSlerp, LinearNearParallelAndShortestArc) {
    for (float t : {0.0f, 0.3f, 1.0f}) {
        // Equal inputs have an angle of 0 between them, so weights divided by its sine would not
        // be finite.
        EXPECT_EQ(Quaternion::IDENTITY.slerp(Quaternion::IDENTITY, t), Quaternion::IDENTITY);
    }
    // Within the threshold: plain linear blend.
    const Quaternion close(0.0f, 0.0f, 0.001f, 0.9999995f);
    // Half of each input gives z = 0.0005 and w = 0.99999975.
    const Quaternion mid = Quaternion::IDENTITY.slerp(close, 0.5f);
    EXPECT_TRUE(near(mid, Quaternion::IDENTITY * 0.5f + close * 0.5f, 1e-7f));

    // q and -q are the same rotation with a dot product of -1. The result must stay q for each t,
    // even at t = 1, where the second argument itself is -q.
    const Quaternion q = rotation(Vector3(1.0f, 2.0f, 3.0f), 40.0f);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_TRUE(near(q.slerp(-q, t), q, 1e-6f)) << "t " << t;
    }

    const Quaternion halfway = Quaternion::IDENTITY.slerp(rotation(Vector3::UNIT_Z, 90.0f), 0.5f);
    EXPECT_TRUE(near(halfway, rotation(Vector3::UNIT_Z, 45.0f)));
    // A negative dot product turns to the shorter arc.
    const Quaternion viaNegated = Quaternion::IDENTITY.slerp(-rotation(Vector3::UNIT_Z, 90.0f), 0.5f);
    EXPECT_TRUE(near(viaNegated, rotation(Vector3::UNIT_Z, 45.0f)));
}

TEST(QuaternionRotation, AxisAngleBothWays) {
    const Quaternion q = rotation(Vector3::UNIT_Z, 90.0f);
    // A 90 degree turn stores the sine and cosine of the half angle, 45 degrees, so z and w are
    // both 0.7071.
    EXPECT_TRUE(near(q, Quaternion(0.0f, 0.0f, kHalfSqrt2, kHalfSqrt2), 1e-7f));
    Vector3 axis;
    float angle = 0.0f;
    q.getRotation(axis, angle);
    EXPECT_TRUE(near(axis, Vector3::UNIT_Z));
    EXPECT_NEAR(angle, 90.0f, 1e-4f);

    // axis and angle still hold UNIT_Z and 90 from the call above, so this also proves that both
    // outputs are overwritten. UNIT_X stands in where no axis is defined.
    Quaternion::IDENTITY.getRotation(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::UNIT_X);

    // The axis is normalised, and a near-zero axis gives no rotation axis at all.
    EXPECT_TRUE(near(rotation(Vector3(0.0f, 0.0f, 7.0f), 90.0f), q, 1e-7f));
    // Only w = cos(45 degrees) survives, so the result is neither a unit quaternion nor IDENTITY.
    EXPECT_TRUE(near(rotation(Vector3(0.0f, 0.0f, 1e-9f), 90.0f), Quaternion(0.0f, 0.0f, 0.0f, kHalfSqrt2), 1e-7f));

    // The axis comes back with unit length and its sign kept: 60 degrees about -Y, not 300 about
    // +Y.
    rotation(Vector3(0.0f, -3.0f, 0.0f), 60.0f).getRotation(axis, angle);
    EXPECT_TRUE(near(axis, Vector3(0.0f, -1.0f, 0.0f)));
    EXPECT_NEAR(angle, 60.0f, 1e-4f);
}

TEST(QuaternionRotation, EulerAnglesAreTheProductOfAxisRotations) {
    const float roll = 0.3f, pitch = -0.7f, yaw = 1.1f;
    Quaternion q;
    q.setRotation(roll, pitch, yaw);
    // setRotation takes radians but the rotation helper takes degrees.
    const float kDeg = 180.0f / 3.1415927f;
    // Quaternion products depend on their order, and three different angles make a swapped factor
    // visible.
    const Quaternion product = rotation(Vector3::UNIT_X, roll * kDeg) * rotation(Vector3::UNIT_Y, pitch * kDeg) *
                               rotation(Vector3::UNIT_Z, yaw * kDeg);
    EXPECT_TRUE(near(q, product));

    // The readers swap roll and yaw and negate pitch for single-axis rotations.
    const float a = 0.5f;
    q.setRotation(a, 0.0f, 0.0f);
    EXPECT_NEAR(q.getYaw(), a, 1e-6f);
    q.setRotation(0.0f, 0.0f, a);
    EXPECT_NEAR(q.getRoll(), a, 1e-6f);
    q.setRotation(0.0f, a, 0.0f);
    EXPECT_NEAR(q.getPitch(), -a, 1e-6f);
}

// The length 2 enters getMatrix squared, giving 4 on the diagonal, while setQuaternion gives 1.
// The two agree only once the quaternion has unit length, as the second half shows.
TEST(QuaternionMatrix, GetMatrixKeepsTheScaleOfNonUnitQuaternions) {
    const Quaternion q = Quaternion(0.0f, 0.0f, 0.0f, 2.0f);
    Matrix viaQuaternion;
    q.getMatrix(viaQuaternion);
    Matrix viaMatrix;
    viaMatrix.setQuaternion(q);
    EXPECT_EQ(viaQuaternion.m[0], 4.0f);
    EXPECT_EQ(viaMatrix.m[0], 1.0f);

    const Quaternion unit = rotation(Vector3(1.0f, 1.0f, 0.0f), 75.0f);
    unit.getMatrix(viaQuaternion);
    viaMatrix.setQuaternion(unit);
    EXPECT_TRUE(near(viaQuaternion, viaMatrix, 1e-6f));
}

struct HalfTurnCase {
    Vector3 axis;
    float degrees;
};

class QuaternionSetMatrix : public ::testing::TestWithParam<HalfTurnCase> {};

// Half turns have 1 + trace = 0: the conversion must still give the rotation back.
TEST_P(QuaternionSetMatrix, RecoversEveryRotationIncludingHalfTurns) {
    Matrix m;
    m.setRotation(GetParam().axis, GetParam().degrees);
    Quaternion q;
    q.setMatrix(m);
    // A division by zero in the conversion would show up here as NaN or infinity, so the test
    // stops before the comparisons.
    ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << q.toString();
    // A matrix does not record the quaternion's sign, so q and -q are both correct answers.
    EXPECT_TRUE(sameRotation(q, rotation(GetParam().axis, GetParam().degrees)));
    Matrix back;
    back.setQuaternion(q);
    EXPECT_TRUE(near(back, m));
}

// The trace is 1 + 2cos(angle): at 180 degrees 1 + trace is 0, at 179 only about 0.0003, and at 0
// it is 4. The axis (1, 1, 0) also makes the two largest diagonal entries equal.
INSTANTIATE_TEST_SUITE_P(Cases, QuaternionSetMatrix,
                         ::testing::Values(HalfTurnCase{Vector3::UNIT_X, 180.0f}, HalfTurnCase{Vector3::UNIT_Y, 180.0f},
                                           HalfTurnCase{Vector3::UNIT_Z, 180.0f},
                                           HalfTurnCase{Vector3(1.0f, 1.0f, 0.0f), 180.0f},
                                           HalfTurnCase{Vector3(1.0f, 2.0f, 3.0f), 179.0f},
                                           HalfTurnCase{Vector3(0.0f, 1.0f, 1.0f), 30.0f},
                                           HalfTurnCase{Vector3::UNIT_Z, 0.0f}));

// The result is in degrees: turns of 30 and -30 about Y lie 60 apart.
TEST(QuaternionMatrix, AngleBetweenRotatedXAxes) {
    EXPECT_NEAR(Quaternion::IDENTITY.getAngle(rotation(Vector3::UNIT_Z, 90.0f)), 90.0f, 1e-3f);
    EXPECT_NEAR(rotation(Vector3::UNIT_Y, 30.0f).getAngle(rotation(Vector3::UNIT_Y, -30.0f)), 60.0f, 1e-3f);
}

// The order is x, y, z, w, so the identity's 1 comes last.
TEST(QuaternionText, StorageOrder) {
    EXPECT_EQ(Quaternion::IDENTITY.toString(), "{ 0.000000, 0.000000, 0.000000, 1.000000 }");
}

}  // namespace

}  // namespace quaternion_test
