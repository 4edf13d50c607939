/*
 * Fixes the arithmetic rules of the vector and colour types: division guarded against tiny
 * divisors, lengths and angles, slerp, conversions between sizes, and text output. A parameterised
 * suite runs the same divisor through Vector2, Vector3 and Vector4 in both operator forms, and the
 * remaining tests are independent lists of cases. Many of them cover degenerate input, such as
 * zero vectors, opposite directions and components missing from the source, where callers depend
 * on the exact fallback.
 */
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>

#include "math/Color4.h"
#include "math/Vector4.h"

namespace vector_test {

using namespace ZUMath;

namespace {

// Absolute tolerance. Floats near pi are about 2.4e-7 apart, so this allows roughly four steps
// there.
constexpr float kTolerance = 1e-6f;

// One divisor, and whether it is large enough to divide by; if not, ZERO is expected.
struct ScalarDivisionCase {
    float divisor;
    bool divides;
};

class VectorScalarDivision : public ::testing::TestWithParam<ScalarDivisionCase> {};

TEST_P(VectorScalarDivision, GuardsNearZeroDivisors) {
    const ScalarDivisionCase c = GetParam();
    const Vector2 v2(1.0f, 2.0f);
    const Vector3 v3(1.0f, 2.0f, 3.0f);
    const Vector4 v4(1.0f, 2.0f, 3.0f, 4.0f);
    // For a zero divisor this is infinite, but the conditionals below then pick ZERO and never use
    // it. Multiplying by the reciprocal can round differently from dividing directly, so the
    // expected values are built from the reciprocal.
    const float inv = 1.0f / c.divisor;
    const Vector2 e2 = c.divides ? Vector2(1.0f * inv, 2.0f * inv) : Vector2::ZERO;
    const Vector3 e3 = c.divides ? Vector3(1.0f * inv, 2.0f * inv, 3.0f * inv) : Vector3::ZERO;
    const Vector4 e4 = c.divides ? Vector4(1.0f * inv, 2.0f * inv, 3.0f * inv, 4.0f * inv) : Vector4::ZERO;
    EXPECT_EQ(v2 / c.divisor, e2);
    EXPECT_EQ(v3 / c.divisor, e3);
    EXPECT_EQ(v4 / c.divisor, e4);
    // The compound forms work on copies and must match the binary forms, including ZERO for a
    // rejected divisor. Quaternion differs: its binary form returns IDENTITY.
    Vector2 a2 = v2;
    Vector3 a3 = v3;
    Vector4 a4 = v4;
    a2 /= c.divisor;
    a3 /= c.divisor;
    a4 /= c.divisor;
    EXPECT_EQ(a2, e2);
    EXPECT_EQ(a3, e3);
    EXPECT_EQ(a4, e4);
}

// The limit is FLT_EPSILON, 1.1920929e-7, and a divisor exactly at it still divides. The paired
// signs show that the magnitude decides, so a negative divisor such as -0.5 is not mistaken for a
// small one.
INSTANTIATE_TEST_SUITE_P(Cases, VectorScalarDivision,
                         ::testing::Values(ScalarDivisionCase{1e-8f, false}, ScalarDivisionCase{-1e-8f, false},
                                           ScalarDivisionCase{0.0f, false}, ScalarDivisionCase{-0.0f, false},
                                           ScalarDivisionCase{1.1920929e-7f, true},
                                           ScalarDivisionCase{-1.1920929e-7f, true}, ScalarDivisionCase{2.0f, true},
                                           ScalarDivisionCase{-0.5f, true}));

// One near-zero component turns the whole result into ZERO; the other components are not divided
// on their own.
TEST(VectorDivision, ByVectorGuardsEveryComponent) {
    const Vector3 v(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v / Vector3(1.0f, 0.0f, 1.0f), Vector3::ZERO);
    EXPECT_EQ(v / Vector3(1.0f, 1.0f, 1e-9f), Vector3::ZERO);
    EXPECT_EQ(v / Vector3(2.0f, 4.0f, 3.0f), Vector3(0.5f, 0.5f, 1.0f));
    Vector3 a = v;
    a /= Vector3(0.0f, 1.0f, 1.0f);
    EXPECT_EQ(a, Vector3::ZERO);
    a = v;
    a /= Vector3(2.0f, 2.0f, 2.0f);
    EXPECT_EQ(a, Vector3(0.5f, 1.0f, 1.5f));

    EXPECT_EQ(Vector2(1.0f, 2.0f) / Vector2(2.0f, 1e-8f), Vector2::ZERO);
    EXPECT_EQ(Vector2(1.0f, 2.0f) / Vector2(2.0f, 4.0f), Vector2(0.5f, 0.5f));
    // w takes part in this guard, although length() leaves it out.
    EXPECT_EQ(Vector4(1.0f, 2.0f, 3.0f, 4.0f) / Vector4(1.0f, 1.0f, 1.0f, 0.0f), Vector4::ZERO);
    EXPECT_EQ(Vector4(1.0f, 2.0f, 3.0f, 4.0f) / Vector4(1.0f, 2.0f, 3.0f, 4.0f), Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    Vector4 b(1.0f, 2.0f, 3.0f, 4.0f);
    b /= Vector4(1e-8f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(b, Vector4::ZERO);
}

TEST(VectorMeasures, LengthsAndAngles) {
    EXPECT_FLOAT_EQ(Vector2(3.0f, 4.0f).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vector3(2.0f, 3.0f, 6.0f).length(), 7.0f);
    EXPECT_FLOAT_EQ(Vector4(3.0f, 4.0f, 0.0f, 100.0f).length(), 5.0f);  // w does not enter
    // A zero vector has no direction. The angle comes out as acos(0), a right angle, instead of
    // NaN.
    EXPECT_NEAR(Vector3(1.0f, 2.0f, 3.0f).angle(Vector3::ZERO), std::acos(0.0f), kTolerance);
    EXPECT_NEAR(Vector2(1.0f, 0.0f).angle(Vector2::ZERO), std::acos(0.0f), kTolerance);
    // Lengths cancel out: a vector of length 5 along Y is still pi / 2 away from X.
    EXPECT_NEAR(Vector3::UNIT_X.angle(Vector3(0.0f, 5.0f, 0.0f)), 1.5707964f, kTolerance);
    EXPECT_NEAR(Vector2::UNIT_X.angle(Vector2(-2.0f, 0.0f)), 3.1415927f, kTolerance);
    // Too short to normalise, so the result is ZERO and not UNIT_Z. Callers cannot assume that the
    // result has unit length.
    EXPECT_EQ(Vector3(0.0f, 0.0f, 1e-9f).normalize(), Vector3::ZERO);
    EXPECT_EQ(Vector3::UNIT_X.cross(Vector3::UNIT_Y), Vector3::UNIT_Z);
}

TEST(VectorSlerp, BlendsAlongTheArcOrLinearlyNearParallel) {
    // At 90 degrees each weight is sin(45) / sin(90) = 0.7071, so the result keeps unit length; a
    // linear blend would give 0.5 and 0.5.
    const Vector3 half = Vector3::UNIT_X.slerp(Vector3::UNIT_Y, 0.5f);
    EXPECT_NEAR(half.x, 0.70710677f, kTolerance);
    EXPECT_NEAR(half.y, 0.70710677f, kTolerance);
    EXPECT_NEAR(half.z, 0.0f, kTolerance);
    // Non-unit vectors have |dot| > 1: the linear branch keeps the result finite.
    const Vector3 lin = Vector3(2.0f, 0.0f, 0.0f).slerp(Vector3(4.0f, 0.0f, 0.0f), 0.25f);
    // 0.75 * 2 + 0.25 * 4 = 2.5.
    EXPECT_EQ(lin, Vector3(2.5f, 0.0f, 0.0f));
    // Opposite vectors take the linear branch with the second weight negated.
    EXPECT_EQ(Vector3::UNIT_X.slerp(-Vector3::UNIT_X, 0.5f), Vector3::UNIT_X);
}

// Going to a smaller type drops the trailing components. Going to a larger one, the constructors
// used here take the missing values as arguments, while assignment fills them with 0.
TEST(VectorConversions, CopyTheNamedComponents) {
    const Vector4 v4(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(Vector2(v4), Vector2(1.0f, 2.0f));
    EXPECT_EQ(Vector3(v4), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Vector2(Vector3(5.0f, 6.0f, 7.0f)), Vector2(5.0f, 6.0f));
    EXPECT_EQ(Vector3(Vector2(1.0f, 2.0f), 9.0f), Vector3(1.0f, 2.0f, 9.0f));
    EXPECT_EQ(Vector4(Vector2(1.0f, 2.0f), 3.0f, 4.0f), v4);
    EXPECT_EQ(Vector4(Vector3(1.0f, 2.0f, 3.0f), 4.0f), v4);

    // The targets start at 9 so that a component left unwritten by the assignment would show.
    Vector2 a2(9.0f, 9.0f);
    a2 = Vector3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(a2, Vector2(1.0f, 2.0f));
    a2 = v4;
    EXPECT_EQ(a2, Vector2(1.0f, 2.0f));
    Vector3 a3(9.0f, 9.0f, 9.0f);
    a3 = Vector2(1.0f, 2.0f);
    EXPECT_EQ(a3, Vector3(1.0f, 2.0f, 0.0f));
    a3 = v4;
    EXPECT_EQ(a3, Vector3(1.0f, 2.0f, 3.0f));
    Vector4 a4(9.0f, 9.0f, 9.0f, 9.0f);
    a4 = Vector2(1.0f, 2.0f);
    EXPECT_EQ(a4, Vector4(1.0f, 2.0f, 0.0f, 0.0f));
    a4 = Vector3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(a4, Vector4(1.0f, 2.0f, 3.0f, 0.0f));
}

// Assigning a Color3 sets alpha to 1, replacing the 0.25 stored before, whereas assigning a
// Vector3 to a Vector4 sets w to 0.
TEST(ColorConversions, AlphaRules) {
    Color4 c(0.5f, 0.5f, 0.5f, 0.25f);
    c = Color3::RED;
    EXPECT_EQ(c, Color4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Color4(Color3::YELLOW, 0.5f), Color4(1.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(Color3(Color4(0.1f, 0.2f, 0.3f, 0.4f)), Color3(0.1f, 0.2f, 0.3f));
    Color3 c3;
    c3 = Color4::BLUE;
    EXPECT_EQ(c3, Color3::BLUE);
    // setColor is given a bare array, so the four floats must be in red, green, blue, alpha order.
    const float rgba[] = {0.1f, 0.2f, 0.3f, 0.4f};
    c.setColor(rgba);
    EXPECT_EQ(c, Color4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(Color4::BLACK, Color4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Color4::WHITE, Color4(1.0f, 1.0f, 1.0f, 1.0f));
}

TEST(MathText, FormatsEveryComponentWithPercentF) {
    EXPECT_EQ(Vector2(0.5f, 1.0f).toString(), "{ 0.500000, 1.000000 }");
    EXPECT_EQ(Vector3(1.0f, -2.0f, 0.25f).toString(), "{ 1.000000, -2.000000, 0.250000 }");
    EXPECT_EQ(Vector4(1.0f, 2.0f, 3.0f, 4.0f).toString(), "{ 1.000000, 2.000000, 3.000000, 4.000000 }");
    EXPECT_EQ(Color3::YELLOW.toString(), "{ 1.000000, 1.000000, 0.000000 }");
    EXPECT_EQ(Color4::RED.toString(), "{ 1.000000, 0.000000, 0.000000, 1.000000 }");
    // The longest %f output of a float fits.
    char expected[256];
    // Each number takes 47 characters: a sign, 39 digits, the point and 6 decimals. Four of them
    // with separators and braces make 198, which fits the 256-byte buffer.
    snprintf(expected, sizeof(expected), "{ %f, %f, %f, %f }", -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    EXPECT_EQ(Vector4(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX).toString(), expected);
}

}  // namespace

}  // namespace vector_test
