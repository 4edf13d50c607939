/*
 * Turns per-frame action scores, poses and wave flags into gesture results with a start, peak and
 * end frame. For each frame the wave analysis runs first, and the decision step then reads its
 * flags. That step keeps a ring of bit masks per tracked person, one mask per frame, and reports a
 * class once its bit is set in enough frames of the window. Reporting clears the class's bits, so
 * the same frames do not count for it twice. Wave and decision state are process-wide and shared
 * by all GestureRecognition objects, while each object holds its own result list.
 */
#include "kp/action_dynamic/GestureRecognition.h"

#include "FrameInterval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kp {
namespace action_dynamic {
namespace {

using action_static::ACTION_TYPES;

// Spans at 30 frames a second, as multiples of 33333 us.
constexpr float kWindowUs = 999990.0f;     // 30 frames
constexpr float kMinFramesUs = 399996.0f;  // 12 frames
constexpr float kPresentScore = 0.5f;
constexpr float kConfidentKeypoint = 0.5f;
constexpr float kDetectedScore = 1.0f;
constexpr float kThumbDistanceShare = 0.1f;
// Bit k of a frame mask stands for type k, so these masks must change together with the numbering
// in ACTION_TYPES.
constexpr uint32_t kLeftHandBits = 0x000000ffu;   // types 0..7
constexpr uint32_t kRightHandBits = 0x0000ff00u;  // types 8..15
constexpr uint32_t kFaceBits = 0x001e0000u;       // types 17..20
constexpr uint32_t kHeartBits = (1u << ACTION_TYPES::HEART_SIGN_L) | (1u << ACTION_TYPES::HEART_SIGN_R) |
                                (1u << ACTION_TYPES::HEART_SIGN_BOTH);
constexpr uint32_t kBothHeartBit = 1u << ACTION_TYPES::HEART_SIGN_BOTH;
constexpr uint32_t kBothHands = 2;
constexpr uint32_t kVariantAboveHead = 1;
constexpr uint32_t kVariantThumbs = 2;
// The order is a priority: face_decision clears all face bits after the first hit.
constexpr int kFaceActions[] = {ACTION_TYPES::STICKOUT, ACTION_TYPES::WINK, ACTION_TYPES::SMILE};

constexpr int kWrist[kHands] = {7, 10};
// The two finger ranges adjoin (23 to 42, then 43 to 62), which lets double_hand_decision cover
// both hands in one loop.
constexpr int kFingersFirst[kHands] = {23, 43};
constexpr int kFingersLast[kHands] = {42, 62};
constexpr int kFaceCentre = 0;
constexpr int kFaceKeypoints[] = {1, 2, 17, 18, 19, 20};
constexpr int kFaceContourFirst = 63;
constexpr int kFaceContourLast = 82;
constexpr int kLeftShoulder = 5, kLeftElbow = 6, kLeftWrist = 7;
constexpr int kRightShoulder = 8, kRightElbow = 9, kRightWrist = 10;
constexpr int kLeftIndexBase = 27, kLeftIndexTip = 30;
constexpr int kRightIndexBase = 47, kRightIndexTip = 50;
constexpr int kLeftThumbTip = 26, kRightThumbTip = 46;

// Never destroyed: analysis threads use it while exit() runs the destructors.
GestureDecision& decision_instance() {
    static auto* decision = new GestureDecision();
    return *decision;
}
actions_waving_t& waving_instance() {
    static actions_waving_t waving{};
    return waving;
}
// The three process-wide objects exist from load on.
[[maybe_unused]] const bool kLoaded = (decision_instance(), waving_instance(), ActionWaving::instance(), true);

// A coordinate cut towards zero, kept inside the 32-bit range (NaN as 0).
int32_t cut(float v) {
    // NaN and out-of-range values are handled before the cast, since converting them to an integer
    // is undefined behaviour. -3.7 becomes -3.
    if (std::isnan(v)) return 0;
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int32_t>(std::max(std::min(v, kLimit), -kLimit));
}

// A box has no valid corners until start has been called; widen only extends what is there.
struct IntBox {
    int32_t x1, y1, x2, y2;
    void start(const Keypoint2Df& k) {
        x1 = x2 = cut(k.x);
        y1 = y2 = cut(k.y);
    }
    void widen(const Keypoint2Df& k) {
        const int32_t x = cut(k.x), y = cut(k.y);
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
    void write(int32_t* out) const { out[0] = x1, out[1] = y1, out[2] = x2, out[3] = y2; }
};

IntBox hand_box(const Pose83f& pose, int hand) {
    IntBox box;
    // The wrist seeds the box whatever its confidence, so there is a box even when no finger
    // keypoint is confident.
    box.start(pose.keypoints[kWrist[hand]]);
    for (int k = kFingersFirst[hand]; k <= kFingersLast[hand]; ++k) {
        if (pose.keypoints[k].confidence >= kConfidentKeypoint) box.widen(pose.keypoints[k]);
    }
    return box;
}

IntBox face_box(const Pose83f& pose) {
    IntBox box;
    // Seeded without a confidence check, as in hand_box; the other face keypoints must be
    // confident to widen it.
    box.start(pose.keypoints[kFaceCentre]);
    auto widen = [&](int k) {
        if (pose.keypoints[k].confidence >= kConfidentKeypoint) box.widen(pose.keypoints[k]);
    };
    for (int k : kFaceKeypoints) widen(k);
    for (int k = kFaceContourFirst; k <= kFaceContourLast; ++k) widen(k);
    return box;
}

const Pose83f* find_pose(const std::vector<Pose83f>& poses, uint16_t id) {
    for (const Pose83f& p : poses) {
        if (p.instance.track_id == id) return &p;
    }
    return nullptr;
}

// Counts frames anywhere in the window; they need not be consecutive, so short dropouts do not
// break a gesture.
int count_bit(const record_count_t& record, int bit) {
    const uint32_t mask = 1u << bit;
    return static_cast<int>(
        std::count_if(record.frames.begin(), record.frames.end(), [mask](uint32_t f) { return (f & mask) != 0; }));
}

void clear_bits(record_count_t& record, uint32_t mask) {
    for (uint32_t& f : record.frames) f &= ~mask;
}

// Distance of two keypoints on coordinates cut to integers, the differences saturated to 16 bits.
float integer_distance(const Keypoint2Df& a, const Keypoint2Df& b) {
    // The difference is taken in 64 bits because two 32-bit coordinates can differ by more than 32
    // bits hold. A difference of 40000 counts as 32767.
    auto saturate = [](int64_t d) {
        return static_cast<float>(std::max<int64_t>(std::min<int64_t>(d, INT16_MAX), INT16_MIN));
    };
    const float dx = saturate(static_cast<int64_t>(cut(a.x)) - cut(b.x));
    const float dy = saturate(static_cast<int64_t>(cut(a.y)) - cut(b.y));
    return std::sqrt(dx * dx + dy * dy);
}

// The horizontal extent (cut to integers) of a wrist and the hand's confident finger keypoints.
int32_t hand_range_width(const Pose83f& pose, int hand) {
    // Without a confident finger keypoint the width is 0, and the thumb test in
    // double_hand_decision then cannot pass.
    int32_t low = cut(pose.keypoints[kWrist[hand]].x), high = low;
    for (int k = kFingersFirst[hand]; k <= kFingersLast[hand]; ++k) {
        if (pose.keypoints[k].confidence < kConfidentKeypoint) continue;
        low = std::min(low, cut(pose.keypoints[k].x));
        high = std::max(high, cut(pose.keypoints[k].x));
    }
    return high - low;
}

action_dynamic_result_t make_result(uint8_t action, uint16_t id, uint32_t hand, int64_t start, int64_t end) {
    action_dynamic_result_t r{};
    r.action = action;
    r.id = id;
    r.hand = hand;
    r.score = kDetectedScore;
    r.start_frame = start;
    r.end_frame = end;
    // The peak is the midpoint, rounded down for non-negative frames, and not a measured maximum:
    // 10 to 35 gives 22.
    r.peak_frame = (start + end) / 2;
    return r;
}

// The frame number at which bit k first appears in the ring, read in time order.
int64_t window_start(const GestureDecision& d, const record_count_t& record, int bit) {
    const int64_t slot = d.frame_count % d.window;
    const uint32_t mask = 1u << bit;
    // Entries after the current slot are from the previous round of the ring and therefore older.
    // With window 30 and frame_count 65 the slot is 5, so entry 6 is frame 36, entry 29 is frame
    // 59, entry 0 is frame 60 and entry 5 is frame 65.
    for (int64_t j = slot + 1; j < d.window; ++j) {
        if (record.frames[static_cast<size_t>(j)] & mask) return d.frame_count - slot - d.window + j;
    }
    for (int64_t j = 0; j <= slot; ++j) {
        if (record.frames[static_cast<size_t>(j)] & mask) return d.frame_count - slot + j;
    }
    return d.frame_count;
}

}  // namespace

GestureDecision& GestureDecision::instance() { return decision_instance(); }

void GestureDecision::initialize(long frame_interval_us) {
    const float interval = usable_interval(frame_interval_us);
    // At least one frame, so that the ring arithmetic holds at any interval.
    window = std::max<int64_t>(std::lround(kWindowUs / interval), 1);
    // At 33333 us the window is 30 frames and min_frames is 12. The checks reject counts up to and
    // including min_frames, so a class needs 13 frames.
    min_frames = static_cast<int32_t>(std::lround(kMinFramesUs / interval));
    frame_count = 0;
    for (record_count_t& r : records) r.frames.assign(static_cast<size_t>(window), 0u);
}

// Returns the slot with the smallest id when there is no match, so free slots (id 0) are taken
// first. Callers check the id before trusting the slot to be this person's.
int GestureDecision::find_record(uint16_t id) const {
    int smallest = 0;
    for (int r = 0; r < kMaxPersons; ++r) {
        if (records[r].id == id) return r;
        if (records[r].id < records[smallest].id) smallest = r;
    }
    return smallest;
}

void GestureDecision::recognize(std::vector<action_dynamic_result_t>& results, const std::vector<Pose83f>& poses,
                                const std::vector<action_static::action_static_t>& actions,
                                const actions_waving_t& waving) {
    results.clear();
    if (poses.empty()) {
        // Frames without poses still advance the number, so start and end frames count calls, not
        // detections.
        frame_count += 1;
        return;
    }
    const size_t slot = static_cast<size_t>(frame_count % window);
    // The slot still holds the masks from one window ago; they must go before this frame's bits
    // are added with OR.
    for (record_count_t& r : records) r.frames[slot] = 0;

    for (const action_static::action_static_t& entry : actions) {
        record_count_t& r = records[find_record(entry.id)];
        // A new person takes over the slot, and the former holder's frames must not count towards
        // the newcomer's gestures.
        if (r.id != entry.id) {
            r.id = entry.id;
            r.missed = 0;
            std::fill(r.frames.begin(), r.frames.end(), 0u);
        }
        for (int k = 0; k < ACTION_TYPES::kCount; ++k) {
            // Several classes can be present in one frame. The mask has 32 bits, so kCount must
            // not exceed 32.
            if (entry.scores[k] >= kPresentScore) r.frames[slot] |= 1u << k;
        }
    }

    for (record_count_t& r : records) {
        if (r.id == 0) continue;
        if (find_pose(poses, r.id) != nullptr) {
            r.missed = 0;
            continue;
        }
        r.missed += 1;
        // Unlike a short absence, which keeps the history, a whole window of missed frames frees
        // the slot. Seeing the person again sets the count back to 0.
        if (r.missed >= window) {
            r.id = 0;
            r.missed = 0;
            std::fill(r.frames.begin(), r.frames.end(), 0u);
        }
    }

    for (int p = 0; p < kMaxPersons; ++p) {
        for (int h = 0; h < kHands; ++h) {
            if (!waving.waving[p][h]) continue;
            const uint16_t id = waving.ids[p];
            const Pose83f* pose = find_pose(poses, id);
            if (pose == nullptr) continue;
            // The wave flags carry no start, so the result is dated one decision window back:
            // frame_count 65 with window 30 gives 35 to 65 with peak 50.
            action_dynamic_result_t r =
                make_result(static_cast<uint8_t>(h == 0 ? ACTION_TYPES::HI_SIGN_L : ACTION_TYPES::HI_SIGN_R), id,
                            static_cast<uint32_t>(h), frame_count - window, frame_count);
            hand_box(*pose, h).write(r.box);
            results.push_back(r);
            record_count_t& record = records[find_record(id)];
            // Drops this hand's static classes, which would otherwise be reported from the frames
            // of the wave. The id check is needed because find_record can return another person's
            // slot.
            if (record.id == id) clear_bits(record, h == 0 ? kLeftHandBits : kRightHandBits);
        }
    }

    for (record_count_t& r : records) {
        if (r.id == 0) continue;
        const Pose83f* pose = find_pose(poses, r.id);
        if (pose == nullptr) continue;
        bool left_waving = false, right_waving = false;
        for (int p = 0; p < kMaxPersons; ++p) {
            // Matched by id, because the wave analysis and this object assign their slots
            // independently.
            if (waving.ids[p] != r.id) continue;
            left_waving = left_waving || waving.waving[p][0];
            right_waving = right_waving || waving.waving[p][1];
        }
        if (!left_waving && !right_waving) {
            // Two hands come first: a two-handed heart clears the one-handed heart bits, so the
            // calls below do not report it again. A waving hand rules out the two-handed heart and
            // leaves only the other hand to check.
            double_hand_decision(results, r, *pose);
            single_hand_decision(results, r, *pose, 0);
            single_hand_decision(results, r, *pose, 1);
        } else if (!left_waving) {
            single_hand_decision(results, r, *pose, 0);
        } else if (!right_waving) {
            single_hand_decision(results, r, *pose, 1);
        }
        face_decision(results, r, *pose);
    }
    frame_count += 1;
}

// Reports each class of one hand that is present in enough frames. Only that class is cleared, so
// one call can yield several results. A gesture that is held on must collect its frames anew,
// which gives a chain of adjoining results that merge_result can join.
void GestureDecision::single_hand_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record,
                                           const Pose83f& pose, int hand) {
    const int first = hand == 0 ? ACTION_TYPES::HEART_SIGN_L : ACTION_TYPES::HEART_SIGN_R;
    const int hi = hand == 0 ? ACTION_TYPES::HI_SIGN_L : ACTION_TYPES::HI_SIGN_R;
    const int last = first + ACTION_TYPES::kHandClasses - 2;
    for (int c = first; c <= last; ++c) {
        if (c == hi) continue;  // waves only come from the wave path
        if (count_bit(record, c) <= min_frames) continue;
        action_dynamic_result_t r = make_result(static_cast<uint8_t>(c), record.id, static_cast<uint32_t>(hand),
                                                window_start(*this, record, c), frame_count);
        hand_box(pose, hand).write(r.box);
        results.push_back(r);
        uint32_t cleared = 1u << c;
        // A reported one-handed heart also uses up the two-handed one, so the same frames do not
        // lead to both.
        if (c == first) cleared |= kBothHeartBit;
        clear_bits(record, cleared);
    }
}

// Requires enough frames with the two-handed heart class and then a matching posture in the
// current pose. If the posture fails, the method returns without clearing bits, so a later frame
// can still complete the gesture.
void GestureDecision::double_hand_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record,
                                           const Pose83f& pose) {
    if (count_bit(record, ACTION_TYPES::HEART_SIGN_BOTH) <= min_frames) return;
    const IntBox face = face_box(pose);
    const float face_top = static_cast<float>(face.y1);
    const Keypoint2Df* k = pose.keypoints;
    uint32_t variant = 0;
    // Image y grows downwards, so a larger y is lower. On both sides the arm must rise from
    // shoulder to elbow to wrist, the wrist must be above the top of the face box, and the index
    // fingertip must point down.
    if (k[kLeftShoulder].y > k[kLeftElbow].y && k[kLeftElbow].y > k[kLeftWrist].y && k[kLeftWrist].y < face_top &&
        k[kLeftIndexBase].y < k[kLeftIndexTip].y && k[kRightShoulder].y > k[kRightElbow].y &&
        k[kRightElbow].y > k[kRightWrist].y && k[kRightWrist].y < face_top &&
        k[kRightIndexBase].y < k[kRightIndexTip].y) {
        variant = kVariantAboveHead;
    } else {
        const float widest = static_cast<float>(std::max(hand_range_width(pose, 1), hand_range_width(pose, 0)));
        // Otherwise the thumb tips must nearly touch, measured against the wider hand: with a
        // width of 120 they must be less than 12 apart. The negated comparison also rejects a
        // width of 0.
        if (!(integer_distance(k[kLeftThumbTip], k[kRightThumbTip]) < kThumbDistanceShare * widest)) return;
        variant = kVariantThumbs;
    }
    IntBox box{};
    // The wrists are left out here, so there is no fixed seed: the first confident finger keypoint
    // starts the box.
    bool any = false;
    for (int i = kFingersFirst[0]; i <= kFingersLast[1]; ++i) {
        if (k[i].confidence < kConfidentKeypoint) continue;
        if (any) {
            box.widen(k[i]);
        } else {
            box.start(k[i]);
            any = true;
        }
    }
    // Without a confident finger there is no box to report, and the bits stay for the next frame.
    if (!any) return;
    action_dynamic_result_t r = make_result(static_cast<uint8_t>(ACTION_TYPES::HEART_SIGN_BOTH), record.id,
                                            kBothHands, window_start(*this, record, ACTION_TYPES::HEART_SIGN_BOTH),
                                            frame_count);
    r.variant = variant;
    box.write(r.box);
    results.push_back(r);
    clear_bits(record, kHeartBits);
}

