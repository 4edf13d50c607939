// Second stage of highlight extraction: runs the gesture, jump and motion recognisers over the
// tracked people of a closed sequence, drops keyword sections that only repeat a recognised event
// and appends one search section per merged event. Runs on the engine's highlight worker; the
// gesture recogniser's state is process-wide, so only one analysis may run in the process at a time.
#pragma once

#include "kp/HighlightData.h"
#include "kp/PackedFrameData.h"
#include "kp/SequencePartition.h"
#include "kp/action_dynamic/ActionDynamicResult.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kp {

class VideoTargetAnalysis {
public:
    using Event = action_dynamic::action_dynamic_result_t;

    // Keyword id of the generic motion action, which has no vocabulary entry.
    static constexpr uint16_t kMotionKeywordId = 16384;
    static constexpr uint8_t kMotionAction = 22;

    // Per-track angle series slots over the track ids of a sequence, which may have wrapped past 65535.
    struct TrackSlots {
        uint16_t first = 0;
        int count = 1;
        // The slot of a track id, or -1 when it falls outside the slots (ids spread over half the
        // id range without having wrapped).
        int slot_of(uint16_t id) const;
    };

    VideoTargetAnalysis() = default;
    virtual ~VideoTargetAnalysis();

    // Edits highlights in place; the durations (µs) bound the motion sections. Keeps no state.
    virtual void process(std::vector<HighlightData>& highlights, const SequencePartition& partition,
                         long min_duration, long max_duration);
    virtual void set_delegator_label(const std::function<const char*(int)>& label);

    // The steps of process, in order.
    static TrackSlots track_slots(const std::vector<PackedFrameData>& sequence);
    // Keeps the events of the action types that can become a section, in order.
    static void filter_action_types(std::vector<Event>& events);
    // Removes the single-keyword, non-highlight sections of every keyword an event stands for.
    static void replace_keyword_sections(std::vector<HighlightData>& highlights, const std::vector<Event>& events);
    // Merges events of one type that nest or overlap around each other's peaks, in first-seen order.
    static std::vector<Event> merge_events(const std::vector<Event>& events);
    // One search section per event with its action keyword.
    static void append_sections(std::vector<HighlightData>& highlights, const std::vector<Event>& events);

private:
    std::function<const char*(int)> label;
};

}  // namespace kp
