// How a doodle model draws its strokes: 0 replays them up to the current time, 1 blends the captured image,
// 2 (edit) caches finished strokes in the layer's container.
#pragma once

#include <cstdint>

namespace ZUGraphics {

enum DoodleType : int32_t {
    DOODLE_TYPE_LIVE = 0,
    DOODLE_TYPE_STATIC = 1,
    DOODLE_TYPE_EDIT = 2,
};

}  // namespace ZUGraphics
