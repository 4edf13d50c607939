/*
 * Copies an NV12 frame with a single memcpy when it has no padding, and otherwise checks the
 * geometry against the buffer in 64-bit arithmetic before copying row by row. A misfit returns
 * refused as true, a failed allocation returns null data with refused false. The caller frees the
 * data.
 */
#include "pipe/FrameCopy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace MediaContextAnalyzer {

FrameCopy copyNv12Frame(const uint8_t* buffer, int32_t size, int32_t width, int32_t height, int32_t stride,
                        int32_t sliceHeight) {
    if (!buffer || size <= 0) return FrameCopy{nullptr, 0, true};
    if (stride == width && sliceHeight == height) {
        auto* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
        if (copy) memcpy(copy, buffer, static_cast<size_t>(size));
        return FrameCopy{copy, size, false};
    }
    const int64_t rows = std::min(sliceHeight, height);
    const int64_t w = width, s = stride;
    // The division rounds down like the row loops below: 5 rows give 15 / 2 = 7, that is 5 luma
    // and 2 chroma rows.
    const int64_t bytes = ((rows * 3) / 2) * w;
    // The last byte read: the end of the last chroma row, or of the only luma row.
    const int64_t end = rows <= 1 ? (rows - 1) * s + w : static_cast<int64_t>(sliceHeight) * s + (rows / 2 - 1) * s + w;
    // The last row needs only its width, not a full stride: width 4, stride 8 and 4 rows end at 32
    // + 8 + 4 = 44 bytes.
    if (w <= 0 || rows <= 0 || s < w || end > size || bytes > std::numeric_limits<int32_t>::max()) {
        return FrameCopy{nullptr, bytes, true};
    }
    auto* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
    if (!copy) return FrameCopy{nullptr, bytes, false};
    for (int64_t r = 0; r < rows; ++r) memcpy(copy + r * w, buffer + r * s, static_cast<size_t>(w));
    if (rows != 1) {
        const uint8_t* chroma = buffer + static_cast<int64_t>(sliceHeight) * s;
        uint8_t* out = copy + rows * w;
        for (int64_t r = 0; r < rows / 2; ++r) memcpy(out + r * w, chroma + r * s, static_cast<size_t>(w));
    }
    return FrameCopy{copy, bytes, false};
}

}  // namespace MediaContextAnalyzer
