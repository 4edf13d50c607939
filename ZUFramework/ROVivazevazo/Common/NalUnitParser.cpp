// Answers two questions about a compressed access unit by reading NAL headers and SEI type and
// size bytes. IsIFrame looks at the first unit and, if that does not settle it, walks on to later
// units by start code or by length prefix. getHdrStaticMetaStream chains three searches through a
// shared cursor: mastering display first, then content light level, then the start code that ends
// the range. Positions are computed in 64 bits, so adding an offset to a 32-bit size or length
// cannot wrap.
#define LOG_TAG "NalUnitParser"
#include "ROVivazevazo/Common/NalUnitParser.h"

#include <log/log.h>

namespace ROVivazevazo {

namespace {

constexpr const char* kModule = "ZU M/M";
constexpr int32_t kCodecTypeHevc = 30;
constexpr uint32_t kStartCodeBytes = 4;
constexpr uint32_t kLengthPrefixBytes = 4;
constexpr int kH264IdrType = 5;
constexpr int kH265FirstIrapType = 19;    // IDR_W_RADL
constexpr int kH265LastIrapType = 21;     // CRA
constexpr int kH265LastKnownType = 40;
constexpr uint8_t kSeiMasteringDisplayType = 137;
constexpr uint8_t kSeiMasteringDisplaySize = 24;
constexpr uint8_t kSeiContentLightType = 144;
constexpr uint8_t kSeiContentLightSize = 4;
// Offsets from a start code: the first SEI payload type and size byte after the two-byte H.265 header.
constexpr uint32_t kSeiTypeOffset = 6;
constexpr uint32_t kSeiSizeOffset = 7;
// Past the start code, into the tail of the 24-byte mastering-display payload.
constexpr uint32_t kMasteringDisplaySkip = 30;
// Skip of a start code that did not match.
constexpr uint32_t kStartCodeSkip = 5;

// The type is the low five bits: 0x65 gives 5 (IDR), 0x67 gives 7 (SPS).
int h264Type(uint8_t b) { return b & 31; }
// The type sits in the six bits below the top one: 0x26 gives 19, 0x40 gives 32 (VPS).
int h265Type(uint8_t b) { return (b >> 1) & 63; }

}  // namespace

NalUnitParser::NalUnitParser(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {
    ALOGI("[%s] %s created", kModule, "NalUnitParser");
}

// In a 10-byte buffer position 6 is the last one accepted, since 6 + 4 = 10.
bool NalUnitParser::IsNALStartCode(const uint8_t* buf, uint32_t size, uint64_t pos) {
    if (buf == nullptr || pos + kStartCodeBytes > size) return false;
    return buf[pos] == 0 && buf[pos + 1] == 0 && buf[pos + 2] == 0 && buf[pos + 3] == 1;
}

// The strict comparison reserves one byte more than IsNALStartCode: with 10 bytes, position 5
// passes with its header at 9, while position 6 fails.
bool NalUnitParser::isStartCodeWithHeader(const uint8_t* buf, uint32_t size, uint64_t pos) {
    return pos + kStartCodeBytes < size && IsNALStartCode(buf, size, pos);
}

// Accepts 19, 20 and 21. Higher types such as parameter sets are not matches, but the searches
// step over them.
bool NalUnitParser::IsH265IFrameNALUnit(int type) { return type >= kH265FirstIrapType && type <= kH265LastIrapType; }

// Matches the type and size bytes 0x89 0x18; it does not check that the 24 payload bytes follow.
// buf must not be null.
bool NalUnitParser::isMasteringDisplayColorInfo(const uint8_t* buf, uint32_t size, uint64_t pos) {
    return pos + 1 < size && buf[pos] == kSeiMasteringDisplayType && buf[pos + 1] == kSeiMasteringDisplaySize;
}

bool NalUnitParser::isContentLightLevelInfo(const uint8_t* buf, uint32_t size, uint64_t pos) {
    return pos + 1 < size && buf[pos] == kSeiContentLightType && buf[pos + 1] == kSeiContentLightSize;
}

bool NalUnitParser::IsIFrame(int32_t codecType, const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr || size == 0) {
        ALOGE("[%s] %s Invalid buf, codecType : %d ", kModule, "IsIFrame", codecType);
        return false;
    }
    return codecType == kCodecTypeHevc ? IsH265IFrame(buf, size) : IsH264IFrame(buf, size);
}

// Byte 4 is taken as the first unit's header without looking at the four bytes before it. Type 5
// is a hit, a lower type is a non-IDR slice and a miss; higher types, such as SPS or SEI, may
// precede an IDR slice and lead to the search.
bool NalUnitParser::IsH264IFrame(const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr || size <= kStartCodeBytes) return false;
    const int type = h264Type(buf[kStartCodeBytes]);
    if (type == kH264IdrType) return true;
    if (type < kH264IdrType) return false;
    return FindH264IFrame(buf, size);
}

