// One action recognised over a run of frames (held gestures, waves, face actions, jumps).
// Plain data: any thread.
#pragma once

#include <cstdint>

namespace kp {
namespace action_dynamic {

// A new result is all zero; producers set only the fields they name.
struct action_dynamic_result_t {
    int64_t start_frame;  // numbers of the frames handed to the recogniser, from 0
    int64_t end_frame;
    int64_t peak_frame;
    uint16_t id;     // track identifier
    uint8_t action;  // action_static::ACTION_TYPES index
    uint32_t hand;   // 0 left, 1 right, 2 both; 0 for face actions and jumps
    uint32_t variant;  // two-hand heart: 1 above the head, 2 touching thumbs
    int32_t box[4];    // x1, y1, x2, y2 in frame pixels
    float score;
};

}  // namespace action_dynamic
}  // namespace kp
