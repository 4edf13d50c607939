// The platform's NDK muxer: MP4 written through the caller's file descriptor, backed by libavformat.
//
// The file header is written once every track's codec configuration is known (from its format's "csd-N"
// buffers or from a sample flagged AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG); samples written before are kept
// until then. Empty samples are skipped, flag 8 (partial frame) marks an ordinary non-sync sample, and
// writes may come from several threads. Codec configuration after the header (a new encoder after a resume)
// is dropped. Recording keys of a track format ("param-meta-recording-mode", "param-meta-author",
// "param-meta-brand-model-name", "param-meta-lens-info") are stored as MP4 metadata items
// "com.cutline.recording-mode", "com.cutline.author", "com.cutline.brand-model-name" and
// "com.cutline.lens-info"; the extractor reads them back as file metadata 'rcmd', 'pdex', 'writ' and
// 'ltyp'/'lnfl'/'lzfl'. HEVC tracks are tagged 'hvc1'.
//
// A failed write or seek on the descriptor fails the muxer: the call that met it (a sample, the header
// or stop) returns AMEDIA_ERROR_IO, and so does every later call. Presentation times are written as given;
// a sample that cannot be decoded before it is shown (reordering deeper than the first samples of its
// track showed) is refused with AMEDIA_ERROR_MALFORMED, from the call whose sample pushed it out of the
// reordering window or from stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaError.h>
#include <media/NdkMediaFormat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AMediaMuxer;
typedef struct AMediaMuxer AMediaMuxer;

typedef enum {
    AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4 = 0,
    AMEDIAMUXER_OUTPUT_FORMAT_WEBM = 1,
    AMEDIAMUXER_OUTPUT_FORMAT_THREE_GPP = 2,
} OutputFormat;

// Null for a descriptor that is not writable or a format other than MPEG-4. The caller keeps its descriptor.
AMediaMuxer* AMediaMuxer_new(int fd, OutputFormat format);
media_status_t AMediaMuxer_delete(AMediaMuxer*);
media_status_t AMediaMuxer_setLocation(AMediaMuxer*, float latitude, float longitude);
// 0, 90, 180 or 270 degrees clockwise; before start.
media_status_t AMediaMuxer_setOrientationHint(AMediaMuxer*, int degrees);
// The new track's index, or a negative error.
ssize_t AMediaMuxer_addTrack(AMediaMuxer*, const AMediaFormat* format);
media_status_t AMediaMuxer_start(AMediaMuxer*);
media_status_t AMediaMuxer_stop(AMediaMuxer*);
media_status_t AMediaMuxer_writeSampleData(AMediaMuxer* muxer, size_t trackIdx, const uint8_t* data,
                                           const AMediaCodecBufferInfo* info);

#ifdef __cplusplus
}
#endif
