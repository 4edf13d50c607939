/*
 * Checks the hand gesture scorer from its parts upward: the sigmoid table, the linear layer, the
 * keypoint boxes, then the whole network and the rules that correct its scores. The GestureNetwork
 * fixture installs parameters through PoseGestureConfiguration::set_model, so a test can fix which
 * classes score high and see the geometric rules alone. detect_hand_gestures_once scores eight
 * classes for one pose, and detect_hand_gestures fills the per-hand and two-hand entries. The
 * installed parameters outlive a test, so TearDown puts the built-in ones back.
 */
#include "kp/action_static/HandGestures.h"
#include "kp/action_static/Linear.h"
#include "kp/action_static/PoseGestureConfiguration.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace hand_gestures_test {

namespace {

using kp::Keypoint2Df;
using kp::action_frame_entry_t;
using kp::action_static::ACTION_TYPES;
using kp::action_static::PoseGestureConfiguration;

constexpr float kTolerance = 1e-5f;

// Entry i holds the sigmoid of 7 * i / 255, so the table spans 0 to 7 and an input x is looked up
// near x * 36.43. Entry 36 is the sigmoid of 0.988, about 0.7287, and differs from the exact value
// at 1, 0.7311, by far more than the tolerance.
float table_entry(int i) { return static_cast<float>(1.0 / (1.0 + std::exp(-7.0 * i / 255.0))); }

struct SigmoidCase {
    float x;
    float expected;
};
class GestureSigmoid : public ::testing::TestWithParam<SigmoidCase> {};

TEST_P(GestureSigmoid, ReadsTheTable) {
    // The start value -1 lies outside the sigmoid's range, so an output that was never written
    // fails the check.
    float in = GetParam().x, out = -1.0f;
    // Both matrices wrap the local floats without copying, so the result lands in out.
    kp::Sigmoid(cv::Mat(1, 1, CV_32F, &in), cv::Mat(1, 1, CV_32F, &out));
    EXPECT_NEAR(out, GetParam().expected, kTolerance);
}

// Inputs of 7 and above stop at the last entry, negative inputs mirror as one minus the entry of
// their magnitude, and NaN gives the middle value 0.5.
INSTANTIATE_TEST_SUITE_P(Cases, GestureSigmoid,
                         ::testing::Values(SigmoidCase{0.0f, 0.5f}, SigmoidCase{10.0f, table_entry(255)},
                                           SigmoidCase{7.0f, table_entry(255)},
                                           SigmoidCase{-10.0f, 1.0f - table_entry(255)},
                                           // 1.0 x 36.43 rounds to entry 36.
                                           SigmoidCase{1.0f, table_entry(36)}, SigmoidCase{-1.0f, 1.0f - table_entry(36)},
                                           SigmoidCase{NAN, 0.5f}));

TEST(GestureLinear, AppliesWeightBiasAndActivation) {
    // Two rows of three weights. For an input of ones the outputs are 1 + 2 + 3 + 0.5 = 6.5 and -6
    // + 0.5 = -5.5; ReLU turns the second into 0.
    float weight[6] = {1, 2, 3, -1, -2, -3};
    float bias[2] = {0.5f, 0.5f};
    float x[3] = {1, 1, 1};
    const cv::Mat input(3, 1, CV_32F, x);
    const kp::Linear plain(weight, bias, 3, 2, nullptr, CV_32F);
    cv::Mat y = plain(input);
    EXPECT_FLOAT_EQ(y.at<float>(0), 6.5f);
    EXPECT_FLOAT_EQ(y.at<float>(1), -5.5f);
    const kp::Linear relu(weight, bias, 3, 2, &kp::ReLU, CV_32F);
    y = relu(input);
    EXPECT_FLOAT_EQ(y.at<float>(0), 6.5f);
    EXPECT_FLOAT_EQ(y.at<float>(1), 0.0f);
    // The layer views the caller's parameters.
    weight[0] = 11;
    // With the first weight raised from 1 to 11 the same layer object gives 11 + 2 + 3 + 0.5 =
    // 16.5.
    EXPECT_FLOAT_EQ(relu(input).at<float>(0), 16.5f);
}

TEST(GestureTables, NamesAndThresholds) {
    EXPECT_STREQ(ACTION_TYPES::get_name(0), "NEUTRAL_L");
    EXPECT_STREQ(ACTION_TYPES::get_name(16), "HEART_SIGN_BOTH");
    EXPECT_STREQ(ACTION_TYPES::get_name(21), "JUMPING");
    // Index 22 is one past the last name and yields null instead of reading beyond the table.
    EXPECT_EQ(ACTION_TYPES::get_name(22), nullptr);
    // Sigmoid scores never exceed 1, so class 8 cannot reach a threshold of 2.
    EXPECT_EQ(ACTION_TYPES::thrs[8], 2.0f);
    EXPECT_EQ(ACTION_TYPES::thrs[5], 0.5f);
}

kp::Pose83f empty_pose() {
    kp::Pose83f pose{};
    // Zero confidence keeps a keypoint out of the boxes, so each test switches on just the points
    // it needs.
    for (Keypoint2Df& k : pose.keypoints) k = Keypoint2Df{0, 0, 0.0f};
    // The y of keypoint 4 limits the body height used for scaling; at 0 the person would have no
    // height and nothing would be scored.
    pose.keypoints[4].y = 300;
    return pose;
}

const float kPersonBox[4] = {0, 0, 300, 400};

// Hands box cases: count of confident left and right keypoints spread over a box each.
struct HandsBoxCase {
    // Point i lies at (10 + 10i, 20 + 5i) on the left and (100 + 10i, 50 + 5i) on the right. Three
    // points a side give 10, 20, 30, 30 and 100, 50, 120, 60, whose union is 10, 20, 120, 60.
    int left_points;
    int right_points;
    float expected[4];
};
class GestureHandsBox : public ::testing::TestWithParam<HandsBoxCase> {};

TEST_P(GestureHandsBox, UnitesTheHandsThatHaveArea) {
    const HandsBoxCase& c = GetParam();
    kp::Pose83f pose = empty_pose();
    for (int i = 0; i < c.left_points; ++i) pose.keypoints[23 + i] = Keypoint2Df{10.0f + 10 * i, 20.0f + 5 * i, 0.9f};
    for (int i = 0; i < c.right_points; ++i) pose.keypoints[43 + i] = Keypoint2Df{100.0f + 10 * i, 50.0f + 5 * i, 0.9f};
    action_frame_entry_t entries[8];
    kp::detect_hand_gestures_once(entries, 8, pose, kPersonBox);
    // All eight entries carry the same box, whatever their class.
    for (int e = 0; e < 8; ++e) {
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(entries[e].box[j], c.expected[j]) << e << " " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GestureHandsBox,
                         ::testing::Values(HandsBoxCase{3, 0, {10, 20, 30, 30}}, HandsBoxCase{0, 0, {0, 0, 0, 0}},
                                           // A single left point has no area: the right box alone.
                                           HandsBoxCase{1, 3, {100, 50, 120, 60}},
                                           HandsBoxCase{3, 3, {10, 20, 120, 60}},
                                           HandsBoxCase{0, 2, {100, 50, 110, 55}}));

TEST(GestureBoxes, CountConfidentKeypoints) {
    kp::Pose83f pose = empty_pose();
    float box[4];
    EXPECT_EQ(kp::hand_bbox(box, pose, kp::pose::KEYPOINT_NAME::HAND_LEFT), 0);
    // With no confident point the box keeps its starting values, a minimum above its maximum, so
    // it has a meaning only when the count is not 0.
    EXPECT_EQ(box[0], FLT_MAX);
    EXPECT_EQ(box[2], 0.0f);
    // Confidence 0.5 is just enough to count, while 0.49 below is not; had it counted, the left
    // edge would be 1 instead of 40. Keypoint 7, the wrist, belongs to the hand.
    pose.keypoints[7] = Keypoint2Df{50, 60, 0.5f};
    pose.keypoints[30] = Keypoint2Df{40, 80, 0.7f};
    pose.keypoints[31] = Keypoint2Df{1, 1, 0.49f};
    EXPECT_EQ(kp::hand_bbox(box, pose, kp::pose::KEYPOINT_NAME::HAND_LEFT), 2);
    EXPECT_EQ(box[0], 40.0f);
    EXPECT_EQ(box[3], 80.0f);
    pose.keypoints[0] = Keypoint2Df{5, 6, 0.9f};
    pose.keypoints[70] = Keypoint2Df{9, 2, 0.9f};
    // Points 7 and 30 are still confident but are not part of the face, so the count is 2. The box
    // combines (5, 6) and (9, 2): top 2, right 9.
    EXPECT_EQ(kp::face_bbox(box, pose), 2);
    EXPECT_EQ(box[1], 2.0f);
    EXPECT_EQ(box[2], 9.0f);
}

// Installs parameters for one test and restores the built-in ones after it.
class GestureNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<PoseGestureConfiguration>();
        // All weights and biases start at zero, so a class score depends only on what a test sets
        // afterwards.
        std::memset(config.get(), 0, sizeof(PoseGestureConfiguration));
    }
    // The configuration passed here lives only until the end of the statement.
    void TearDown() override { PoseGestureConfiguration::set_model(*built_in()); }
    static std::unique_ptr<PoseGestureConfiguration> built_in() {
        return std::unique_ptr<PoseGestureConfiguration>(
            new PoseGestureConfiguration(PoseGestureConfiguration::create_default()));
    }
    // Zero weights; the listed classes biased to score near 1, the others near 0.
    void install(std::initializer_list<int> high_classes) {
        // The biases reach the sigmoid unchanged and lie beyond the table's limit of 7: 8 gives
        // the last entry, about 0.9991, and -8 gives about 0.0009.
        std::fill(std::begin(config->b3), std::end(config->b3), -8.0f);
        for (int c : high_classes) config->b3[c] = 8.0f;
        PoseGestureConfiguration::set_model(*config);
    }
    std::unique_ptr<PoseGestureConfiguration> config;
};

