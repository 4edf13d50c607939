// Maps APP segment types to markers, reads integers in either byte order, and assembles the block
// of APP segments for a stereo photo. The block is built front to back in one vector: camera info,
// XMP, stereo record, then the MPF template, with the last three depending on the arguments. The
// finished bytes are handed to a new TolvaUserData. The MPF part still has zeroed sizes, which
// TolvaJpegMpf::updateStereoInfo can fill in once the picture sizes are known.
#define LOG_TAG "TolvaJpegUtils"

#include "TolvaJpegUtils.h"

#include <log/log.h>

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "TolvaJpegMpf.h"
#include "encoder/JpegAppData.h"
#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

constexpr int kAppTypeCount = 15;
constexpr uint16_t kApp0Marker = 0xFFE0;

// Type to marker, filled once at load.
const std::map<int, uint16_t>& appMarkers() {
    static const std::map<int, uint16_t> markers = [] {
        std::map<int, uint16_t> m;
        // Types 0 to 14 become 0xFFE0 to 0xFFEE; for any other type markerOf returns 0.
        for (int n = 0; n < kAppTypeCount; ++n) m[n] = uint16_t(kApp0Marker + n);
        return m;
    }();
    return markers;
}
// Forces the map to be built during static initialisation. An earlier caller is still served,
// since the function-local static is built on first use.
const bool kMarkersBuilt = !appMarkers().empty();

constexpr int kMaxSegmentLength = 65535;
constexpr int kXmpPadding = 1024;
constexpr char kStereoNamespace[] = "urn:com:korvane:photo:2025:aux:stereoimage";
static_assert(sizeof(kStereoNamespace) == 43, "the stereo namespace is 42 bytes and its zero");
constexpr uint8_t kApp1 = 0xE1, kApp2 = 0xE2;

}  // namespace

uint16_t TolvaJpegUtils::markerOf(JpegAppSegmentType type) {
    (void)kMarkersBuilt;
    const auto it = appMarkers().find(type);
    return it == appMarkers().end() ? 0 : it->second;
}

bool TolvaJpegUtils::isAppMarkerPresent(const uint8_t* bytes) {
    // Accepts FF E0 to FF EF. The caller must provide two readable bytes.
    return bytes != nullptr && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xE0;
}

bool TolvaJpegUtils::isAppMarkerPresentWithType(const uint8_t* bytes, JpegAppSegmentType type) {
    const uint16_t marker = markerOf(type);
    // The zero check keeps an unknown type from matching the bytes 00 00.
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
        // Widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow a
        // signed int.
        return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    }
    if (order == JPEG_BYTE_ORDER_LITTLE_ENDIAN) {
        return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    }
    return 0;
}

uint16_t TolvaJpegUtils::convertAppDataSizeToWriteFile(int size, bool addLengthField) {
    // The sum must fit 16 bits. The bytes are swapped so that a little-endian host stores the
    // value in JPEG order: size 100 with the length field is 0x0066 and returns 0x6600.
    const uint16_t value = uint16_t(size + (addLengthField ? 2 : 0));
    return uint16_t(value << 8 | value >> 8);
}

}  // namespace android

namespace android {

sp<TolvaUserData> TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(const sp<TolvaUserData>& userData,
                                                                  const uint8_t* stereoRecord, const char* xmp,
                                                                  int xmpSegmentLength, int pictureCount,
                                                                  bool withMpf) {
    std::vector<uint8_t> block;
    int infoLength = 0;
    const uint8_t* info = userData != nullptr ? userData->getCameraInfo(infoLength) : nullptr;
    if (info != nullptr && infoLength > 0 && !isAppMarkerPresent(info)) {
        ALOGI("user data was not started with app maker");
    }
    appendCameraInfoSegment(block, info, infoLength, LOG_TAG);
    if (xmpSegmentLength > 0) {
        const size_t textLength = xmp != nullptr ? strlen(xmp) : 0;
        // xmpSegmentLength must equal namespace, text and padding exactly, without the length
        // field: 3000 bytes of text need 29 + 3000 + 1024 = 4053. The limit leaves room for at
        // most 64480 bytes of text.
        const int64_t content = int64_t(jpeg::kXmpHeaderLength) + int64_t(textLength) + kXmpPadding;
        // The length field is 16 bits: a longer packet would corrupt the file, so it is refused.
        if (int64_t(xmpSegmentLength) + 2 > kMaxSegmentLength || content != xmpSegmentLength) {
            ALOGE("xmp segment size exceeds uint16_t(%d:%lld)", xmpSegmentLength, static_cast<long long>(content));
            return nullptr;
        }
        appendSegmentHeader(block, kApp1, xmpSegmentLength + 2);
        block.insert(block.end(), jpeg::kXmpNamespace, jpeg::kXmpNamespace + jpeg::kXmpHeaderLength);
        block.insert(block.end(), xmp, xmp + textLength);
        block.insert(block.end(), size_t(kXmpPadding), uint8_t(' '));
    }
    if (stereoRecord != nullptr) {
        // The length counts its own two bytes, the namespace with its zero (43) and the record.
        appendSegmentHeader(block, kApp2, 2 + int(sizeof(kStereoNamespace)) + kStereoMetadataRecordSize);
        block.insert(block.end(), kStereoNamespace, kStereoNamespace + sizeof(kStereoNamespace));
        block.insert(block.end(), stereoRecord, stereoRecord + kStereoMetadataRecordSize);
    }
    if (withMpf) {
        if (pictureCount == 2 || pictureCount == 3) {
            const std::string mpf = TolvaJpegMpf::makePrimaryMpfSegment();
            block.insert(block.end(), mpf.begin(), mpf.end());
        } else {
            // An unsupported count isn't fatal: the block is still returned, just without an MPF
            // segment. A bad XMP length, by contrast, returns null.
            ALOGE("can not support number of multi picture format(%d)", pictureCount);
        }
    }
    sp<TolvaUserData> result = new (std::nothrow) TolvaUserData();
    if (result != nullptr) result->setCameraInfo(block.data(), int(block.size()));
    return result;
}

}  // namespace android
