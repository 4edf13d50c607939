#define LOG_TAG "TolvaJpegUtils"

#include "TolvaJpegUtils.h"

#include <map>

namespace android {
namespace {

constexpr int kAppTypeCount = 15;
constexpr uint16_t kApp0Marker = 0xFFE0;

// Type to marker, filled once at load.
const std::map<int, uint16_t>& appMarkers() {
    static const std::map<int, uint16_t> markers = [] {
        std::map<int, uint16_t> m;
        for (int n = 0; n < kAppTypeCount; ++n) m[n] = uint16_t(kApp0Marker + n);
        return m;
    }();
    return markers;
}
const bool kMarkersBuilt = !appMarkers().empty();

}  // namespace

uint16_t TolvaJpegUtils::markerOf(JpegAppSegmentType type) {
    (void)kMarkersBuilt;
    const auto it = appMarkers().find(type);
    return it == appMarkers().end() ? 0 : it->second;
}

bool TolvaJpegUtils::isAppMarkerPresent(const uint8_t* bytes) {
    return bytes != nullptr && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xE0;
}

bool TolvaJpegUtils::isAppMarkerPresentWithType(const uint8_t* bytes, JpegAppSegmentType type) {
    const uint16_t marker = markerOf(type);
    return bytes != nullptr && marker != 0 && getShortValue(bytes, JPEG_BYTE_ORDER_BIG_ENDIAN) == marker;
}

uint16_t TolvaJpegUtils::getShortValue(const uint8_t* bytes, JpegByteOrder order) {
    if (bytes == nullptr) return 0;
    if (order == JPEG_BYTE_ORDER_BIG_ENDIAN) return uint16_t(bytes[0] << 8 | bytes[1]);
    if (order == JPEG_BYTE_ORDER_LITTLE_ENDIAN) return uint16_t(bytes[1] << 8 | bytes[0]);
    return 0;
}

uint32_t TolvaJpegUtils::getIntValue(const uint8_t* bytes, JpegByteOrder order) {
    if (bytes == nullptr) return 0;
    if (order == JPEG_BYTE_ORDER_BIG_ENDIAN) {
        return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    }
    if (order == JPEG_BYTE_ORDER_LITTLE_ENDIAN) {
        return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    }
    return 0;
}

uint16_t TolvaJpegUtils::convertAppDataSizeToWriteFile(int size, bool addLengthField) {
    const uint16_t value = uint16_t(size + (addLengthField ? 2 : 0));
    return uint16_t(value << 8 | value >> 8);
}

}  // namespace android
