// Key-frame unrolling: loop range and repeat count into one flat list (frame order and shifted times), the
// frame-count bound, frames without a value, and the easing carried over per interpolation type.
#include "ZUGraphics/scene/KeyFrameConverter.h"

#include "ZUUtils/InterpolationCurves.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace key_frame_converter_test {

namespace {

using namespace ZUGraphics;

// A frame's value is its index, so the output shows which edit-model frame each copy came from.
std::shared_ptr<KeyFrame<float>> indexFrame(const std::weak_ptr<Context>&,
                                            const std::shared_ptr<ZUCore::KeyFrame<int>>& source) {
    // Only the value is filled in. The shifted time and the easing checked by the tests are
    // written by the converter after this function returns.
    auto frame = std::make_shared<KeyFrame<float>>();
    frame->setValue(static_cast<float>(source->value));
    return frame;
}

std::shared_ptr<KeyFrame<ZUMath::Vector3>> vectorFrame(
    const std::weak_ptr<Context>&, const std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>& source) {
    // A null result is how the converter learns that a frame has nothing to show and must be left
    // out. The source pointer itself is dereferenced unchecked, so a null entry has to be dropped
    // before this is called.
    if (!source->value) return nullptr;
    auto frame = std::make_shared<KeyFrame<ZUMath::Vector3>>();
    frame->setValue(*source->value);
    return frame;
}

// Builds the edit-model list with one frame per time. Type 1 is the linear easing; the easing test
// overwrites it before converting.
std::shared_ptr<ZUCore::KeyFrameList<int>> frames(const std::vector<int64_t>& times) {
    auto list = std::make_shared<ZUCore::KeyFrameList<int>>();
    for (size_t i = 0; i < times.size(); ++i) {
        auto frame = std::make_shared<ZUCore::KeyFrame<int>>();
        frame->value = static_cast<int>(i);
        frame->time = times[i];
        frame->interpolationType = 1;
        list->push_back(frame);
    }
    return list;
}

// One row of the unrolling table. The two expected vectors run in parallel, and their common
// length is also the expected result of unrolledCount.
struct Unrolling {
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    std::vector<int64_t> times;
    // Zero-based indices of the loop's first and last frame, both inclusive, and the number of
    // extra passes: 2 plays the loop three times, 0 leaves the list as it is, and -1 removes the
    // looped frames without closing the gap in time.
    int from, to, repeat;
    std::vector<int> frames;      // edit-model frame of each output frame
    std::vector<int64_t> shifted;  // its time
};

class KeyFrameUnrolling : public testing::TestWithParam<Unrolling> {};

TEST_P(KeyFrameUnrolling, FramesAndTimes) {
    const Unrolling& u = GetParam();
    ZUCore::AlphaAnimation animation;
    animation.setFromLoop(u.from);
    animation.setToLoop(u.to);
    animation.setRepeatCount(u.repeat);
    auto out = std::make_shared<KeyFrameList<float>>();
    const int n = static_cast<int>(u.times.size());
    // The context can be empty because indexFrame ignores it. The doubled parentheses keep the
    // comma between the template arguments from splitting the macro's argument. True is expected
    // for the empty and one-frame rows too: an empty result is not a failure.
    ASSERT_TRUE((KeyFrameConverter::convert<float, int>({}, &indexFrame, out, frames(u.times), animation)));
    std::vector<int> order;
    std::vector<int64_t> times;
    for (const auto& frame : *out) {
        order.push_back(static_cast<int>(frame->getValue()));
        times.push_back(frame->getTime());
    }
    EXPECT_EQ(order, u.frames);
    EXPECT_EQ(times, u.shifted);
    // The predicted count is held against the same rows as the list itself, so the special cases
    // of the range cannot drift apart between counting and unrolling.
    EXPECT_EQ(KeyFrameConverter::unrolledCount(KeyFrameConverter::loopRange(animation, n), n),
              static_cast<int64_t>(u.frames.size()));
}

// The gaps of 100, 200, 300 and 400 all differ, so a copy shifted by the wrong span gives visibly
// wrong times.
const std::vector<int64_t> kFive = {0, 100, 300, 600, 1000};

// In the first row the loop 1 to 3 spans 600 - 100 = 500 ms. Frames 0 and 1 come first, then three
// passes of 1, 2, 3 shifted by 0, 500 and 1000, then frames 3 and 4 shifted by 1000, to 1600 and
// 2000: 2 + 9 + 2 = 13 frames. A loop over the whole list has no lead-in or tail, giving 3 * 3 =
// 9. With from after to, the passes are empty and only lead-in and tail remain, unshifted. With
// from equal to to, the frame appears twice, whatever the repeat count adds in the formula.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyFrameUnrolling,
    testing::Values(
        Unrolling{"LoopOneToThreeTwice", kFive, 1, 3, 2, {0, 1, 1, 2, 3, 1, 2, 3, 1, 2, 3, 3, 4},
                  {0, 100, 100, 300, 600, 600, 800, 1100, 1100, 1300, 1600, 1600, 2000}},
        Unrolling{"Empty", {}, 1, 3, 2, {}, {}},
        Unrolling{"OneFrame", {50}, 0, 0, 3, {}, {}},
        Unrolling{"RepeatZeroIgnoresRange", kFive, 2, 3, 0, {0, 1, 2, 3, 4}, {0, 100, 300, 600, 1000}},
        Unrolling{"RepeatTwoOverWholeList", {0, 100, 400}, 0, 2, 2, {0, 1, 2, 0, 1, 2, 0, 1, 2},
                  {0, 100, 400, 400, 500, 800, 800, 900, 1200}},
        Unrolling{"NegativeRepeat", kFive, 1, 3, -1, {0, 1, 3, 4}, {0, 100, 600, 1000}},
        Unrolling{"NegativeRepeatWholeList", kFive, 0, 4, -1, {}, {}},
        Unrolling{"FromAfterTo", kFive, 3, 1, 2, {0, 1, 2, 3, 1, 2, 3, 4}, {0, 100, 300, 600, 100, 300, 600, 1000}},
        Unrolling{"FromEqualTo", kFive, 2, 2, 2, {0, 1, 2, 2, 3, 4}, {0, 100, 300, 300, 600, 1000}},
        Unrolling{"RangeBeyondList", kFive, 7, 9, 2, {0, 1, 2, 3, 4}, {0, 100, 300, 600, 1000}},
        Unrolling{"NegativeLoopIndicesCountAsZero", kFive, -3, -1, 1, {0, 1, 2, 3, 4}, {0, 100, 300, 600, 1000}}),
    [](const testing::TestParamInfo<Unrolling>& info) { return info.param.name; });

