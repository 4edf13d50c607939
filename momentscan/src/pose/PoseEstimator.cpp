/*
 * Runs a pose model on the boxed part of an image and writes the keypoints found. The estimate()
 * overloads share one routine that crops and letterboxes into the model's input buffer, runs
 * inference, copies the feature output if asked, and decodes the pose output. For 83-keypoint
 * poses the fingers of a hand that duplicates the other are then cleared. Estimators are owned by
 * a static list, and their position in it is their id.
 */
#include "kp/pose/PoseEstimator.h"

#include "PoseCommon.h"

#include "kp/image/Preprocess.h"
#include "kp/log/Logger.h"
#include "kp/utils/Statistics.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <sstream>

namespace kp {
namespace pose {
namespace {

constexpr int kLinearInterpolation = 1;
constexpr int kPoseOutput = 0;
constexpr int kFeatureOutput = 1;
constexpr size_t kLogLineBytes = 1024;
constexpr float kConfidentKeypoint = 0.5f;
constexpr float kDuplicateHandOverlap = 0.9f;
constexpr int kMinHandKeypoints = 3;
constexpr int kLeftWrist = 7;
constexpr int kRightWrist = 10;
constexpr int kLeftFingersFirst = 23;
constexpr int kLeftFingersLast = 42;
constexpr int kRightFingersFirst = 43;
constexpr int kRightFingersLast = 62;

// These timers are function statics, built on first use and shared by every estimator.
utils::Statistics& crop_statistics() {
    static utils::TimingStatistic s(kPoseTag, "Crop letter box resize takes: %.3fms");
    return s.statistics;
}
utils::Statistics& inference_statistics() {
    static utils::TimingStatistic s(kPoseTag, "Pose inference takes: %.3fms");
    return s.statistics;
}
utils::Statistics& decode_statistics() {
    static utils::TimingStatistic s(kPoseTag, "Pose decode takes: %.3fms");
    return s.statistics;
}

// Bounding box of the confident keypoints among an optional wrist and a range of fingers.
struct KeypointBox {
    // The inverted extremes let the first accepted keypoint set all four sides. Until then the
    // sides mean nothing, so test count before using them.
    float x1 = FLT_MAX, y1 = FLT_MAX, x2 = -FLT_MAX, y2 = -FLT_MAX;
    int count = 0;

