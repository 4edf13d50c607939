/*
 * Checks keyword classification with a fake network, so that each expected score follows from
 * numbers the tests write into the model's outputs. The fixture builds a fresh model and
 * classifier per test; a test sets class values, calls classify, and then reads the caller's
 * arrays or the model's recorded calls. Network values pass through a sigmoid that has a float
 * form and a byte form, where byte 200 stands for probability 1. The free functions for
 * preprocessing, top-k choice and decoding to names are tested on plain arrays without a model.
 */
#include "kp/keyword/Classifier.h"

#include "FakeModel.h"

#include <platform/LogCapture.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace keyword_classifier_test {

namespace {

using kp::keyword::Classifier;
using kp::keyword::kClassCount;

constexpr float kF255 = 0.99908895f;  // 1 / (1 + e^-7)

// The byte is the probability times 200, rounded to nearest: 0.5 gives 100, and 0.99909 * 200 =
// 199.8 gives 200.
struct SigmoidCase {
    float x;
    float probability;
    int byte;
};

class KeywordSigmoid : public ::testing::TestWithParam<SigmoidCase> {};

TEST_P(KeywordSigmoid, TableValues) {
    EXPECT_NEAR(kp::keyword::sigmoid_f(GetParam().x), GetParam().probability, 1e-6);
    EXPECT_EQ(kp::keyword::sigmoid_u8(GetParam().x), GetParam().byte);
}

// Inputs beyond 7 on either side give the same result as 7 and -7, so the output never quite
// reaches 0 or 1. For 1.0 the probability is 0.7287, hence 145.7 and byte 146; its mirror gives
// 54.25 and byte 54. NaN lands on the lowest value.
INSTANTIATE_TEST_SUITE_P(Table, KeywordSigmoid,
                         ::testing::Values(SigmoidCase{0.0f, 0.5f, 100}, SigmoidCase{7.0f, kF255, 200},
                                           SigmoidCase{50.0f, kF255, 200}, SigmoidCase{-7.0f, 1 - kF255, 0},
                                           SigmoidCase{-50.0f, 1 - kF255, 0},
                                           // 1.0 -> index 36 -> x = 7 * 36 / 255
                                           SigmoidCase{1.0f, 1.0f / (1.0f + std::exp(-7.0f * 36 / 255)), 146},
                                           SigmoidCase{-1.0f, 1.0f - 1.0f / (1.0f + std::exp(-7.0f * 36 / 255)), 54},
                                           SigmoidCase{NAN, 1 - kF255, 0}));

// A keyword network whose class values are given per class.
class KeywordClassifier : public ::testing::Test {
protected:
    // Class values start at -50, which the sigmoid turns into byte 0, so only the classes a test
    // raises can reach a threshold. The second output carries four feature values that are
    // expected back unchanged.
    void SetUp() override {
        model = std::make_shared<testmodel::FakeModel>(8, 8);
        model->outputs[0].shape[0] = 1;
        model->outputs[0].shape[1] = kClassCount;
        model->outputs[0].data.assign(kClassCount, -50.0f);
        model->outputs[1].shape[0] = 1;
        model->outputs[1].shape[1] = 4;
        model->outputs[1].data = {1, 2, 3, 4};
        classifier = Classifier::create(testmodel::make_operations(model));
    }
    // The network value whose byte activation is the given confidence.
    static float value_for_byte(int byte) {
        // Tries both signs of the 256 table points. Near zero one step of 7 / 255 moves the byte
        // by about 1.4, so a byte close to 100 may be stepped over; the failure below then reports
        // it instead of letting a wrong value through.
        for (int i = 0; i < 256; ++i) {
            for (float x : {7.0f * i / 255, -7.0f * i / 255}) {
                if (kp::keyword::sigmoid_u8(x) == byte) return x;
            }
        }
        ADD_FAILURE() << "no network value gives byte " << byte;
        return 0.0f;
    }