// The count formula of the general case: (from + 1) + (r + 1)(to − from + 1) + (n − to).
TEST(KeyFrameConverter, CountFollowsTheFormula) {
    for (int r = 1; r <= 4; ++r) {
        const KeyFrameConverter::Range range{2, 5, r};
        // The lead-in includes frame 2 and the tail includes frame 5, which the passes also
        // contain, so both boundary frames are counted once more than the passes alone would. For
        // r = 1 this is 3 + 8 + 4 = 15, for r = 4 it is 3 + 20 + 4 = 27.
        EXPECT_EQ(KeyFrameConverter::unrolledCount(range, 9), (2 + 1) + (r + 1) * (5 - 2 + 1) + (9 - 5));
    }
}

TEST(KeyFrameConverter, UnrollingBeyondTheBoundIsRefused) {
    ZUCore::AlphaAnimation animation;
    animation.setFromLoop(0);
    animation.setToLoop(4);
    // The loop covers all five frames, so the full result would be 5 * 1000001 = 5000005 frames.
    // The call has to report false and leave the output without a partial list.
    animation.setRepeatCount(1000000);
    auto out = std::make_shared<KeyFrameList<float>>();
    EXPECT_FALSE((KeyFrameConverter::convert<float, int>({}, &indexFrame, out, frames(kFive), animation)));
    EXPECT_TRUE(out->empty());
}

