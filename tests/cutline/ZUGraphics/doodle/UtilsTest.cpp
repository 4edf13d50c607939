// Stroke geometry on the CPU: widths from pressure and speed, outline pairs, fans and angles.
#include "ZUGraphics/doodle/Utils.h"

#include <cmath>
#include <limits>
#include <utility>
#include <gtest/gtest.h>

namespace utils_test {

namespace {

using ZUGraphics::Utils;

constexpr double kPi = 3.14159265358979323846;
// These kinds are passed to the geometry calls and give them a list of points. They follow the
// pens' own numbering, not that of the stroke types.
constexpr int kKindNormal = 1;
constexpr int kKindAuto = 7;

// The first flag is false for a finger and true for a stylus, the number is the screen diagonal in
// pixels by which speed is measured, and the last flag switches automatic width on.
Utils fingerUtils() {
    Utils u;
    u.setNibo(false, 2500.0f, false);
    return u;
}

TEST(PenUtils, FirstWidthMovesOnePixelTowardsTheTarget) {
    Utils u = fingerUtils();
    // The width starts at 10 and may move one pixel towards its target of 20, which gives 11.
    EXPECT_FLOAT_EQ(u.getEffectiveStroke(20, 0.0f, 10.0f, 10.0f, 0), 11.0f);
    // The same position keeps the width, even with a later time stamp.
    EXPECT_FLOAT_EQ(u.getEffectiveStroke(20, 0.0f, 10.0f, 10.0f, 5000), 11.0f);
}

struct SpeedCase {
    float distancePx;
    long dtUs;
    float speed;
    float factor;
};
class PenUtilsSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(PenUtilsSpeed, SpeedIsDiagonalsPerMillisecond) {
    const SpeedCase& c = GetParam();
    Utils u = fingerUtils();
    // The first call has no earlier point to measure from; it sets the position and time against
    // which the second call takes its speed.
    u.getEffectiveStroke(20, 0.0f, 0.0f, 0.0f, 1000);
    u.getEffectiveStroke(20, 0.0f, c.distancePx, 0.0f, 1000 + c.dtUs);
    EXPECT_NEAR(u.getSpeed(), c.speed, 1e-5);
    EXPECT_NEAR(Utils::speedFactor(u.getSpeed()), c.factor, 1e-3);
}

// With a diagonal of 2500, 250 px is 0.1 diagonal, and over 10000 µs, or 10 ms, that is 0.01. The
// last row would give 10 diagonals per millisecond but is capped at 4, where the factor reaches 0.
INSTANTIATE_TEST_SUITE_P(Cases, PenUtilsSpeed,
                         ::testing::Values(SpeedCase{2500.0f, 1000, 1.0f, 0.391f},
                                           SpeedCase{250.0f, 10000, 0.01f, 1.0f},
                                           SpeedCase{25000.0f, 1000, 4.0f, 0.0f}));

// Each step covers 8 diagonals in a millisecond, beyond the cap, so the target is 20 / 5 = 4. From
// 11 that takes at least seven one-pixel steps; ten points also show that the width stops there.
TEST(PenUtils, FastStrokesNarrowToAFifthOfTheSizeOnePixelAPoint) {
    Utils u = fingerUtils();
    float w = u.getEffectiveStroke(20, 0.0f, 0.0f, 0.0f, 0);
    for (int i = 1; i <= 10; ++i) {
        const float next = u.getEffectiveStroke(20, 0.0f, 20000.0f * i, 0.0f, 1000L * i);
        EXPECT_LE(std::fabs(next - w), 1.0f);
        w = next;
    }
    EXPECT_FLOAT_EQ(w, 4.0f);
}

TEST(PenUtils, StylusPressureStepsUpToFourPixels) {
    Utils u;
    u.setNibo(true, 2500.0f, false);
    // w0 = max(2, min(1, 0.1) × 5 × 20) = 10; the target is near 18.6, four pixels away at most.
    EXPECT_FLOAT_EQ(u.getEffectiveStroke(20, 1.0f, 0.0f, 0.0f, 0), 14.0f);
}

// The third stamp, 500, lies before the second, 2000. No speed can be taken from a negative
// interval, so the 1.0 measured by the second call stays and the width remains finite.
TEST(PenUtils, TimeGoingBackKeepsThePreviousSpeed) {
    Utils u = fingerUtils();
    u.getEffectiveStroke(20, 0.0f, 0.0f, 0.0f, 1000);
    u.getEffectiveStroke(20, 0.0f, 2500.0f, 0.0f, 2000);
    const float w = u.getEffectiveStroke(20, 0.0f, 5000.0f, 0.0f, 500);
    EXPECT_NEAR(u.getSpeed(), 1.0f, 1e-5);
    EXPECT_TRUE(std::isfinite(w));
}

// Stamps far apart, as far as a long allows: the distance in time is taken without overflow, the speed is
// about zero, so the width heads for the slow target.
TEST(PenUtils, TimeStampsAtTheEndsOfTheRangeGiveAStandingSpeed) {
    const long kMin = std::numeric_limits<long>::min(), kMax = std::numeric_limits<long>::max();
    // A plain signed subtraction overflows for each pair; for the last one, kMax - (-1) is just
    // one beyond the range.
    const std::pair<long, long> stamps[] = {{kMin + 65, 16800}, {kMin, kMax}, {-1, kMax}};
    for (const auto& [from, to] : stamps) {
        Utils u = fingerUtils();
        u.getEffectiveStroke(20, 0.0f, 0.0f, 0.0f, from);
        const float w = u.getEffectiveStroke(20, 0.0f, 2500.0f, 0.0f, to);
        EXPECT_NEAR(u.getSpeed(), 0.0f, 1e-9) << from << " " << to;
        EXPECT_FLOAT_EQ(w, 12.0f) << from << " " << to;  // one pixel up from 11 towards 20
    }
}

TEST(PenUtils, KindsWithoutPairsGiveNoList) {
    Utils u = fingerUtils();
    for (int kind : {3, 4, 0, 9}) EXPECT_TRUE(u.getStrokePoints(kind, 5.0f, 5.0f, 20, 0.0, 0.0f, 0).empty()) << kind;
}

// At an angle of a quarter turn the pair lies along x, 10 px to each side of the point. The third
// float tells the two sides apart, 1 and 0.
TEST(PenUtils, PairLiesAcrossTheAngle) {
    Utils u = fingerUtils();
    const auto lists = u.getStrokePoints(kKindAuto, 100.0f, 50.0f, 20, kPi / 2, 0.0f, 0);
    ASSERT_EQ(lists.size(), 1u);
    const std::vector<float>& out = lists[0];
    const std::vector<float> expected = {110.0f, 50.0f, 1.0f, 90.0f, 50.0f, 0.0f};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-4) << i;
}

// Vertices take three floats each. The centre comes first, the rim starts at +y, and the last
// vertex repeats the first rim vertex so that the fan has no gap.
TEST(PenUtils, FanClosesAroundItsCentre) {
    Utils u = fingerUtils();
    const auto lists = u.getSemiCircle(kKindAuto, 100.0f, 50.0f, 20, 0.0f, 0);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), static_cast<size_t>(Utils::kFanFloats));
    const float* f = lists[0].data();
    EXPECT_FLOAT_EQ(f[0], 100.0f);
    EXPECT_FLOAT_EQ(f[1], 50.0f);
    EXPECT_FLOAT_EQ(f[2], 0.05f);
    EXPECT_NEAR(f[3], 100.0f, 1e-4);
    EXPECT_NEAR(f[4], 60.0f, 1e-4);
    EXPECT_FLOAT_EQ(f[5], 1.0f);
    const float* last = f + Utils::kFanFloats - 3;
    EXPECT_NEAR(last[0], 100.0f, 1e-4);
    EXPECT_NEAR(last[1], 60.0f, 1e-4);
    // A quarter of the way round the rim points along +x.
    EXPECT_NEAR(f[3 * (1 + 250 / 4)], 100.0f + 10.0f * std::sin(2 * kPi * 62 / 250), 1e-4);
}

