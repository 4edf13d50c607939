// The segment walk shared by the MPF and XMP searches.
#pragma once

#include <cstdint>
#include <functional>

namespace android {
namespace jpeg {

// Walks the segments of a JPEG from offset 2 until the scan or the end of the image. `test` gets the marker
// offset, the marker and the segment length (counting itself) of each segment that lies wholly inside the data,
// and returns true on a match. The match's offset, or -1 (also for data not starting FF D8, fewer than
// `minimumSize` bytes, a broken marker or a segment running past the data).
int walkSegments(const uint8_t* data, int size, int minimumSize, const char* logTag,
                 const std::function<bool(int offset, int marker, int length)>& test);

// The XMP namespace of APP1 segments, counted with its zero byte.
extern const char kXmpNamespace[];
constexpr int kXmpHeaderLength = 29;

}  // namespace jpeg
}  // namespace android
