/*
 * Checks how raw network output becomes detection boxes, first on the decoder alone and then
 * through a whole detector on a fake model. Predictions writes a wanted box into the output rows
 * by inverting the decoding arithmetic, so a test can state a box in network pixels and compare
 * what comes back in frame pixels. The fixture decodes into a buffer prefilled with sentinel
 * boxes, which shows how far the decoder wrote. Later tests cover suppression, the box cap,
 * refused shapes and the small box helpers, and the last one follows the order of calls made on
 * the model.
 */
#include "kp/detection/Detector.h"
#include "kp/image/Preprocess.h"

#include "FakeModel.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace detection_decode_test {

namespace {

using kp::detection::DetectionBox;
using kp::detection::DetectionYOLOv7;

constexpr long kInput = 320;
// Three anchors on grids of 40 x 40, 20 x 20 and 10 x 10 cells: 3 x (1600 + 400 + 100) = 6300.
constexpr long kRows320 = 6300;
// First row of each head, with the total as a fourth entry, so that head h owns the rows from
// entry h up to entry h + 1.
constexpr int kOffsets320[4] = {0, 4800, 6000, 6300};
constexpr int kStrides[3] = {8, 16, 32};
constexpr float kAnchors[3][3][2] = {
    {{10, 13}, {16, 30}, {33, 23}}, {{30, 61}, {62, 45}, {59, 119}}, {{116, 90}, {156, 198}, {373, 326}}};

// Prediction rows of a 320 x 320 network, all zero (below the objectness threshold).
struct Predictions {
    // The count per row includes four geometry values and the objectness, so the default of 8
    // leaves three classes.
    explicit Predictions(long values_per_row = 8, long rows = kRows320)
        : shape{1, rows, values_per_row, 1}, data(static_cast<size_t>(rows * values_per_row), 0.0f) {}

    // A box of centre (cx, cy) and size w x h in network pixels on one head and anchor.
    void put(int head, int anchor, float cx, float cy, float w, float h, float objectness,
             const std::vector<float>& classes) {
        // Nothing is range checked here: the centre must lie inside 0..320, and the classes must
        // fit the row behind the first five values. A second box on the same head, anchor and cell
        // overwrites the first.
        const int s = kStrides[head];
        const long gw = kInput / s;
        const long gx = static_cast<long>(cx / s), gy = static_cast<long>(cy / s);
        // Rows are grouped by anchor inside a head, for example 4800 / 3 = 1600 rows per anchor at
        // stride 8.
        const long block = (kOffsets320[head + 1] - kOffsets320[head]) / 3;
        float* p = &data[static_cast<size_t>((kOffsets320[head] + anchor * block + gy * gw + gx) * shape[2])];
        // Inverse of (2p - 0.5 + cell) x stride. For cx = 100 at stride 8 the position is 12.5,
        // the cell 12 and the stored value (0.5 + 0.5) / 2 = 0.5.
        p[0] = (cx / s - gx + 0.5f) / 2;
        p[1] = (cy / s - gy + 0.5f) / 2;
        // Inverse of (2p) squared x anchor size: 40 pixels on an anchor 10 wide store sqrt(40 /
        // 40) = 1. Larger sizes give values above 1, which are not clamped.
        p[2] = std::sqrt(w / (4 * kAnchors[head][anchor][0]));
        p[3] = std::sqrt(h / (4 * kAnchors[head][anchor][1]));
        p[4] = objectness;
        for (size_t c = 0; c < classes.size(); ++c) p[5 + c] = classes[c];
    }

    long shape[4];
    std::vector<float> data;
};

kp::image::PreprocessInfo whole_frame(int width = kInput, int height = kInput, float scale = 1.0f, int pad_x = 0,
                                      int pad_y = 0) {
    // The scale is frame pixels per network pixel, applied after the pad is taken off. The
    // defaults make both coordinate systems the same.
    return kp::image::PreprocessInfo{scale, pad_x, pad_y, 0, 0, width, height};
}

class DetectionDecode : public ::testing::Test {
protected:
    int decode(Predictions& p, const kp::image::PreprocessInfo& info) {
        return decoder.decode(boxes.data(), p.data.data(), p.shape, &info);
    }

