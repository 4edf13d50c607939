/*
 * Runs an image model through a ModelOperations delegate and turns its raw outputs into per-class
 * scores and keyword names. An image is preprocessed into the model's input buffer and inference
 * runs; the first output then goes through a table-based sigmoid, to floats in 0..1 or bytes in
 * 0..200, and the second is copied out as features. Classifiers sit in a process-wide registry
 * that create() fills and that is searched by index or pointer. The free functions near the end
 * work on finished score arrays: they keep the classes at or above a threshold, put the best first
 * and attach names.
 */
#include "kp/keyword/Classifier.h"

#include "kp/image/Preprocess.h"
#include "kp/log/Logger.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace kp {
namespace keyword {
namespace {

constexpr const char* kModelTag = "keyword-analysis";
constexpr const char* kUtilTag = "keyword_classification_util";
constexpr const char* kVersion = "0.6.0";
constexpr int kTableSize = 256;
constexpr float kActivationRange = 7.0f;
constexpr float kTableStepsPerUnit = 36.42857f;  // 255 / 7
// Byte scores store a probability times 200, so one step is 0.005 and 100 means 0.5.
constexpr float kByteScale = 200.0f;
constexpr uint8_t kByteMax = 200;
constexpr int kRgbChannels = 3;
constexpr int kLinearInterpolation = 1;

// Samples the sigmoid for inputs 0..7 only. Negative inputs rely on sigmoid(-x) = 1 - sigmoid(x),
// so 256 entries cover -7..7 in steps of about 0.027.
struct SigmoidTables {
    float f[kTableSize];
    uint8_t b[kTableSize];
    SigmoidTables() {
        for (int i = 0; i < kTableSize; ++i) {
            const double x = kActivationRange * i / (kTableSize - 1);
            f[i] = static_cast<float>(1.0 / (1.0 + std::exp(-x)));
            b[i] = static_cast<uint8_t>(std::lround(f[i] * kByteScale));
        }
    }
};

const SigmoidTables& tables() {
    static const SigmoidTables t;
    return t;
}
// Fills the tables during static initialization instead of at the first score; the function-local
// static still serves a caller that gets there sooner.
[[maybe_unused]] const SigmoidTables& kTablesBuiltAtLoad = tables();

// Clamping |x| to 7 keeps the index within 0..255. For x = 2, 2 * 36.42857 = 72.86 rounds to entry
// 73, which holds 0.8812 as a float and 176 as a byte.
int table_index(float x) {
    // fmin maps a NaN to the range limit.
    return static_cast<int>(std::lround(std::fmin(std::fabs(x), kActivationRange) * kTableStepsPerUnit));
}

// Class names quoted with the network's class list; the rest carry their index.
struct ClassNames {
    std::vector<std::string> names;
    ClassNames() : names(kClassCount) {
        for (int i = 0; i < kClassCount; ++i) names[i] = "class_" + std::to_string(i);
        // These overwrite the numbered defaults, so each index listed must be below kClassCount.
        const std::pair<int, const char*> known[] = {
            {0, "beekeeper"}, {1, "floral arrangement"}, {2, "sew"},     {3, "bungee"},
            {4, "camping"},   {100, "squid"},            {501, "kebab"}, {1000, "wheelbarrow"},
            {1488, "nature"}, {1489, "stretch"},         {1490, "bodybuilding"}, {1491, "ape"}};
        for (const auto& [index, name] : known) names[index] = name;
    }
};

// The names live until the program ends, which keeps the c_str() pointers returned by get_keyword
// valid.
const ClassNames& class_names() {
    static const ClassNames n;
    return n;
}

// The threshold is in the units of the scores, and a score equal to it passes. The array must hold
// kClassCount entries; the result is in ascending class order.
template <typename Score>
std::vector<int> candidates_at_least(const Score* scores, float threshold) {
    std::vector<int> found;
    for (int i = 0; i < kClassCount; ++i) {
        if (static_cast<float>(scores[i]) >= threshold) found.push_back(i);
    }
    return found;
}

// Orders only the first k places and drops the rest. k must not exceed classes.size(), and the
// order of equal scores is unspecified.
template <typename Score>
void best_first(std::vector<int>& classes, size_t k, const Score* scores) {
    std::partial_sort(classes.begin(), classes.begin() + static_cast<long>(k), classes.end(),
                      [scores](int a, int b) { return scores[a] > scores[b]; });
    classes.resize(k);
}

// A top_k of 0 means no limit. With 7 classes at or above the threshold, top_k 0 or 10 returns all
// 7 and top_k 3 the best 3; confidences[j] belongs to names[j].
template <typename Score>
int decode_any(std::vector<std::string>& names, std::vector<Score>& confidences, const Score* scores,
               float threshold, size_t top_k) {
    std::vector<int> classes = candidates_at_least(scores, threshold);
    const size_t k = (top_k > 0 && top_k < classes.size()) ? top_k : classes.size();
    best_first(classes, k, scores);
    names.resize(k);
    confidences.resize(k);
    for (size_t j = 0; j < k; ++j) {
        names[j] = get_keyword(classes[j]);
        confidences[j] = scores[classes[j]];
    }
    return 0;
}

}  // namespace

// For x = -2 this gives 1 - 0.8812 = 0.1188. A NaN takes the last table entry and fails x > 0, so
// it scores close to 0.
float sigmoid_f(float x) {
    const float v = tables().f[table_index(x)];
    return x > 0.0f ? v : 1.0f - v;
}

// Mirrors around 200: x = 2 gives 176 and x = -2 gives 24. Inputs at or beyond 7 in size reach
// exactly 200 or 0, because 0.9991 * 200 rounds to 200.
uint8_t sigmoid_u8(float x) {
    const uint8_t v = tables().b[table_index(x)];
    return x > 0.0f ? v : static_cast<uint8_t>(kByteMax - v);
}

// ---- registry and base ---------------------------------------------------------------------

std::vector<std::unique_ptr<Classifier>>& Classifier::classifiers = *new std::vector<std::unique_ptr<Classifier>>();
std::mutex Classifier::classifiers_mutex;
const std::vector<std::string> Classifier::output_names = {"output1", "output2"};

Classifier::Classifier(const delegations::ModelOperations& operations) : operations(operations) {}
Classifier::~Classifier() = default;

void Classifier::dispose() { operations.dispose(); }

// The registry owns the new object, so callers must not delete the pointer. It stays valid when
// the vector grows, since only the unique_ptr moves.
Classifier* Classifier::create(const delegations::ModelOperations& operations) {
    std::lock_guard<std::mutex> lock(classifiers_mutex);
    classifiers.push_back(std::make_unique<KeywordClassifierLinear>(operations));
    return classifiers.back().get();
}

Classifier* Classifier::get_classifier(int index) {
    if (index < 0 || static_cast<size_t>(index) >= classifiers.size()) return nullptr;
    return classifiers[index].get();
}

// Gives the index that get_classifier accepts, or -1 for a pointer that is not registered.
int Classifier::get_classifier_id(Classifier* classifier) {
    std::lock_guard<std::mutex> lock(classifiers_mutex);
    for (size_t i = 0; i < classifiers.size(); ++i) {
        if (classifiers[i].get() == classifier) return static_cast<int>(i);
    }
    return -1;
}

// ---- the concrete classifier ---------------------------------------------------------------

KeywordClassifierLinear::KeywordClassifierLinear(const delegations::ModelOperations& ops) : Classifier(ops) {
    log::log_info(kModelTag, "Version %s", kVersion);
}

// shape is height, width, channels. The model's input shape has the batch size in front, which is
// dropped before preprocessing.
void KeywordClassifierLinear::infer(const uint8_t* image, const long* shape) {
    long nhwc[4] = {0, 0, 0, 0};
    operations.get_shape_input_nhwc(nhwc, 0);
    float* input = operations.get_buf_input(0);
    const long input_hwc[3] = {nhwc[1], nhwc[2], nhwc[3]};
    preprocess(input, input_hwc, image, shape);
    operations.inference();
}

// Call after infer(), as it only reads what the last inference left in output 0. Callers write
// just count entries, so score slots beyond that keep their old contents.
const float* KeywordClassifierLinear::read_scores(long& count) {
    long score_shape[4] = {0, 0, 0, 0};
    operations.get_shape_output(score_shape, 0);
    const float* values = operations.get_buf_output(0);
    // Callers' arrays hold one value per class.
    count = std::min<long>(std::max<long>(score_shape[0] * score_shape[1], 0), kClassCount);
    return values;
}

// Passing null for scores or features skips that output. The feature count comes from the model
// and is not capped, so features needs room for the full product of the first two dimensions.
int KeywordClassifierLinear::classify(float* scores, float* features, const uint8_t* image, const long* shape) {
    infer(image, shape);
    if (scores != nullptr) {
        long count = 0;
        const float* values = read_scores(count);
        for (long i = 0; i < count; ++i) scores[i] = sigmoid_f(values[i]);
    }
    if (features != nullptr) {
        long feature_shape[4] = {0, 0, 0, 0};
        operations.get_shape_output(feature_shape, 1);
        const float* f = operations.get_buf_output(1);
        const long n = feature_shape[0] * feature_shape[1];
        if (n > 0) std::copy(f, f + n, features);
    }
    return 0;
}

int KeywordClassifierLinear::classify(uint8_t* scores, const uint8_t* image, const long* shape) {
    infer(image, shape);
    long count = 0;
    const float* values = read_scores(count);
    for (long i = 0; i < count; ++i) scores[i] = sigmoid_u8(values[i]);
    return 0;
}

// threshold is a probability and is converted to the byte scale: 0.35 becomes 70. Classes the
// model did not report stay at byte 0, so they appear only if the converted threshold is 0 or
// less.
int KeywordClassifierLinear::classify(std::vector<keyword_conf_t>& keywords, const uint8_t* image, const long* shape,
                                      float threshold) {
    uint8_t bytes[kClassCount] = {};
    const int result = classify(bytes, image, shape);
    keywords.reserve(kClassCount);
    keywords.clear();
    const long t = std::lround(threshold * kByteScale);
    for (int i = 0; i < kClassCount; ++i) {
        if (bytes[i] >= t) keywords.push_back(keyword_conf_t{static_cast<int16_t>(i), bytes[i], 0});
    }
    return result;
}

// ---- plain functions -------------------------------------------------------------------------

const char* get_keyword(int class_index) { return class_names().names[class_index].c_str(); }

// Both shapes are height, width, channels. On a channel mismatch it returns 1 and leaves dst
// unwritten.
int preprocess(float* dst, const long* dst_shape, const uint8_t* src, const long* src_shape) {
    if (src_shape[2] != kRgbChannels) {
        log::log_warn(kUtilTag, "Channels of src should be 3");
        return 1;
    }
    if (dst_shape[2] != kRgbChannels) {
        log::log_warn(kUtilTag, "Channels of dst does not match to src's");
        return 1;
    }
    image::preprocess_fill_flag(nullptr, dst, dst_shape, src, src_shape, kLinearInterpolation);
    return 0;
}

// dst must already be allocated as float, since its size sets the target size. Only pointers and
// shapes are passed on, not row steps, so both images need continuous storage.
int preprocess(const cv::Mat& src, cv::Mat& dst) {
    const long src_shape[3] = {src.rows, src.cols, src.channels()};
    const long dst_shape[3] = {dst.rows, dst.cols, dst.channels()};
    return preprocess(dst.ptr<float>(), dst_shape, src.ptr<uint8_t>(), src_shape);
}

int decode_keywords_f(std::vector<std::string>& names, std::vector<float>& confidences, const float* scores,
                      const float& threshold, const size_t& top_k) {
    return decode_any(names, confidences, scores, threshold, top_k);
}

// The threshold is compared with the raw bytes, so it is on the 0..200 scale here, not 0..1.
int decode_keywords(std::vector<std::string>& names, std::vector<uint8_t>& confidences, const uint8_t* scores,
                    const float& threshold, const size_t& top_k) {
    return decode_any(names, confidences, scores, threshold, top_k);
}

// classes needs room for k entries; unused ones become -1. With k = 5 and 3 matches it holds three
// class indexes and two -1, and 3 is returned. For k <= 0 nothing is written.
int get_topk_keywords(int* classes, int k, const uint8_t* scores, const float* threshold) {
    if (k <= 0) return 0;
    std::vector<int> found = candidates_at_least(scores, *threshold);
    const size_t n = std::min(found.size(), static_cast<size_t>(k));
    best_first(found, n, scores);
    std::fill(classes, classes + k, -1);
    std::copy(found.begin(), found.end(), classes);
    return static_cast<int>(n);
}

}  // namespace keyword
}  // namespace kp
