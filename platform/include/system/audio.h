// Audio types of the platform: stream types, sample formats, channel masks, sessions and unique ids.
#pragma once

#include <cstdint>

// Gives audio code plain integer ids and enums, plus inline helpers that keep no state. A channel
// mask has one bit per speaker position, so a mask can be built from a count and the count
// recovered by counting bits. Channel count times bytes per sample gives the size of a PCM frame:
// 16-bit stereo is 2 x 2 = 4 bytes.
typedef int32_t audio_session_t;
typedef int32_t audio_unique_id_t;
typedef uint32_t audio_channel_mask_t;

typedef enum {
    AUDIO_STREAM_DEFAULT = -1,
    AUDIO_STREAM_VOICE_CALL = 0,
    AUDIO_STREAM_SYSTEM = 1,
    AUDIO_STREAM_RING = 2,
    AUDIO_STREAM_MUSIC = 3,
    AUDIO_STREAM_ALARM = 4,
    AUDIO_STREAM_NOTIFICATION = 5,
} audio_stream_type_t;

typedef enum {
    AUDIO_FORMAT_INVALID = 0xFFFFFFFFu,
    AUDIO_FORMAT_DEFAULT = 0,
    AUDIO_FORMAT_PCM_16_BIT = 0x1u,
    AUDIO_FORMAT_PCM_8_BIT = 0x2u,
    AUDIO_FORMAT_PCM_32_BIT = 0x3u,
    AUDIO_FORMAT_PCM_8_24_BIT = 0x4u,
    AUDIO_FORMAT_PCM_FLOAT = 0x5u,
    AUDIO_FORMAT_PCM_24_BIT_PACKED = 0x6u,
} audio_format_t;

typedef enum {
    AUDIO_OUTPUT_FLAG_NONE = 0,
    AUDIO_OUTPUT_FLAG_DIRECT = 0x1,
    AUDIO_OUTPUT_FLAG_PRIMARY = 0x2,
    AUDIO_OUTPUT_FLAG_FAST = 0x4,
    AUDIO_OUTPUT_FLAG_DEEP_BUFFER = 0x8,
} audio_output_flags_t;

typedef enum {
    AUDIO_UNIQUE_ID_USE_UNSPECIFIED = 0,
    AUDIO_UNIQUE_ID_USE_SESSION = 1,
    AUDIO_UNIQUE_ID_USE_MODULE = 2,
    AUDIO_UNIQUE_ID_USE_EFFECT = 3,
    AUDIO_UNIQUE_ID_USE_PATCH = 4,
    AUDIO_UNIQUE_ID_USE_OUTPUT = 5,
    AUDIO_UNIQUE_ID_USE_INPUT = 6,
    AUDIO_UNIQUE_ID_USE_CLIENT = 7,
    // One past the last use, so it serves as a bound and not as a use.
    AUDIO_UNIQUE_ID_USE_MAX = 8,
} audio_unique_id_use_t;

enum {
    // These three names share the value 0, so only the place where an id is used tells which one
    // is meant.
    AUDIO_SESSION_OUTPUT_MIX = 0,
    AUDIO_SESSION_ALLOCATE = 0,
    AUDIO_SESSION_NONE = 0,
};

enum : audio_channel_mask_t {
    AUDIO_CHANNEL_NONE = 0,
    AUDIO_CHANNEL_OUT_FRONT_LEFT = 0x1u,
    AUDIO_CHANNEL_OUT_FRONT_RIGHT = 0x2u,
    AUDIO_CHANNEL_OUT_MONO = AUDIO_CHANNEL_OUT_FRONT_LEFT,
    AUDIO_CHANNEL_OUT_STEREO = AUDIO_CHANNEL_OUT_FRONT_LEFT | AUDIO_CHANNEL_OUT_FRONT_RIGHT,
};

// The positional mask of the first `count` output channels.
static inline audio_channel_mask_t audio_channel_out_mask_from_count(uint32_t count) {
    // Sets the lowest `count` bits: 2 gives (1 << 2) - 1 = 0x3, the stereo mask, and 6 gives 0x3F.
    // The upper bound also keeps the shift well inside 32 bits.
    return count == 0 || count > 8 ? AUDIO_CHANNEL_NONE : static_cast<audio_channel_mask_t>((1u << count) - 1);
}

static inline uint32_t audio_channel_count_from_out_mask(audio_channel_mask_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(mask));
}

static inline uint32_t audio_bytes_per_sample(audio_format_t format) {
    switch (format) {
        case AUDIO_FORMAT_PCM_16_BIT: return 2;
        case AUDIO_FORMAT_PCM_8_BIT: return 1;
        case AUDIO_FORMAT_PCM_24_BIT_PACKED: return 3;
        case AUDIO_FORMAT_PCM_32_BIT:
        case AUDIO_FORMAT_PCM_8_24_BIT:
        case AUDIO_FORMAT_PCM_FLOAT: return 4;
        // Formats without a fixed sample size here, AUDIO_FORMAT_DEFAULT and AUDIO_FORMAT_INVALID
        // among them, give 0, so check the result before dividing by it.
        default: return 0;
    }
}
