/*
 * Hops through a JPEG's header from one length field to the next, applying the caller's test to a
 * segment before moving past it, and ends at the first match.
 */
#include "jpeg/JpegSegmentWalk.h"

#include <log/log.h>

namespace android {
namespace jpeg {

const char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
static_assert(sizeof(kXmpNamespace) == kXmpHeaderLength, "the XMP namespace is 28 bytes and its zero");

namespace {
constexpr int kMarkerEoi = 0xFFD9;
constexpr int kMarkerSos = 0xFFDA;
constexpr int kMinSegmentLength = 2;
}  // namespace

int walkSegments(const uint8_t* data, int size, int minimumSize, const char* logTag,
                 const std::function<bool(int offset, int marker, int length)>& test) {
    if (data == nullptr || size < 2 || size < minimumSize || data[0] != 0xFF || data[1] != 0xD8) return -1;
    int64_t offset = 2;
    // The marker and the length field, four bytes together, must be readable before either is
    // fetched.
    while (offset + 4 < size) {
        const int marker = data[offset] << 8 | data[offset + 1];
        if ((marker >> 8) != 0xFF) {
            __android_log_print(ANDROID_LOG_WARN, logTag, "jpeg marker error 0x%x:%d", marker, int(offset + 2));
            return -1;
        }
        if (marker == kMarkerEoi || marker == kMarkerSos) return -1;
        const int length = data[offset + 2] << 8 | data[offset + 3];
        // A segment is looked at only when it lies wholly inside the data.
        if (length < kMinSegmentLength || offset + 2 + length > size) return -1;
        if (test(int(offset), marker, length)) return int(offset);
        // The length counts its own two bytes but not the marker's, hence the 2: a segment at 2
        // with length 16 puts the next marker at 20.
        offset += length + 2;
    }
    return -1;
}

}  // namespace jpeg
}  // namespace android
