// Copies of decoded NV12 frames for the video pipe: the caller's buffer as it stands, or without its row
// padding and the rows beyond the picture. Any thread; no state.
#pragma once

#include <cstdint>

namespace MediaContextAnalyzer {

struct FrameCopy {
    uint8_t* data;   // C allocator; null when the copy could not be made
    int64_t bytes;   // bytes of the copy (also when its allocation failed)
    bool refused;    // the geometry does not fit the caller's buffer: nothing was allocated
};

// Copies `size` bytes whole when stride equals width and slice height equals height; otherwise keeps min(slice
// height, height) luma rows of `width` bytes and half as many chroma rows, read every `stride` bytes from the
// start of the buffer and from offset sliceHeight x stride.
FrameCopy copyNv12Frame(const uint8_t* buffer, int32_t size, int32_t width, int32_t height, int32_t stride,
                        int32_t sliceHeight);

}  // namespace MediaContextAnalyzer
