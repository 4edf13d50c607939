/*
 * Holds the name and score threshold tables for the action types, both indexed by the same type
 * number, so a new type needs an entry at the same position in each.
 */
#include "kp/action_static/ActionTypes.h"

namespace kp {
namespace action_static {
namespace {

constexpr float kNeutralThreshold = 2.0f;  // above any network output: neutral is never counted
constexpr float kActionThreshold = 0.5f;

}  // namespace

const char* ACTION_TYPES::names[ACTION_TYPES::kCount] = {
    "NEUTRAL_L",       "HEART_SIGN_L", "V_SIGN_L",   "HI_SIGN_L",   "HORN_SIGN_L", "OK_SIGN_L",
    "THUMBS_UP_SIGN_L", "POINTING_L",  "NEUTRAL_R",  "HEART_SIGN_R", "V_SIGN_R",   "HI_SIGN_R",
    "HORN_SIGN_R",     "OK_SIGN_R",    "THUMBS_UP_SIGN_R", "POINTING_R", "HEART_SIGN_BOTH", "FACE_NEUTRAL",
    "STICKOUT",        "WINK",         "SMILE",      "JUMPING",     nullptr};

// Positions 0 and 8 are the neutral classes, each first in its hand's block of eight.
float ACTION_TYPES::thrs[ACTION_TYPES::kCount] = {
    kNeutralThreshold, kActionThreshold, kActionThreshold, kActionThreshold, kActionThreshold, kActionThreshold,
    kActionThreshold,  kActionThreshold, kNeutralThreshold, kActionThreshold, kActionThreshold, kActionThreshold,
    kActionThreshold,  kActionThreshold, kActionThreshold, kActionThreshold, kActionThreshold, kActionThreshold,
    kActionThreshold,  kActionThreshold, kActionThreshold, kActionThreshold, kActionThreshold};

// There is no range check: type must be a valid index, and the last entry yields a null pointer.
const char* ACTION_TYPES::get_name(int type) { return names[type]; }

}  // namespace action_static
}  // namespace kp
