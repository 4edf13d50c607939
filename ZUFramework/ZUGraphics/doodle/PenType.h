// The pen of a doodle stroke, as the kit's Java enum numbers it. Types 2 and 3 have no pen here and draw nothing.
#pragma once

#include <cstdint>

namespace ZUGraphics {

enum class PenType : int32_t {
    NORMAL = 0,
    CALLIGRAPHY = 1,
    ERASER = 4,
    PATTERN = 5,
    AUTO = 6,
    MOSAIC = 7,
};

}  // namespace ZUGraphics