TEST_F(GestureNetwork, BuiltInParametersClaimNoGesture) {
    PoseGestureConfiguration::set_model(*built_in());
    kp::Pose83f pose = empty_pose();
    action_frame_entry_t entries[8];
    kp::detect_hand_gestures_once(entries, 8, pose, kPersonBox);
    // Class 0 is the neutral one, so the built-in parameters report no gesture for either hand.
    EXPECT_NEAR(entries[0].score, table_entry(255), kTolerance);
    for (int c = 1; c < 8; ++c) EXPECT_NEAR(entries[c].score, 1.0f - table_entry(255), kTolerance);
}

TEST_F(GestureNetwork, FeaturesAreOffsetsFromKeypointThreeScaledByTheBox) {
    // Class 2 = sigmoid(hidden 0) and hidden 0 = ReLU(feature 0) = (x5 - x3) * s.
    config->w1[0] = 1.0f;
    config->w2[0] = 1.0f;
    // Rows of w3 are kHidden wide, so this is the weight from hidden unit 0 to class 2.
    config->w3[2 * PoseGestureConfiguration::kHidden] = 1.0f;
    PoseGestureConfiguration::set_model(*config);
    kp::Pose83f pose = empty_pose();
    // Feature 0 becomes (120 - 20) / 100 = 1, and the sigmoid of 1 is read from entry 36.
    pose.keypoints[3].x = 20;
    pose.keypoints[5].x = 120;
    pose.keypoints[4].y = 100;  // height min(100, 400) - 0, width 100: s = 1/100
    const float box[4] = {0, 0, 100, 400};
    action_frame_entry_t entries[8];
    kp::detect_hand_gestures_once(entries, 8, pose, box);
    EXPECT_NEAR(entries[2].score, table_entry(36), kTolerance);
    // Class 1 has neither weight nor bias, so it gives the sigmoid of 0.
    EXPECT_NEAR(entries[1].score, 0.5f, kTolerance);
}

