// Second stage of highlight extraction: runs the gesture, jump and motion recognisers over the
// tracked people of a closed sequence, drops keyword sections that only repeat a recognised event
// and appends one search section per merged event. Runs on the engine's highlight worker; the
// gesture recogniser's state is process-wide, so only one analysis may run in the process at a time.
#pragma once

#include "kp/SequencePartition.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kp {

struct HighlightData;

class VideoTargetAnalysis {
public:
    VideoTargetAnalysis() = default;
    virtual ~VideoTargetAnalysis();

    // Edits highlights in place; the durations (µs) bound the motion sections. Keeps no state.
    virtual void process(std::vector<HighlightData>& highlights, const SequencePartition& partition,
                         long min_duration, long max_duration);
    virtual void set_delegator_label(const std::function<const char*(int)>& label);

    // Keyword id of the generic motion action, which has no vocabulary entry.
    static constexpr uint16_t kMotionKeywordId = 16384;

private:
    std::function<const char*(int)> label;
};

}  // namespace kp
