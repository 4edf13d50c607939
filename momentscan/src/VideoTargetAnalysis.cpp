/*
 * Stores the label function handed to it; process has an empty body, so the highlights passed to
 * it stay unchanged.
 */
#include "kp/VideoTargetAnalysis.h"

namespace kp {

VideoTargetAnalysis::~VideoTargetAnalysis() = default;

void VideoTargetAnalysis::process(std::vector<HighlightData>& /*highlights*/, const SequencePartition& /*partition*/,
                                  long /*min_duration*/, long /*max_duration*/) {}

void VideoTargetAnalysis::set_delegator_label(const std::function<const char*(int)>& l) { label = l; }

}  // namespace kp