// A frame without a value is skipped; the others keep their times.
TEST(KeyFrameConverter, FrameWithoutValueIsSkipped) {
    auto in = std::make_shared<ZUCore::KeyFrameList<std::shared_ptr<ZUMath::Vector3>>>();
    for (int i = 0; i < 3; ++i) {
        auto frame = std::make_shared<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>();
        frame->time = i * 10;
        if (i != 1) frame->value = std::make_shared<ZUMath::Vector3>(float(i), 0.0f, 0.0f);
        in->push_back(frame);
    }
    // A null entry is a different case from a frame without a value: here there is no frame to ask
    // for a time either.
    in->push_back(nullptr);
    ZUCore::ScaleAnimation animation;
    auto out = std::make_shared<KeyFrameList<ZUMath::Vector3>>();
    ASSERT_TRUE((KeyFrameConverter::convert<ZUMath::Vector3, std::shared_ptr<ZUMath::Vector3>>({}, &vectorFrame, out,
                                                                                                in, animation)));
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0]->getTime(), 0);
    // The gap at 10 stays open: the third frame is not moved up to take the skipped one's place.
    EXPECT_EQ((*out)[1]->getTime(), 20);
    EXPECT_FLOAT_EQ((*out)[1]->getValue().x, 2.0f);
}

// Expected easing of one interpolation type; bezier can only be true together with hasCurve.
struct Easing {
    int type;
    bool hasCurve;
    bool bezier;
};

class KeyFrameEasing : public testing::TestWithParam<Easing> {};

// Only type 2 takes the frame's control points; an unknown type keeps the type and has no curve.
TEST_P(KeyFrameEasing, TypeAndCurve) {
    auto in = frames({0, 100});
    // All types get the same control points, so the type 1 row also shows that these points alone
    // do not turn a frame into a bezier one.
    for (auto& frame : *in) {
        frame->interpolationType = GetParam().type;
        frame->x1 = 0.25f;
        frame->y1 = 0.1f;
        frame->x2 = 0.75f;
        frame->y2 = 0.9f;
    }
    ZUCore::AlphaAnimation animation;
    auto out = std::make_shared<KeyFrameList<float>>();
    ASSERT_TRUE((KeyFrameConverter::convert<float, int>({}, &indexFrame, out, in, animation)));
    ASSERT_EQ(out->size(), 2u);
    const auto& frame = *(*out)[1];
    EXPECT_EQ(static_cast<int>(frame.getInterpolationType()), GetParam().type);
    EXPECT_EQ(frame.getInterpolation() != nullptr, GetParam().hasCurve);
    // For a type without a curve the pointer is null, and dynamic_cast of null gives null, so
    // those rows pass through here and skip the block below.
    auto* bezier = dynamic_cast<ZUUtils::InterpolationBezier*>(frame.getInterpolation().get());
    EXPECT_EQ(bezier != nullptr, GetParam().bezier);
    if (bezier) {
        // The frame's curve is the element's, not the default one.
        ZUUtils::InterpolationBezier plain(0.0f, 0.0f, 1.0f, 1.0f);
        ZUUtils::InterpolationBezier expected(0.25f, 0.1f, 0.75f, 0.9f);
        EXPECT_FLOAT_EQ(bezier->interpolateByTime(0.3f), expected.interpolateByTime(0.3f));
        // Shows that 0.3 is a time at which the two curves differ; if they met there, the equality
        // above would prove nothing.
        EXPECT_NE(bezier->interpolateByTime(0.3f), plain.interpolateByTime(0.3f));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, KeyFrameEasing,
                         testing::Values(Easing{0, false, false}, Easing{1, true, false}, Easing{2, true, true},
                                         Easing{21, false, false}));

}  // namespace

}  // namespace key_frame_converter_test
