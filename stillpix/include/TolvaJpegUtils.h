// JPEG segment helpers: APP marker tests, 16-bit reads and segment lengths as written.
#pragma once

#include <cstdint>
#include <utils/StrongPointer.h>

#include "TolvaUserData.h"

namespace android {

enum JpegByteOrder : int32_t {
    JPEG_BYTE_ORDER_BIG_ENDIAN = 0,
    JPEG_BYTE_ORDER_LITTLE_ENDIAN = 1,
};

// APPn for n = 0..14 (marker 0xFFE0 + n); APP15 has no type.
enum JpegAppSegmentType : int32_t {
    JPEG_APP0 = 0,
    JPEG_APP1 = 1,
    JPEG_APP2 = 2,
    JPEG_APP4 = 4,
    JPEG_APP14 = 14,
};

// Stateless; safe from any thread.
class TolvaJpegUtils {
public:
    // The first byte is 0xFF and the second 0xE0..0xEF.
    static bool isAppMarkerPresent(const uint8_t* bytes);
    // The first two bytes, big-endian, are the type's marker.
    static bool isAppMarkerPresentWithType(const uint8_t* bytes, JpegAppSegmentType type);
    // 0 for another order or no bytes.
    static uint16_t getShortValue(const uint8_t* bytes, JpegByteOrder order);
    static uint32_t getIntValue(const uint8_t* bytes, JpegByteOrder order);
    // The size (plus 2 when asked) with its bytes swapped, ready to be stored as a big-endian length.
    static uint16_t convertAppDataSizeToWriteFile(int size, bool addLengthField);
    // The marker of an APP type, or 0 for a type outside 0..14.
    static uint16_t markerOf(JpegAppSegmentType type);
    // New user data whose camera information is a run of APP segments: the given camera information, an XMP APP1
    // of length xmpSegmentLength + 2 (namespace, text, 1024 spaces) when that is above 0, the stereo APP2 when a
    // record is given, and the two-picture MPF when asked (picture count 2 or 3). Null when the XMP segment does
    // not fit a 16-bit length or does not match the text.
    static sp<TolvaUserData> makeStereoUserDataWithXmpAndMPF(const sp<TolvaUserData>& userData,
                                                              const uint8_t* stereoRecord, const char* xmp,
                                                              int xmpSegmentLength, int pictureCount, bool withMpf);
};

// Bytes of the stereo metadata record copied into its APP2 segment.
constexpr int kStereoMetadataRecordSize = 188;

}  // namespace android