    // Must stay declared before the decoder, which is constructed from it; members are initialised
    // in declaration order.
    const long nchw[4] = {1, 3, kInput, kInput};
    DetectionYOLOv7 decoder{nchw};
    // One element more than the decoder may fill, so that a write past the cap would change a
    // sentinel.
    std::vector<DetectionBox> boxes = std::vector<DetectionBox>(DetectionYOLOv7::kMaxBoxes + 1, sentinel());

    static DetectionBox sentinel() { return DetectionBox{-7.0f, 99, {1, 2, 3, 4}, {5, 6, 7, 8}}; }
    // Compares score and category alone; the sentinel's values, -7 and 99, are ones that no test
    // here expects from a decode.
    bool untouched(int from) const {
        for (size_t i = static_cast<size_t>(from); i < boxes.size(); ++i) {
            if (boxes[i].score != -7.0f || boxes[i].category != 99) return false;
        }
        return true;
    }
};

TEST_F(DetectionDecode, RowLayoutOf320Input) {
    EXPECT_EQ(decoder.row_offsets[0], 0);
    EXPECT_EQ(decoder.row_offsets[1], 4800);
    EXPECT_EQ(decoder.row_offsets[2], 6000);
    EXPECT_EQ(decoder.row_offsets[3], 6300);
}

TEST_F(DetectionDecode, NothingAboveTheObjectnessThresholdGivesNoBox) {
    Predictions p;
    p.put(0, 0, 100, 100, 40, 60, 0.2499f, {0.9f, 0.1f, 0.1f});
    EXPECT_EQ(decode(p, whole_frame()), 0);
    EXPECT_TRUE(untouched(0));

    // Same cell and anchor, so this replaces the row above. The threshold is inclusive: exactly
    // 0.25 passes.
    p.put(0, 0, 100, 100, 40, 60, 0.25f, {0.9f, 0.1f, 0.1f});
    EXPECT_EQ(decode(p, whole_frame()), 1);
}

TEST_F(DetectionDecode, DecodesGeometryScoreAndNormalisedBox) {
    Predictions p;
    // At stride 16 the centre falls in cell (6, 7), which is row 4800 + 2 x 400 + 7 x 20 + 6 =
    // 5746. The box spans 100 - 20 to 100 + 20 and 120 - 30 to 120 + 30.
    p.put(1, 2, 100, 120, 40, 60, 0.8f, {0.1f, 0.2f, 0.7f});
    ASSERT_EQ(decode(p, whole_frame()), 1);
    EXPECT_FLOAT_EQ(boxes[0].score, 0.7f);  // the class value, without the objectness
    EXPECT_EQ(boxes[0].category, 2);
    EXPECT_NEAR(boxes[0].box[0], 80, 1e-3);
    EXPECT_NEAR(boxes[0].box[1], 90, 1e-3);
    EXPECT_NEAR(boxes[0].box[2], 120, 1e-3);
    EXPECT_NEAR(boxes[0].box[3], 150, 1e-3);
    EXPECT_NEAR(boxes[0].box_norm[0], 80.0 / 320, 1e-5);
    EXPECT_NEAR(boxes[0].box_norm[3], 150.0 / 320, 1e-5);
    EXPECT_TRUE(untouched(1));
}

TEST_F(DetectionDecode, PadsAreRemovedThenBoxesScaledToFramePixels) {
    // A 640 x 360 frame in a 320 x 320 input: scale 2, 70 rows of pad on top.
    Predictions p;
    // Network y 165..175 loses the pad of 70 and becomes 95..105, then doubles to 190..210.
    // Scaling before removing the pad would give 260..280.
    p.put(0, 0, 160, 170, 20, 10, 0.9f, {0.1f, 0.1f, 0.9f});
    ASSERT_EQ(decode(p, whole_frame(640, 360, 2.0f, 0, 70)), 1);
    EXPECT_NEAR(boxes[0].box[0], 300, 1e-3);
    EXPECT_NEAR(boxes[0].box[1], 190, 1e-3);
    EXPECT_NEAR(boxes[0].box[2], 340, 1e-3);
    EXPECT_NEAR(boxes[0].box[3], 210, 1e-3);
    EXPECT_NEAR(boxes[0].box_norm[1], 190.0 / 360, 1e-5);
}

TEST_F(DetectionDecode, ClipsToTheFrameInFramePixels) {
    // A 160 x 160 frame upscaled into the input (scale 0.5): a box at network x 200..240 lies at
    // frame x 100..120, inside the frame, and must not be cut by the frame's size in input pixels.
    Predictions p;
    p.put(0, 0, 220, 40, 40, 20, 0.9f, {0.1f, 0.1f, 0.9f});
    // A box crossing the frame's right edge is cut there.
    p.put(0, 0, 300, 200, 40, 20, 0.9f, {0.1f, 0.1f, 0.8f});
    // Results come best score first, so the 0.9 box is at index 0. The second one spans network
    // 280..320, which halves to 140..160 and ends on the frame's edge.
    ASSERT_EQ(decode(p, whole_frame(160, 160, 0.5f)), 2);
    EXPECT_NEAR(boxes[0].box[0], 100, 1e-3);
    EXPECT_NEAR(boxes[0].box[2], 120, 1e-3);
    EXPECT_NEAR(boxes[1].box[0], 140, 1e-3);
    EXPECT_NEAR(boxes[1].box[2], 160, 1e-3);
    EXPECT_FLOAT_EQ(boxes[1].box_norm[2], 1.0f);
}

TEST_F(DetectionDecode, BoxUnderOnePixelAfterClippingIsDropped) {
    Predictions p;
    // Frame x 99.9..110 against a 100-pixel-wide frame: 0.1 x 5 pixels remain.
    p.put(0, 0, 104.95f, 50, 10.1f, 5, 0.9f, {0.1f, 0.1f, 0.9f});
    p.put(0, 0, 50, 50, 10, 10, 0.9f, {0.1f, 0.1f, 0.5f});
    // The dropped box has the better score, so finding 0.5 in the first slot tells which of the
    // two survived.
    ASSERT_EQ(decode(p, whole_frame(100, 100)), 1);
    EXPECT_FLOAT_EQ(boxes[0].score, 0.5f);
}

struct OverlapCase {
    // Becomes the suffix of the test's name, so it has to be unique and alphanumeric.
    const char* name;
    // The overlap ratio is the side squared over 10000: 80 gives 0.64 and is suppressed, 60 gives
    // 0.36 and is kept.
    float inner_side;  // the inner box of a 100 x 100 box, same centre
    float outer_score;
    float inner_score;
    bool same_category;
    int expected;
};

class DetectionSuppression : public DetectionDecode, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(DetectionSuppression, WithinCategoryOnly) {
    const OverlapCase& c = GetParam();
    Predictions p;
    p.put(2, 0, 160, 160, 100, 100, 0.9f, {0.0f, 0.0f, c.outer_score});
    const std::vector<float> inner = c.same_category ? std::vector<float>{0.0f, 0.0f, c.inner_score}
                                                     : std::vector<float>{c.inner_score, 0.0f, 0.0f};
    // Same cell as the outer box but another anchor, so both rows exist side by side.
    p.put(2, 1, 160, 160, c.inner_side, c.inner_side, 0.9f, inner);
    ASSERT_EQ(decode(p, whole_frame()), c.expected);
    // Whichever box is better comes first, even when it is the inner one written second.
    EXPECT_FLOAT_EQ(boxes[0].score, std::max(c.outer_score, c.inner_score));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionSuppression,
    ::testing::Values(OverlapCase{"InnerOverHalfSuppressed", 80, 0.9f, 0.6f, true, 1},
                      OverlapCase{"OuterSuppressedByBetterInner", 80, 0.6f, 0.9f, true, 1},
                      OverlapCase{"InnerUnderHalfKept", 60, 0.9f, 0.6f, true, 2},
                      OverlapCase{"OtherCategoryKept", 100, 0.9f, 0.6f, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectionDecode, CategoryIsTheBestClassLowestOnTie) {
    Predictions p;
    // Classes 1 and 2 tie at 0.6, and the lower index wins. The second box ties on all three
    // classes and gets category 0.
    p.put(0, 0, 40, 40, 10, 10, 0.9f, {0.3f, 0.6f, 0.6f});
    p.put(0, 0, 200, 200, 10, 10, 0.9f, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(decode(p, whole_frame()), 2);
    EXPECT_EQ(boxes[0].category, 1);
    EXPECT_EQ(boxes[1].category, 0);

    // Six values per row leave room for a single class, so the category can be nothing but 0.
    Predictions six(6);
    six.put(0, 0, 40, 40, 10, 10, 0.9f, {0.4f});
    ASSERT_EQ(decode(six, whole_frame()), 1);
    EXPECT_EQ(boxes[0].category, 0);
    EXPECT_FLOAT_EQ(boxes[0].score, 0.4f);
}

TEST_F(DetectionDecode, CapKeepsTheBestBoxes) {
    constexpr int kBoxes = 400;
    Predictions p;
    for (int i = 0; i < kBoxes; ++i) {
        // One 4 x 4 box in the middle of each of 400 stride-8 cells: no overlaps.
        const float cx = 8.0f * (i % 40) + 4, cy = 8.0f * (i / 40) + 4;
        // Scores rise with the row number, so a cap that kept the first rows instead of the best
        // ones would keep the lowest scores.
        p.put(0, 0, cx, cy, 4, 4, 0.9f, {0.0f, 0.0f, 0.3f + 0.001f * i});
    }
    ASSERT_EQ(decode(p, whole_frame()), DetectionYOLOv7::kMaxBoxes);
    for (int i = 0; i < DetectionYOLOv7::kMaxBoxes; ++i) {
        // The best box is number 399 with 0.699, and each following one is 0.001 lower.
        EXPECT_NEAR(boxes[i].score, 0.3f + 0.001f * (kBoxes - 1 - i), 1e-6) << i;
    }
    EXPECT_TRUE(untouched(DetectionYOLOv7::kMaxBoxes));
}

TEST_F(DetectionDecode, RefusesOutputsThatDoNotFitTheInput) {
    platform::ScopedLogCapture capture;
    Predictions five(5);
    // With 0.9 everywhere the rows pass the objectness threshold, so a result of 0 has to come
    // from the refusal and not from empty rows.
    five.data.assign(five.data.size(), 0.9f);
    EXPECT_EQ(decode(five, whole_frame()), 0);
    // One row fewer than the three heads need.
    Predictions short_rows(8, kRows320 - 1);
    short_rows.data.assign(short_rows.data.size(), 0.9f);
    EXPECT_EQ(decode(short_rows, whole_frame()), 0);
    EXPECT_TRUE(untouched(0));
    EXPECT_TRUE(capture.containsSubstring("video-target-analysis-detection", "does not fit"));

    // Rows beyond the heads' rows (the runtime may report more) are not read.
    Predictions longer(8, 7200);
    longer.put(0, 0, 40, 40, 10, 10, 0.9f, {0.0f, 0.0f, 0.9f});
    EXPECT_EQ(decode(longer, whole_frame()), 1);
}

TEST_F(DetectionDecode, IndexedSuppressionMatchesThePlainScan) {
    // Thousands of boxes in clusters: the survivor grid must suppress exactly what a scan of every
    // survivor does (a threshold just below one half takes the plain scan).
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Predictions p;
    for (int i = 0; i < 3000; ++i) {
        // Cycles through all nine pairs of head and anchor. The fixed seed keeps the boxes the
        // same from run to run.
        const int head = i % 3, anchor = (i / 3) % 3;
        const float cx = 20 + 280 * unit(rng), cy = 20 + 280 * unit(rng);
        // The product of two random numbers favours small boxes, which leaves many survivors next
        // to the overlapping ones.
        const float w = 4 + 60 * unit(rng) * unit(rng), h = 4 + 60 * unit(rng) * unit(rng);
        p.put(head, anchor, cx, cy, w, h, 0.9f, {0.3f * unit(rng), 0.3f * unit(rng), unit(rng)});
    }
    const int n = decode(p, whole_frame());
    ASSERT_GT(n, 100);
    // A copy is needed because the second decode writes into the same buffer.
    const std::vector<DetectionBox> indexed(boxes.begin(), boxes.begin() + n);

    // The largest float below 0.5. It switches the path and leaves the outcome alone unless a
    // ratio is exactly 0.5.
    decoder.nms_threshold = std::nextafter(0.5f, 0.0f);
    ASSERT_EQ(decode(p, whole_frame()), n);
    for (int i = 0; i < n; ++i) {
        // Exact comparison is intended: both paths choose among identically decoded boxes, so no
        // tolerance is needed.
        ASSERT_EQ(boxes[i].score, indexed[i].score) << i;
        ASSERT_EQ(boxes[i].category, indexed[i].category) << i;
        ASSERT_EQ(boxes[i].box[0], indexed[i].box[0]) << i;
    }
}

TEST(DetectionBoxHelpers, OverlapRatioUsesTheEnclosingRectangle) {
    const float outer[4] = {0, 0, 100, 100};
    const float inner[4] = {10, 10, 90, 90};
    EXPECT_FLOAT_EQ(kp::calc_iou(outer, inner), 0.64f);
    const float shifted[4] = {20, 20, 120, 120};  // intersection 6400, enclosing 120 x 120
    // Dividing by the union would give 6400 / 13600, about 0.47, where the enclosing rectangle
    // gives 0.44.
    EXPECT_FLOAT_EQ(kp::calc_iou(outer, shifted), 6400.0f / 14400.0f);
    const float apart[4] = {200, 200, 210, 210};
    EXPECT_FLOAT_EQ(kp::calc_iou(outer, apart), 0.0f);
    const float flat[4] = {10, 10, 50, 10};
    // A box without height has no area, and the result is 0 instead of a division problem.
    EXPECT_FLOAT_EQ(kp::calc_iou(flat, outer), 0.0f);
    const float swapped[4] = {90, 90, 10, 10};
    // Corners given in reverse order count as the same rectangle.
    EXPECT_FLOAT_EQ(kp::calc_iou(outer, swapped), 0.64f);

    float norm[4];
    const float in[4] = {-5, 50, 400, NAN};
    // x is divided by 200 and y by 100, then limited to 0..1: 400 / 200 = 2 becomes 1, and NaN
    // becomes 0.
    kp::norm_xyxy(norm, in, 200, 100);
    EXPECT_FLOAT_EQ(norm[0], 0.0f);
    EXPECT_FLOAT_EQ(norm[1], 0.5f);
    EXPECT_FLOAT_EQ(norm[2], 1.0f);
    EXPECT_FLOAT_EQ(norm[3], 0.0f);

    int32_t corners[4];
    const float f[4] = {1.5f, -1.5f, 2.2f, 3.0f};
    // The first corner is rounded down and the second up, so the integer box encloses the float
    // box. -1.5 becomes -2, where truncation would give -1.
    kp::xyxy2int(corners, f);
    EXPECT_EQ(corners[0], 1);
    EXPECT_EQ(corners[1], -2);
    EXPECT_EQ(corners[2], 3);
    EXPECT_EQ(corners[3], 3);
}

// The detector through the host's operations, on a 160 x 160 frame (upscaled by 2).
TEST(Detector, DetectsThroughTheModelOperations) {
    auto model = std::make_shared<testmodel::FakeModel>();
    platform::ScopedLogCapture capture;
    kp::delegations::ModelOperations ops = testmodel::make_operations(model);
    auto* detector = static_cast<kp::detection::DetectorYOLOv7*>(kp::detection::Detector::create(ops));
    // The calls further down still reach the model, so the detector must work from its own copy of
    // the operations.
    ops = kp::delegations::ModelOperations();  // the host drops its record
    EXPECT_TRUE(capture.contains("video-target-analysis-detection", "version: 1.10.0"));
    // Creation asks for the input shape and nothing else; the decoder's row layout follows from
    // it.
    EXPECT_EQ(model->calls, std::vector<std::string>{"get_shape_input_nchw"});
    EXPECT_EQ(detector->get_decoder().row_offsets[3], 6300);

    Predictions p;
    p.put(1, 0, 100, 100, 40, 40, 0.9f, {0.1f, 0.1f, 0.9f});  // human
    p.put(1, 1, 220, 220, 40, 40, 0.9f, {0.95f, 0.1f, 0.1f});  // dog
    p.put(0, 0, 40, 40, 20, 20, 0.9f, {0.1f, 0.1f, 0.5f});    // human
    model->outputs[0].data = p.data;
    std::copy(p.shape, p.shape + 4, model->outputs[0].shape);

    const std::vector<uint8_t> image(160 * 160 * 3, 255);
    const long shape[3] = {160, 160, 3};
    std::vector<DetectionBox> boxes(DetectionYOLOv7::kMaxBoxes);
    // Forgets the call made during creation, so the list below holds one detection's calls in
    // order.
    model->calls.clear();
    ASSERT_EQ(detector->detect(boxes.data(), image.data(), shape), 3);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"get_shape_input_nhwc", "get_buf_input", "inference",
                                                      "get_shape_output0", "get_buf_output0"}));
    // The letterbox filled the whole input with the white frame.
    EXPECT_FLOAT_EQ(model->input.front(), 1.0f);
    // The fake fills a new input buffer with -1, so 1.0 at both ends shows that they were written,
    // with white scaled to 1.
    EXPECT_FLOAT_EQ(model->input.back(), 1.0f);
    EXPECT_EQ(boxes[0].category, 0);
    EXPECT_NEAR(boxes[1].box[0], 40, 1e-3);  // network 80..120 at scale 0.5