// The result is the smaller way round: 0 to 3π/2 is 270 degrees apart and must come back as 90.
TEST(PenUtils, AngleBetweenInDegrees) {
    EXPECT_NEAR(Utils::angleBetween(0.0, 3 * kPi / 2), 90.0, 1e-9);
    EXPECT_NEAR(Utils::angleBetween(0.1, 0.1 + kPi), 180.0, 1e-9);
    EXPECT_NEAR(Utils::angleBetween(7 * kPi / 4, kPi / 4), 90.0, 1e-9);
}

// The angle depends on the previous call. A new object gives 3π/4 for (-1, -1), but after (1, 1)
// the same input would be a half turn, so the earlier 7π/4 is kept. Hence the two separate
// objects.
TEST(PenUtils, GetAngleGuardsAgainstAHalfTurn) {
    Utils fresh = fingerUtils();
    EXPECT_NEAR(fresh.getAngle(-1.0f, -1.0f), 3 * kPi / 4, 1e-6);
    Utils u = fingerUtils();
    EXPECT_NEAR(u.getAngle(1.0f, 1.0f), 7 * kPi / 4, 1e-6);
    EXPECT_NEAR(u.getAngle(-1.0f, -1.0f), 7 * kPi / 4, 1e-6);
}

// The y axis points down here, so (1, 1) gives -π/4, wrapped to 7π/4. Unlike getAngle, going from
// (1, -1) to (-1, 1) on one object does turn by a half.
TEST(PenUtils, AngleTipCoversTheFullTurn) {
    Utils u = fingerUtils();
    EXPECT_NEAR(u.getAngleTip(1.0f, 1.0f), 7 * kPi / 4, 1e-6);
    EXPECT_NEAR(u.getAngleTip(1.0f, -1.0f), kPi / 4, 1e-6);
    EXPECT_NEAR(u.getAngleTip(-1.0f, 1.0f), 5 * kPi / 4, 1e-6);
    EXPECT_NEAR(u.getAngleTip(0.0f, 1.0f), 3 * kPi / 2, 1e-6);
}

TEST(PenUtils, AutomaticWidthIsTwoThirdsOfTheSize) {
    Utils u;
    u.setNibo(false, 2500.0f, true);
    const auto lists = u.getStrokePoints(kKindNormal, 0.0f, 0.0f, 30, 0.0, 0.0f, 0);
    ASSERT_EQ(lists.size(), 1u);
    // At angle 0 the offset lies along y, so index 1 holds it: 30 × 2 / 3 = 20.
    EXPECT_NEAR(lists[0][1], 20.0f, 1e-4);
}

}  // namespace

}  // namespace utils_test
