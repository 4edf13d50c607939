/*
 * Draws boxes, labels, skeletons and keypoints straight into a caller's 8-bit three-channel image.
 * Each public call wraps the pixels in a matrix header without copying, and sizes left at zero or
 * below are derived from the image dimensions. Both keypoint layouts are reduced to one float
 * view, so a single pair of helpers does the skeleton and dot drawing. The pose calls combine
 * those helpers with the fixed tables of limbs and colours.
 */
#include "kp/vis/Draw.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace kp {
namespace vis {

// Bytes go to the image in the order written here, with no channel swap, so the caller's channel
// order decides the visible colour.
const uint8_t kPalette[kPaletteSize][3] = {
    {255, 128, 0},   {255, 153, 51},  {255, 178, 102}, {230, 230, 0},   {255, 153, 255},
    {153, 204, 255}, {255, 102, 255}, {255, 51, 255},  {102, 178, 255}, {51, 153, 255},
    {255, 153, 153}, {255, 102, 102}, {255, 51, 51},   {153, 255, 153}, {102, 255, 102},
    {51, 255, 51},   {0, 255, 0},     {0, 0, 255},     {255, 0, 0},     {255, 255, 255}};

// Each pair holds two keypoint indexes. From entry 20 on come five chains of four limbs starting
// at keypoint 7, then five starting at keypoint 10. Keypoints 17, 18 and those from 63 up are in
// no pair and so appear only as dots.
const int kPoseLimbs[kPoseLimbCount][2] = {
    {0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {5, 6}, {6, 7}, {3, 8}, {8, 9}, {9, 10}, {4, 11}, {11, 12}, {12, 13},
    {4, 14}, {14, 15}, {15, 16}, {19, 0}, {20, 1}, {13, 21}, {16, 22}, {7, 23}, {23, 24}, {24, 25}, {25, 26},
    {7, 27}, {27, 28}, {28, 29}, {29, 30}, {7, 31}, {31, 32}, {32, 33}, {33, 34}, {7, 35}, {35, 36}, {36, 37},
    {37, 38}, {7, 39}, {39, 40}, {40, 41}, {41, 42}, {10, 43}, {43, 44}, {44, 45}, {45, 46}, {10, 47}, {47, 48},
    {48, 49}, {49, 50}, {10, 51}, {51, 52}, {52, 53}, {53, 54}, {10, 55}, {55, 56}, {56, 57}, {57, 58}, {10, 59},
    {59, 60}, {60, 61}, {61, 62}};
// Palette indexes parallel to kPoseLimbs: entry i colours pair i, so the two tables must be edited
// together.
const int kPoseLimbColours[kPoseLimbCount] = {
    17, 17, 17, 16, 3, 3, 3, 9, 9, 9, 3, 3, 3, 9, 9, 9, 7, 7, 3, 9, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
// Palette indexes by keypoint number, independent of the limb colours.
const int kPoseKeypointColours[kPoseKeypointCount] = {
    17, 17, 17, 16, 16, 3, 3, 3, 9, 9, 9, 3, 3, 3, 9, 9, 9, 7, 7, 7, 7, 3, 9, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7};

namespace {

constexpr int kCategoryColourOffset = 7;
constexpr double kThicknessPerPixel = 0.001;
constexpr double kRadiusPerPixel = 0.003;
constexpr double kFontScaleDivisor = 3.0;
constexpr float kConfidentKeypoint = 0.5f;
constexpr int kFontSimplex = 0;
const cv::Scalar kWhite(255, 255, 255);

cv::Scalar colour_of(const uint8_t* c) { return cv::Scalar(c[0], c[1], c[2]); }

// The second modulo makes negative indexes wrap too: with 20 colours, -1 gives 19 and 22 gives 2.
cv::Scalar palette(int index) { return colour_of(kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize]); }

// The shape is rows, then columns. No row step is passed, so rows must be packed at 3 bytes a
// pixel; padded rows would come out skewed. The header does not own the pixels, which must stay
// valid while drawing.
cv::Mat frame_header(uint8_t* image, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_8UC3, image);
}

// value, or (rows + cols) x per_pixel + 1 rounded when value is not positive.
int resolve(int value, const long* shape, double per_pixel) {
    if (value > 0) return value;
    // For 480 x 640 the size is 1120, which gives thickness 2 (from 2.12) and radius 4 (from
    // 4.36). The added 1 keeps the result at least 1.
    const double size = static_cast<double>(static_cast<int>(shape[0])) + static_cast<int>(shape[1]);
    return static_cast<int>(std::lround(size * per_pixel + 1.0));
}

cv::Point rounded(float x, float y) {
    return cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// Keypoints in either layout, read as x, y, confidence.
struct PointView {
    const float* base;
    size_t stride;  // floats per keypoint
    const float* at(int i) const { return base + static_cast<size_t>(i) * stride; }
};

PointView view(const float (*keypoints)[3]) { return PointView{keypoints[0], 3}; }
// The size check rules out padding, which is what lets the view step through the structs three
// floats at a time.
PointView view(const Keypoint2Df* keypoints) {
    static_assert(sizeof(Keypoint2Df) == 3 * sizeof(float), "keypoint is x, y, confidence");
    return PointView{&keypoints[0].x, 3};
}

void skeleton(uint8_t* image, const long* shape, const PointView& points, const int (*pairs)[2],
              const int* pair_colours, long pair_count, int thickness) {
    cv::Mat frame = frame_header(image, shape);
    const int t = resolve(thickness, shape, kThicknessPerPixel);
    for (long i = 0; i < pair_count; ++i) {
        const float* a = points.at(pairs[i][0]);
        const float* b = points.at(pairs[i][1]);
        // Written as a negated >= so that a NaN confidence also skips the limb. Both ends must
        // reach 0.5; one weak end drops the whole line.
        if (!(a[2] >= kConfidentKeypoint) || !(b[2] >= kConfidentKeypoint)) continue;
        cv::line(frame, rounded(a[0], a[1]), rounded(b[0], b[1]), palette(pair_colours[i]), t, cv::LINE_8);
    }
}

void dots(uint8_t* image, const long* shape, const PointView& points, long count, const int* colours, int radius) {
    cv::Mat frame = frame_header(image, shape);
    const int r = resolve(radius, shape, kRadiusPerPixel);
    for (long i = 0; i < count; ++i) {
        const float* p = points.at(static_cast<int>(i));
        if (!(p[2] >= kConfidentKeypoint)) continue;
        cv::circle(frame, rounded(p[0], p[1]), r, palette(colours[i]), cv::FILLED, cv::LINE_8);
    }
}

}  // namespace

// The box is two opposite corners in pixels: x, y, x, y.
void draw_box(uint8_t* image, const long* shape, const float* box, const uint8_t* colour, int thickness) {
    cv::Mat frame = frame_header(image, shape);
    const int t = resolve(thickness, shape, kThicknessPerPixel);
    cv::rectangle(frame, rounded(box[0], box[1]), rounded(box[2], box[3]), colour_of(colour), t, cv::LINE_AA);
}

void draw_category(uint8_t* image, const long* shape, const float* box, const char* label, const uint8_t* colour,
                   int thickness) {
    cv::Mat frame = frame_header(image, shape);
    const int t = resolve(thickness, shape, kThicknessPerPixel);
    const std::string text = label != nullptr ? label : "";
    // Text grows with the line thickness: 2 gives a scale of 1/3 and 4 gives 1. The lower limit of
    // 1 keeps the scale above zero for thin lines.
    const double font_scale = std::max(t - 1, 1) / kFontScaleDivisor;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFontSimplex, font_scale, t, &baseline);
    const cv::Point p = rounded(box[0], box[1]);
    cv::rectangle(frame, p, cv::Point(p.x + size.width, p.y + size.height), colour_of(colour), cv::FILLED);
    // The text origin is its bottom left corner, so adding the height puts the text over the
    // filled rectangle, which hangs down from the box's first corner.
    cv::putText(frame, text, cv::Point(p.x, p.y + size.height), kFontSimplex, font_scale, kWhite, t, cv::LINE_AA);
}

void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, const uint8_t* colour,
                    int thickness) {
    // Resolved once, so outline and label share one value; being positive, it passes through both
    // calls unchanged. The label comes second and covers the outline where they overlap.
    const int t = resolve(thickness, shape, kThicknessPerPixel);
    draw_box(image, shape, box, colour, t);
    draw_category(image, shape, box, label, colour, t);
}

