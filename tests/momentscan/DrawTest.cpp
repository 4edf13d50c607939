/*
 * Checks the drawing functions by comparing whole images byte for byte. Each exact test draws once
 * through the library and once with plain OpenCV calls on a second black canvas of the same size,
 * so colour, rounding, thickness and drawing order must all agree. Single pixels are read as well
 * where the question is whether something was drawn at all. The pose tests build sparse poses
 * whose unset keypoints have confidence 0 and therefore stay invisible.
 */
#include "kp/vis/Draw.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace momentscan_draw_test {

namespace {

// A black image of three bytes per pixel without row padding. The shape is in the order rows,
// columns, channels, as the drawing functions take it.
struct Canvas {
    int rows, cols;
    std::vector<uint8_t> pixels;
    long shape[3];
    Canvas(int r, int c) : rows(r), cols(c), pixels(static_cast<size_t>(r * c * 3), 0), shape{r, c, 3} {}
    // Wraps the pixels without copying them, so drawing on the result changes this canvas. The
    // vector must not be resized while such a Mat is in use.
    cv::Mat mat() { return cv::Mat(rows, cols, CV_8UC3, pixels.data()); }
    const uint8_t* at(int x, int y) const { return &pixels[static_cast<size_t>((y * cols + x) * 3)]; }
};

cv::Scalar palette(int i) { return cv::Scalar(kp::vis::kPalette[i][0], kp::vis::kPalette[i][1], kp::vis::kPalette[i][2]); }

void expect_colour(const Canvas& c, int x, int y, int palette_index) {
    const uint8_t* p = c.at(x, y);
    const uint8_t* e = kp::vis::kPalette[palette_index];
    EXPECT_EQ(p[0], e[0]) << x << "," << y;
    EXPECT_EQ(p[1], e[1]) << x << "," << y;
    EXPECT_EQ(p[2], e[2]) << x << "," << y;
}

// Reference of a labelled box, drawn with the resolved thickness.
void reference_detection(Canvas& c, const float* box, const char* label, const cv::Scalar& colour, int t) {
    // The steps must keep this order, since the filled tag covers part of the outline and the text
    // lies on the tag.
    cv::Mat m = c.mat();
    // Corners are rounded to the nearest pixel: 10.4 becomes 10 and 8.6 becomes 9.
    const cv::Point p(static_cast<int>(std::lround(box[0])), static_cast<int>(std::lround(box[1])));
    const cv::Point q(static_cast<int>(std::lround(box[2])), static_cast<int>(std::lround(box[3])));
    cv::rectangle(m, p, q, colour, t, cv::LINE_AA);
    // Thickness 3 gives 2 / 3. Thicknesses 1 and 2 both give 1 / 3, since the lower limit keeps
    // the text from vanishing at 1.
    const double scale = std::max(t - 1, 1) / 3.0;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(label, 0, scale, t, &baseline);
    cv::rectangle(m, p, cv::Point(p.x + size.width, p.y + size.height), colour, cv::FILLED);
    // OpenCV places text by its bottom left corner, so the origin is moved down by the text height
    // to put it inside the tag.
    cv::putText(m, label, cv::Point(p.x, p.y + size.height), 0, scale, cv::Scalar(255, 255, 255), t, cv::LINE_AA);
}

struct CategoryCase {
    int category;
    // The cases in use agree with (category + 7) modulo 20: 0 gives 7, 9 gives 16 and 13 wraps
    // round to 0.
    int palette_index;
};

class VisDetection : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(VisDetection, CategoryPaletteColour) {
    Canvas c(40, 60), ref(40, 60);
    const float box[4] = {10.4f, 8.6f, 50.0f, 30.0f};
    kp::vis::draw_detection(c.pixels.data(), c.shape, box, "", GetParam().category, 2);
    reference_detection(ref, box, "", palette(GetParam().palette_index), 2);
    EXPECT_EQ(c.pixels, ref.pixels);
    // Middle of the left edge at x = 10 (rounded from 10.4) carries the full colour.
    expect_colour(c, 10, 20, GetParam().palette_index);
    // A point well inside the box must still be black, which shows that the box is outlined and
    // not filled.
    const uint8_t* inside = c.at(30, 20);
    EXPECT_EQ(inside[0] + inside[1] + inside[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisDetection,
                         ::testing::Values(CategoryCase{0, 7}, CategoryCase{9, 16}, CategoryCase{13, 0}));

TEST(VisDetectionDefaults, FullHdFrameUsesThicknessThree) {
    Canvas c(720, 1280), ref(720, 1280);
    const float box[4] = {100.0f, 120.0f, 400.0f, 500.0f};
    // A thickness of -1 asks for the default, which comes out as 3 on this 1280 x 720 canvas.
    kp::vis::draw_detection(c.pixels.data(), c.shape, box, "human(3)", 2, -1);
    reference_detection(ref, box, "human(3)", palette(9), 3);
    EXPECT_EQ(c.pixels, ref.pixels);
    // The tag is filled in the box colour, its text white.
    bool white = false;
    // One fully white pixel is enough. Smoothed glyph edges blend with the box colour, so not
    // every text pixel qualifies.
    for (int x = 100; x < 200 && !white; ++x) {
        for (int y = 121; y < 140 && !white; ++y) white = c.at(x, y)[0] == 255 && c.at(x, y)[1] == 255 && c.at(x, y)[2] == 255;
    }
    EXPECT_TRUE(white);
}

TEST(VisDetectionDefaults, NullLabelDrawsAnEmptyTag) {
    Canvas c(40, 60), ref(40, 60);
    const float box[4] = {5, 5, 30, 30};
    const uint8_t colour[3] = {1, 2, 3};
    // This overload takes the colour directly instead of a category, and a null label must draw
    // the same as an empty one.
    kp::vis::draw_detection(c.pixels.data(), c.shape, box, nullptr, colour, 1);
    reference_detection(ref, box, "", cv::Scalar(1, 2, 3), 1);
    EXPECT_EQ(c.pixels, ref.pixels);
}

kp::Pose83f pose_with(std::initializer_list<std::tuple<int, float, float, float>> points) {
    // Value initialisation sets the remaining keypoints to confidence 0, below the drawing limit.
    // Indices must stay within 0..82.
    kp::Pose83f pose{};
    for (const auto& [k, x, y, confidence] : points) pose.keypoints[k] = kp::Keypoint2Df{x, y, confidence};
    return pose;
}

TEST(VisPose, LimbNeedsBothEndsButADotOnlyItself) {
    // Shoulder chain 3-5 (palette 3): 5 is confident, 3 is at 0.49.
    Canvas c(60, 60);
    // The limit of 0.5 is inclusive, so 0.49 and 0.5 are on opposite sides of it.
    const kp::Pose83f pose = pose_with({{3, 10.0f, 30.0f, 0.49f}, {5, 50.0f, 30.0f, 0.5f}});
    kp::vis::draw_pose(c.pixels.data(), c.shape, pose, 2);
    expect_colour(c, 50, 30, 3);   // keypoint 5's dot
    // Halfway between the two keypoints, where the limb would pass if one confident end were
    // enough.
    const uint8_t* mid = c.at(30, 30);  // no line
    EXPECT_EQ(mid[0] + mid[1] + mid[2], 0);
    const uint8_t* other = c.at(10, 30);  // no dot
    EXPECT_EQ(other[0] + other[1] + other[2], 0);
}

TEST(VisPose, SkeletonThenDotsExactly) {
    Canvas c(100, 100), ref(100, 100);
    // Shoulder 3 - left shoulder 5 - elbow 6 (palette 3), face 0 - 1 (palette 17); keypoint 3 dot is palette 16.
    const kp::Pose83f pose = pose_with(
        {{3, 20.2f, 20.0f, 0.9f}, {5, 40.0f, 20.0f, 0.9f}, {6, 40.0f, 60.6f, 0.9f}, {0, 70.0f, 10.0f, 1.0f},
         {1, 90.0f, 10.0f, 1.0f}});
    // The given size of 2 serves as both the line thickness and the dot radius.
    kp::vis::draw_pose(c.pixels.data(), c.shape, pose, 2);
    cv::Mat m = ref.mat();
    // Limbs in table order: (0,1) palette 17, (3,5) and (5,6) palette 3.
    cv::line(m, {70, 10}, {90, 10}, palette(17), 2, cv::LINE_8);
    cv::line(m, {20, 20}, {40, 20}, palette(3), 2, cv::LINE_8);
    cv::line(m, {40, 20}, {40, 61}, palette(3), 2, cv::LINE_8);
    // Dots in keypoint order.
    cv::circle(m, {70, 10}, 2, palette(17), cv::FILLED, cv::LINE_8);
    cv::circle(m, {90, 10}, 2, palette(17), cv::FILLED, cv::LINE_8);
    // Keypoint 3's dot differs in colour from the limbs that meet it, so drawing dots before limbs
    // would change these pixels.
    cv::circle(m, {20, 20}, 2, palette(16), cv::FILLED, cv::LINE_8);
    cv::circle(m, {40, 20}, 2, palette(3), cv::FILLED, cv::LINE_8);
    cv::circle(m, {40, 61}, 2, palette(3), cv::FILLED, cv::LINE_8);
    EXPECT_EQ(c.pixels, ref.pixels);
}

TEST(VisPose, DefaultsResolvePerStep) {
    // 1280 x 720: limbs 3 pixels, dots radius 7.
    Canvas c(720, 1280), ref(720, 1280);
    const kp::Pose83f pose = pose_with({{8, 300.0f, 300.0f, 1.0f}, {9, 500.0f, 300.0f, 1.0f}});
    // With -1 limbs and dots get their defaults separately, 3 and 7 here; one shared value would
    // fail the comparison.
    kp::vis::draw_pose(c.pixels.data(), c.shape, pose, -1);
    cv::Mat m = ref.mat();
    cv::line(m, {300, 300}, {500, 300}, palette(9), 3, cv::LINE_8);
    cv::circle(m, {300, 300}, 7, palette(9), cv::FILLED, cv::LINE_8);
    cv::circle(m, {500, 300}, 7, palette(9), cv::FILLED, cv::LINE_8);
    EXPECT_EQ(c.pixels, ref.pixels);
}

TEST(VisPose, FloatArrayFormMatchesThePoseForm) {
    Canvas a(80, 80), b(80, 80);
    kp::Pose83f pose{};
    float points[83][3] = {};
    for (int k = 0; k < 83; ++k) {
        // The remainders keep the points within 5..74, inside the 80 x 80 canvas, while spreading
        // them over it.
        const float x = static_cast<float>(5 + (k * 7) % 70), y = static_cast<float>(5 + (k * 13) % 70);
        // Every fourth keypoint falls below the limit, so both forms must also leave out the same
        // dots and limbs.
        const float confidence = (k % 4 == 0) ? 0.3f : 0.8f;
        pose.keypoints[k] = kp::Keypoint2Df{x, y, confidence};
        points[k][0] = x;
        points[k][1] = y;
        points[k][2] = confidence;
    }
    kp::vis::draw_pose(a.pixels.data(), a.shape, pose, 1);
    kp::vis::draw_pose_83(b.pixels.data(), b.shape, points, 1);
    EXPECT_EQ(a.pixels, b.pixels);
}

}  // namespace

}  // namespace momentscan_draw_test
