// Value types shared by the graphics engine core.
#pragma once

#include "ZUGraphics/Interface/IGraphics.h"

#include <cstdint>

namespace ZUGraphics {

struct RectInt {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// RenderTargetPoolType comes with the drawing interface, so one definition serves both sides.

// The pass that draws a model: every model carries MAIN unless told otherwise.
enum RenderFilterType : int32_t {
    RENDER_FILTER_MAIN = 0,
    RENDER_FILTER_TRANSITION = 1,
    RENDER_FILTER_BLUR = 2,
};

// Which matrix a renderer draws a model with.
enum ModelRenderType : int32_t {
    MODEL_RENDER_LOCAL = 0,
    MODEL_RENDER_WORLD = 1,
};

// The conversion a decoded frame gets into its render target (RGB_TYPE_COUNT converts as DEFAULT).
enum RgbType : int32_t {
    RGB_TYPE_DEFAULT = 0,
    RGB_TYPE_BT2020 = 1,
    RGB_TYPE_BT709 = 2,
    RGB_TYPE_BT601 = 3,
    RGB_TYPE_BT601_FULL = 4,
    RGB_TYPE_HLG10_BT2020_BT709 = 5,
    RGB_TYPE_HLG8_BT2020_BT709 = 6,
    RGB_TYPE_HDR10PLUS_BT2020_BT709 = 7,
    RGB_TYPE_BT709_FULL = 8,
    RGB_TYPE_COUNT = 9,
};

// The GL name a texture holds while it has no GL object.
constexpr uint32_t kNoTextureId = 999999;

}  // namespace ZUGraphics
