// Finds the MPF segment of a JPEG, reads from it where a gain-map picture lies, and builds or
// patches such segments for writing. When reading, findOffset locates the segment, its directory
// is checked against the segment's end, and candidate pictures are probed through their XMP until
// one parses as a gain map. The same search notes in mAmpf whether an AMPF header came before the
// segment, which picks the XMP parser. When writing, the template with zeroed sizes must already
// be in the file before updatePictures can fill it in.
#define LOG_TAG "TolvaJpegMPF"

#include "TolvaJpegMpf.h"

#include <log/log.h>

#include <cstring>

#include "TolvaJpegUtils.h"
#include "TolvaJpegXmp.h"
#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

constexpr int kApp0Marker = 0xFFE0;
constexpr int kApp2Marker = 0xFFE2;
constexpr int kAmpfJfifLength = 20;
constexpr int kMinMpfSearchSize = 7;
// Offsets from the MPF marker.
constexpr int kTiffHeaderAt = 8;
constexpr int kFirstIfdAt = 12;
constexpr int kEntryCountAt = 16;
constexpr int kEntriesAt = 18;
constexpr int kIfdEntryBytes = 12;
constexpr int kNextIfdBytes = 4;
constexpr int kMpEntryBytes = 16;
constexpr uint32_t kFirstIfdOffset = 8;
constexpr uint16_t kTagVersion = 0xB000;
constexpr uint16_t kTagNumberOfImages = 0xB001;
constexpr uint16_t kTagMpEntry = 0xB002;
// The template's first entry has attribute 0x00030000, which is nonzero under this mask, so the
// gain-map search passes it over; the second entry's 0 makes it a candidate.
constexpr uint32_t kAttributeTypeMask = 0x07FFFFFF;
// Fixed places in the kPrimaryMpf layout. The picture entries start at 18 + 3 * 12 + 4 = 58, with
// the size 4 bytes into an entry and the offset 8, so the second entry at 58 + 16 = 74 has them at
// 78 and 82.
constexpr int kPrimarySizeAt = 62;
constexpr int kSecondSizeAt = 78;
constexpr int kSecondOffsetAt = 82;

// Length 0x58 is 88, or 90 bytes with the marker. The third directory entry gives 0x20 bytes, two
// picture entries of 16, at 0x32 = 50 from the TIFF header.
constexpr uint8_t kPrimaryMpf[kMpfSegmentSize] = {
        0xFF, 0xE2, 0x00, 0x58, 'M', 'P', 'F', 0x00, 'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
        0x03, 0x00,  // three entries
        0x00, 0xB0, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, '0', '1', '0', '0',
        0x01, 0xB0, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x02, 0xB0, 0x07, 0x00, 0x20, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,  // next IFD
        0x00, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // entry 1: primary
        0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // entry 2
};

constexpr uint8_t kGainmapMpf[] = {
        'M', 'P', 'F', 0x00, 'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0xB0, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, '0', '1', '0', '0', 0x00, 0x00, 0x00, 0x00,
};
static_assert(sizeof(kGainmapMpf) == 30, "the gain-map MPF payload is 30 bytes");

// The byte order of the MPF TIFF header, or -1.
int byteOrderAt(const uint8_t* p) {
    if (p[0] == 'M' && p[1] == 'M') return JPEG_BYTE_ORDER_BIG_ENDIAN;
    if (p[0] == 'I' && p[1] == 'I') return JPEG_BYTE_ORDER_LITTLE_ENDIAN;
    return -1;
}

void writeInt(uint8_t* p, uint32_t value, JpegByteOrder order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == JPEG_BYTE_ORDER_BIG_ENDIAN ? 24 - 8 * i : 8 * i;
        p[i] = uint8_t(value >> shift);
    }
}

}  // namespace

int TolvaJpegMpf::findOffset(const uint8_t* data, int size) {
    return jpeg::walkSegments(data, size, kMinMpfSearchSize, LOG_TAG, [this, data](int offset, int marker, int length) {
        const uint8_t* s = data + offset;
        // The length test comes first because it keeps the compare at 18 inside the 22-byte
        // segment. Returning false lets the walk go on to the MPF segment.
        if (marker == kApp0Marker && length == kAmpfJfifLength && memcmp(s + 4, "JFIF", 4) == 0 &&
            memcmp(s + 18, "AMPF", 4) == 0) {
            mAmpf = true;
            return false;
        }
        // Six is the least length that covers the length field and the four signature bytes, zero
        // included.
        return marker == kApp2Marker && length >= 6 && memcmp(s + 4, "MPF", 4) == 0;
    });
}

