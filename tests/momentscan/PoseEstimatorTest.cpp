#include "kp/pose/PoseEstimator.h"

#include "FakeModel.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace pose_estimator_test {

namespace {

using kp::Keypoint2Df;
using kp::pose::PoseRTMCC;

constexpr float kTolerance = 1e-3f;
constexpr const char* kTag = "video-target-analysis-pose-estimation";

// Output 0 of a SimCC model: K horizontal then K vertical distributions of B bins, all 0.
struct SimccOutput {
    SimccOutput(long keypoints, long bins) : shape{1, 2 * keypoints, bins, 0}, data(2 * keypoints * bins, 0.0f) {}
    float& horizontal(long k, long bin) { return data[static_cast<size_t>(k * shape[2] + bin)]; }
    float& vertical(long k, long bin) { return data[static_cast<size_t>((shape[1] / 2 + k) * shape[2] + bin)]; }
    long shape[4];
    std::vector<float> data;
};

struct DecodeCase {
    long keypoints, bins, input_width;
    long max_x_bin, max_y_bin;
    float max_x, max_y;
    float x, y, confidence;  // expected, in model-input pixels
    float background = 0.0f;  // every other bin
};
class PoseDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PoseDecode, TakesTheFirstMaximumOfEachDistribution) {
    const DecodeCase& c = GetParam();
    const long nchw[4] = {1, 3, 256, c.input_width};
    const PoseRTMCC decoder(nchw);
    SimccOutput out(c.keypoints, c.bins);
    std::fill(out.data.begin(), out.data.end(), c.background);
    out.horizontal(0, c.max_x_bin) = c.max_x;
    out.vertical(0, c.max_y_bin) = c.max_y;
    // A later bin of equal height does not replace the first.
    if (c.max_x_bin + 1 < c.bins) out.horizontal(0, c.bins - 1) = c.max_x;
    const kp::image::PreprocessInfo identity{1.0f, 0, 0, 0, 0, 0, 0};
    Keypoint2Df k[83] = {};
    EXPECT_EQ(decoder.decode(k, 83, out.data.data(), out.shape, identity), 0);
    EXPECT_NEAR(k[0].x, c.x, kTolerance);
    EXPECT_NEAR(k[0].y, c.y, kTolerance);
    EXPECT_NEAR(k[0].confidence, c.confidence, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseDecode,
    ::testing::Values(
        // 512 bins over 256 pixels: split factor 0.5.
        DecodeCase{83, 512, 256, 300, 100, 0.8f, 0.9f, 150.0f, 50.0f, 0.8f},
        // The confidence is the smaller maximum, clamped to 0..1.
        DecodeCase{83, 512, 256, 10, 20, 1.3f, 1.5f, 5.0f, 10.0f, 1.0f},
        DecodeCase{83, 512, 256, 10, 20, 0.7f, 0.4f, 5.0f, 10.0f, 0.4f},
        DecodeCase{83, 512, 256, 0, 0, -0.5f, -0.2f, 0.0f, 0.0f, 0.0f, -1.0f},
        // 384 bins over 192 pixels.
        DecodeCase{21, 384, 192, 383, 1, 0.6f, 0.6f, 191.5f, 0.5f, 0.6f},
        // One bin: the keypoint sits at the origin with that bin's value.
        DecodeCase{83, 1, 256, 0, 0, 0.7f, 0.3f, 0.0f, 0.0f, 0.3f}));

TEST(PoseDecodeMapping, MapsBackThroughTheCropAndStopsAtCount) {
    const long nchw[4] = {1, 3, 256, 256};
    const PoseRTMCC decoder(nchw);
    SimccOutput out(83, 512);
    for (long k = 0; k < 83; ++k) {
        out.horizontal(k, 300) = 0.9f;
        out.vertical(k, 2 * k) = 0.9f;
    }
    const kp::image::PreprocessInfo info{2.0f, 10, 20, 100, 50, 400, 500};
    Keypoint2Df k[83];
    for (Keypoint2Df& p : k) p = Keypoint2Df{-7, -7, -7};
    EXPECT_EQ(decoder.decode(k, 21, out.data.data(), out.shape, info), 0);
    // x = 100 + (150 - 10) * 2, y = 50 + (k - 20) * 2.
    EXPECT_NEAR(k[0].x, 380.0f, kTolerance);
    EXPECT_NEAR(k[0].y, 10.0f, kTolerance);
    EXPECT_NEAR(k[20].y, 50.0f, kTolerance);
    EXPECT_EQ(k[21].x, -7.0f);
    EXPECT_EQ(k[82].confidence, -7.0f);
}

TEST(PoseDecodeMapping, OutputWithoutBinsDecodesNothing) {
    const long nchw[4] = {1, 3, 256, 256};
    const PoseRTMCC decoder(nchw);
    const long shape[4] = {1, 166, 0, 0};
    Keypoint2Df k[83];
    for (Keypoint2Df& p : k) p = Keypoint2Df{-7, -7, -7};
    const kp::image::PreprocessInfo identity{1.0f, 0, 0, 0, 0, 0, 0};
    float none = 0.0f;
    EXPECT_EQ(decoder.decode(k, 83, &none, shape, identity), 0);
    EXPECT_EQ(k[0].x, -7.0f);
}

// A model of input 256 x 192 whose distributions put every keypoint in horizontal bin 100 and
// vertical bin 200 (input pixels 50, 100), with a 768-value feature.
class PoseEstimatorModel : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_shared<testmodel::FakeModel>(256, 192);
        SimccOutput out(83, 384);
        for (long k = 0; k < 83; ++k) {
            out.horizontal(k, 100) = 0.9f;
            out.vertical(k, 200) = 0.9f;
        }
        std::copy(out.shape, out.shape + 4, model->outputs[0].shape);
        model->outputs[0].data = out.data;
        model->outputs[1].shape[0] = 1;
        model->outputs[1].shape[1] = 768;
        for (int i = 0; i < 768; ++i) model->outputs[1].data.push_back(static_cast<float>(i));
        estimator = kp::pose::PoseEstimator::create(testmodel::make_operations(model));
        model->calls.clear();
    }

    std::shared_ptr<testmodel::FakeModel> model;
    kp::pose::PoseEstimator* estimator = nullptr;
    std::vector<uint8_t> image = std::vector<uint8_t>(400 * 300 * 3, 128);
    const long shape[3] = {400, 300, 3};
    const float box[4] = {100, 100, 200, 300};
};

