#include "kp/action_dynamic/ActionWaving.h"
#include "kp/action_dynamic/GestureRecognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace action_waving_test {

namespace {

using kp::Keypoint2Df;
using kp::action_dynamic::ActionWaving;
using kp::action_dynamic::GestureRecognition;
using kp::action_dynamic::action_dynamic_result_t;
using kp::action_dynamic::actions_waving_t;
using kp::action_static::ACTION_TYPES;
using kp::action_static::action_static_t;

constexpr long kInterval30Fps = 33333;
constexpr double kTwoPi = 6.283185307179586;

// A left hand held up: wrist, middle finger along a direction whose horizontal part is dx, an
// open palm (little base and second thumb joint beside the middle base).
kp::Pose83f hand_pose(uint16_t id, float dx, float wrist_confidence = 0.9f, float tip_confidence = 0.9f) {
    kp::Pose83f pose{};
    pose.instance.track_id = id;
    Keypoint2Df* k = pose.keypoints;
    const float dy = -std::sqrt(1.0f - dx * dx);
    k[7] = Keypoint2Df{100, 200, wrist_confidence};
    k[31] = Keypoint2Df{100 + 30 * dx, 200 + 30 * dy, 0.9f};
    k[34] = Keypoint2Df{100 + 60 * dx, 200 + 60 * dy, tip_confidence};
    k[39] = Keypoint2Df{k[31].x + 15, k[31].y, 0.9f};
    k[24] = Keypoint2Df{k[31].x - 15, k[31].y, 0.9f};
    return pose;
}

action_static_t hi_scores(uint16_t id) {
    action_static_t a{};
    a.id = id;
    a.scores[ACTION_TYPES::HI_SIGN_L] = 0.9f;
    return a;
}

class ActionWavingFixture : public ::testing::Test {
protected:
    void SetUp() override { waving.initialize(kInterval30Fps); }
    void frame(const std::vector<kp::Pose83f>& poses) {
        std::vector<action_static_t> actions;
        for (const kp::Pose83f& p : poses) actions.push_back(hi_scores(p.instance.track_id));
        waving.recognize(out, poses, actions);
    }
    ActionWaving waving;
    actions_waving_t out{};
};

TEST_F(ActionWavingFixture, InitialisesForThirtyFramesASecond) {
    EXPECT_EQ(waving.length, 32);
    EXPECT_EQ(waving.hold, 3);
    EXPECT_EQ(waving.min_bin, 3);
    EXPECT_EQ(waving.max_bin, 6);
    EXPECT_NEAR(waving.peak_slope, 0.5f, 1e-6f);
    EXPECT_NEAR(waving.spread_min, 0.5f, 1e-6f);
    EXPECT_EQ(waving.records[15][1].head, -1);
}

TEST_F(ActionWavingFixture, AnalysesOnEveryFourthCallAfterTheFirst) {
    std::vector<bool> held;
    for (int c = 0; c < 9; ++c) held.push_back(waving.check_hold_previous_enabled());
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, true, false, true, true, true, false}));
}

