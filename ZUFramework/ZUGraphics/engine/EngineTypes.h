// Value types shared by the graphics engine core.
#pragma once

#include <cstdint>

namespace ZUGraphics {

struct RectInt {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum RenderTargetPoolType : int32_t {
    RENDER_TARGET_POOL_PRIMARY = 0,
    RENDER_TARGET_POOL_SECONDARY = 1,
};

// The GL name a texture holds while it has no GL object.
constexpr uint32_t kNoTextureId = 999999;

}  // namespace ZUGraphics
