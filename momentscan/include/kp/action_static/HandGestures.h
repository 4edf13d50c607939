// Static hand gestures of one person in one frame: the gesture network on normalised arm and
// finger coordinates, finger rules per hand and the two-hand heart. Evaluations only read the
// process-wide network and may run on several threads at once.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/action_static/ActionTypes.h"
#include "kp/pose/PoseEstimator.h"

namespace kp {

struct action_frame_entry_t {
    float score;
    float box[4];  // x1, y1, x2, y2 in frame pixels
};

// Box (x1, y1, x2, y2) of the confident keypoints of a hand or of the face; returns their number
// (0 leaves the box at FLT_MAX, FLT_MAX, 0, 0).
int hand_bbox(float* out, const Pose83f& pose, const pose::KEYPOINT_NAME::Hand& hand);
int face_bbox(float* out, const Pose83f& pose);

// Scores the eight hand shapes of the person (NEUTRAL, HEART_SIGN, V_SIGN, HI_SIGN, HORN_SIGN,
// OK_SIGN, THUMBS_UP_SIGN, POINTING) into entries 0..7, each with the box of both hands.
// count is not consulted. box is the person box in frame pixels.
void detect_hand_gestures_once(action_frame_entry_t* results, int count, const Pose83f& pose, const float* box);

// The action table of a pose: left hand into 0..7, right hand into 8..15, the two-hand heart into
// 16. Entries 17..22 are left as they were.
void detect_hand_gestures(action_frame_entry_t (&results)[action_static::ACTION_TYPES::kCount], const Pose83f& pose,
                          const float* box);

}  // namespace kp
