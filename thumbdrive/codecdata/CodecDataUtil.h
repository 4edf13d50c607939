// Stand-in for the maker's codec-data utility library: what the codec set-up needs to know of a video
// format's codec-specific data.
#pragma once

#include <media/stagefright/foundation/AMessage.h>

#include <cstdint>

namespace android {

struct VideoFormatInfo {
    sp<AMessage> format;  // the track format ("mime", "csd-0")
    int32_t reserved[8];
};

struct VideoConfigOutInfo {
    int32_t reserved0;
    int32_t reserved1;
    int32_t isMp4DataPartitioned;  // byte 8: MPEG-4 VOL with data partitioning
    int32_t isInterlaced;          // byte 12: H.264 frame_mbs_only_flag 0, or HEVC field_seq_flag 1
    int32_t reserved[4];
};

// Fills the two flags from the format's csd-0 (0 when absent or unreadable). 0, or BAD_VALUE without a record.
status_t getCodecData(const VideoFormatInfo* in, VideoConfigOutInfo* out);

// The format's "csd-0", "csd-1", ... joined into one block: buffers that begin with a start code as they are,
// other H.264 / HEVC buffers behind a four-byte start code, other codecs' buffers as they are. *data is a new
// array (delete[]), null with *size 0 when the format has no csd. 0, or BAD_VALUE without format or outputs.
status_t getVideoConfigData(const sp<AMessage>& format, uint8_t** data, size_t* size);

// The parsers behind it, on raw codec-specific data (fuzzed on their own).
bool avcIsInterlaced(const uint8_t* data, size_t size);
bool hevcIsInterlaced(const uint8_t* data, size_t size);
bool mpeg4IsDataPartitioned(const uint8_t* data, size_t size);

}  // namespace android
