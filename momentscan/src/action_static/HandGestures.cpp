/*
 * Scores the hand gestures of one pose with a three-layer network and corrects the scores with
 * geometric rules. detect_hand_gestures runs the network three times: with the right hand hidden,
 * with the left hand hidden, and with both hands present. The first two passes fill the left and
 * right blocks of the results and go through the finger rules; the third serves only the
 * two-handed heart. That heart is accepted when the thumbs meet or the arms are raised over the
 * face, and it then replaces the single-handed hearts. Image y grows downwards throughout.
 */
#include "kp/action_static/HandGestures.h"

#include "kp/action_static/PoseGestureConfiguration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kp {
namespace {

using action_static::ACTION_TYPES;
using action_static::PoseGestureConfiguration;
using pose::KEYPOINT_NAME;

constexpr int kGestureCount = ACTION_TYPES::kHandClasses;
constexpr float kConfidentKeypoint = 0.5f;
constexpr float kFeatureConfident = 0.5f;  // confidence flag of the network input
constexpr int kFeatureOrigin = 3;
constexpr int kFeatureLowerBound = 4;
constexpr int kArmKeypoints[] = {5, 6, 7, 8, 9, 10};
constexpr int kLeftFingersFirst = 23;
constexpr int kRightFingersFirst = 43;
constexpr int kFingerKeypoints = 20;
constexpr int kLayerOne = 0, kLayerTwo = 1, kLayerThree = 2;

constexpr int kHeartClass = 1;
constexpr int kLeftThumbTip = 26;
constexpr int kRightThumbTip = 46;
// The thumb tips must be closer than a tenth of the wider hand box, so under 20 for a box 200
// wide.
constexpr float kThumbDistanceShare = 0.1f;
constexpr int kMinThumbKeypoints = 3;
constexpr int kMinFaceKeypoints = 4;

// Arm chains and index fingers for the arms-raised test.
constexpr int kLeftShoulder = 5, kLeftElbow = 6, kLeftWrist = 7;
constexpr int kRightShoulder = 8, kRightElbow = 9, kRightWrist = 10;
constexpr int kLeftIndexBase = 27, kLeftIndexTip = 30;
constexpr int kRightIndexBase = 47, kRightIndexTip = 50;

// Finger rules: the class guarded, the orientation switch, visible (thumb..little), extended.
constexpr int kFingers = 5;
// An orientation of 1 turns on the palm test. A visible entry of 1 demands that finger; an
// extended entry of 1 demands a straight finger, -1 a finger that is not, and 0 skips the test.
struct FingerRule {
    int gesture_class;
    int orientation;
    int visible[kFingers];
    int extended[kFingers];
};
constexpr FingerRule kFingerRules[] = {
    {3, 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},  // HI_SIGN
    {2, 1, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},  // V_SIGN
    {1, 0, {1, 1, 0, 0, 0}, {0, 0, 0, 0, 0}},  // HEART_SIGN
};

// First keypoint of each finger from thumb to little, left hand in row 0 and right hand in row 1.
// The four joints of a finger follow one another, so the left index finger is 27 to 30.
constexpr int kFingerBases[2][kFingers] = {{23, 27, 31, 35, 39}, {43, 47, 51, 55, 59}};
constexpr int kFingerJoints = 4;
constexpr int kMinVisibleJoints = 3;
// Orientation test keypoints per hand: wrist, middle base, little base, second thumb joint, thumb base.
constexpr int kPalmWrist[2] = {7, 10};
constexpr int kPalmMiddle[2] = {31, 51};
constexpr int kPalmLittle[2] = {39, 59};
constexpr int kPalmThumbSecond[2] = {24, 44};
constexpr int kPalmThumbBase[2] = {23, 43};

constexpr float kMinSegment = 0.01f;
constexpr float kMinFirstSegmentRatio = 0.3f;
constexpr float kMinSecondSegmentRatio = 0.5f;
constexpr float kPi = 3.14159265358979f;
// The bend limits are 30 degrees at the first joint and 45 at the second; the thumb angle below is
// 10 degrees.
constexpr float kMaxFirstBend = kPi / 6;
constexpr float kMaxSecondBend = kPi / 4;
constexpr float kMaxCosine = 0.9999f;
constexpr float kMinPalmBreadth = 0.8f;
constexpr float kMinPalmSide = 0.01f;
constexpr float kMinPalmSideRatio = 0.2f;
constexpr float kMinThumbAngle = kPi / 18;

cv::Point2f point(const Pose83f& pose, int k) { return cv::Point2f(pose.keypoints[k].x, pose.keypoints[k].y); }

float length(const cv::Point2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Angle between two vectors, the cosine clamped short of +-1.
float angle_between(const cv::Point2f& a, const cv::Point2f& b) {
    const float cosine = (a.x * b.x + a.y * b.y) / (length(a) * length(b));
    // A zero-length vector makes the cosine 0 / 0; that NaN is treated as a right angle instead of
    // spreading into the comparisons.
    const float clamped = std::isnan(cosine) ? 0.0f : std::min(std::max(cosine, -kMaxCosine), kMaxCosine);
    return std::acos(clamped);
}

cv::Rect2f rect_of(const float* xyxy) { return xyxy2rect2f(xyxy); }

bool positive(const cv::Rect2f& r) { return r.width > 0.0f && r.height > 0.0f; }

// Distance of two keypoints on coordinates cut to integers, the differences saturated to 16 bits.
float integer_distance(const Keypoint2Df& a, const Keypoint2Df& b) {
    // Conversion drops the fraction, so 10.9 and 8.1 differ by 2, not 2.8. NaN becomes 0 and large
    // values are limited first, because converting a float that does not fit the integer type is
    // undefined.
    auto cut = [](float v) -> int64_t {
        if (std::isnan(v)) return 0;
        const float limit = static_cast<float>(std::numeric_limits<int32_t>::max());
        return static_cast<int64_t>(std::max(std::min(v, limit), -limit));
    };
    auto saturate = [](int64_t d) -> int16_t {
        return static_cast<int16_t>(std::max<int64_t>(std::min<int64_t>(d, INT16_MAX), INT16_MIN));
    };
    const float dx = saturate(cut(a.x) - cut(b.x));
    const float dy = saturate(cut(a.y) - cut(b.y));
    return std::sqrt(dx * dx + dy * dy);
}

float float_distance(const Keypoint2Df& a, const Keypoint2Df& b) {
    return length(cv::Point2f(a.x - b.x, a.y - b.y));
}

// Arms raised with both wrists above the top of the face and the index fingers pointing down.
bool above_head(const Pose83f& pose, float face_top) {
    const Keypoint2Df* k = pose.keypoints;
    // A larger y is lower in the image: each arm must climb from shoulder through elbow to wrist,
    // and each index tip must lie below its base. Confidence plays no part here.
    return k[kLeftShoulder].y > k[kLeftElbow].y && k[kLeftElbow].y > k[kLeftWrist].y && k[kLeftWrist].y < face_top &&
           k[kLeftIndexBase].y < k[kLeftIndexTip].y && k[kRightShoulder].y > k[kRightElbow].y &&
           k[kRightElbow].y > k[kRightWrist].y && k[kRightWrist].y < face_top &&
           k[kRightIndexBase].y < k[kRightIndexTip].y;
}

int confident_count(const Pose83f& pose, int first, int last, float threshold) {
    int n = 0;
    // The last keypoint is included. The comparison is strict, so a confidence of exactly 0.5 does
    // not count here although the box functions accept it.
    for (int k = first; k <= last; ++k) n += pose.keypoints[k].confidence > threshold ? 1 : 0;
    return n;
}

// A pose copy without one hand: its 21 keypoints sit at keypoint 3 with no confidence.
Pose83f without_hand(const Pose83f& pose, const KEYPOINT_NAME::Hand& hand) {
    Pose83f copy = pose;
    // Features are offsets from keypoint 3, so each hidden keypoint reaches the network as 0, 0
    // with a confidence flag of 0. The hand also drops out of its box.
    for (int k : hand) {
        copy.keypoints[k].x = pose.keypoints[kFeatureOrigin].x;
        copy.keypoints[k].y = pose.keypoints[kFeatureOrigin].y;
        copy.keypoints[k].confidence = 0.0f;
    }
    return copy;
}

bool finger_extended(const Pose83f& pose, int base, const std::vector<cv::Point2f>& palm) {
    const cv::Point2f p0 = point(pose, base), p1 = point(pose, base + 1), p2 = point(pose, base + 2),
                      p3 = point(pose, base + 3);
    const cv::Point2f s1 = p1 - p0, s2 = p2 - p1, s3 = p3 - p2;
    const float d1 = length(s1), d2 = length(s2), d3 = length(s3);
    // Comes before the ratios, which divide by these lengths. The negated form also rejects NaN.
    if (!(d1 >= kMinSegment && d2 >= kMinSegment && d3 >= kMinSegment)) return false;
    // Ratio of the shorter to the longer segment: 10 and 30 give 0.33 and pass, 10 and 40 give
    // 0.25 and fail.
    if (std::min(d1 / d2, d2 / d1) < kMinFirstSegmentRatio) return false;
    if (std::min(d2 / d3, d3 / d2) < kMinSecondSegmentRatio) return false;
    if (!(angle_between(s1, s2) < kMaxFirstBend)) return false;
    if (!(angle_between(s2, s3) < kMaxSecondBend)) return false;
    // The test is negative only for a point strictly outside the polygon, so a tip on or inside
    // the palm rectangle means a folded finger.
    return cv::pointPolygonTest(palm, p3, false) < 0;
}

// True when the palm faces away for this hand: an open, well-shaped palm with the thumb on the
// side that the hand's cross-product sign rules out.
bool palm_turned_away(const Pose83f& pose, int hand, const cv::Point2f* corners) {
    const cv::Point2f w = point(pose, kPalmWrist[hand]), m = point(pose, kPalmMiddle[hand]),
                      l = point(pose, kPalmLittle[hand]), t2 = point(pose, kPalmThumbSecond[hand]),
                      t0 = point(pose, kPalmThumbBase[hand]);
    // Width of the palm against its length from wrist to middle base. A hand seen edge-on looks
    // narrow and its side can't be judged, so this and the following checks return false, which
    // leaves the score alone.
    const float breadth = (length(m - l) + length(m - t2)) / length(m - w);
    if (!(breadth >= kMinPalmBreadth)) return false;
    const float side_a = length(corners[0] - corners[1]), side_b = length(corners[1] - corners[2]);
    if (!(side_a >= kMinPalmSide && side_b >= kMinPalmSide)) return false;
    if (!(std::min(side_a, side_b) / std::max(side_a, side_b) >= kMinPalmSideRatio)) return false;
    const cv::Point2f across = m - l, thumb = t0 - m;
    if (!(angle_between(across, thumb) >= kMinThumbAngle)) return false;
    const float cross = across.x * thumb.y - across.y * thumb.x;
    const int sign = cross >= 0.0f ? 1 : -1;
    // The factor is 1 for the left hand and -1 for the right, as the two mirror each other. A
    // negative cross product means turned away on the left hand, a positive or zero one on the
    // right.
    return sign * (1 - 2 * hand) == -1;
}

// The finger rules of one hand on the eight entries of its pass.
void filter_single_hand(action_frame_entry_t* entries, const Pose83f& pose, int hand) {
    bool visible[kFingers];
    for (int f = 0; f < kFingers; ++f) {
        const int base = kFingerBases[hand][f];
        visible[f] = confident_count(pose, base, base + kFingerJoints - 1, kConfidentKeypoint) >= kMinVisibleJoints;
    }
    std::vector<cv::Point2f> bases;
    for (int f = 0; f < kFingers; ++f) bases.push_back(point(pose, kFingerBases[hand][f]));
    // The smallest rotated rectangle around the five finger bases stands for the palm, both for
    // the orientation test and as the polygon for extended fingers.
    const cv::RotatedRect palm_rect = cv::minAreaRect(bases);
    cv::Point2f corners[4];
    palm_rect.points(corners);
    const std::vector<cv::Point2f> palm(corners, corners + 4);

    for (const FingerRule& rule : kFingerRules) {
        if (rule.gesture_class < 1) continue;
        float& score = entries[rule.gesture_class].score;
        if (rule.orientation == 1 && palm_turned_away(pose, hand, corners)) score = 0.0f;
        for (int f = 0; f < kFingers; ++f) {
            if (rule.visible[f] == 1 && !visible[f]) score = 0.0f;
        }
        if (score == 0.0f) continue;
        for (int f = 0; f < kFingers; ++f) {
            if (rule.extended[f] == 0) continue;
            const bool extended = finger_extended(pose, kFingerBases[hand][f], palm);
            if ((rule.extended[f] == 1 && !extended) || (rule.extended[f] == -1 && extended)) score = 0.0f;
        }
    }
}

}  // namespace

// Writes left, top, right, bottom into four floats and returns the number of keypoints used. With
// a count of 0 the box stays inverted, from FLT_MAX to 0, so it is no real area.
int hand_bbox(float* out, const Pose83f& pose, const KEYPOINT_NAME::Hand& hand) {
    out[0] = FLT_MAX, out[1] = FLT_MAX, out[2] = 0.0f, out[3] = 0.0f;
    int count = 0;
    for (int k : hand) {
        const Keypoint2Df& p = pose.keypoints[k];
        if (!(p.confidence >= kConfidentKeypoint)) continue;
        if (p.x < out[0]) out[0] = p.x;
        if (p.y < out[1]) out[1] = p.y;
        if (p.x > out[2]) out[2] = p.x;
        if (p.y > out[3]) out[3] = p.y;
        ++count;
    }
    return count;
}

int face_bbox(float* out, const Pose83f& pose) {
    out[0] = FLT_MAX, out[1] = FLT_MAX, out[2] = 0.0f, out[3] = 0.0f;
    int count = 0;
    for (int k : KEYPOINT_NAME::FACE) {
        const Keypoint2Df& p = pose.keypoints[k];
        if (!(p.confidence >= kConfidentKeypoint)) continue;
        if (p.x < out[0]) out[0] = p.x;
        if (p.y < out[1]) out[1] = p.y;
        if (p.x > out[2]) out[2] = p.x;
        if (p.y > out[3]) out[3] = p.y;
        ++count;
    }
    return count;
}

void detect_hand_gestures_once(action_frame_entry_t* results, int /*count*/, const Pose83f& pose, const float* box) {
    // Feature scale from the person box, its height cut at keypoint 4.
    const cv::Rect2f person = rect_of(box);
    // For a box from y 100 to 500 and keypoint 4 at 300 the height is 200; with a width of 50 the
    // scale is 1 / sqrt(10000) = 0.01. A keypoint above the box top makes the height negative and
    // the scale NaN, which the check below catches.
    const float height = std::min(pose.keypoints[kFeatureLowerBound].y, box[3]) - box[1];
    const float scale = 1.0f / std::sqrt(person.width * height);

    float scores[kGestureCount] = {};
    // A box without area gives no finite scale; such a person shows no gesture.
    if (std::isfinite(scale) && scale > 0.0f) {
        cv::Mat feature(PoseGestureConfiguration::kInputs, 1, CV_32F);
        const Keypoint2Df& origin = pose.keypoints[kFeatureOrigin];
        int row = 0;
        auto add = [&](int k) {
            const Keypoint2Df& p = pose.keypoints[k];
            feature.at<float>(row++) = (p.x - origin.x) * scale;
            feature.at<float>(row++) = (p.y - origin.y) * scale;
            feature.at<float>(row++) = p.confidence > kFeatureConfident ? 1.0f : 0.0f;
        };
        // The order of rows must match the network: 6 arm points, then 20 left and 20 right finger
        // points, three values each, 138 in all.
        for (int k : kArmKeypoints) add(k);
        for (int k = kLeftFingersFirst; k < kLeftFingersFirst + kFingerKeypoints; ++k) add(k);
        for (int k = kRightFingersFirst; k < kRightFingersFirst + kFingerKeypoints; ++k) add(k);

        const cv::Mat hidden1 = action_static::gesture_layer(kLayerOne)(feature);
        const cv::Mat hidden2 = action_static::gesture_layer(kLayerTwo)(hidden1);
        // This matrix is a header over scores, so the last layer writes its result straight into
        // the array. That holds as long as the layer keeps the given size and type.
        cv::Mat output(kGestureCount, 1, CV_32F, scores);
        action_static::gesture_layer(kLayerThree)(output, hidden2);
    }

    // The box of both hands: the union when both have area, else the one that has.
    float left_xyxy[4], right_xyxy[4];
    cv::Rect2f hands(0.0f, 0.0f, 0.0f, 0.0f);
    if (hand_bbox(left_xyxy, pose, KEYPOINT_NAME::HAND_LEFT) >= 1) hands = rect_of(left_xyxy);
    if (hand_bbox(right_xyxy, pose, KEYPOINT_NAME::HAND_RIGHT) >= 1) {
        const cv::Rect2f right = rect_of(right_xyxy);
        // A single confident keypoint gives a box without area, which must not stretch the union.
        // If the left box has no area, the right one is taken as it is.
        if (positive(hands)) {
            if (positive(right)) hands = hands | right;
        } else {
            hands = right;
        }
    }
    for (int c = 0; c < kGestureCount; ++c) {
        results[c].score = scores[c];
        results[c].box[0] = hands.x;
        results[c].box[1] = hands.y;
        results[c].box[2] = hands.x + hands.width;
        results[c].box[3] = hands.y + hands.height;
    }
}

void detect_hand_gestures(action_frame_entry_t (&results)[ACTION_TYPES::kCount], const Pose83f& pose,
                          const float* box) {
    action_frame_entry_t* left = results;
    action_frame_entry_t* right = results + ACTION_TYPES::kHandClasses;
    action_frame_entry_t& both = results[ACTION_TYPES::HEART_SIGN_BOTH];
    // Cleared first, so that each early return below leaves no two-handed heart from an earlier
    // call.
    both = action_frame_entry_t{};

    const Pose83f left_only = without_hand(pose, KEYPOINT_NAME::HAND_RIGHT);
    detect_hand_gestures_once(left, kGestureCount, left_only, box);
    filter_single_hand(left, left_only, 0);

    const Pose83f right_only = without_hand(pose, KEYPOINT_NAME::HAND_LEFT);
    detect_hand_gestures_once(right, kGestureCount, right_only, box);
    filter_single_hand(right, right_only, 1);

    // The two-handed pass goes to a local array, because the per-hand scores must survive unless
    // the heart is accepted.
    action_frame_entry_t local[kGestureCount] = {};
    detect_hand_gestures_once(local, kGestureCount, pose, box);
    float right_box[4], left_box[4], face_box[4];
    hand_bbox(right_box, pose, KEYPOINT_NAME::HAND_RIGHT);
    hand_bbox(left_box, pose, KEYPOINT_NAME::HAND_LEFT);
    const int face_count = face_bbox(face_box, pose);

    const bool raised = above_head(pose, face_box[1]);
    if (!raised) {
        // An empty hand box has a width of -FLT_MAX, so the other hand decides. If both are empty
        // the limit is negative and the thumbs cannot count as touching.
        const float widest = std::max(right_box[2] - right_box[0], left_box[2] - left_box[0]);
        const bool thumbs_touch =
            integer_distance(pose.keypoints[kLeftThumbTip], pose.keypoints[kRightThumbTip]) <
                kThumbDistanceShare * widest &&
            confident_count(pose, kLeftFingersFirst, kLeftThumbTip, kConfidentKeypoint) >= kMinThumbKeypoints &&
            confident_count(pose, kRightFingersFirst, kRightThumbTip, kConfidentKeypoint) >= kMinThumbKeypoints;
        if (!thumbs_touch) local[kHeartClass].score = 0.0f;
    }
    if (local[kHeartClass].score < ACTION_TYPES::thrs[ACTION_TYPES::HEART_SIGN_BOTH]) return;

    // Without confident face keypoints the face top stays FLT_MAX and every ordinary wrist
    // position lies above it, so raised arms count only with four or more of them.
    bool accepted = face_count >= kMinFaceKeypoints && raised;
    if (!accepted) {
        // These boxes come from the single-hand passes, each covering one hand. The box of the
        // third pass spans both hands and would make the limit too generous.
        const float widest = std::max(rect_of(results[ACTION_TYPES::HEART_SIGN_L].box).width,
                                      rect_of(results[ACTION_TYPES::HEART_SIGN_R].box).width);
        accepted = float_distance(pose.keypoints[kLeftThumbTip], pose.keypoints[kRightThumbTip]) <
                   kThumbDistanceShare * widest;
    }
    if (!accepted) return;
    // One heart made with two hands must not be reported again for each hand.
    results[ACTION_TYPES::HEART_SIGN_L].score = 0.0f;
    results[ACTION_TYPES::HEART_SIGN_R].score = 0.0f;
    // Takes score and box together; the box covers both hands when each has area.
    both = local[kHeartClass];
}

}  // namespace kp