void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, int category,
                    int thickness) {
    // The category is shifted by 7, then wrapped like the palette index: 15 gives 22 and so entry
    // 2, and -10 gives -3 and so entry 17.
    const int index = (((category + kCategoryColourOffset) % kPaletteSize) + kPaletteSize) % kPaletteSize;
    draw_detection(image, shape, box, label, kPalette[index], thickness);
}

void draw_skeleton(uint8_t* image, const long* shape, const float (*keypoints)[3], const int (*pairs)[2],
                   const int* pair_colours, long pair_count, int thickness) {
    skeleton(image, shape, view(keypoints), pairs, pair_colours, pair_count, thickness);
}

void draw_skeleton(uint8_t* image, const long* shape, const Keypoint2Df* keypoints, const int (*pairs)[2],
                   const int* pair_colours, long pair_count, int thickness) {
    skeleton(image, shape, view(keypoints), pairs, pair_colours, pair_count, thickness);
}

void draw_keypoint(uint8_t* image, const long* shape, const float (*keypoints)[3], long count, const int* colours,
                   int radius) {
    dots(image, shape, view(keypoints), count, colours, radius);
}

void draw_keypoint(uint8_t* image, const long* shape, const Keypoint2Df* keypoints, long count, const int* colours,
                   int radius) {
    dots(image, shape, view(keypoints), count, colours, radius);
}

// Dots are drawn after the limbs so that they cover the line ends. The thickness also serves as
// the dot radius: 3 gives both, while 0 lets each be derived with its own factor.
void draw_pose_83(uint8_t* image, const long* shape, const float (*keypoints)[3], int thickness) {
    draw_skeleton(image, shape, keypoints, kPoseLimbs, kPoseLimbColours, kPoseLimbCount, thickness);
    draw_keypoint(image, shape, keypoints, kPoseKeypointCount, kPoseKeypointColours, thickness);
}

void draw_pose(uint8_t* image, const long* shape, const Pose83f& pose, int thickness) {
    draw_skeleton(image, shape, pose.keypoints, kPoseLimbs, kPoseLimbColours, kPoseLimbCount, thickness);
    draw_keypoint(image, shape, pose.keypoints, kPoseKeypointCount, kPoseKeypointColours, thickness);
}

}  // namespace vis
}  // namespace kp