// Yields at most one result per call, because a hit clears all face bits and leaves the remaining
// face actions with a count of 0. The hand field is 0, as for the left hand, so only the action
// tells a face result apart.
void GestureDecision::face_decision(std::vector<action_dynamic_result_t>& results, record_count_t& record,
                                    const Pose83f& pose) {
    for (int c : kFaceActions) {
        if (count_bit(record, c) <= min_frames) continue;
        action_dynamic_result_t r =
            make_result(static_cast<uint8_t>(c), record.id, 0, window_start(*this, record, c), frame_count);
        face_box(pose).write(r.box);
        results.push_back(r);
        clear_bits(record, kFaceBits);
    }
}

// Both shared objects are set up with the same interval. Constructing another instance therefore
// restarts the wave and gesture history for all of them.
GestureRecognition::GestureRecognition(bool replace, long frame_interval_us) : replace_results(replace) {
    ActionWaving::instance().initialize(frame_interval_us);
    GestureDecision::instance().initialize(frame_interval_us);
}

// Restarts the shared state like the constructor and drops this object's results, while the
// replace mode stays as constructed.
void GestureRecognition::init(long frame_interval_us) {
    ActionWaving::instance().initialize(frame_interval_us);
    GestureDecision::instance().initialize(frame_interval_us);
    results.clear();
}