    std::shared_ptr<testmodel::FakeModel> model;
    Classifier* classifier = nullptr;
    // The buffer size must match the shape below: 4 * 6 pixels of three channels.
    std::vector<uint8_t> image = std::vector<uint8_t>(4 * 6 * 3, 128);
    const long shape[3] = {4, 6, 3};
};

TEST_F(KeywordClassifier, ListFormKeepsClassesReachingTheThresholdInClassOrder) {
    // The threshold 0.125 corresponds to byte 0.125 * 200 = 25. Class 5 sits exactly on it and is
    // kept, class 6 one byte below is dropped. Class 700 is written first and scores highest, yet
    // comes second, because the list follows class index and not confidence.
    model->outputs[0].data[700] = value_for_byte(200);
    model->outputs[0].data[5] = value_for_byte(25);
    model->outputs[0].data[6] = value_for_byte(24);
    model->outputs[0].data[1491] = value_for_byte(120);
    ASSERT_EQ(kp::keyword::sigmoid_u8(model->outputs[0].data[6]), 24);
    ASSERT_EQ(kp::keyword::sigmoid_u8(model->outputs[0].data[5]), 25);

    // Three junk entries go in and three results come out, so the checks below also show that old
    // entries are replaced rather than appended to, including the reserved field going from 1 to
    // 0.
    std::vector<kp::keyword::keyword_conf_t> keywords(3, {1, 1, 1});
    EXPECT_EQ(classifier->classify(keywords, image.data(), shape, 0.125f), 0);
    ASSERT_EQ(keywords.size(), 3u);
    EXPECT_EQ(keywords[0].class_index, 5);
    EXPECT_EQ(keywords[0].confidence, 25);
    EXPECT_EQ(keywords[1].class_index, 700);
    EXPECT_EQ(keywords[1].confidence, 200);
    EXPECT_EQ(keywords[2].class_index, 1491);
    EXPECT_EQ(keywords[2].reserved, 0);
    EXPECT_GE(keywords.capacity(), static_cast<size_t>(kClassCount));
}

TEST_F(KeywordClassifier, FloatFormFillsScoresAndFeaturesThroughTheOperations) {
    model->outputs[0].data[3] = 0.0f;
    std::vector<float> scores(kClassCount, -1.0f);
    std::vector<float> features(4, 0.0f);
    // Clears what was recorded earlier, so that the list compared below holds the calls of this
    // one classify.
    model->calls.clear();
    EXPECT_EQ(classifier->classify(scores.data(), features.data(), image.data(), shape), 0);
    // The order matters: the input buffer is obtained and filled before inference runs, and the
    // outputs are read only after it.
    EXPECT_EQ(model->calls, (std::vector<std::string>{"get_shape_input_nhwc", "get_buf_input", "inference",
                                                      "get_shape_output0", "get_buf_output0", "get_shape_output1",
                                                      "get_buf_output1"}));
    EXPECT_FLOAT_EQ(scores[3], 0.5f);
    EXPECT_NEAR(scores[0], 1 - kF255, 1e-6);
    EXPECT_EQ(features, (std::vector<float>{1, 2, 3, 4}));
    // The fill preprocessing wrote the grey frame into the whole 8 x 8 input.
    for (float v : model->input) ASSERT_FLOAT_EQ(v, 128.0f / 255.0f);

    model->calls.clear();
    // With a null score array output 0 is not queried at all, while the features are still
    // delivered from output 1.
    EXPECT_EQ(classifier->classify(nullptr, features.data(), image.data(), shape), 0);
    EXPECT_EQ(model->count("get_shape_output0"), 0);
    EXPECT_EQ(model->count("get_shape_output1"), 1);
}

TEST_F(KeywordClassifier, OutputLargerThanTheClassCountIsBounded) {
    model->outputs[0].shape[0] = 2;  // two rows of classes: only one fits the caller's array
    model->outputs[0].data.assign(2 * kClassCount, 7.0f);
    // Sixteen spare zero bytes follow the class scores. Each network value of 7 would become byte
    // 200, so a zero right after the last class shows that the second row was not written.
    std::vector<uint8_t> bytes(kClassCount + 16, 0);
    EXPECT_EQ(classifier->classify(bytes.data(), image.data(), shape), 0);
    EXPECT_EQ(bytes[kClassCount - 1], 200);
    EXPECT_EQ(bytes[kClassCount], 0);
    std::vector<kp::keyword::keyword_conf_t> keywords;
    classifier->classify(keywords, image.data(), shape, 0.125f);
    EXPECT_EQ(keywords.size(), static_cast<size_t>(kClassCount));
}

TEST_F(KeywordClassifier, RegistryKeepsDisposedClassifiers) {
    const int id = Classifier::get_classifier_id(classifier);
    ASSERT_GE(id, 0);
    EXPECT_EQ(Classifier::get_classifier(id), classifier);
    // Disposing reaches the model once, but the classifier keeps its id and must stay valid for
    // that lookup.
    classifier->dispose();
    EXPECT_EQ(model->count("dispose"), 1);
    EXPECT_EQ(Classifier::get_classifier_id(classifier), id);
    EXPECT_EQ(Classifier::get_classifier(-1), nullptr);
    EXPECT_EQ(Classifier::output_names, (std::vector<std::string>{"output1", "output2"}));
}

TEST(KeywordFunctions, PreprocessRefusesNonRgbShapes) {
    platform::ScopedLogCapture capture;
    std::vector<float> dst(4 * 4 * 3);
    // Sized for the four-channel shape, so the same buffer also covers the smaller three-channel
    // one used later.
    std::vector<uint8_t> src(2 * 2 * 4);
    const long dst_shape[3] = {4, 4, 3};
    const long rgba[3] = {2, 2, 4};
    EXPECT_EQ(kp::keyword::preprocess(dst.data(), dst_shape, src.data(), rgba), 1);
    EXPECT_TRUE(capture.contains("keyword_classification_util", "Channels of src should be 3"));
    const long src_shape[3] = {2, 2, 3};
    const long dst_bad[3] = {4, 4, 1};
    EXPECT_EQ(kp::keyword::preprocess(dst.data(), dst_bad, src.data(), src_shape), 1);
    EXPECT_TRUE(capture.contains("keyword_classification_util", "Channels of dst does not match to src's"));
    EXPECT_EQ(kp::keyword::preprocess(dst.data(), dst_shape, src.data(), src_shape), 0);

    // Pixels are scaled by 1 / 255 with the channel order kept: 255 becomes 1.0 in channel 0 and
    // 51 becomes 0.2 in channel 2.
    cv::Mat src_mat(2, 2, CV_8UC3, cv::Scalar(255, 0, 51));
    cv::Mat dst_mat(3, 3, CV_32FC3);
    EXPECT_EQ(kp::keyword::preprocess(src_mat, dst_mat), 0);
    EXPECT_FLOAT_EQ(dst_mat.at<cv::Vec3f>(1, 1)[0], 1.0f);
    EXPECT_FLOAT_EQ(dst_mat.at<cv::Vec3f>(1, 1)[2], 0.2f);
}

TEST(KeywordFunctions, TopKFillsMissingWithMinusOne) {
    std::vector<uint8_t> scores(kClassCount, 0);
    scores[10] = 50;
    scores[900] = 120;
    // Filled with 7 so that unused places must be overwritten with -1 to pass. Two scores pass the
    // threshold of 25, and the return value counts those two, not the five places.
    int classes[5] = {7, 7, 7, 7, 7};
    const float threshold = 25;
    EXPECT_EQ(kp::keyword::get_topk_keywords(classes, 5, scores.data(), &threshold), 2);
    EXPECT_EQ(classes[0], 900);
    EXPECT_EQ(classes[1], 10);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(classes[i], -1);
    // A request for zero classes returns 0; a request for one returns the best class, 900,
    // although class 10 also passes.
    EXPECT_EQ(kp::keyword::get_topk_keywords(classes, 0, scores.data(), &threshold), 0);
    int one[1] = {0};
    EXPECT_EQ(kp::keyword::get_topk_keywords(one, 1, scores.data(), &threshold), 1);
    EXPECT_EQ(one[0], 900);
}

TEST(KeywordFunctions, DecodeReturnsCandidatesBestFirst) {
    std::vector<float> scores(kClassCount, 0.0f);
    scores[0] = 0.6f;
    scores[100] = 0.9f;
    scores[1000] = 0.7f;
    std::vector<std::string> names;
    std::vector<float> confidences;
    // A limit of 0 means no limit, so the three scores above 0.5 come back; the later call with
    // limit 2 drops the weakest, and replaces the previous contents of both vectors.
    EXPECT_EQ(kp::keyword::decode_keywords_f(names, confidences, scores.data(), 0.5f, 0), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"squid", "wheelbarrow", "beekeeper"}));
    EXPECT_EQ(confidences, (std::vector<float>{0.9f, 0.7f, 0.6f}));
    kp::keyword::decode_keywords_f(names, confidences, scores.data(), 0.5f, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"squid", "wheelbarrow"}));

    std::vector<uint8_t> bytes(kClassCount, 0);
    bytes[1491] = 30;
    bytes[501] = 31;
    std::vector<uint8_t> byte_confidences;
    // The byte form takes its threshold on the byte scale, and a score equal to it (30) is kept.
    kp::keyword::decode_keywords(names, byte_confidences, bytes.data(), 30.0f, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"kebab", "ape"}));
    EXPECT_EQ(byte_confidences, (std::vector<uint8_t>{31, 30}));
}

}  // namespace

}  // namespace keyword_classifier_test
