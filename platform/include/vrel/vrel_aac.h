// Stands in for the device's AAC encoder library: the same five C calls and records, over FFmpeg's native "aac"
// encoder (AAC-LC, raw frames without ADTS). One call takes 2048 interleaved 16-bit samples (1024 stereo frames) at
// 48 kHz and gives at most one frame; the encoder's delay means the first call gives none, so a size of 0 is an
// ordinary answer. Deterministic; never writes past the output capacity given. One encoder per process.
#pragma once

#include <cstdint>

extern "C" {

// Creation descriptor: bitrate, sample rate, channel count, object type (2: AAC-LC).
struct vrel_create_desc {
    int32_t bitrate;
    int32_t sampleRate;
    int32_t channels;
    int32_t objectType;
};

// Byte offsets of the records vrele_encode reads and writes.
enum {
    VREL_IN_SAMPLES = 0,       // int32: samples over all channels
    VREL_IN_BYTES = 32,        // int32: PCM bytes
    VREL_IN_PCM = 64,          // pointer to the interleaved 16-bit PCM
    VREL_IN_CHANNELS = 192,    // int32
    VREL_IN_SAMPLE_RATE = 200, // int32
    VREL_IN_INTERLEAVED = 204, // int32: 1
    VREL_IN_RECORD_SIZE = 208,
    VREL_OUT_DATA = 0,         // pointer to the output bytes
    VREL_OUT_CAPACITY = 16,    // int32
    VREL_OUT_RECORD_SIZE = 96,
    VREL_RES_PRODUCED = 0,     // int32: a frame came out
    VREL_RES_SIZE = 4,         // int32: its byte count
    VREL_RES_RECORD_SIZE = 24,
};

// 0 on success.
int vrel_init(void);
void vrel_deinit(void);
// A new encoder, or null with *err set; *err 0 on success.
void* vrele_create(const vrel_create_desc* desc, int32_t* err);
// 0 after taking the block (the result says whether a frame came out); non-zero when the call was refused.
int vrele_encode(void* handle, void* input, void* output, void* result);
void vrele_delete(void* handle);

}  // extern "C"
