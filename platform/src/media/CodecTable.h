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
    bool testOnly = false;   // listed and created only while kTestCodecsProperty is on
};

// All entries, present or not; `available` says whether FFmpeg has the backing codec.
const CodecDescription* codecTable(size_t* count);
bool codecAvailable(const CodecDescription& codec);

// The property that switches the HEVC encoder's "feature-hdr-editing" detail (default on).
extern const char* const kHdrEditingProperty;

// Test properties, read on each use. kTestCodecsProperty (default off) lists the test-only codecs: hardware-named
// H.264 and HEVC decoders ahead of the others and "c2.qor.mpeg4.decoder". kTestFaultProperty makes the
// hardware-named decoders fail with NO_MEMORY (-12) at "configure", at "start" or as an error "callback" on
// the first input. kTestCorruptProperty lists presentation times (µs, comma-separated) whose decoded frames
// every video decoder flags 0x2000 (corrupt). kTestDecodeDelayProperty (µs) makes every video decoder configured
// while it is set take at least that long for each decoded frame: a slow machine's decoder, deterministically.
extern const char* const kTestCodecsProperty;
extern const char* const kTestFaultProperty;
extern const char* const kTestCorruptProperty;
extern const char* const kTestDecodeDelayProperty;
// Whether the codec list shows the entry now.
bool codecListed(const CodecDescription& codec);

}  // namespace platform::media
