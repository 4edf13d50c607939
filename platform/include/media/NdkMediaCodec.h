// The platform's NDK codec interface (synchronous use), over MediaCodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/NdkMediaError.h>
#include <media/NdkMediaFormat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs an encoder or decoder by polling: create, configure and start it, then pass buffers by
// index until the end-of-stream flag comes out. An input index is dequeued, filled and queued; an
// output index is dequeued, read and released, after which its pointer must not be used. Buffers
// that are never given back leave the codec without room to go on.
struct AMediaCodec;
typedef struct AMediaCodec AMediaCodec;
struct ANativeWindow;
struct AMediaCrypto;

// The payload starts at offset within the output buffer and runs for size bytes, so offset 16 and
// size 100 mean bytes 16 to 115.
struct AMediaCodecBufferInfo {
    int32_t offset;
    int32_t size;
    int64_t presentationTimeUs;
    uint32_t flags;
};
typedef struct AMediaCodecBufferInfo AMediaCodecBufferInfo;

// Three separate sets share this enum: buffer flags are bits that combine (5 is a key frame that
// also ends the stream), 1 is also the configure flag, and the negative codes come in place of an
// index.
enum {
    AMEDIACODEC_BUFFER_FLAG_KEY_FRAME = 1,
    AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG = 2,
    AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM = 4,
    AMEDIACODEC_BUFFER_FLAG_PARTIAL_FRAME = 8,
    AMEDIACODEC_CONFIGURE_FLAG_ENCODE = 1,
    AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED = -3,
    AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED = -2,
    AMEDIACODEC_INFO_TRY_AGAIN_LATER = -1,
};

AMediaCodec* AMediaCodec_createDecoderByType(const char* mime_type);
AMediaCodec* AMediaCodec_createEncoderByType(const char* mime_type);
AMediaCodec* AMediaCodec_createCodecByName(const char* name);
media_status_t AMediaCodec_delete(AMediaCodec*);
media_status_t AMediaCodec_configure(AMediaCodec*, const AMediaFormat* format, ANativeWindow* surface,
                                     AMediaCrypto* crypto, uint32_t flags);
media_status_t AMediaCodec_start(AMediaCodec*);
media_status_t AMediaCodec_stop(AMediaCodec*);
media_status_t AMediaCodec_flush(AMediaCodec*);
ssize_t AMediaCodec_dequeueInputBuffer(AMediaCodec*, int64_t timeoutUs);
uint8_t* AMediaCodec_getInputBuffer(AMediaCodec*, size_t idx, size_t* out_size);
media_status_t AMediaCodec_queueInputBuffer(AMediaCodec*, size_t idx, off_t offset, size_t size, uint64_t time,
                                            uint32_t flags);
// Test the result for being negative before using it as an index: the size_t parameters of the
// calls below would turn -1 into a huge number.
ssize_t AMediaCodec_dequeueOutputBuffer(AMediaCodec*, AMediaCodecBufferInfo* info, int64_t timeoutUs);
uint8_t* AMediaCodec_getOutputBuffer(AMediaCodec*, size_t idx, size_t* out_size);
media_status_t AMediaCodec_releaseOutputBuffer(AMediaCodec*, size_t idx, bool render);
// A new format the caller deletes.
AMediaFormat* AMediaCodec_getOutputFormat(AMediaCodec*);
media_status_t AMediaCodec_signalEndOfInputStream(AMediaCodec*);

#ifdef __cplusplus
}
#endif
