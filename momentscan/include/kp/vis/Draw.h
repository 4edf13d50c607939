// Debug drawing onto packed 8-bit 3-channel frames of shape {rows, cols[, 3]}, in place. Colours
// are three bytes in the buffer's channel order. A thickness or radius <= 0 selects the default
// for the frame size. Any thread; no shared state.
#pragma once

#include "kp/PackedFrameData.h"

#include <cstdint>

namespace kp {
namespace vis {

constexpr int kPaletteSize = 20;
constexpr int kPoseKeypointCount = 83;
constexpr int kPoseLimbCount = 60;

// Palette colours and the 83-keypoint skeleton tables drawn by draw_pose.
extern const uint8_t kPalette[kPaletteSize][3];
extern const int kPoseLimbs[kPoseLimbCount][2];
extern const int kPoseLimbColours[kPoseLimbCount];
extern const int kPoseKeypointColours[kPoseKeypointCount];

// The box (x1, y1, x2, y2 pixels) outline.
void draw_box(uint8_t* image, const long* shape, const float* box, const uint8_t* colour, int thickness);
// A filled tag in the colour with the white label, at the box's top-left corner.
void draw_category(uint8_t* image, const long* shape, const float* box, const char* label, const uint8_t* colour,
                   int thickness);
// Box, then label tag.
void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, const uint8_t* colour,
                    int thickness);
// The same in the palette colour (category + 7) mod 20.
void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, int category,
                    int thickness);

// Lines between the confident ends of each pair, in the pair's palette colour.
void draw_skeleton(uint8_t* image, const long* shape, const float (*keypoints)[3], const int (*pairs)[2],
                   const int* pair_colours, long pair_count, int thickness);
void draw_skeleton(uint8_t* image, const long* shape, const Keypoint2Df* keypoints, const int (*pairs)[2],
                   const int* pair_colours, long pair_count, int thickness);
// Filled dots at the confident keypoints, in each keypoint's palette colour.
void draw_keypoint(uint8_t* image, const long* shape, const float (*keypoints)[3], long count, const int* colours,
                   int radius);
void draw_keypoint(uint8_t* image, const long* shape, const Keypoint2Df* keypoints, long count, const int* colours,
                   int radius);

// The 83-keypoint skeleton, then its dots.
void draw_pose_83(uint8_t* image, const long* shape, const float (*keypoints)[3], int thickness);
void draw_pose(uint8_t* image, const long* shape, const Pose83f& pose, int thickness);

}  // namespace vis
}  // namespace kp