struct DirectionCase {
    float wrist_confidence;
    float tip_confidence;
    float expected_angle;
    uint8_t valid;
};
class WavingDirection : public ActionWavingFixture, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(WavingDirection, TakesTheWristOrTheMiddleFinger) {
    const DirectionCase& c = GetParam();
    kp::Pose83f pose = hand_pose(3, 0.0f, c.wrist_confidence, c.tip_confidence);
    // The finger bends: from the middle base the tip lies along (0.6, -0.8).
    pose.keypoints[34] = Keypoint2Df{pose.keypoints[31].x + 6, pose.keypoints[31].y - 8, c.tip_confidence};
    frame({pose});
    const int p = waving.find_person_slot(3);
    EXPECT_NEAR(waving.records[p][0].angle[0], c.expected_angle, 1e-6f);
    EXPECT_EQ(waving.records[p][0].valid[0], c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavingDirection,
                         ::testing::Values(DirectionCase{0.6f, 0.9f, 0.6f, 1},  // along the finger, c of keypoint 31
                                           DirectionCase{0.7f, 0.9f, 0.0f, 1},  // wrist to middle base
                                           DirectionCase{0.6f, 0.7f, 0.0f, 1},  // wrist within 0.2 of the tip
                                           DirectionCase{0.3f, 0.4f, 0.0f, 0}));  // (0.3 + 0.9) / 2 is not above 0.65

TEST_F(ActionWavingFixture, StaticHiCheck) {
    action_static_t s = hi_scores(1);
    EXPECT_EQ(waving.is_hi_static(hand_pose(1, 0.0f), s.scores, 0), 1);
    // A short finger: the tip is not beyond 1.2 times the middle base.
    kp::Pose83f bent = hand_pose(1, 0.0f);
    bent.keypoints[34].y = 165;
    EXPECT_EQ(waving.is_hi_static(bent, s.scores, 0), -1);
    // A narrow palm.
    kp::Pose83f narrow = hand_pose(1, 0.0f);
    narrow.keypoints[39].x = narrow.keypoints[31].x + 5;
    narrow.keypoints[24].x = narrow.keypoints[31].x - 5;
    EXPECT_EQ(waving.is_hi_static(narrow, s.scores, 0), -1);
    // Another class leads, or the hi score is too low.
    s.scores[ACTION_TYPES::HI_SIGN_L + 1] = 0.95f;
    EXPECT_EQ(waving.is_hi_static(hand_pose(1, 0.0f), s.scores, 0), 0);
    s = hi_scores(1);
    s.scores[ACTION_TYPES::HI_SIGN_L] = 0.3f;
    EXPECT_EQ(waving.is_hi_static(hand_pose(1, 0.0f), s.scores, 0), 0);
}

struct RepairCase {
    int invalid_run;
    int expected_filled;
};
class WavingRepair : public ActionWavingFixture, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(WavingRepair, ShortGapsAreInterpolatedLongOnesRestart) {
    const RepairCase& c = GetParam();
    frame({hand_pose(2, 0.2f)});
    for (int i = 0; i < c.invalid_run; ++i) frame({hand_pose(2, 0.5f, 0.1f, 0.1f)});
    frame({hand_pose(2, 0.8f)});
    const auto& r = waving.records[waving.find_person_slot(2)][0];
    EXPECT_EQ(r.filled, c.expected_filled);
    if (c.invalid_run == 2) {
        // Linear between 0.2 and 0.8 over three steps; the repaired samples stay invalid.
        EXPECT_NEAR(r.angle[1], 0.4f, 1e-5f);
        EXPECT_NEAR(r.angle[2], 0.6f, 1e-5f);
        EXPECT_EQ(r.valid[1], 0);
        EXPECT_EQ(r.state[1], 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavingRepair,
                         ::testing::Values(RepairCase{2, 4}, RepairCase{4, 6},
                                           // A valid sample six after the last valid one restarts the ring with it.
                                           RepairCase{5, 1},
                                           // The sixth invalid sample empties the ring; the next valid one starts it.
                                           RepairCase{6, 1}));

struct MissingCase {
    int missing_frames;
    bool kept;
};
class WavingMissing : public ActionWavingFixture, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(WavingMissing, FifthMissingFrameFreesThePerson) {
    frame({hand_pose(4, 0.0f)});
    for (int f = 0; f < GetParam().missing_frames; ++f) frame({hand_pose(9, 0.0f)});
    const int p = waving.find_person_slot(4);
    EXPECT_EQ(waving.records[p][0].id == 4, GetParam().kept);
    EXPECT_EQ(waving.records[p][1].id == 4, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavingMissing, ::testing::Values(MissingCase{4, true}, MissingCase{5, false}));

TEST_F(ActionWavingFixture, FrameWithoutScoresClearsEveryRecord) {
    frame({hand_pose(4, 0.0f)});
    waving.recognize(out, {hand_pose(4, 0.0f)}, {});
    EXPECT_EQ(waving.records[0][0].id, 0);
    EXPECT_EQ(waving.records[0][0].filled, 0);
}

struct SpectrumCase {
    int bin;
    float peak;
    float floor;  // every other low bin
    bool wave;
};
class WavingSpectrum : public ActionWavingFixture, public ::testing::WithParamInterface<SpectrumCase> {};

TEST_P(WavingSpectrum, NeedsAPeakOfTheRightBinHeightAndSpread) {
    const SpectrumCase& c = GetParam();
    std::vector<float> spectrum(32, 0.0f);
    for (int i = 0; i < 16; ++i) spectrum[i] = c.floor;
    spectrum[c.bin] = c.peak;
    EXPECT_EQ(waving.analyze_fft_result(spectrum.data()), c.wave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavingSpectrum,
    ::testing::Values(SpectrumCase{4, 3.0f, 0.0f, true}, SpectrumCase{3, 1.6f, 0.0f, true},
                      SpectrumCase{2, 3.0f, 0.0f, false}, SpectrumCase{7, 3.0f, 0.0f, false},
                      SpectrumCase{4, 6.5f, 0.0f, false},
                      // At bin 4 the peak must reach 1 + 0.5 / 2.
                      SpectrumCase{4, 1.2f, 0.0f, false}, SpectrumCase{3, 1.4f, 0.0f, false},
                      // A flat low spectrum has no spread.
                      SpectrumCase{4, 3.1f, 3.0f, false}));

// A left hand swinging four times per 32 frames with a horizontal amplitude of 0.5.
std::vector<action_dynamic_result_t> wave_for(int frames) {
    GestureRecognition recognition(false, kInterval30Fps);
    for (auto& r : kp::action_dynamic::GestureDecision::instance().records) r.id = 0, r.missed = 0;
    for (int f = 0; f < frames; ++f) {
        const float dx = static_cast<float>(0.5 * std::cos(kTwoPi * 4 * f / 32));
        recognition.record_gesture({hand_pose(8, dx)}, {hi_scores(8)});
    }
    std::vector<action_dynamic_result_t> out;
    recognition.get_result(out);
    return out;
}

TEST(WavingSequence, WaveBecomesAHiSignOncePerFullWindow) {
    EXPECT_TRUE(wave_for(32).empty());
    const std::vector<action_dynamic_result_t> out = wave_for(70);
    ASSERT_EQ(out.size(), 2u);
    // Analysed on call 32, the first with 32 samples; the record then restarts.
    EXPECT_EQ(out[0].action, ACTION_TYPES::HI_SIGN_L);
    EXPECT_EQ(out[0].id, 8);
    EXPECT_EQ(out[0].start_frame, 2);
    EXPECT_EQ(out[0].end_frame, 32);
    EXPECT_EQ(out[0].peak_frame, 17);
    EXPECT_EQ(out[1].start_frame, 34);
    EXPECT_EQ(out[1].end_frame, 64);
}

}  // namespace

}  // namespace action_waving_test