bool TolvaJpegMpf::findOffsetForGainmap(const uint8_t* data, int size, int* gainmapOffset, int* gainmapSize,
                                        TolvaGainmapInfo& info) {
    const int mpf = findOffset(data, size);
    if (mpf < 0) return false;
    // Every read stays inside the segment (which the walk has found inside the data).
    const int64_t segmentEnd = int64_t(mpf) + 2 + (data[mpf + 2] << 8 | data[mpf + 3]);
    const uint8_t* m = data + mpf;
    if (int64_t(mpf) + kEntriesAt > segmentEnd) return false;
    const int order = byteOrderAt(m + kTiffHeaderAt);
    if (order < 0) {
        ALOGE("can not find byte order in multi-picture format");
        return false;
    }
    const auto bo = static_cast<JpegByteOrder>(order);
    if (TolvaJpegUtils::getIntValue(m + kFirstIfdAt, bo) != kFirstIfdOffset) {
        ALOGE("Offset to First IFD shall be 8");
        return false;
    }
    // Read as signed, so a count of 0x8000 or more turns negative and is refused along with zero.
    const int16_t entryCount = int16_t(TolvaJpegUtils::getShortValue(m + kEntryCountAt, bo));
    if (entryCount < 1) return false;
    const int64_t entriesEnd = int64_t(mpf) + kEntriesAt + int64_t(entryCount) * kIfdEntryBytes;
    if (entriesEnd + kNextIfdBytes > segmentEnd) return false;
    int64_t images = 0;
    int64_t entryBytes = 0;
    for (int i = 0; i < entryCount; ++i) {
        const uint8_t* e = m + kEntriesAt + i * kIfdEntryBytes;
        const uint16_t tag = TolvaJpegUtils::getShortValue(e, bo);
        const uint32_t count = TolvaJpegUtils::getIntValue(e + 4, bo);
        const uint32_t value = TolvaJpegUtils::getIntValue(e + 8, bo);
        if (tag == kTagVersion) continue;
        if (tag == kTagNumberOfImages) {
            images = value;
        } else if (tag == kTagMpEntry) {
            // The image count must be known by now, so its tag has to precede this one; two images
            // need a count of 32.
            if (int64_t(count) != kMpEntryBytes * images) {
                ALOGE("can not match entry count value (%d:%d)", int(count), int(kMpEntryBytes * images));
                return false;
            }
            entryBytes = count;
        } else {
            ALOGW("unknown tag(%d)", tag);
        }
    }
    if (entryBytes == 0 || images == 0) return false;
    const int64_t mpEntriesAt = entriesEnd + kNextIfdBytes;
    if (mpEntriesAt + images * kMpEntryBytes > segmentEnd) return false;
    sp<TolvaJpegXmp> xmp = new TolvaJpegXmp();
    for (int64_t i = 0; i < images; ++i) {
        const uint8_t* entry = data + mpEntriesAt + i * kMpEntryBytes;
        const uint32_t attribute = TolvaJpegUtils::getIntValue(entry, bo);
        if ((attribute & kAttributeTypeMask) != 0) continue;
        const int64_t pictureSize = TolvaJpegUtils::getIntValue(entry + 4, bo);
        // Stored offsets count from the TIFF header, 8 bytes past the marker. The sum is 64-bit so
        // that a large stored value can't wrap past the bounds check.
        const int64_t pictureOffset = int64_t(TolvaJpegUtils::getIntValue(entry + 8, bo)) + mpf + kTiffHeaderAt;
        if (pictureOffset > size || pictureOffset + pictureSize > size) {
            ALOGW("gainmapOffset(%d), gainmapSize(%d), bufferSize(%d)", int(pictureOffset), int(pictureSize), size);
            *gainmapOffset = 0;
            *gainmapSize = 0;
            return false;
        }
        *gainmapOffset = int(pictureOffset);
        *gainmapSize = int(pictureSize);
        const uint8_t* picture = data + pictureOffset;
        // On the AMPF path info is left untouched and mAmpfGainmap is set instead.
        if (mAmpf) {
            if (xmp->parseGainmapFromAmpfXmp(picture, int(pictureSize))) {
                mAmpfGainmap = true;
                return true;
            }
        } else if (xmp->parseGainmapInfoFromXmp(picture, int(pictureSize), info)) {
            return true;
        }
    }
    // The outputs may still hold the last candidate tried, so they mean something only after a
    // true result.
    return false;
}

// Expects a segment laid out as kPrimaryMpf, because the fields are written at fixed places
// without reading the directory.
bool TolvaJpegMpf::updatePictures(uint8_t* data, int size, int primarySize, int secondSize) {
    const int mpf = findOffset(data, size);
    if (mpf < 0 || int64_t(mpf) + kMpfSegmentSize > size) {
        ALOGE("can not find mpf");
        return false;
    }
    uint8_t* m = data + mpf;
    const int order = byteOrderAt(m + kTiffHeaderAt);
    if (order < 0) {
        ALOGE("can not find byte order in multi-picture format");
        return false;
    }
    const auto bo = static_cast<JpegByteOrder>(order);
    writeInt(m + kPrimarySizeAt, uint32_t(primarySize), bo);
    writeInt(m + kSecondSizeAt, uint32_t(secondSize), bo);
    // The second picture is taken to follow the primary directly. With a primary of 100000 bytes
    // and the marker at 500, the stored offset is 100000 - 508 = 99492.
    writeInt(m + kSecondOffsetAt, uint32_t(int64_t(primarySize) - (mpf + kTiffHeaderAt)), bo);
    return true;
}

bool TolvaJpegMpf::updateGainmapInfo(uint8_t* data, int size, int primarySize, int gainmapSize) {
    return updatePictures(data, size, primarySize, gainmapSize);
}

bool TolvaJpegMpf::updateStereoInfo(uint8_t* data, int size, int primarySize, int subSize) {
    return updatePictures(data, size, primarySize, subSize);
}

// Payload only, without marker or length field. The explicit size is needed because the bytes
// contain zeros.
std::string TolvaJpegMpf::makeGainmapData() {
    return std::string(reinterpret_cast<const char*>(kGainmapMpf), sizeof(kGainmapMpf));
}

// Unlike makeGainmapData, this includes the marker and length field, so it can be placed in a file
// as it stands.
std::string TolvaJpegMpf::makePrimaryMpfSegment() {
    return std::string(reinterpret_cast<const char*>(kPrimaryMpf), sizeof(kPrimaryMpf));
}

}  // namespace android