    const int humans_only[] = {2, 40};  // 40 is outside 0..31 and ignored
    // The filter removes the dog, which had the best score, and the two humans move up in score
    // order.
    ASSERT_EQ(detector->detect(boxes.data(), image.data(), shape, humans_only, 2), 2);
    EXPECT_EQ(boxes[0].category, 2);
    EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);
    EXPECT_EQ(boxes[1].category, 2);
    EXPECT_FLOAT_EQ(boxes[1].score, 0.5f);

    std::ostringstream text;
    detector->log(text, boxes[0]);
    EXPECT_EQ(text.str(), "label=human conf=0.900 xyxy[40.0 40.0 60.0 60.0]");

    const int id = kp::detection::Detector::get_detector_id(detector);
    ASSERT_GE(id, 0);
    detector->dispose();
    EXPECT_EQ(model->count("dispose"), 1);
    // Disposing does not remove the detector from the id lookup.
    EXPECT_EQ(kp::detection::Detector::get_detector(id), detector);
    EXPECT_EQ(kp::detection::Detector::get_detector(id + 1000), nullptr);
    EXPECT_EQ(kp::detection::Detector::get_detector_id(nullptr), -1);
    EXPECT_STREQ(kp::detection::Detector::get_category_name(9), "smile_male");
}

}  // namespace

}  // namespace detection_decode_test
