// Box-overlap matcher: each person takes the free track it overlaps most, or a new id.
#include "kp/tracking/InstanceTracker.h"

#include <algorithm>

namespace kp {
namespace tracking {
namespace {

constexpr float kMinMatchOverlap = 0.3f;

float overlap(const float* a, const float* b) {
    const float iw = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float ih = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    const float inter = iw * ih;
    const float uni = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter;
    return uni > 0.0f ? inter / uni : 0.0f;
}

}  // namespace

uint16_t InstanceTracker::take_id() {
    if (next_id == 0) next_id = 1;
    const uint16_t id = next_id++;
    if (next_id == 0) next_id = 1;
    return id;
}

int InstanceTracker::reset_tracking(uint16_t id) {
    tracks.clear();
    next_id = id == 0 ? 1 : id;
    return 0;
}

int InstanceTracker::add_target(const float* box, const float* /*feature*/, int /*feature_len*/, int index) {
    Target t;
    std::copy(box, box + 4, t.box);
    t.index = index;
    targets.push_back(t);
    return 0;
}

int InstanceTracker::track_target(uint16_t* ids, float /*fps*/) {
    for (auto& track : tracks) track.matched = false;
    std::list<Track> updated;
    for (const Target& target : targets) {
        Track* best = nullptr;
        float best_overlap = kMinMatchOverlap;
        for (auto& track : tracks) {
            const float o = track.matched ? 0.0f : overlap(track.box, target.box);
            if (o >= best_overlap) {
                best_overlap = o;
                best = &track;
            }
        }
        Track next;
        std::copy(target.box, target.box + 4, next.box);
        next.matched = false;
        if (best != nullptr) {
            best->matched = true;
            next.id = best->id;
        } else {
            next.id = take_id();
        }
        ids[target.index] = next.id;
        if (static_cast<int>(updated.size()) < MAX_TRACKING_NUM) updated.push_back(next);
    }
    tracks = std::move(updated);
    targets.clear();
    return 0;
}

}  // namespace tracking
}  // namespace kp
