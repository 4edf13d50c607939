// Without the gesture network's parameters every hand shape scores 0; the hands' box is kept.
#include "kp/action_static/HandGestures.h"

#include <algorithm>
#include <cfloat>

namespace kp {
namespace {

constexpr int kGestureCount = 8;
constexpr float kConfidentKeypoint = 0.5f;
constexpr int kHandFirst = 23;
constexpr int kHandLast = 62;
constexpr int kLeftWrist = 7;
constexpr int kRightWrist = 10;

}  // namespace

void detect_hand_gestures_once(action_frame_entry_t* results, int /*count*/, const Pose83f& pose,
                               const float* /*box*/) {
    float hands[4] = {FLT_MAX, FLT_MAX, 0.0f, 0.0f};
    int found = 0;
    auto extend = [&](const Keypoint2Df& k) {
        if (k.confidence < kConfidentKeypoint) return;
        hands[0] = std::min(hands[0], k.x);
        hands[1] = std::min(hands[1], k.y);
        hands[2] = std::max(hands[2], k.x);
        hands[3] = std::max(hands[3], k.y);
        ++found;
    };
    extend(pose.keypoints[kLeftWrist]);
    extend(pose.keypoints[kRightWrist]);
    for (int k = kHandFirst; k <= kHandLast; ++k) extend(pose.keypoints[k]);
    if (found == 0) std::fill(hands, hands + 4, 0.0f);
    for (int c = 0; c < kGestureCount; ++c) {
        results[c].score = 0.0f;
        std::copy(hands, hands + 4, results[c].box);
    }
}

}  // namespace kp
