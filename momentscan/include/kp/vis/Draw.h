// Debug drawing onto packed RGB frames of shape {rows, cols, 3}. Any thread.
#pragma once

#include "kp/PackedFrameData.h"

#include <cstdint>

namespace kp {
namespace vis {

// A labelled box in the category's palette colour; thickness <= 0 selects the default.
void draw_detection(uint8_t* image, const long* shape, const float* box, const char* label, int category,
                    int thickness);
// The pose's confident keypoints; thickness <= 0 selects the default.
void draw_pose(uint8_t* image, const long* shape, const Pose83f& pose, int thickness);

}  // namespace vis
}  // namespace kp
