/*
 * Feeds synthetic poses and per-frame action scores to GestureRecognition and checks which dynamic
 * actions come out, with their frame ranges, hands and boxes. record_gesture consumes one frame
 * per call, and get_result copies out what has been gathered so far. The history of each person
 * lives in the GestureDecision singleton, so the fixture frees its records before each test that
 * depends on them. Most cases sit on a boundary: 12 frames against 13, or 29 missing frames
 * against 30.
 */
#include "kp/action_dynamic/GestureRecognition.h"

#include <gtest/gtest.h>

#include <vector>

namespace gesture_recognition_test {

namespace {

using kp::Keypoint2Df;
using kp::action_dynamic::GestureDecision;
using kp::action_dynamic::GestureRecognition;
using kp::action_dynamic::action_dynamic_result_t;
using kp::action_dynamic::actions_waving_t;
using kp::action_static::ACTION_TYPES;
using kp::action_static::action_static_t;

// From this interval the recogniser gets a window of 30 frames and a minimum of 12, as GestureHeld
// asserts.
constexpr long kInterval30Fps = 33333;
constexpr int kOk = 5;  // OK_SIGN_L
// The same sign on the other hand, eight above kOk and reported with hand 1.
constexpr int kOkRight = 13;

// A person with confident hands in front of the body, thumbs apart.
kp::Pose83f person(uint16_t id, bool thumbs_touching = false) {
    kp::Pose83f pose{};
    pose.instance.track_id = id;
    Keypoint2Df* k = pose.keypoints;
    // Every keypoint starts confident at (200, 400); those not overwritten below keep that place,
    // which is where the lower edge of the face box, 400, comes from.
    for (int i = 0; i < 83; ++i) k[i] = Keypoint2Df{200, 400, 0.9f};
    k[0] = Keypoint2Df{200, 50, 0.9f};
    k[7] = Keypoint2Df{100, 200, 0.9f};
    k[10] = Keypoint2Df{300, 200, 0.9f};
    // Left fingers cover x 90 to 109 and y 150 to 169, right fingers x 290 to 309. With the left
    // wrist at (100, 200) the left hand box is 90, 150, 109, 200.
    for (int i = 0; i < 20; ++i) {
        k[23 + i] = Keypoint2Df{90.0f + i, 150.0f + i, 0.9f};
        k[43 + i] = Keypoint2Df{290.0f + i, 150.0f + i, 0.9f};
    }
    // Keypoints 26 and 46 are the fourth finger points of each hand. They normally lie 200 apart,
    // at x 93 and 293; here they coincide. This must follow the loop, which would overwrite them.
    if (thumbs_touching) k[26] = k[46] = Keypoint2Df{200, 160, 0.9f};
    return pose;
}

action_static_t scores(uint16_t id, const std::vector<int>& present) {
    action_static_t a{};
    a.id = id;
    // Actions that are not listed keep the score 0 from the value initialisation.
    for (int t : present) a.scores[t] = 0.9f;
    return a;
}

class GestureRecognitionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Person records outlive recognisers; start each test with free ones.
        for (auto& r : GestureDecision::instance().records) r.id = 0, r.missed = 0;
    }
};

