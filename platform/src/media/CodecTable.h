// The codecs this platform layer runs, each backed by one FFmpeg codec. Shared by the codec list and
// the codec factory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::media {

struct CodecDescription {
    const char* name;        // component name
    const char* mime;
    const char* ffmpegName;  // FFmpeg codec name; "" for the PCM pass-through
    bool encoder;
    bool hardware;           // a vendor-style name, backed by the same software codec
    const int32_t* profiles; // pairs of profile, maximum level; ends with 0
    const int32_t* colorFormats;  // ends with 0
};

// All entries, present or not; `available` says whether FFmpeg has the backing codec.
const CodecDescription* codecTable(size_t* count);
bool codecAvailable(const CodecDescription& codec);

// The property that switches the HEVC encoder's "feature-hdr-editing" detail (default on).
extern const char* const kHdrEditingProperty;

}  // namespace platform::media