TEST_F(GestureNetwork, BoxWithoutAreaScoresNothing) {
    // Every class is biased high, so zeros can come only from the check on the box, here of width
    // 0. The entries are not initialised, so the zeros must have been written.
    install({0, 1, 2, 3, 4, 5, 6, 7});
    kp::Pose83f pose = empty_pose();
    const float flat[4] = {10, 10, 10, 200};
    action_frame_entry_t entries[8];
    kp::detect_hand_gestures_once(entries, 8, pose, flat);
    for (const action_frame_entry_t& e : entries) EXPECT_EQ(e.score, 0.0f);
}

// A right hand: wrist below a row of finger bases, thumb base above or below the palm line.
kp::Pose83f right_hand(float thumb_base_y) {
    kp::Pose83f pose = empty_pose();
    Keypoint2Df* k = pose.keypoints;
    k[10] = Keypoint2Df{100, 200, 0.9f};
    // Base points from thumb to little finger. With M the middle base (100, 150), L the little
    // base (130, 152) and T0 the thumb base (70, y), the product for y 130 is (-30)(-20) -
    // (-2)(-30) = 540.
    const float bases[5][2] = {{70, thumb_base_y}, {85, 150}, {100, 150}, {115, 150}, {130, 152}};
    for (int f = 0; f < 5; ++f) {
        // The four joints of a finger rise by 10 each, since y grows downwards.
        for (int j = 0; j < 4; ++j) k[43 + 4 * f + j] = Keypoint2Df{bases[f][0], bases[f][1] - 10.0f * j, 0.9f};
    }
    k[44] = Keypoint2Df{75, 150, 0.9f};  // second thumb joint
    return pose;
}