// Frames for which the sign is held, and the expected outcome. Twelve frames do not exceed the
// minimum; the 13th, index 12, emits 0 to 12. Counting then restarts, so 25 frames add nothing,
// while the 26th emits 13 to 25, which merges into one result 0 to 25. The range fields are unused
// when results is 0.
struct HeldCase {
    int frames;
    size_t results;
    int64_t start, end, peak;
};
class GestureHeld : public GestureRecognitionFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(GestureHeld, EmitsAfterMoreThanTwelveOfThirtyFrames) {
    const HeldCase& c = GetParam();
    GestureRecognition recognition(false, kInterval30Fps);
    EXPECT_EQ(GestureDecision::instance().window, 30);
    EXPECT_EQ(GestureDecision::instance().min_frames, 12);
    for (int f = 0; f < c.frames; ++f) recognition.record_gesture({person(7)}, {scores(7, {kOk})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    ASSERT_EQ(out.size(), c.results);
    // No result to index in the 12 frame case.
    if (c.results == 0) return;
    EXPECT_EQ(out[0].action, kOk);
    EXPECT_EQ(out[0].id, 7);
    EXPECT_EQ(out[0].hand, 0u);
    // The result carries 1, not the 0.9 that was fed in.
    EXPECT_EQ(out[0].score, 1.0f);
    EXPECT_EQ(out[0].start_frame, c.start);
    EXPECT_EQ(out[0].end_frame, c.end);
    // The peak is the middle of the range, rounded down: (0 + 12) / 2 = 6 and (0 + 25) / 2 = 12.
    EXPECT_EQ(out[0].peak_frame, c.peak);
    // The left hand box: the wrist and its confident fingers, cut to integers.
    EXPECT_EQ(out[0].box[0], 90);
    EXPECT_EQ(out[0].box[1], 150);
    EXPECT_EQ(out[0].box[2], 109);
    EXPECT_EQ(out[0].box[3], 200);
}

// Held on, the next emission starts right after the first and extends it.
INSTANTIATE_TEST_SUITE_P(Cases, GestureHeld,
                         ::testing::Values(HeldCase{12, 0, 0, 0, 0}, HeldCase{13, 1, 0, 12, 6},
                                           HeldCase{25, 1, 0, 12, 6}, HeldCase{26, 1, 0, 25, 12}));

TEST_F(GestureRecognitionFixture, FrameWithoutPosesOnlyAdvancesTheCount) {
    GestureRecognition recognition(false, kInterval30Fps);
    for (int f = 0; f < 12; ++f) recognition.record_gesture({person(7)}, {scores(7, {kOk})});
    // An empty frame still takes index 12, so the 13th sighting falls on index 13 and ends the
    // range there; the 12 earlier sightings are kept.
    recognition.record_gesture({}, {});
    recognition.record_gesture({person(7)}, {scores(7, {kOk})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start_frame, 0);
    EXPECT_EQ(out[0].end_frame, 13);
}

TEST_F(GestureRecognitionFixture, ReplaceKeepsOnlyTheLastFrame) {
    // With true, each recorded frame replaces the stored results instead of merging into them.
    GestureRecognition recognition(true, kInterval30Fps);
    for (int f = 0; f < 13; ++f) recognition.record_gesture({person(7)}, {scores(7, {kOk})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    EXPECT_EQ(out.size(), 1u);
    // The emission on the 13th frame restarted the count, so this frame yields nothing and the old
    // result is gone.
    recognition.record_gesture({person(7)}, {scores(7, {kOk})});
    recognition.get_result(out);
    EXPECT_TRUE(out.empty());
}

TEST(GestureMerge, ContinuationOfTheSamePersonExtendsTheFirstResult) {
    GestureRecognition recognition(false, kInterval30Fps);
    action_dynamic_result_t first{};
    first.id = 1, first.action = kOk, first.start_frame = 0, first.end_frame = 12, first.peak_frame = 6;
    recognition.merge_result({first});
    action_dynamic_result_t next = first, other = first, later = first;
    // Starts right after frame 12 for the same person, so it extends the first result to 25
    // although its action differs; the first action stays and the peak moves to (0 + 25) / 2 = 12.
    next.action = 2, next.start_frame = 13, next.end_frame = 25;
    // Adjacent in time but another person, so it stays separate.
    other.id = 2, other.start_frame = 13, other.end_frame = 20;
    // Same person, but frames 26 to 29 lie between, so it is a result of its own.
    later.start_frame = 30, later.end_frame = 40;
    recognition.merge_result({next, other, later});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].action, kOk);
    EXPECT_EQ(out[0].end_frame, 25);
    EXPECT_EQ(out[0].peak_frame, 12);
    EXPECT_EQ(out[1].id, 2);
    EXPECT_EQ(out[2].start_frame, 30);
    // init drops the gathered results.
    recognition.init(kInterval30Fps);
    recognition.get_result(out);
    EXPECT_TRUE(out.empty());
}

struct HeartHistoryCase {
    bool single_heart;   // HEART_SIGN_L held along with HEART_SIGN_BOTH
    uint8_t expected;    // the one result
    uint32_t variant;
};
class GestureHeartHistory : public GestureRecognitionFixture,
                            public ::testing::WithParamInterface<HeartHistoryCase> {};

// Both cases hold action 16 for 13 frames with the thumbs apart, then touch the thumbs once. If
// action 1 was held too, its emission on frame 12 wiped the history of 16, so the last frame adds
// nothing. Otherwise 14 frames of history are waiting and the two-hand heart comes out for 0 to
// 13.
TEST_P(GestureHeartHistory, SingleHeartEmissionClearsTheTwoHandHistory) {
    const HeartHistoryCase& c = GetParam();
    GestureRecognition recognition(false, kInterval30Fps);
    const std::vector<int> present = c.single_heart ? std::vector<int>{1, 16} : std::vector<int>{16};
    // Thumbs apart: no two-hand heart can be emitted on these frames.
    for (int f = 0; f < 13; ++f) recognition.record_gesture({person(7)}, {scores(7, present)});
    recognition.record_gesture({person(7, true)}, {scores(7, {16})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, c.expected);
    EXPECT_EQ(out[0].variant, c.variant);
    if (c.expected == ACTION_TYPES::HEART_SIGN_BOTH) {
        // Hand 2 stands for both hands, after 0 for left and 1 for right.
        EXPECT_EQ(out[0].hand, 2u);
        EXPECT_EQ(out[0].start_frame, 0);
        EXPECT_EQ(out[0].end_frame, 13);
        // The confident finger keypoints of both hands.
        EXPECT_EQ(out[0].box[0], 90);
        // The last right finger point, 290 + 19.
        EXPECT_EQ(out[0].box[2], 309);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GestureHeartHistory,
                         ::testing::Values(HeartHistoryCase{true, ACTION_TYPES::HEART_SIGN_L, 0},
                                           HeartHistoryCase{false, ACTION_TYPES::HEART_SIGN_BOTH, 2}));

struct AgeingCase {
    int missing_frames;
    bool kept;
};
class GestureAgeing : public GestureRecognitionFixture, public ::testing::WithParamInterface<AgeingCase> {};

TEST_P(GestureAgeing, PersonMissingForTheWindowLosesTheRecord) {
    GestureRecognition recognition(false, kInterval30Fps);
    recognition.record_gesture({person(5)}, {scores(5, {})});
    // Only person 6 is present, so each call adds one missed frame to person 5; the 30th reaches
    // the window and frees the record.
    for (int f = 0; f < GetParam().missing_frames; ++f) recognition.record_gesture({person(6)}, {scores(6, {})});
    const GestureDecision& d = GestureDecision::instance();
    const int slot = d.find_record(5);
    // The returned slot is used as an index either way, so only the stored identifier tells
    // whether it still belongs to person 5.
    EXPECT_EQ(d.records[slot].id == 5, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, GestureAgeing, ::testing::Values(AgeingCase{29, true}, AgeingCase{30, false}));

TEST_F(GestureRecognitionFixture, SeventeenthPersonReplacesTheLowestIdentifier) {
    GestureRecognition recognition(false, kInterval30Fps);
    std::vector<kp::Pose83f> poses;
    std::vector<action_static_t> actions;
    // Identifiers 10 to 25 fill all 16 records in order.
    for (uint16_t id = 10; id < 26; ++id) {
        poses.push_back(person(id));
        actions.push_back(scores(id, {}));
    }
    recognition.record_gesture(poses, actions);
    // Person 10 is still in view, yet loses record 0 to person 30, because the lowest identifier
    // gives way; the other records stay in place.
    poses.push_back(person(30));
    actions.push_back(scores(30, {}));
    recognition.record_gesture(poses, actions);
    const GestureDecision& d = GestureDecision::instance();
    EXPECT_EQ(d.records[0].id, 30);
    EXPECT_EQ(d.records[1].id, 11);
    EXPECT_EQ(d.records[15].id, 25);
}

TEST_F(GestureRecognitionFixture, TrackIdentifierZeroIsNeverDecided) {
    GestureRecognition recognition(false, kInterval30Fps);
    // Twenty frames would be enough for any other identifier, but 0 means a free record.
    for (int f = 0; f < 20; ++f) recognition.record_gesture({person(0)}, {scores(0, {kOk})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(GestureDecision::instance().records[0].id, 0);
}

TEST_F(GestureRecognitionFixture, WavingLeftHandSkipsTheTwoHandAndLeftDecisions) {
    GestureDecision& d = GestureDecision::instance();
    // No recogniser is constructed here, so the window and the frame count have to be set up
    // directly.
    d.initialize(kInterval30Fps);
    actions_waving_t none{}, waving{};
    waving.waving[0][0] = true;
    waving.ids[0] = 7;
    std::vector<action_dynamic_result_t> out;
    // Twelve frames leave both the two-hand heart and the right sign one short of emission.
    for (int f = 0; f < 12; ++f) d.recognize(out, {person(7, true)}, {scores(7, {16, kOkRight})}, none);
    // On the 13th frame the wave takes the left hand, which holds back the heart that was due,
    // while the right hand is still decided.
    d.recognize(out, {person(7, true)}, {scores(7, {16, kOkRight})}, waving);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].action, ACTION_TYPES::HI_SIGN_L);
    // A wave is dated back by a whole window, so the start may be negative: 12 - 30 = -18.
    EXPECT_EQ(out[0].start_frame, 12 - 30);
    EXPECT_EQ(out[0].end_frame, 12);
    EXPECT_EQ(out[0].box[0], 90);
    EXPECT_EQ(out[1].action, kOkRight);
    EXPECT_EQ(out[1].hand, 1u);
    // Without the wave the held two-hand heart comes out on the next frame.
    d.recognize(out, {person(7, true)}, {scores(7, {16})}, none);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, ACTION_TYPES::HEART_SIGN_BOTH);
}

TEST_F(GestureRecognitionFixture, FaceActionsOneAPersonAndFrame) {
    GestureRecognition recognition(false, kInterval30Fps);
    // Both face actions pass the minimum on the same frame, but only one is reported.
    for (int f = 0; f < 13; ++f) recognition.record_gesture({person(7)}, {scores(7, {ACTION_TYPES::WINK, ACTION_TYPES::SMILE})});
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, ACTION_TYPES::WINK);
    // The face box starts at keypoint 0 and takes in the confident face keypoints.
    EXPECT_EQ(out[0].box[0], 200);
    EXPECT_EQ(out[0].box[1], 50);
    EXPECT_EQ(out[0].box[3], 400);
}

}  // namespace

}  // namespace gesture_recognition_test
