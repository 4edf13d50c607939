// The per-person action vocabulary (names and score thresholds by action type) and the per-frame
// action scores of one person. Constant tables and plain data: any thread.
#pragma once

#include <cstdint>

namespace kp {
namespace action_static {

struct ACTION_TYPES {
    static constexpr int kCount = 23;
    // Types 0..7 are the gesture network's classes for the left hand, 8..15 the same for the right.
    static constexpr int kHandClasses = 8;
    static constexpr int NEUTRAL_L = 0;
    static constexpr int HEART_SIGN_L = 1;
    static constexpr int HI_SIGN_L = 3;
    static constexpr int NEUTRAL_R = 8;
    static constexpr int HEART_SIGN_R = 9;
    static constexpr int HI_SIGN_R = 11;
    static constexpr int HEART_SIGN_BOTH = 16;
    static constexpr int FACE_NEUTRAL = 17;
    static constexpr int STICKOUT = 18;
    static constexpr int WINK = 19;
    static constexpr int SMILE = 20;
    static constexpr int JUMPING = 21;

    static const char* names[kCount];  // the last entry is null
    static float thrs[kCount];

    // No range check: callers pass 0..22.
    static const char* get_name(int type);
};

// Action scores of one tracked person in one frame, indexed by action type.
struct action_static_t {
    float scores[ACTION_TYPES::kCount];
    uint16_t id;  // track identifier
};

}  // namespace action_static
}  // namespace kp
