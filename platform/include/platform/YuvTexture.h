// Textures given their pixels as a decoded YUV picture, as a phone driver samples camera and decoder buffers
// without the application converting them: the texture holds the picture and its RGBA conversion is made the
// first time GL needs the texture's pixels (a draw, a read, a partial write, a copy that is not a whole-window
// one). A window frame that is such a texture copied whole onto the window reaches a video encoder's input
// surface as the YUV picture itself, and any other window as its RGBA conversion made on the CPU.
#pragma once

#include <platform/YuvToRgba.h>

#include <cstdint>

namespace platform::egl {

// Gives the whole of `texture` (a 2D RGBA8 texture of width x height in the context current on this thread)
// the pixels of an 8-bit SDR 4:2:0 picture in the exact conversion of its colours (yuvToRgbaExact), rows
// bottom-up as GL keeps them. The picture is copied; one over 1920x1088 is converted at once. False, with the
// texture left as it was, when no context is current or the picture is not of that kind.
bool setTextureFromYuv(uint32_t texture, const media::YuvPlanes& picture, int32_t width, int32_t height,
                       const media::ColorDescription& colors);

// The same conversion made at once, for a texture that is only ever drawn from: nothing is kept.
bool convertYuvIntoTexture(uint32_t texture, const media::YuvPlanes& picture, int32_t width, int32_t height,
                           const media::ColorDescription& colors);

}  // namespace platform::egl