TEST_F(PoseEstimatorModel, CreationLogsAndAsksTheInputShapeOnce) {
    platform::ScopedLogCapture capture;
    auto other = std::make_shared<testmodel::FakeModel>(256, 192);
    kp::pose::PoseEstimator* e = kp::pose::PoseEstimator::create(testmodel::make_operations(other));
    EXPECT_EQ(other->calls, std::vector<std::string>{"get_shape_input_nchw"});
    EXPECT_TRUE(capture.contains(kTag, "version: 1.10.0"));
    EXPECT_TRUE(capture.contains(kTag, "PoseRTMCC has created."));
    auto* rtmcc = dynamic_cast<kp::pose::PoseEstimatorRTMCC*>(e);
    ASSERT_NE(rtmcc, nullptr);
    EXPECT_EQ(rtmcc->decoder->input_shape[2], 256);
    EXPECT_EQ(rtmcc->decoder->input_shape[3], 192);
}

TEST_F(PoseEstimatorModel, EstimatesInFramePixelsWithTheFeature) {
    kp::Pose83f pose{};
    std::vector<float> feature(768, -1.0f);
    EXPECT_EQ(estimator->estimate(pose, feature.data(), 768, image.data(), shape, box), 0);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"get_shape_input_nhwc", "get_buf_input", "inference",
                                                      "get_shape_output1", "get_buf_output1", "get_shape_output0",
                                                      "get_buf_output0"}));
    // The box widened by 1/64 of the frame: crop x 95..205, y 93..307 (110 x 214), letterboxed into
    // 192 x 256 at scale 214/256 with 30 columns of padding on the left.
    const float scale = 214.0f / 256.0f;
    EXPECT_NEAR(pose.keypoints[0].x, 95.0f + (50.0f - 30.0f) * scale, kTolerance);
    EXPECT_NEAR(pose.keypoints[82].y, 93.0f + 100.0f * scale, kTolerance);
    EXPECT_NEAR(pose.keypoints[40].confidence, 0.9f, kTolerance);
    EXPECT_EQ(feature[0], 0.0f);
    EXPECT_EQ(feature[767], 767.0f);
}

