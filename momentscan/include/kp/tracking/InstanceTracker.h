// Gives the people of consecutive frames stable 16-bit track ids by box overlap and appearance
// feature distance, with at most MAX_TRACKING_NUM tracks. Used by one thread at a time (the pose
// module's worker); no lock.
#pragma once

#include "kp/PackedFrameData.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace kp {

namespace detection {
struct DetectionBox;
}

// Caller's record for tracking with face-id inheritance: the detection (category and pixel box
// read), the person's pose (may be null; its instance id is written) and the track id handed out.
struct TargetTrack {
    const detection::DetectionBox* detection;
    Pose83f* pose;
    uint16_t track_id;
};

namespace tracking {

namespace versions {
namespace v200 {
constexpr int kFeatureDim = 768;
// Per-dimension extremes of the pose model's appearance feature.
extern const std::array<float, kFeatureDim> raw_max;
extern const std::array<float, kFeatureDim> raw_min;
}  // namespace v200
}  // namespace versions

// One detection of the current frame.
struct InstanceTarget {
    float box[4];  // x1, y1, x2, y2 normalised to the frame
    std::vector<float> feature;  // normalised on registration
    int32_t index;  // the caller's index of the detection in the frame
};

// One followed person.
struct InstanceTrack {
    float box[4];
    std::vector<float> feature;
    int32_t index = -1;  // matched target's index in this frame, -1 when none
    uint16_t id = 0;
    uint32_t hits = 0;   // targets merged into the track since it was created

    // Takes the target's box, feature and index; id and hits stay.
    InstanceTrack& operator=(InstanceTarget&& target);
};

class InstanceTracker {
public:
    static constexpr int MAX_TRACKING_NUM = 16;

    InstanceTracker();
    virtual ~InstanceTracker();
    InstanceTracker(const InstanceTracker&) = delete;
    InstanceTracker& operator=(const InstanceTracker&) = delete;

    // Drops every track (registered targets stay) and continues numbering at next_id. Returns 0.
    int reset_tracking(uint16_t next_id);
    // Registers one person of the current frame: normalised corners, appearance feature and the
    // detection's index. Returns 0, or 1 when the box covers less than 1 % of the frame.
    int add_target(const float* box, const float* feature, int feature_len, int index);
    bool check_valid_target(const float* box) const;
    // Box area in units of 1/10000 of the frame, a whole number.
    float calc_area(const float* box) const;
    void normalize_feature(float* feature) const;

    // matches[i] is the track the i-th target was matched to, or null. Returns the unmatched count.
    int find_matches(std::vector<InstanceTrack*>& matches, float fps);
    void update_tracked(const std::vector<InstanceTrack*>& matches);
    // One full matching step: match, merge, reorder, then new or recycled tracks for the rest.
    void assign_tracked(float fps);

    // Matching step, then ids[index] = track id for every matched target. Returns 0.
    int track_target(uint16_t* ids, float fps);
    // Matching step, ids into the records (and their poses), then face-id inheritance. Returns 0.
    int track_target(TargetTrack* targets, int count, float fps);
    // Gives each face-type detection the id of the record whose confident face keypoints it holds most.
    void update_instance(TargetTrack* targets, int count) const;

    uint16_t next_id = 1;
    const float* raw_max;
    const float* raw_min;
    int32_t feature_dim;
    std::unique_ptr<float[]> feature_range;
    std::unique_ptr<float[]> feature_center;
    std::list<InstanceTrack> tracks;
    std::list<InstanceTarget> targets;

private:
    uint16_t take_id();
};

}  // namespace tracking
}  // namespace kp