struct OrientationCase {
    float thumb_base_y;
    bool zeroed;
};
class GestureOrientation : public GestureNetwork, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(GestureOrientation, RightHiWithThumbOnThePositiveSideIsZeroed) {
    // Class 3 is the open hand sign, so the network scores it high in both cases and only the
    // thumb's side decides.
    install({3});
    action_frame_entry_t entries[ACTION_TYPES::kCount] = {};
    kp::detect_hand_gestures(entries, right_hand(GetParam().thumb_base_y), kPersonBox);
    if (GetParam().zeroed) {
        EXPECT_EQ(entries[ACTION_TYPES::HI_SIGN_R].score, 0.0f);
    } else {
        EXPECT_NEAR(entries[ACTION_TYPES::HI_SIGN_R].score, table_entry(255), kTolerance);
    }
}

// Cross product of (M - L) and (T0 - M): y 130 gives 540 (positive), y 170 gives -660.
INSTANTIATE_TEST_SUITE_P(Cases, GestureOrientation,
                         ::testing::Values(OrientationCase{130, true}, OrientationCase{170, false}));

struct VisibleCase {
    int middle_confident;
    bool zeroed;
};
class GestureVisibleFingers : public GestureNetwork, public ::testing::WithParamInterface<VisibleCase> {};

