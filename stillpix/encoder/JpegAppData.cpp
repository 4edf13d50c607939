// Packs EXIF, ICC and camera bytes into JPEG APP segments at the end of a caller's byte vector. An
// input is either a ready segment, copied unchanged, or a payload that gets its marker and length
// from appendSegmentHeader. ICC data too long for one segment is split into numbered chunks. The
// size checks come before the first append, so a false result leaves the block as it was.
#define LOG_TAG "TolvaEncoderJpegSQ"

#include "encoder/JpegAppData.h"

#include <log/log.h>

#include <cstring>

namespace android {
namespace {

constexpr int kMaxSegmentLength = 65535;  // the 16-bit length field, itself included
constexpr char kExifId[] = "Exif";        // with its zero byte: 5 bytes
constexpr char kIccId[] = "ICC_PROFILE";  // with its zero byte: 12 bytes
constexpr int kIccIdBytes = sizeof(kIccId);
constexpr int kIccChunkHeader = kIccIdBytes + 2;  // identifier, chunk number, chunk count
// 65535 - 2 - 14 leaves 65519 profile bytes per chunk, so 255 chunks hold at most 16707345 bytes.
constexpr int kMaxIccChunkBytes = kMaxSegmentLength - 2 - kIccChunkHeader;
constexpr int kMaxIccChunks = 255;
constexpr uint8_t kApp1 = 0xE1, kApp2 = 0xE2, kApp4 = 0xE4;

bool beginsWith(const uint8_t* data, int size, const void* prefix, int length) {
    return size >= length && memcmp(data, prefix, size_t(length)) == 0;
}

bool beginsWithMarker(const uint8_t* data, int size, uint8_t marker) {
    return size >= 2 && data[0] == 0xFF && data[1] == marker;
}

void appendBytes(std::vector<uint8_t>& block, const uint8_t* data, int size) {
    block.insert(block.end(), data, data + size);
}

// A bare profile of the display class in RGB space.
bool isDisplayRgbProfile(const uint8_t* icc, int size) { return size >= 20 && memcmp(icc + 12, "mntrRGB ", 8) == 0; }

bool appendIccChunks(std::vector<uint8_t>& block, const uint8_t* profile, int size) {
    // Rounds up: a 100000-byte profile gives (100000 + 65518) / 65519 = 2 chunks, of 65519 and
    // 34481 bytes.
    const int chunks = (size + kMaxIccChunkBytes - 1) / kMaxIccChunkBytes;
    if (chunks > kMaxIccChunks) return false;
    for (int i = 0; i < chunks; ++i) {
        const int offset = i * kMaxIccChunkBytes;
        const int bytes = size - offset < kMaxIccChunkBytes ? size - offset : kMaxIccChunkBytes;
        appendSegmentHeader(block, kApp2, bytes + 2 + kIccChunkHeader);
        appendBytes(block, reinterpret_cast<const uint8_t*>(kIccId), kIccIdBytes);
        // Chunk numbers start at 1 and, like the count, fill one byte, which is why more than 255
        // chunks are refused above.
        block.push_back(uint8_t(i + 1));
        block.push_back(uint8_t(chunks));
        appendBytes(block, profile + offset, bytes);
    }
    return true;
}

}  // namespace

void appendSegmentHeader(std::vector<uint8_t>& block, uint8_t marker, int length) {
    // The length counts its own two bytes but not the marker, so callers pass payload + 2: 300
    // payload bytes give 302, written as 01 2E.
    block.insert(block.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
}

bool appendExifSegment(std::vector<uint8_t>& block, const uint8_t* exif, int size) {
    if (exif == nullptr || size < 1) return false;
    // At most 65533 bytes can be wrapped. Longer data of this kind starts with 'E', not FF, so it
    // also fails the marker test and ends in the warning.
    if (beginsWith(exif, size, kExifId, sizeof(kExifId)) && size + 2 <= kMaxSegmentLength) {
        appendSegmentHeader(block, kApp1, size + 2);
        appendBytes(block, exif, size);
        return true;
    }
    if (beginsWithMarker(exif, size, kApp1)) {
        appendBytes(block, exif, size);
        return true;
    }
    ALOGW("can not handle exif data(%d)", size);
    return false;
}

bool appendIccSegments(std::vector<uint8_t>& block, const uint8_t* icc, int size) {
    if (icc == nullptr || size < 1) return false;
    if (beginsWith(icc, size, kIccId, kIccIdBytes)) {
        if (size + 2 <= kMaxSegmentLength) {
            appendSegmentHeader(block, kApp2, size + 2);
            appendBytes(block, icc, size);
            return true;
        }
        // Too long for one segment: the profile after its chunk header, chunked again.
        if (size > kIccChunkHeader && appendIccChunks(block, icc + kIccChunkHeader, size - kIccChunkHeader)) {
            return true;
        }
    } else if (beginsWithMarker(icc, size, kApp2)) {
        appendBytes(block, icc, size);
        return true;
    } else if (isDisplayRgbProfile(icc, size) && appendIccChunks(block, icc, size)) {
        return true;
    }
    ALOGW("can not handle icc data(%d)", size);
    return false;
}

bool appendCameraInfoSegment(std::vector<uint8_t>& block, const uint8_t* info, int size, const char* tag) {
    if (info == nullptr || size < 1) return false;
    // E0 to EF covers APP0 to APP15. Such input keeps its own header, because wrapping it in APP4
    // would turn that header into payload.
    if (size >= 2 && info[0] == 0xFF && info[1] >= 0xE0 && info[1] <= 0xEF) {
        appendBytes(block, info, size);
        return true;
    }
    // Widened to 64 bits so that a size near INT_MAX cannot overflow before the comparison.
    if (int64_t(size) + 2 > kMaxSegmentLength) {
        ALOG(LOG_WARN, tag, "debugging information size exceeds uint16_t(%d).", kMaxSegmentLength);
        return false;
    }
    appendSegmentHeader(block, kApp4, size + 2);
    appendBytes(block, info, size);
    return true;
}

}  // namespace android
