#include "kp/vis/Draw.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace kp {
namespace vis {
namespace {

constexpr int kPaletteSize = 20;
constexpr int kCategoryColourOffset = 7;
constexpr int kKeypointPaletteIndex = 7;
constexpr double kThicknessPerPixel = 0.001;
constexpr double kRadiusPerPixel = 0.003;
constexpr float kConfidentKeypoint = 0.5f;
constexpr int kFontSimplex = 0;
const cv::Scalar kWhite(255, 255, 255);

const uint8_t kPalette[kPaletteSize][3] = {
    {255, 128, 0},   {255, 153, 51},  {255, 178, 102}, {230, 230, 0},   {255, 153, 255},
    {153, 204, 255}, {255, 102, 255}, {255, 51, 255},  {102, 178, 255}, {51, 153, 255},
    {255, 153, 153}, {255, 102, 102}, {255, 51, 51},   {153, 255, 153}, {102, 255, 102},
    {51, 255, 51},   {0, 255, 0},     {0, 0, 255},     {255, 0, 0},     {255, 255, 255}};

cv::Scalar palette(int index) {
    const uint8_t* c = kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize];
    return cv::Scalar(c[0], c[1], c[2]);
}

cv::Mat frame_header(uint8_t* image, const long* shape) {
    return cv::Mat(static_cast<int>(shape[0]), static_cast<int>(shape[1]), CV_8UC3, image);
}

int resolve(int value, const cv::Mat& frame, double per_pixel) {
    if (value > 0) return value;
    return static_cast<int>(std::lround((frame.rows + frame.cols) * per_pixel + 1.0));
}

}  // namespace

void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, int category,
                    int thickness) {
    cv::Mat frame = frame_header(image, shape);
    const int t = resolve(thickness, frame, kThicknessPerPixel);
    const cv::Scalar colour = palette(category + kCategoryColourOffset);
    const cv::Point p1(static_cast<int>(std::lround(box[0])), static_cast<int>(std::lround(box[1])));
    const cv::Point p2(static_cast<int>(std::lround(box[2])), static_cast<int>(std::lround(box[3])));
    cv::rectangle(frame, p1, p2, colour, t, cv::LINE_AA);
    const std::string text = label ? label : "";
    const double font_scale = std::max(t - 1, 1) / 3.0;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFontSimplex, font_scale, t, &baseline);
    cv::rectangle(frame, p1, cv::Point(p1.x + size.width, p1.y + size.height), colour, cv::FILLED);
    cv::putText(frame, text, cv::Point(p1.x, p1.y + size.height), kFontSimplex, font_scale, kWhite, t, cv::LINE_AA);
}

void draw_pose(uint8_t* image, const long* shape, const Pose83f& pose, int thickness) {
    cv::Mat frame = frame_header(image, shape);
    const int radius = resolve(thickness, frame, kRadiusPerPixel);
    for (const Keypoint2Df& k : pose.keypoints) {
        if (k.confidence < kConfidentKeypoint) continue;
        cv::circle(frame, cv::Point(static_cast<int>(std::lround(k.x)), static_cast<int>(std::lround(k.y))), radius,
                   palette(kKeypointPaletteIndex), cv::FILLED);
    }
}

}  // namespace vis
}  // namespace kp