TEST_P(GestureVisibleFingers, VSignNeedsIndexAndMiddle) {
    install({2});
    // The index finger stays fully confident, so only the middle finger changes between cases.
    kp::Pose83f pose = right_hand(170);
    // A narrow palm, so that the orientation test keeps the score.
    pose.keypoints[59] = Keypoint2Df{101, 150, 0.9f};
    // The second thumb joint and the little finger base are now 2 apart, against 55 in the
    // unchanged pose.
    pose.keypoints[44] = Keypoint2Df{99, 150, 0.9f};
    // Keypoints 51 to 54 are the right middle finger (43 + 8 onwards). Two confident joints are
    // too few for it to count as visible; three are enough.
    for (int j = 0; j < 4; ++j) pose.keypoints[51 + j].confidence = j < GetParam().middle_confident ? 0.9f : 0.2f;
    action_frame_entry_t entries[ACTION_TYPES::kCount] = {};
    kp::detect_hand_gestures(entries, pose, kPersonBox);
    if (GetParam().zeroed) {
        // The entry after the right heart, which receives class 2, the V sign.
        EXPECT_EQ(entries[ACTION_TYPES::HEART_SIGN_R + 1].score, 0.0f);
    } else {
        EXPECT_NEAR(entries[ACTION_TYPES::HEART_SIGN_R + 1].score, table_entry(255), kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GestureVisibleFingers,
                         ::testing::Values(VisibleCase{2, true}, VisibleCase{3, false}, VisibleCase{4, false}));

// Both hands in front of the body or raised above the face.
enum class HeartPose { kRaised, kThumbsTouching, kThumbsApart };
kp::Pose83f heart_pose(HeartPose kind) {
    kp::Pose83f pose = empty_pose();
    Keypoint2Df* k = pose.keypoints;
    // The face lies at y 220, so wrists at 150 are above it and wrists at 250 below.
    const float wrist_y = kind == HeartPose::kRaised ? 150.0f : 250.0f;
    k[5] = Keypoint2Df{150, 300, 0.9f};
    k[6] = Keypoint2Df{150, 220, 0.9f};
    k[7] = Keypoint2Df{170, wrist_y, 0.9f};
    k[8] = Keypoint2Df{250, 300, 0.9f};
    k[9] = Keypoint2Df{250, 220, 0.9f};
    k[10] = Keypoint2Df{230, wrist_y, 0.9f};
    for (int i = 0; i < 20; ++i) {
        k[23 + i] = Keypoint2Df{160.0f + i, 120.0f + i, 0.9f};
        k[43 + i] = Keypoint2Df{220.0f + i, 120.0f + i, 0.9f};
    }
    // Index fingers pointing down (base above tip).
    k[27].y = 120, k[30].y = 140, k[47].y = 120, k[50].y = 140;
    // Both thumb tips meet in one point; otherwise they stay 60 apart, at x 163 and 223. The
    // fingers must be placed first, as the loop would overwrite this.
    if (kind == HeartPose::kThumbsTouching) k[26] = k[46] = Keypoint2Df{200, 130, 0.9f};
    for (int f : kp::pose::KEYPOINT_NAME::FACE) k[f] = Keypoint2Df{200, 220, 0.9f};
    return pose;
}

struct HeartCase {
    HeartPose kind;
    bool both;
};
class GestureHeart : public GestureNetwork, public ::testing::WithParamInterface<HeartCase> {};

TEST_P(GestureHeart, TwoHandHeartReplacesTheSingleHandHearts) {
    install({1});
    action_frame_entry_t entries[ACTION_TYPES::kCount];
    // The value -3 cannot come out of the scorer, so it shows which entries were left alone.
    for (action_frame_entry_t& e : entries) e = action_frame_entry_t{-3.0f, {-3, -3, -3, -3}};
    const kp::Pose83f pose = heart_pose(GetParam().kind);
    kp::detect_hand_gestures(entries, pose, kPersonBox);
    const float high = table_entry(255);
    if (GetParam().both) {
        EXPECT_NEAR(entries[ACTION_TYPES::HEART_SIGN_BOTH].score, high, kTolerance);
        EXPECT_EQ(entries[ACTION_TYPES::HEART_SIGN_L].score, 0.0f);
        EXPECT_EQ(entries[ACTION_TYPES::HEART_SIGN_R].score, 0.0f);
    } else {
        // The entry for both hands is set to 0 rather than left at -3 when the pose does not
        // qualify.
        EXPECT_EQ(entries[ACTION_TYPES::HEART_SIGN_BOTH].score, 0.0f);
        EXPECT_NEAR(entries[ACTION_TYPES::HEART_SIGN_L].score, high, kTolerance);
        EXPECT_NEAR(entries[ACTION_TYPES::HEART_SIGN_R].score, high, kTolerance);
    }
    // Entries from 17 on are not hand gestures, and this function must leave their scores and
    // boxes as it found them.
    for (int e = 17; e < ACTION_TYPES::kCount; ++e) {
        EXPECT_EQ(entries[e].score, -3.0f);
        EXPECT_EQ(entries[e].box[2], -3.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GestureHeart,
                         ::testing::Values(HeartCase{HeartPose::kRaised, true}, HeartCase{HeartPose::kThumbsTouching, true},
                                           HeartCase{HeartPose::kThumbsApart, false}));

TEST_F(GestureNetwork, RaisedHeartCarriesTheBoxOfBothHands) {
    install({1});
    action_frame_entry_t entries[ACTION_TYPES::kCount] = {};
    kp::detect_hand_gestures(entries, heart_pose(HeartPose::kRaised), kPersonBox);
    const float* box = entries[ACTION_TYPES::HEART_SIGN_BOTH].box;
    EXPECT_FLOAT_EQ(box[0], 160.0f);
    EXPECT_FLOAT_EQ(box[1], 120.0f);
    // The right edge is the last right finger point, 220 + 19. The lower edge, 150, comes from the
    // wrists, since the fingers end at 140.
    EXPECT_FLOAT_EQ(box[2], 239.0f);
    EXPECT_FLOAT_EQ(box[3], 150.0f);
}

}  // namespace

}  // namespace hand_gestures_test