void GestureRecognition::record_gesture(const std::vector<Pose83f>& poses,
                                        const std::vector<action_static::action_static_t>& actions) {
    actions_waving_t& waving = waving_instance();
    // Must run before the decision step, which uses the wave flags of this same frame to suppress
    // static hand gestures.
    ActionWaving::instance().recognize(waving, poses, actions);
    std::vector<action_dynamic_result_t> frame_results;
    GestureDecision::instance().recognize(frame_results, poses, actions, waving);
    // In replace mode the list holds the latest frame's results only and is empty after a frame
    // without any; otherwise results accumulate until init.
    if (replace_results) {
        results = frame_results;
    } else {
        merge_result(frame_results);
    }
}

// Joins a result to an earlier one of the same person that ended on the frame just before it. A
// gesture held on is reported in pieces, such as 10 to 22 and then 23 to 35, which become one
// entry from 10 to 35.
void GestureRecognition::merge_result(const std::vector<action_dynamic_result_t>& more) {
    for (const action_dynamic_result_t& r : more) {
        auto continued = std::find_if(results.begin(), results.end(), [&r](const action_dynamic_result_t& e) {
            return e.id == r.id && e.end_frame + 1 == r.start_frame;
        });
        if (continued == results.end()) {
            results.push_back(r);
            continue;
        }
        continued->end_frame = r.end_frame;
        // The midpoint is taken again over the longer span, 22 for frames 10 to 35.
        continued->peak_frame = (continued->start_frame + r.end_frame) / 2;
    }
}

// Assigns the whole list, so earlier contents of out are lost while the object keeps its own
// results.
void GestureRecognition::get_result(std::vector<action_dynamic_result_t>& out) const { out = results; }

}  // namespace action_dynamic
}  // namespace kp