    void add(const Keypoint2Df& k) {
        // Written as a negation so that a NaN confidence is rejected too.
        if (!(k.confidence >= kConfidentKeypoint)) return;
        x1 = std::min(x1, k.x);
        y1 = std::min(y1, k.y);
        x2 = std::max(x2, k.x);
        y2 = std::max(y2, k.y);
        ++count;
    }
    // A single keypoint, or several on one horizontal or vertical line, also gives 0.
    float area() const { return count > 0 ? (x2 - x1) * (y2 - y1) : 0.0f; }
};

// A negative wrist leaves the wrist out; first and last are both included.
KeypointBox hand_box(const Pose83f& pose, int wrist, int first, int last) {
    KeypointBox box;
    if (wrist >= 0) box.add(pose.keypoints[wrist]);
    for (int k = first; k <= last; ++k) box.add(pose.keypoints[k]);
    return box;
}

float intersection_area(const KeypointBox& a, const KeypointBox& b) {
    if (a.count == 0 || b.count == 0) return 0.0f;
    const float w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const float h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    // Boxes that are apart in both directions have a negative w and h, whose product would be
    // positive, so each side is tested on its own.
    return (w > 0.0f && h > 0.0f) ? w * h : 0.0f;
}

// Share of inner's area that lies in outer; 0 for an inner box without area.
float overlap(const KeypointBox& inner, const KeypointBox& outer) {
    const float area = inner.area();
    return area > 0.0f ? intersection_area(inner, outer) / area : 0.0f;
}

}  // namespace

// The wrist comes first, then 20 finger keypoints. The wrist and finger constants above hold the
// same indices, so both must change together.
const KEYPOINT_NAME::Hand KEYPOINT_NAME::HAND_LEFT = {7,  23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                                      33, 34, 35, 36, 37, 38, 39, 40, 41, 42};
const KEYPOINT_NAME::Hand KEYPOINT_NAME::HAND_RIGHT = {10, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                                                       53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
// The tracker's kFaceKeypoints repeats this list; keep the two equal.
const int KEYPOINT_NAME::FACE[KEYPOINT_NAME::kFaceKeypoints] = {0,  1,  2,  17, 18, 19, 20, 63, 64,
                                                                65, 66, 67, 68, 69, 70, 71, 72, 73,
                                                                74, 75, 76, 77, 78, 79, 80, 81, 82};

// Clears the fingers of one hand when both hands were found in the same place. The weaker hand is
// measured by its fingers alone, so a wrist lying elsewhere does not lower its share, while the
// stronger hand's box includes its wrist. If 95 of 100 area units of the weaker fingers lie in the
// other box, 0.95 exceeds 0.9 and their confidences become 0; positions and wrist stay.
void suppress_duplicate_hand(Pose83f& pose) {
    const KeypointBox a = hand_box(pose, kLeftWrist, kLeftFingersFirst, kLeftFingersLast);
    const KeypointBox b = hand_box(pose, -1, kLeftFingersFirst, kLeftFingersLast);
    const KeypointBox c = hand_box(pose, kRightWrist, kRightFingersFirst, kRightFingersLast);
    const KeypointBox d = hand_box(pose, -1, kRightFingersFirst, kRightFingersLast);
    // Both hands need at least three confident keypoints, wrist included; with fewer, the boxes
    // say too little to call one a duplicate.
    if (a.count < kMinHandKeypoints || c.count < kMinHandKeypoints) return;
    // The hand seen with fewer keypoints loses its fingers when they lie on the other hand.
    if (c.count >= a.count) {
        // With equal counts the left hand is the one that can lose its fingers.
        if (overlap(b, c) > kDuplicateHandOverlap) {
            for (int k = kLeftFingersFirst; k <= kLeftFingersLast; ++k) pose.keypoints[k].confidence = 0.0f;
        }
    } else if (overlap(d, a) > kDuplicateHandOverlap) {
        for (int k = kRightFingersFirst; k <= kRightFingersLast; ++k) pose.keypoints[k].confidence = 0.0f;
    }
}

// The vector is a heap object behind a reference, so exit() destroys neither it nor the estimators
// it owns.
std::vector<std::unique_ptr<PoseEstimator>>& PoseEstimator::estimators =
    *new std::vector<std::unique_ptr<PoseEstimator>>();
std::mutex PoseEstimator::estimators_mutex;

PoseEstimator::PoseEstimator(const delegations::ModelOperations& ops) : operations(ops) {
    log::log_info(kPoseTag, "version: %s", kPoseVersion);
}

PoseEstimator::~PoseEstimator() = default;

void PoseEstimator::log(std::ostringstream& stream, const Pose21f& pose) const {
    log(stream, pose.keypoints, Pose21f::kKeypointCount);
}

void PoseEstimator::log(std::ostringstream& stream, const Pose83f& pose) const {
    log(stream, pose.keypoints, Pose83f::kKeypointCount);
}

void PoseEstimator::log(std::ostringstream& stream, const Keypoint2Df* keypoints, int count) const {
    for (int i = 0; i < count; ++i) {
        char line[kLogLineBytes];
        // snprintf returns the length the full text would need, so a value of at least the buffer
        // size means the line was cut. A cut line is still terminated and goes to the stream.
        const int length = snprintf(line, sizeof(line), "\n  (%6.1f, %6.1f, conf=%.2f)", keypoints[i].x,
                                    keypoints[i].y, keypoints[i].confidence);
        if (length >= static_cast<int>(sizeof(line))) log::log_warn(kPoseTag, "Message exceeds buffer length.");
        stream << line;
    }
}

// The estimator keeps its place in the list, so the ids of the others do not shift.
void PoseEstimator::dispose() { operations.dispose(); }

// The list owns the estimator, so callers must not delete the returned pointer. Growth of the
// vector moves the unique_ptrs but not the estimators, and earlier pointers stay valid.
PoseEstimator* PoseEstimator::create(const delegations::ModelOperations& ops) {
    std::lock_guard<std::mutex> lock(estimators_mutex);
    estimators.push_back(std::make_unique<PoseEstimatorRTMCC>(ops));
    return estimators.back().get();
}

// An index outside the list gives nullptr, including the -1 that get_estimator_id() returns for an
// unknown estimator.
PoseEstimator* PoseEstimator::get_estimator(int index) {
    if (index < 0 || static_cast<size_t>(index) >= estimators.size()) return nullptr;
    return estimators[static_cast<size_t>(index)].get();
}

int PoseEstimator::get_estimator_id(PoseEstimator* estimator) {
    std::lock_guard<std::mutex> lock(estimators_mutex);
    for (size_t i = 0; i < estimators.size(); ++i) {
        if (estimators[i].get() == estimator) return static_cast<int>(i);
    }
    return -1;
}

PoseEstimatorRTMCC::PoseEstimatorRTMCC(const delegations::ModelOperations& ops) : PoseEstimator(ops) {
    long nchw[4] = {0, 0, 0, 0};
    // The decoder reads the width at index 3, so it needs the NCHW order; estimate() asks for NHWC
    // instead because the preprocessing takes height, width and channels.
    operations.get_shape_input_nchw(nchw, 0);
    decoder = std::make_unique<PoseRTMCC>(nchw);
}

int PoseEstimatorRTMCC::estimate(Pose21f& pose, const uint8_t* image, const long* shape, const float* box) {
    return estimate(pose.keypoints, Pose21f::kKeypointCount, nullptr, 0, image, shape, box);
}

int PoseEstimatorRTMCC::estimate(Pose83f& pose, const uint8_t* image, const long* shape, const float* box) {
    const int result = estimate(pose.keypoints, Pose83f::kKeypointCount, nullptr, 0, image, shape, box);
    suppress_duplicate_hand(pose);
    return result;
}

int PoseEstimatorRTMCC::estimate(Pose21f& pose, float* feature, int feature_length, const uint8_t* image,
                                 const long* shape, const float* box) {
    return estimate(pose.keypoints, Pose21f::kKeypointCount, feature, feature_length, image, shape, box);
}

int PoseEstimatorRTMCC::estimate(Pose83f& pose, float* feature, int feature_length, const uint8_t* image,
                                 const long* shape, const float* box) {
    const int result = estimate(pose.keypoints, Pose83f::kKeypointCount, feature, feature_length, image, shape, box);
    suppress_duplicate_hand(pose);
    return result;
}

// Shared by all overloads. The order is fixed: inference reads the input buffer filled by the
// crop, and both outputs are read only after inference. The result is the decoder's.
int PoseEstimatorRTMCC::estimate(Keypoint2Df* keypoints, int count, float* feature, int feature_length,
                                 const uint8_t* image, const long* shape, const float* box) const {
    long input_shape[4] = {0, 0, 0, 0};
    operations.get_shape_input_nhwc(input_shape, 0);
    float* input = operations.get_buf_input(0);

    image::PreprocessInfo info{};
    {
        utils::TimerContext timer(&crop_statistics());
        // input_shape + 1 skips the batch size. info records the crop, padding and scale, which
        // decode() needs to map keypoints back to the image.
        image::preprocess_crop_letterbox_flag(&info, input, input_shape + 1, image, shape, box, kLinearInterpolation);
    }
    {
        utils::TimerContext timer(&inference_statistics());
        operations.inference();
    }
    if (feature != nullptr) {
        long feature_shape[4] = {0, 0, 0, 0};
        operations.get_shape_output(feature_shape, kFeatureOutput);
        const float* source = operations.get_buf_output(kFeatureOutput);
        // Copies no more than the caller's buffer holds or the model delivers: a buffer of 512
        // with a feature of 256 gets 256 values and keeps the rest unchanged. A negative length
        // copies nothing.
        const long copied = std::min(static_cast<long>(feature_length), feature_shape[1]);
        if (source != nullptr && copied > 0) std::copy(source, source + copied, feature);
    }
    long output_shape[4] = {0, 0, 0, 0};
    operations.get_shape_output(output_shape, kPoseOutput);
    const float* output = operations.get_buf_output(kPoseOutput);

    // This timer runs until the function returns, so it covers the decoding below.
    utils::TimerContext timer(&decode_statistics());
    return decoder->decode(keypoints, count, output, output_shape, info);
}

}  // namespace pose
}  // namespace kp
