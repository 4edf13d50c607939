// Gives the people of consecutive frames stable 16-bit track ids. Used on the pose module's thread.
#pragma once

#include <cstdint>
#include <list>

namespace kp {
namespace tracking {

class InstanceTracker {
public:
    static constexpr int MAX_TRACKING_NUM = 16;

    InstanceTracker() = default;
    virtual ~InstanceTracker() = default;

    // Drops every track and continues numbering at next_id (0 is never handed out).
    int reset_tracking(uint16_t next_id);
    // Registers one person of the current frame: normalised corners, appearance feature, index.
    int add_target(const float* box, const float* feature, int feature_len, int index);
    // Matches the registered people with the tracks and writes each one's id into ids[index].
    int track_target(uint16_t* ids, float fps);

    uint16_t next_id = 1;

private:
    struct Track {
        float box[4];
        uint16_t id;
        bool matched;
    };
    struct Target {
        float box[4];
        int index;
    };
    uint16_t take_id();

    std::list<Track> tracks;
    std::list<Target> targets;
};

}  // namespace tracking
}  // namespace kp
