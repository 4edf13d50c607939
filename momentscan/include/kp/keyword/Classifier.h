// The keyword model: scores a whole frame against 1492 keyword classes through the host's model
// operations. A classifier is used by one thread at a time; the registry has its own mutex.
#pragma once

#include "kp/PackedFrameData.h"
#include "kp/delegations/ModelOperations.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

namespace kp {
namespace keyword {

class Classifier {
public:
    explicit Classifier(const delegations::ModelOperations& operations);
    virtual ~Classifier();
    Classifier(const Classifier&) = delete;
    Classifier& operator=(const Classifier&) = delete;

    // scores (1492 probabilities) and features may be null to skip that output. Returns 0.
    virtual int classify(float* scores, float* features, const uint8_t* image, const long* shape) = 0;
    // 1492 confidences of 0..200. Returns 0.
    virtual int classify(uint8_t* scores, const uint8_t* image, const long* shape) = 0;
    // The classes whose confidence byte reaches threshold x 200, in ascending class order.
    virtual int classify(std::vector<keyword_conf_t>& keywords, const uint8_t* image, const long* shape,
                         float threshold) = 0;
    virtual void dispose();

    static Classifier* create(const delegations::ModelOperations& operations);
    static Classifier* get_classifier(int index);
    static int get_classifier_id(Classifier* classifier);

    // Never destroyed: analysis threads use the classifiers while exit() runs the destructors.
    static std::vector<std::unique_ptr<Classifier>>& classifiers;
    static std::mutex classifiers_mutex;
    static const std::vector<std::string> output_names;

    delegations::ModelOperations operations;
};

class KeywordClassifierLinear : public Classifier {
public:
    explicit KeywordClassifierLinear(const delegations::ModelOperations& operations);

    int classify(float* scores, float* features, const uint8_t* image, const long* shape) override;
    int classify(uint8_t* scores, const uint8_t* image, const long* shape) override;
    int classify(std::vector<keyword_conf_t>& keywords, const uint8_t* image, const long* shape,
                 float threshold) override;

private:
    void infer(const uint8_t* image, const long* shape);
    // Output 0 and its value count, bounded to the class count.
    const float* read_scores(long& count);
};

// Table activations of a network value: probability and byte (probability x 200).
float sigmoid_f(float x);
uint8_t sigmoid_u8(float x);

// Plain functions.
const char* get_keyword(int class_index);
int preprocess(float* dst, const long* dst_shape, const uint8_t* src, const long* src_shape);
int preprocess(const cv::Mat& src, cv::Mat& dst);
int decode_keywords_f(std::vector<std::string>& names, std::vector<float>& confidences, const float* scores,
                      const float& threshold, const size_t& top_k);
int decode_keywords(std::vector<std::string>& names, std::vector<uint8_t>& confidences, const uint8_t* scores,
                    const float& threshold, const size_t& top_k);
int get_topk_keywords(int* classes, int k, const uint8_t* scores, const float* threshold);

}  // namespace keyword
}  // namespace kp
