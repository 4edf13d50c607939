// Frame-interval limits shared by the gesture and wave recognisers.
#pragma once

#include <algorithm>

namespace kp {
namespace action_dynamic {

// Intervals below this count as this (as in the sequence partition); it also bounds the windows.
constexpr long kShortestFrameIntervalUs = 2000;

inline float usable_interval(long frame_interval_us) {
    return static_cast<float>(std::max(frame_interval_us, kShortestFrameIntervalUs));
}

}  // namespace action_dynamic
}  // namespace kp
