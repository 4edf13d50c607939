// Graphics key frames: the curve a new frame eases with and the curve of each interpolation type, as the
// key-frame search reads them.
#include "ZUGraphics/engine/KeyFrameAnimation.h"
#include "ZUGraphics/scene/KeyFrame.h"
#include "ZUUtils/InterpolationCurves.h"

#include <gtest/gtest.h>

namespace key_frame_test {

namespace {

using namespace ZUGraphics;

TEST(KeyFrame, ANewFrameEasesWithTheStraightBezier) {
    KeyFrame<float> frame;
    EXPECT_EQ(frame.getInterpolationType(), ZUUtils::INTERPOLATION_BEZIER);
    ASSERT_NE(dynamic_cast<ZUUtils::InterpolationBezier*>(frame.getInterpolation().get()), nullptr);
    EXPECT_EQ(frame.getValue(), 0.0f);
    EXPECT_EQ(frame.getTime(), 0);
    EXPECT_NEAR(segmentProgress(frame, 500, 1000), 0.5f, 0.02f);
}

struct CurveCase {
    const char* label;
    int type;
    long remaining, length;
    float progress;
};

class KeyFrameCurve : public ::testing::TestWithParam<CurveCase> {};

// A type without a curve eases linearly; a zero-length segment is complete at its time and not begun before.
TEST_P(KeyFrameCurve, GivesTheSegmentsProgress) {
    const CurveCase c = GetParam();
    KeyFrame<float> frame;
    frame.setInterpolationType(static_cast<ZUUtils::InterpolationType>(c.type));
    EXPECT_FLOAT_EQ(segmentProgress(frame, c.remaining, c.length), c.progress);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyFrameCurve,
                         ::testing::Values(CurveCase{"Linear", 1, 250, 1000, 0.25f},
                                           CurveCase{"LinearExtrapolatesBefore", 1, -500, 1000, -0.5f},
                                           CurveCase{"UnknownTypeIsLinear", 99, 250, 1000, 0.25f},
                                           CurveCase{"ZeroLengthAtItsTime", 1, 0, 0, 1.0f},
                                           CurveCase{"ZeroLengthBefore", 1, -10, 0, 0.0f}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace key_frame_test
