/*
 * Drives the tracker as a caller would, frame by frame: add_target queues boxes with their
 * features, then track_target matches the queue against the stored tracks and writes an id at each
 * accepted target's index. A match needs both enough box overlap and a feature distance under a
 * limit set by the frame rate. Features are built from unit axes, so those distances are known in
 * advance. Tracks and next_id carry over between frames, which is why the tests call in sequence
 * on one tracker. The last test uses records instead of a plain id array and follows an id from a
 * person to a face.
 */
#include "kp/tracking/InstanceTracker.h"

#include "kp/detection/Detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace instance_tracker_test {

namespace {

using kp::tracking::InstanceTracker;
constexpr int kDim = kp::tracking::versions::v200::kFeatureDim;
constexpr int kIds = 300;

// The raw feature that normalises to the unit direction g.
std::vector<float> raw_feature(const InstanceTracker& t, const std::vector<float>& g) {
    std::vector<float> raw(kDim);
    // Inverts (raw - centre) / range. As g already has unit length, scaling to unit length
    // afterwards leaves it as it is.
    for (int i = 0; i < kDim; ++i) raw[static_cast<size_t>(i)] = t.feature_center[i] + t.feature_range[i] * g[static_cast<size_t>(i)];
    return raw;
}

std::vector<float> axis(int k) {
    std::vector<float> g(kDim, 0.0f);
    g[static_cast<size_t>(k)] = 1.0f;
    return g;
}

// A direction at cosine distance d from axis k.
std::vector<float> near_axis(int k, float d) {
    std::vector<float> g(kDim, 0.0f);
    // The dot product with axis k is 1 - d, and the second component restores unit length: d =
    // 0.01 gives 0.99 and sqrt(1 - 0.9801) = 0.141.
    g[static_cast<size_t>(k)] = 1.0f - d;
    g[static_cast<size_t>((k + 1) % kDim)] = std::sqrt(1.0f - (1.0f - d) * (1.0f - d));
    return g;
}

// Ids start at 0, a value the tracker does not give out even when its counter wraps, so a 0 after
// tracking means the slot was not written. An index passed to add must stay below kIds.
struct Frame {
    uint16_t ids[kIds];
    Frame() { std::fill(std::begin(ids), std::end(ids), 0); }
};

void add(InstanceTracker& t, const float* box, const std::vector<float>& g, int index) {
    const std::vector<float> raw = raw_feature(t, g);
    // 0 means accepted. The index says which slot of the id array track_target will fill for this
    // target.
    ASSERT_EQ(t.add_target(box, raw.data(), kDim, index), 0);
}

TEST(TrackerTargets, SizeTestAtOnePercent) {
    InstanceTracker t;
    // Areas are in ten-thousandths of the frame: 0.1 * 0.1 gives 100, which is one percent and
    // still accepted, while 0.099 * 0.1 gives 99 and is refused.
    const float exact[4] = {0.0f, 0.0f, 0.1f, 0.1f};
    const float small[4] = {0.0f, 0.0f, 0.099f, 0.1f};
    // Both corners are exchanged, yet the box still counts as a full one percent.
    const float swapped[4] = {0.6f, 0.5f, 0.5f, 0.4f};
    EXPECT_FLOAT_EQ(t.calc_area(exact), 100.0f);
    EXPECT_FLOAT_EQ(t.calc_area(small), 99.0f);
    EXPECT_TRUE(t.check_valid_target(exact));
    EXPECT_FALSE(t.check_valid_target(small));
    EXPECT_TRUE(t.check_valid_target(swapped));
    const std::vector<float> f = raw_feature(t, axis(0));
    EXPECT_EQ(t.add_target(exact, f.data(), kDim, 0), 0);
    EXPECT_EQ(t.add_target(small, f.data(), kDim, 1), 1);
    EXPECT_EQ(t.targets.size(), 1u);

    Frame frame;
    // A marker other than 0 shows that the refused target's slot is left alone, not cleared.
    frame.ids[1] = 77;
    t.track_target(frame.ids, 30.0f);
    EXPECT_EQ(frame.ids[0], 1);
    EXPECT_EQ(frame.ids[1], 77);  // refused: not written
}

TEST(TrackerTargets, FeaturesAreUnitLengthEvenWhenShortOrZero) {
    InstanceTracker t;
    const float box[4] = {0.1f, 0.1f, 0.5f, 0.5f};
    const std::vector<float> raw = raw_feature(t, near_axis(3, 0.3f));
    ASSERT_EQ(t.add_target(box, raw.data(), kDim, 0), 0);
    double norm = 0.0;
    for (float v : t.targets.back().feature) norm += static_cast<double>(v) * v;
    EXPECT_NEAR(norm, 1.0, 1e-5);

    // A feature shorter than the model's is padded; an all-centre feature stays zero, not NaN.
    std::vector<float> centre(kDim);
    for (int i = 0; i < kDim; ++i) centre[static_cast<size_t>(i)] = t.feature_center[i];
    // Ten values are passed, and the entries after them must come out as 0 too. With a length of
    // zero there is nothing to scale, and dividing by it would give NaN.
    ASSERT_EQ(t.add_target(box, centre.data(), 10, 1), 0);
    ASSERT_EQ(t.targets.back().feature.size(), static_cast<size_t>(kDim));
    for (float v : t.targets.back().feature) ASSERT_EQ(v, 0.0f);
}

struct MatchCase {
    float fps;
    float target_box[4];
    float distance;
    bool matched;
};

class TrackerMatch : public ::testing::TestWithParam<MatchCase> {};

// Track box [0, 0.5] x [0, 0.5]; the target spans x 0.25..1.0 for an overlap of exactly 0.25.
TEST_P(TrackerMatch, OverlapAndFeatureDistanceUnderTheRateThreshold) {
    const MatchCase& c = GetParam();
    InstanceTracker t;
    const float track_box[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    Frame first;
    add(t, track_box, axis(0), 0);
    t.track_target(first.ids, c.fps);
    ASSERT_EQ(first.ids[0], 1);

    Frame second;
    // Index 4 differs from the first frame's 0, so the id has to follow the match and not the
    // slot. Without a match the target opens a second track beside the old one.
    add(t, c.target_box, near_axis(0, c.distance), 4);
    t.track_target(second.ids, c.fps);
    EXPECT_EQ(second.ids[4], c.matched ? 1 : 2);
    EXPECT_EQ(t.tracks.size(), c.matched ? 1u : 2u);
}

// Cases sit in pairs on either side of a limit, which shrinks as the rate rises: 0.11 passes at 10
// fps, 0.006 fails at 960. For the wide box the shared area is 0.125 and the union 0.25 + 0.375 -
// 0.125 = 0.5, so an overlap of exactly 0.25 is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerMatch,
    ::testing::Values(MatchCase{10.0f, {0.25f, 0.0f, 1.0f, 0.5f}, 0.11f, true},
                      MatchCase{10.0f, {0.25f, 0.0f, 1.0f, 0.5f}, 0.13f, false},
                      MatchCase{10.0f, {0.26f, 0.0f, 1.0f, 0.5f}, 0.05f, false},  // overlap 0.24
                      // 15 fps falls in the 24 fps class: threshold 0.08.
                      MatchCase{15.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.07f, true},
                      MatchCase{15.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.09f, false},
                      // No usable rate: the 30 fps class, threshold 0.04.
                      MatchCase{0.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.035f, true},
                      MatchCase{0.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.05f, false},
                      MatchCase{960.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.004f, true},
                      MatchCase{960.0f, {0.0f, 0.0f, 0.5f, 0.5f}, 0.006f, false}));

TEST(TrackerMatch, OneTrackTakesEveryNearerTarget) {
    InstanceTracker t;
    const float box[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    Frame first;
    add(t, box, axis(0), 0);
    t.track_target(first.ids, 30.0f);

    Frame second;
    // Both targets are under the 30 fps limit of 0.04. The farther one comes first, so the nearer
    // has to displace it.
    add(t, box, near_axis(0, 0.03f), 0);
    add(t, box, near_axis(0, 0.01f), 1);
    t.track_target(second.ids, 30.0f);
    EXPECT_EQ(second.ids[0], 0);  // merged away: not written
    EXPECT_EQ(second.ids[1], 1);
    ASSERT_EQ(t.tracks.size(), 1u);
    // Three targets were added in all, but hits stands at 2 after two frames.
    EXPECT_EQ(t.tracks.front().hits, 2u);
    EXPECT_EQ(t.tracks.front().index, -1);
    EXPECT_TRUE(t.targets.empty());
    // The track must hold the nearer target's feature: its first component is 0.99, where the
    // other's would be 0.97.
    const std::vector<float> kept = near_axis(0, 0.01f);
    EXPECT_NEAR(t.tracks.front().feature[0], kept[0], 1e-5f);
}

// Sixteen people on a 4 x 4 grid, person k with feature axis k.
void grid_frame(InstanceTracker& t, Frame& f, int people, int first_axis = 0) {
    // Neighbouring cells share no more than an edge and different axes are at distance 1, so no
    // person can match another's track.
    for (int k = 0; k < people; ++k) {
        const float x = 0.25f * static_cast<float>(k % 4), y = 0.25f * static_cast<float>((k / 4) % 4);
        const float box[4] = {x, y, x + 0.25f, y + 0.25f};
        add(t, box, axis(first_axis + k), k);
    }
    t.track_target(f.ids, 30.0f);
}

TEST(TrackerCapacity, SeventeenthPersonIsDropped) {
    InstanceTracker t;
    Frame first;
    grid_frame(t, first, 16);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(first.ids[k], k + 1);

    Frame second;
    for (int k = 0; k < 16; ++k) {
        const float x = 0.25f * static_cast<float>(k % 4), y = 0.25f * static_cast<float>(k / 4);
        const float box[4] = {x, y, x + 0.25f, y + 0.25f};
        add(t, box, axis(k), k);
    }
    const float box[4] = {0.0f, 0.0f, 0.25f, 0.25f};
    // Its box equals person 0's, so the feature alone tells them apart. All sixteen tracks are
    // matched in this frame, which leaves none to take over.
    add(t, box, axis(100), 16);  // a stranger
    t.track_target(second.ids, 30.0f);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(second.ids[k], k + 1);
    EXPECT_EQ(second.ids[16], 0);
    EXPECT_EQ(t.tracks.size(), 16u);
    EXPECT_TRUE(t.targets.empty());
    // The dropped person used up no id: sixteen were given out, and the next is still 17.
    EXPECT_EQ(t.next_id, 17);
}

TEST(TrackerCapacity, NewPeopleTakeOverUnmatchedTracksFromTheBack) {
    InstanceTracker t;
    Frame first;
    grid_frame(t, first, 16);

    // Thirteen stay (people 0..12); three strangers arrive.
    Frame second;
    for (int k = 0; k < 13; ++k) {
        const float x = 0.25f * static_cast<float>(k % 4), y = 0.25f * static_cast<float>(k / 4);
        const float box[4] = {x, y, x + 0.25f, y + 0.25f};
        add(t, box, axis(k), k);
    }
    for (int s = 0; s < 3; ++s) {
        // This box covers four grid cells, each with an overlap of 0.0625 / 0.25 = 0.25, just
        // enough to match. Again the features keep strangers and residents apart.
        const float box[4] = {0.0f, 0.0f, 0.5f, 0.5f};
        add(t, box, axis(200 + s), 13 + s);
    }
    t.track_target(second.ids, 30.0f);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(second.ids[k], k + 1);
    // From the back: the first stranger takes the last track.
    EXPECT_EQ(second.ids[13], 17);
    // Ids are not inherited with the track: strangers get fresh ones from next_id, in the order
    // they were added.
    EXPECT_EQ(second.ids[14], 18);
    EXPECT_EQ(second.ids[15], 19);
    ASSERT_EQ(t.tracks.size(), 16u);
    std::set<uint16_t> ids;
    // A set is enough, since what matters is which ids survive: 14 belonged to a person who left,
    // and 19 is the last one given out.
    for (const auto& track : t.tracks) ids.insert(track.id);
    EXPECT_EQ(ids.count(14), 0u);
    EXPECT_EQ(ids.count(19), 1u);
}

TEST(TrackerIds, StableOverASequenceAndWrapPastTheLast) {
    InstanceTracker t;
    // Two ids remain before the 16-bit limit, one for each walker.
    t.reset_tracking(65534);
    // Two people walking right for 30 frames keep their ids.
    for (int frame = 0; frame < 30; ++frame) {
        Frame f;
        // One step keeps an overlap of 0.295 / 0.305 = 0.97, and the feature wobble stays within
        // 0.002, far below the limit of 0.04.
        const float dx = 0.005f * static_cast<float>(frame);
        const float a[4] = {0.05f + dx, 0.1f, 0.35f + dx, 0.8f};
        const float b[4] = {0.55f + dx, 0.1f, 0.85f + dx, 0.8f};
        add(t, a, near_axis(0, 0.001f * static_cast<float>(frame % 3)), 0);
        add(t, b, axis(1), 1);
        t.track_target(f.ids, 30.0f);
        ASSERT_EQ(f.ids[0], 65534) << frame;
        ASSERT_EQ(f.ids[1], 65535) << frame;
    }
    // The counter skips 0 when it wraps, and it does so as soon as 65535 is given out, before
    // another person arrives.
    EXPECT_EQ(t.next_id, 1);
    // A newcomer after 65535 gets 1; a reset forgets the tracks.
    Frame f;
    const float c[4] = {0.4f, 0.0f, 0.6f, 0.2f};
    add(t, c, axis(2), 2);
    t.track_target(f.ids, 30.0f);
    EXPECT_EQ(f.ids[2], 1);
    // The same box and feature would match the track with id 1; getting 40 shows that the track is
    // gone and that counting restarts from the argument.
    t.reset_tracking(40);
    Frame g;
    add(t, c, axis(2), 0);
    t.track_target(g.ids, 30.0f);
    EXPECT_EQ(g.ids[0], 40);
}

TEST(TrackerFaces, FaceTakesTheIdOfThePersonWhoseKeypointsItHolds) {
    InstanceTracker t;
    kp::detection::DetectionBox person_a{0.9f, 2, {0, 0, 400, 400}, {0.0f, 0.0f, 0.5f, 0.5f}};
    kp::detection::DetectionBox person_b{0.9f, 2, {400, 0, 800, 400}, {0.5f, 0.0f, 1.0f, 0.5f}};
    kp::detection::DetectionBox face{0.9f, 3, {100, 100, 200, 200}, {0.125f, 0.125f, 0.25f, 0.25f}};
    kp::Pose83f pose_a{}, pose_b{};
    // Five confident face keypoints of A and three of B inside the face box; B's low-confidence ones do not count.
    const int face_points[] = {0, 1, 2, 17, 18};
    // These points lie inside the face's pixel box, 100..200 on both axes. A holds five; B would
    // hold ten if its seven points at 0.49 counted, and would win the face.
    for (int i = 0; i < 5; ++i) pose_a.keypoints[face_points[i]] = kp::Keypoint2Df{150.0f, 150.0f, 0.9f};
    for (int i = 0; i < 3; ++i) pose_b.keypoints[63 + i] = kp::Keypoint2Df{120.0f, 120.0f, 0.5f};
    for (int i = 3; i < 10; ++i) pose_b.keypoints[63 + i] = kp::Keypoint2Df{120.0f, 120.0f, 0.49f};
    // A keypoint on the box's right edge is outside.
    pose_b.keypoints[19] = kp::Keypoint2Df{200.0f, 150.0f, 1.0f};

    // Features are queued separately from the records, so each index must equal the person's
    // position in records. The face is not queued and gets its id from the persons' poses.
    add(t, person_a.box_norm, axis(0), 0);
    add(t, person_b.box_norm, axis(1), 1);
    kp::TargetTrack records[3] = {{&person_a, &pose_a, 0}, {&person_b, &pose_b, 0}, {&face, nullptr, 0}};
    ASSERT_EQ(t.track_target(records, 3, 30.0f), 0);
    EXPECT_EQ(records[0].track_id, 1);
    EXPECT_EQ(records[1].track_id, 2);
    // The id is written into the pose as well as the record.
    EXPECT_EQ(pose_a.instance.track_id, 1);
    EXPECT_EQ(pose_b.instance.track_id, 2);
    EXPECT_EQ(records[2].track_id, 1);

    // A face holding nobody's keypoints keeps its id.
    kp::detection::DetectionBox far{0.9f, 6, {700, 300, 790, 390}, {0.9f, 0.75f, 0.99f, 0.98f}};
    kp::TargetTrack alone[2] = {{&person_a, &pose_a, 5}, {&far, nullptr, 9}};
    // Called without tracking, so it works from the ids already in the records. None of A's
    // keypoints lie in this box, so 9 stays and A's 5 is not passed on.
    t.update_instance(alone, 2);
    EXPECT_EQ(alone[1].track_id, 9);
}

}  // namespace

}  // namespace instance_tracker_test
