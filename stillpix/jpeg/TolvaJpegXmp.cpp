// Extracts the XMP text from a JPEG and passes it to the gain-map parsers. The file-level calls
// share one path: the segment walk finds the first matching APP1 segment, getXmpData strips the
// namespace and any xpacket wrapper, and the matching Buf method gets what remains. The text is a
// pointer into the caller's data with a length, not a terminated copy, so the data must outlive
// its use.
#define LOG_TAG "TolvaJpegXmp"

#include "TolvaJpegXmp.h"

#include <log/log.h>

#include <cstring>

#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

constexpr int kApp1Marker = 0xFFE1;
constexpr int kMinPacketLength = 16;
constexpr char kXpacketBegin[] = "<?xpacket begin=";
constexpr char kXpacketEnd[] = "<?xpacket end=";
constexpr int kXpacketEndLength = 19;
constexpr int kXpacketTextSearchFrom = 16;

}  // namespace

int TolvaJpegXmp::findOffsetForPrimaryXmp(const uint8_t* data, int size) {
    return jpeg::walkSegments(data, size, 0, LOG_TAG, [data](int offset, int marker, int length) {
        // A length above 29 leaves at least 28 payload bytes, just enough for this compare, which
        // skips the namespace's zero.
        return marker == kApp1Marker && length > jpeg::kXmpHeaderLength &&
               memcmp(data + offset + 4, jpeg::kXmpNamespace, jpeg::kXmpHeaderLength - 1) == 0;
    });
}

bool TolvaJpegXmp::getXmpData(const uint8_t* data, int size, const char** text, int* length) {
    const int offset = findOffsetForPrimaryXmp(data, size);
    if (offset < 0) return false;
    ALOGD("find primary xmp(%d)", offset);
    // The walk has checked that the whole segment lies inside the data.
    const int payloadLength = (data[offset + 2] << 8 | data[offset + 3]) - 2;
    if (payloadLength < jpeg::kXmpHeaderLength - 1 + 2) return false;
    const uint8_t* payload = data + offset + 4;
    if (memcmp(payload, jpeg::kXmpNamespace, jpeg::kXmpHeaderLength - 1) != 0) {
        ALOGE("can not start adobe name space");
        return false;
    }
    const char* packet = reinterpret_cast<const char*>(payload + jpeg::kXmpHeaderLength);
    int packetLength = payloadLength - jpeg::kXmpHeaderLength;
    // Sixteen bytes also cover the whole xpacket prefix compared next.
    if (packetLength < kMinPacketLength) return false;
    if (strncmp(packet, kXpacketBegin, sizeof(kXpacketBegin) - 1) == 0) {
        ALOGI("xmp packet format");
        // Searching from 16 skips the opening wrapper's own '<' and finds the next element.
        const void* start = memchr(packet + kXpacketTextSearchFrom, '<', packetLength - kXpacketTextSearchFrom);
        // The closing wrapper takes 19 bytes, as in <?xpacket end="w"?>, and must end the segment
        // exactly.
        const int endAt = packetLength - kXpacketEndLength;
        if (start == nullptr || endAt < 0 || strncmp(packet + endAt, kXpacketEnd, sizeof(kXpacketEnd) - 1) != 0) {
            ALOGE("can not find xmp packet format - end");
            return false;
        }
        // With nothing between the wrappers the search lands on the closing one, so startAt equals
        // endAt and the empty text is refused below.
        const int startAt = int(static_cast<const char*>(start) - packet);
        if (startAt > endAt) {
            ALOGE("can not find xmp packet format - end");
            return false;
        }
        packet += startAt;
        packetLength = endAt - startAt;
    }
    // Trailing bytes after the last '>' are cut.
    while (packetLength > 0 && packet[packetLength - 1] != '>') --packetLength;
    // Reached with zero when the packet has no '>' at all.
    if (packetLength <= 0) return false;
    *text = packet;
    *length = packetLength;
    return true;
}

bool TolvaJpegXmp::hasGainmapFromPrimaryXmp(const uint8_t* data, int size) {
    const char* text = nullptr;
    int length = 0;
    // The order matters: text and length are set only when getXmpData succeeds.
    return getXmpData(data, size, &text, &length) && hasGainmapFromPrimaryXmpBuf(text, length);
}

bool TolvaJpegXmp::parseGainmapInfoFromXmp(const uint8_t* data, int size, TolvaGainmapInfo& info) {
    const char* text = nullptr;
    int length = 0;
    return getXmpData(data, size, &text, &length) && parseGainmapInfoFromXmpBuf(text, length, info);
}

bool TolvaJpegXmp::parseGainmapFromAmpfXmp(const uint8_t* data, int size) {
    const char* text = nullptr;
    int length = 0;
    return getXmpData(data, size, &text, &length) && parseGainmapFromAmpfXmpBuf(text, length);
}

}  // namespace android
