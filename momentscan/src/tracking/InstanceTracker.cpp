/*
 * Gives objects stable 16-bit ids across frames by comparing box overlap and feature similarity.
 * For each frame the caller adds its targets with add_target() and then calls track_target(),
 * which matches them to known tracks, opens or recycles tracks for the rest, and writes the ids
 * back by target index. A track's index is -1 between frames; another value marks it as holding a
 * target of the current frame. The target list is empty again after each assignment.
 */
#include "kp/tracking/InstanceTracker.h"

#include "kp/detection/Detector.h"
#include "kp/log/Logger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kp {
namespace tracking {
namespace {

constexpr const char* kFpsTag = "target-analysis";
constexpr const char* kTrackingTag = "video-target-analysis-tracking";
constexpr float kAreaUnitsPerFrame = 10000.0f;
constexpr float kMinTargetArea = 100.0f;  // 1 % of the frame
constexpr float kMinMatchOverlap = 0.25f;
constexpr float kNoDistance = 1.0f;
constexpr uint16_t kLastId = std::numeric_limits<uint16_t>::max();
constexpr uint16_t kFirstId = 1;

// Frame-rate classes (10, 24, 30, 60, 120, 240, 960 fps) by frame period, with their largest
// feature distance for a match.
constexpr int kFpsClassCount = 7;
constexpr int kDefaultFpsClass = 2;
constexpr float kClassPeriodsS[kFpsClassCount] = {0.1f,        0.0416667f,  0.0333333f, 0.0166667f,
                                                  0.00833333f, 0.00416667f, 0.00104167f};
constexpr float kClassDistances[kFpsClassCount] = {0.12f, 0.08f, 0.04f, 0.03f, 0.02f, 0.01f, 0.005f};

// Detection categories from human_face on carry faces.
constexpr int32_t kFirstFaceCategory = 3;
constexpr float kConfidentKeypoint = 0.5f;
constexpr int kFaceKeypoints[] = {0,  1,  2,  17, 18, 19, 20, 63, 64, 65, 66, 67, 68, 69,
                                  70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82};

// Picks the class with the nearest frame period, not the nearest rate. At 45 fps the period is
// 0.0222 s, which is 0.0111 from the 30 fps class but 0.0056 from the 60 fps class, so the
// threshold is 0.03.
float distance_threshold(float fps) {
    int best = kDefaultFpsClass;
    // Zero, negative and NaN rates fail this test and use the default class, 30 fps with 0.04.
    if (fps >= FLT_MIN) {
        const float period = 1.0f / fps;
        float best_gap = std::numeric_limits<float>::infinity();
        for (int c = 0; c < kFpsClassCount; ++c) {
            const float gap = std::fabs(period - kClassPeriodsS[c]);
            // On equal gaps the later class wins, which is the faster one with the stricter
            // threshold.
            if (gap <= best_gap) {
                best_gap = gap;
                best = c;
            }
        }
    } else {
        log::log_warn(kFpsTag, "Unsupported FPS: %f", static_cast<double>(fps));
    }
    return kClassDistances[best];
}

// For features of length 1 this is the cosine of the angle between them, so one minus it serves as
// a distance.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0.0f;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

// Takes over the target's box, feature and index but not id or hits, so a matched track keeps its
// identity and a recycled one needs a new id from the caller.
InstanceTrack& InstanceTrack::operator=(InstanceTarget&& target) {
    std::copy(target.box, target.box + 4, box);
    feature = std::move(target.feature);
    index = target.index;
    return *this;
}

InstanceTracker::InstanceTracker()
    : raw_max(versions::v200::raw_max.data()),
      raw_min(versions::v200::raw_min.data()),
      feature_dim(versions::v200::kFeatureDim),
      feature_range(new float[versions::v200::kFeatureDim]),
      feature_center(new float[versions::v200::kFeatureDim]) {
    for (int i = 0; i < feature_dim; ++i) {
        // normalize_feature() divides by this range, so each maximum must differ from its minimum.
        // Limits of 1 and -1 give a range of 2 and a centre of 0.
        feature_range[i] = raw_max[i] - raw_min[i];
        feature_center[i] = (raw_max[i] + raw_min[i]) * 0.5f;
    }
}

InstanceTracker::~InstanceTracker() = default;

uint16_t InstanceTracker::take_id() {
    if (next_id == 0) next_id = kFirstId;  // 0 means "not tracked"
    const uint16_t id = next_id;
    // After 65535 the count returns to 1, so ids repeat in a very long run.
    next_id = next_id == kLastId ? kFirstId : static_cast<uint16_t>(next_id + 1);
    return id;
}

// Forgets all tracks and makes id the next one handed out, or 1 if id is 0. Targets already added
// stay queued.
int InstanceTracker::reset_tracking(uint16_t id) {
    tracks.clear();
    next_id = id;
    return 0;
}

// Area of a box in frame fractions, in units of 1/10000 of the frame. Rounding keeps borderline
// boxes: 0.1 x 0.0996 is 99.6 units, which becomes 100 and passes the minimum.
float InstanceTracker::calc_area(const float* box) const {
    const cv::Rect2f r = xyxy2rect2f(box);
    return std::round(r.width * (kAreaUnitsPerFrame * r.height));
}

bool InstanceTracker::check_valid_target(const float* box) const { return calc_area(box) >= kMinTargetArea; }

// Centres and scales each dimension, then brings the vector to length 1, as the distance in
// find_matches() requires. With a range of 2 and a centre of 0, the values 3 and 4 become 1.5 and
// 2, their norm is 2.5, and the result is 0.6 and 0.8.
void InstanceTracker::normalize_feature(float* feature) const {
    double norm = 0.0;
    for (int i = 0; i < feature_dim; ++i) {
        feature[i] = (feature[i] - feature_center[i]) / feature_range[i];
        norm += static_cast<double>(feature[i]) * feature[i];
    }
    norm = std::sqrt(norm);
    // A zero feature stays zero (it then never matches by appearance) instead of turning into NaN.
    if (!(norm > 0.0)) return;
    for (int i = 0; i < feature_dim; ++i) feature[i] = static_cast<float>(feature[i] / norm);
}

// Queues a target for the next track_target() call. A box below the minimum area returns 1 and is
// not queued, so it gets no track of its own. index must not be -1, the mark of a track without a
// target.
int InstanceTracker::add_target(const float* box, const float* feature, int feature_len, int index) {
    if (!check_valid_target(box)) return 1;
    InstanceTarget target;
    std::copy(box, box + 4, target.box);
    // Always feature_dim values: a shorter feature is padded with zeros, a longer one cut.
    target.feature.assign(static_cast<size_t>(feature_dim), 0.0f);
    // A null feature gives n = 0, so the copy below reads nothing.
    const int n = feature == nullptr ? 0 : std::clamp(feature_len, 0, feature_dim);
    std::copy(feature, feature + n, target.feature.begin());
    normalize_feature(target.feature.data());
    target.index = index;
    targets.push_back(std::move(target));
    return 0;
}

// Sets matches[i] to the track chosen for target i, or nullptr, and returns how many targets have
// none. The choice is greedy: tracks pick in list order, so the order left by the last assignment
// decides who picks first. Without targets, matches is not touched.
int InstanceTracker::find_matches(std::vector<InstanceTrack*>& matches, float fps) {
    if (targets.empty()) return 0;
    const float threshold = distance_threshold(fps);
    matches.assign(targets.size(), nullptr);
    for (InstanceTrack& track : tracks) {
        float best = kNoDistance;
        size_t i = 0;
        for (auto target = targets.begin(); target != targets.end(); ++target, ++i) {
            if (matches[i] != nullptr) continue;
            // Boxes that barely overlap are ruled out before features are compared, so a
            // similar-looking object elsewhere in the frame cannot take the track.
            if (calc_iou(track.box, target->box) < kMinMatchOverlap) continue;
            // A dot product of 0.97 gives a distance of 0.03, which matches at 30 fps (limit 0.04)
            // but not at 120 fps (limit 0.02).
            const float d = 1.0f - dot(track.feature, target->feature);
            // Each nearer target is taken as well; those taken earlier stay with this track.
            if (d < best && d <= threshold) {
                best = d;
                matches[i] = &track;
            }
        }
    }
    return static_cast<int>(std::count(matches.begin(), matches.end(), nullptr));
}

// Moves each matched target into its track and removes it from the queue, leaving only targets
// that need a new track.
void InstanceTracker::update_tracked(const std::vector<InstanceTrack*>& matches) {
    size_t i = 0;
    // i advances for erased targets too, because matches is indexed by the position each target
    // had before removal.
    for (auto target = targets.begin(); target != targets.end(); ++i) {
        InstanceTrack* track = i < matches.size() ? matches[i] : nullptr;
        if (track == nullptr) {
            ++target;
            continue;
        }
        *track = std::move(*target);
        ++track->hits;
        target = targets.erase(target);
    }
}

// Runs one frame: match, update the matched tracks, sort, then place the remaining targets in new
// tracks while there is room and in recycled ones after that.
void InstanceTracker::assign_tracked(float fps) {
    std::vector<InstanceTrack*> matches;
    find_matches(matches, fps);
    update_tracked(matches);

    // Stable: matched tracks first, then the others; more hits first within each group.
    tracks.sort([](const InstanceTrack& a, const InstanceTrack& b) {
        // An index other than -1 means the track took a target in this frame. The unmatched tracks
        // with the fewest hits end up last, where the recycling loop starts.
        const bool am = a.index != -1, bm = b.index != -1;
        if (am != bm) return am;
        return a.hits > b.hits;
    });

    while (!targets.empty() && static_cast<int>(tracks.size()) < MAX_TRACKING_NUM) {
        InstanceTrack track;
        track = std::move(targets.front());
        // Hits count later matches, so the first sighting is not one.
        track.hits = 0;
        track.id = take_id();
        tracks.push_back(std::move(track));
        targets.pop_front();
    }

    // Recycle unmatched tracks from the back; their hits stay.
    auto slot = tracks.end();
    while (!targets.empty() && slot != tracks.begin()) {
        --slot;
        // Stops at the first track from the back that holds a target of this frame, since
        // overwriting it would lose that target.
        if (slot->index != -1) break;
        *slot = std::move(targets.front());
        // A new id keeps the new object from being taken for the one the slot followed before.
        slot->id = take_id();
        targets.pop_front();
    }

    if (!targets.empty()) {
        log::log_warn(kTrackingTag, "unmatched tracking exceeds MAX_TRACKING_NUM");
        // Targets left without a track are dropped, so they cannot leak into the next frame with
        // stale indices.
        targets.clear();
    }
}

// ids needs room for the largest index passed to add_target(). Entries whose target got no track
// are not written, so the caller should preset them.
int InstanceTracker::track_target(uint16_t* ids, float fps) {
    assign_tracked(fps);
    for (InstanceTrack& track : tracks) {
        if (track.index == -1) continue;
        ids[track.index] = track.id;
        // Without this reset the track would still count as matched in the next frame.
        track.index = -1;
    }
    return 0;
}

int InstanceTracker::track_target(TargetTrack* records, int count, float fps) {
    assign_tracked(fps);
    for (InstanceTrack& track : tracks) {
        if (track.index == -1) continue;
        if (track.index >= 0 && track.index < count) {
            TargetTrack& record = records[track.index];
            record.track_id = track.id;
            if (record.pose != nullptr) record.pose->instance.track_id = track.id;
        }
        track.index = -1;
    }
    // Must follow the loop, because it copies track ids that the loop has just stored in the
    // records.
    update_instance(records, count);
    return 0;
}

// Gives each face detection the track id of the record whose pose has the most confident face
// keypoints inside the detection's box. On a tie the earlier record wins, and a face that contains
// no such keypoint keeps the id it had.
void InstanceTracker::update_instance(TargetTrack* records, int count) const {
    for (int i = 0; i < count; ++i) {
        const detection::DetectionBox* d = records[i].detection;
        if (d == nullptr || d->category < kFirstFaceCategory) continue;
        const cv::Rect2f r = xyxy2rect2f(d->box);
        int winner = 0;
        int winner_count = 0;
        for (int j = 0; j < count; ++j) {
            const Pose83f* pose = records[j].pose;
            if (pose == nullptr) continue;
            int inside = 0;
            for (int k : kFaceKeypoints) {
                const Keypoint2Df& p = pose->keypoints[k];
                // The right and bottom edges are excluded, so a point on the border between two
                // adjoining boxes counts for one of them only.
                if (p.confidence >= kConfidentKeypoint && r.x <= p.x && p.x < r.x + r.width && r.y <= p.y &&
                    p.y < r.y + r.height) {
                    ++inside;
                }
            }
            if (inside > winner_count) {
                winner_count = inside;
                winner = j;
            }
        }
        if (winner_count >= 1) records[i].track_id = records[winner].track_id;
    }
}

}  // namespace tracking
}  // namespace kp
