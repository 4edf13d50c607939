// Value types of the graphics engine's front interface. Values are those passed from Java, stored as ints.
#pragma once

#include <cstdint>

namespace ZUGraphics {

enum FrameworkType : int32_t {};

enum ViewMode : int32_t {
    VIEW_MODE_PREVIEW = 0,
    VIEW_MODE_EXPORT = 1,
};

// 0 SDR, 1 HDR10 with PQ, 2 HLG.
enum DisplayColorType : int32_t {
    DISPLAY_COLOR_SDR = 0,
    DISPLAY_COLOR_HDR10 = 1,
    DISPLAY_COLOR_HLG = 2,
};

}  // namespace ZUGraphics