bool NalUnitParser::FindH264IFrame(const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr) return false;
    for (uint64_t pos = 0; pos + kStartCodeBytes < size; ++pos) {
        if (!isStartCodeWithHeader(buf, size, pos)) continue;
        const int type = h264Type(buf[pos + kStartCodeBytes]);
        if (type == kH264IdrType) return true;
        // The first slice decides: once a type below 5 turns up, later units are not examined.
        if (type < kH264IdrType) return false;
    }
    return false;
}

// Types above 40 are refused and 19 to 21 accepted straight away. For the rest, the first four
// bytes tell whether units are separated by start codes or preceded by their length, which selects
// the search.
bool NalUnitParser::IsH265IFrame(const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr || size <= kStartCodeBytes) return false;
    const int type = h265Type(buf[kStartCodeBytes]);
    if (type > kH265LastKnownType) return false;
    if (IsH265IFrameNALUnit(type)) {
        ALOGI("[%s] %s true case 1 nal_type_par:%d", kModule, "IsH265IFrame", type);
        return true;
    }
    if (IsNALStartCode(buf, size, 0)) return FindH265IFrame(buf, size);
    return FindH265IFrameWithoutNALStartCode(buf, size);
}

bool NalUnitParser::FindH265IFrame(const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr) return false;
    for (uint64_t pos = 0; pos + kStartCodeBytes < size; ++pos) {
        if (!isStartCodeWithHeader(buf, size, pos)) continue;
        const int type = h265Type(buf[pos + kStartCodeBytes]);
        if (IsH265IFrameNALUnit(type)) {
            ALOGI("[%s] %s true nal_type_par:%d", kModule, "FindH265IFrame", type);
            return true;
        }
        // Types 0 to 18 end the search as a miss; 22 and above, such as VPS, SPS, PPS and SEI, let
        // it go on to the next start code.
        if (type < kH265FirstIrapType) return false;
    }
    return false;
}

bool NalUnitParser::FindH265IFrameWithoutNALStartCode(const uint8_t* buf, uint32_t size) const {
    if (buf == nullptr || size == 0) return false;
    uint64_t offset = 0;
    // Guarantees that the four length bytes and the header byte after them can be read.
    while (offset + kLengthPrefixBytes < size) {
        const int type = h265Type(buf[offset + kLengthPrefixBytes]);
        ALOGD("[%s] %s nal_type_par %d currPos = %ld ", kModule, "FindH265IFrameWithoutNALStartCode", type,
              static_cast<long>(offset));
        if (IsH265IFrameNALUnit(type)) {
            ALOGI("[%s] %s true case 3 nal_type_par:%d", kModule, "FindH265IFrameWithoutNALStartCode", type);
            return true;
        }
        if (type < kH265FirstIrapType) return false;
        // The length is big-endian and excludes its own four bytes: 00 00 00 18 is 24, so a unit
        // at offset 0 is followed by one at 28.
        const uint64_t nalSize = static_cast<uint64_t>(buf[offset]) << 24 | static_cast<uint64_t>(buf[offset + 1]) << 16 |
                                 static_cast<uint64_t>(buf[offset + 2]) << 8 | buf[offset + 3];
        // Even a zero length moves on by four bytes, so the loop ends; a length past the buffer
        // ends it with false.
        offset += nalSize + kLengthPrefixBytes;
        ALOGD("[%s] %s nalDataSize %ld srcOffset = %ld ", kModule, "FindH265IFrameWithoutNALStartCode",
              static_cast<long>(nalSize), static_cast<long>(offset));
    }
    return false;
}

// Only the first SEI message of a unit is tested, at 6 bytes from its start code. On a match start
// is the start code and pos a place near the payload's end: for a unit at 0 the payload fills
// bytes 8 to 31 and pos becomes 30, ahead of a following message at 32. Both stay unchanged on
// false.
bool NalUnitParser::findMasteringDisplayStaticMeta(const uint8_t* buf, uint32_t size, uint32_t& pos,
                                                   uint32_t& start) const {
    ALOGD("[%s] %s enter currentPos = %d, bufSize =%d", kModule, "findMasteringDisplayStaticMeta", pos, size);
    uint64_t p = pos;
    while (p + kSeiSizeOffset < size) {
        if (IsNALStartCode(buf, size, p)) {
            if (isMasteringDisplayColorInfo(buf, size, p + kSeiTypeOffset)) {
                start = static_cast<uint32_t>(p);
                pos = static_cast<uint32_t>(p + kMasteringDisplaySkip);
                return true;
            }
            // No start code can begin in the next three bytes, because the 01 byte at p + 3 would
            // have to be zero.
            p += kStartCodeSkip;
        } else {
            ++p;
        }
    }
    ALOGE("[%s] %s fail to find masterDisplay static info in the encoded stream.", kModule,
          "findMasteringDisplayStaticMeta");
    return false;
}