TEST_F(PoseEstimatorModel, FeatureCopyIsBoundedByTheModelAndSkippedWithoutAnArray) {
    kp::Pose83f pose{};
    std::vector<float> feature(1000, -1.0f);
    estimator->estimate(pose, feature.data(), 1000, image.data(), shape, box);
    EXPECT_EQ(feature[767], 767.0f);
    EXPECT_EQ(feature[768], -1.0f);
    model->calls.clear();
    estimator->estimate(pose, nullptr, 768, image.data(), shape, box);
    EXPECT_EQ(model->count("get_shape_output1"), 0);
    EXPECT_EQ(model->count("get_buf_output1"), 0);
    model->calls.clear();
    estimator->estimate(pose, image.data(), shape, box);
    EXPECT_EQ(model->count("get_buf_output1"), 0);
}

TEST_F(PoseEstimatorModel, HandFormDecodesTwentyOneKeypoints) {
    kp::Pose21f hand{};
    EXPECT_EQ(estimator->estimate(hand, image.data(), shape, box), 0);
    EXPECT_NEAR(hand.keypoints[20].confidence, 0.9f, kTolerance);
}

TEST_F(PoseEstimatorModel, RegistryKeepsDisposedEstimators) {
    const int id = kp::pose::PoseEstimator::get_estimator_id(estimator);
    ASSERT_GE(id, 0);
    EXPECT_EQ(kp::pose::PoseEstimator::get_estimator(id), estimator);
    estimator->dispose();
    EXPECT_EQ(model->calls, std::vector<std::string>{"dispose"});
    EXPECT_EQ(kp::pose::PoseEstimator::get_estimator_id(estimator), id);
    int other = 0;
    EXPECT_EQ(kp::pose::PoseEstimator::get_estimator_id(reinterpret_cast<kp::pose::PoseEstimator*>(&other)), -1);
    EXPECT_EQ(kp::pose::PoseEstimator::get_estimator(-1), nullptr);
}

TEST_F(PoseEstimatorModel, LogsOneLinePerKeypoint) {
    kp::Pose21f hand{};
    hand.keypoints[0] = Keypoint2Df{380.0f, 176.59f, 0.9f};
    std::ostringstream text;
    estimator->log(text, hand);
    const std::string s = text.str();
    EXPECT_EQ(s.substr(0, 30), "\n  ( 380.0,  176.6, conf=0.90)");
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 21);
}

// Both hands on one physical hand: the hand seen with fewer points loses its fingers.
struct DuplicateHandCase {
    int left_confident;   // of the left fingers 23..42 (the left wrist is confident)
    int right_confident;  // of the right fingers 43..62 (the right wrist is confident)
    float left_shift;     // x shift of the left fingers against the right hand's box
    bool left_cleared;
    bool right_cleared;
};
class PoseDuplicateHand : public ::testing::TestWithParam<DuplicateHandCase> {};

// Places a hand's confident fingers on the corners and the centre of a 100 x 100 box at x0.
void place_hand(kp::Pose83f& pose, int wrist, int first, int confident, float x0) {
    pose.keypoints[wrist] = Keypoint2Df{x0 + 50, 250, 0.9f};
    const float corners[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 20; ++i) {
        const float x = i < 4 ? corners[i][0] : 50, y = i < 4 ? corners[i][1] : 50;
        pose.keypoints[first + i] = Keypoint2Df{x0 + x, 100 + y, i < confident ? 0.9f : 0.1f};
    }
}

TEST_P(PoseDuplicateHand, SuppressesTheWeakerHand) {
    const DuplicateHandCase& c = GetParam();
    kp::Pose83f pose{};
    place_hand(pose, 7, 23, c.left_confident, 100 + c.left_shift);
    place_hand(pose, 10, 43, c.right_confident, 100);
    kp::pose::suppress_duplicate_hand(pose);
    EXPECT_EQ(pose.keypoints[23].confidence == 0.0f, c.left_cleared);
    EXPECT_EQ(pose.keypoints[43].confidence == 0.0f, c.right_cleared);
    // Wrists keep their confidence.
    EXPECT_EQ(pose.keypoints[7].confidence, 0.9f);
    EXPECT_EQ(pose.keypoints[10].confidence, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseDuplicateHand,
    ::testing::Values(
        // Left fingers 95 % inside the right hand's box, left seen with 12 points, right with 15.
        DuplicateHandCase{11, 14, 5, true, false},
        // 85 % inside: both kept.
        DuplicateHandCase{11, 14, 15, false, false},
        // The right hand is the weaker one.
        DuplicateHandCase{14, 11, 5, false, true},
        // Fewer than three confident points on one hand: nothing happens.
        DuplicateHandCase{1, 14, 0, false, false}));

}  // namespace

}  // namespace pose_estimator_test
