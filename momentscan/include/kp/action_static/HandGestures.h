// Static hand gestures of one person in one frame. Any thread.
#pragma once

#include "kp/PackedFrameData.h"

namespace kp {

struct action_frame_entry_t {
    float score;
    float box[4];  // x1, y1, x2, y2 in frame pixels
};

// Scores the eight hand shapes of the person (NEUTRAL, HEART_SIGN, V_SIGN, HI_SIGN, HORN_SIGN,
// OK_SIGN, THUMBS_UP_SIGN, POINTING) into entries 0..7.
void detect_hand_gestures_once(action_frame_entry_t* results, int count, const Pose83f& pose, const float* box);

}  // namespace kp