// Looks for the light level inside the current unit, stopping at the next start code. On false pos
// may still have moved, to that start code, which is where findContentLightLevelAtNextNAL then
// begins.
bool NalUnitParser::findContentLightLevelWithoutNAL(const uint8_t* buf, uint32_t size, uint32_t& pos) const {
    ALOGD("[%s] %s enter currentPos = %d, bufSize =%d", kModule, "findContentLightLevelWithoutNAL", pos, size);
    uint64_t p = pos;
    bool found = false;
    while (p + 2 < size) {
        if (IsNALStartCode(buf, size, p)) break;
        if (isContentLightLevelInfo(buf, size, p)) {
            found = true;
            break;
        }
        ++p;
    }
    // A cursor already past the end, as a truncated mastering payload can give, is left as it was.
    if (p < size) pos = static_cast<uint32_t>(p);
    return found;
}

// Goes through the later units until one opens with a light-level message, so it is not limited to
// the very next one.
bool NalUnitParser::findContentLightLevelAtNextNAL(const uint8_t* buf, uint32_t size, uint32_t& pos) const {
    ALOGD("[%s] %s enter currentPos = %d, bufSize =%d", kModule, "findContentLightLevelAtNextNAL", pos, size);
    uint64_t p = pos;
    while (p + kSeiSizeOffset < size) {
        if (IsNALStartCode(buf, size, p)) {
            if (isContentLightLevelInfo(buf, size, p + kSeiTypeOffset)) {
                // Steps past this unit's own start code; otherwise the end search would stop on it
                // at once.
                pos = static_cast<uint32_t>(p + kStartCodeBytes);
                return true;
            }
            p += kStartCodeSkip;
        } else {
            ++p;
        }
    }
    return false;
}

bool NalUnitParser::findEndPositionOfStaticMetaStream(const uint8_t* buf, uint32_t size, uint32_t pos,
                                                      uint32_t& end) const {
    // The closing start code needs at least one byte after it, so a buffer that ends with the
    // light-level unit yields false.
    for (uint64_t e = pos; e + kStartCodeBytes < size; ++e) {
        if (IsNALStartCode(buf, size, e)) {
            end = static_cast<uint32_t>(e);
            return true;
        }
    }
    ALOGE("[%s] %s Error during finding Next NAL StartCode after finding master displaying info & contentLightLevel.",
          kModule, "findEndPositionOfStaticMetaStream");
    return false;
}

// With mastering display at 0, light level at 32 in the same unit and the next start code at 39,
// the cursor goes 30, 32 and the result is startPos 0, size 39.
bool NalUnitParser::getHdrStaticMetaStream(uint32_t& startPos, uint32_t& size, const uint8_t* buf,
                                           uint32_t bufSize) const {
    if (buf == nullptr) {
        ALOGE("[%s] %s stramBuf is nullptr", kModule, "getHdrStaticMetaStream");
        return false;
    }
    uint32_t pos = 0;
    uint32_t start = 0;
    if (!findMasteringDisplayStaticMeta(buf, bufSize, pos, start)) return false;
    if (!findContentLightLevelWithoutNAL(buf, bufSize, pos)) {
        ALOGI("[%s] %s fail to find content light level info in the NAL with mastering display color info. Next NAL "
              "will be checked. currentPos = %d",
              kModule, "getHdrStaticMetaStream", pos);
        if (!findContentLightLevelAtNextNAL(buf, bufSize, pos)) {
            ALOGE("[%s] %s Error during Static meta info. cannot find content light level.", kModule,
                  "getHdrStaticMetaStream");
            return false;
        }
    }
    uint32_t end = 0;
    if (!findEndPositionOfStaticMetaStream(buf, bufSize, pos, end)) return false;
    // Written only after the three searches have succeeded, which keeps the outputs untouched on
    // failure.
    startPos = start;
    size = end - start;
    ALOGI("[%s] %s find hdrStaticMetaStream!!! startPos = %d, size of meta = %d", kModule, "getHdrStaticMetaStream",
          startPos, size);
    return true;
}

}  // namespace ROVivazevazo
