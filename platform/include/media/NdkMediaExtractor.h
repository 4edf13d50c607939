// The platform's NDK media extractor: the samples of the selected tracks of one file, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/NdkMediaError.h>
#include <media/NdkMediaFormat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AMediaExtractor;
typedef struct AMediaExtractor AMediaExtractor;

enum {
    AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC = 1,
    AMEDIAEXTRACTOR_SAMPLE_FLAG_ENCRYPTED = 2,
};

typedef enum {
    AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC = 0,
    AMEDIAEXTRACTOR_SEEK_NEXT_SYNC = 1,
    AMEDIAEXTRACTOR_SEEK_CLOSEST_SYNC = 2,
} SeekMode;

AMediaExtractor* AMediaExtractor_new();
media_status_t AMediaExtractor_delete(AMediaExtractor*);
// Reads `length` bytes from `offset` of `fd` (the caller keeps the descriptor).
media_status_t AMediaExtractor_setDataSourceFd(AMediaExtractor*, int fd, off64_t offset, off64_t length);
media_status_t AMediaExtractor_setDataSource(AMediaExtractor*, const char* location);
size_t AMediaExtractor_getTrackCount(AMediaExtractor*);
// A new format the caller deletes; null for an index out of range.
AMediaFormat* AMediaExtractor_getTrackFormat(AMediaExtractor*, size_t idx);
media_status_t AMediaExtractor_selectTrack(AMediaExtractor*, size_t idx);
media_status_t AMediaExtractor_unselectTrack(AMediaExtractor*, size_t idx);
// Bytes copied, or -1 when there is no sample (end of the selected tracks) or it does not fit.
ssize_t AMediaExtractor_readSampleData(AMediaExtractor*, uint8_t* buffer, size_t capacity);
uint32_t AMediaExtractor_getSampleFlags(AMediaExtractor*);
int AMediaExtractor_getSampleTrackIndex(AMediaExtractor*);
// -1 when there is no sample.
int64_t AMediaExtractor_getSampleTime(AMediaExtractor*);
int64_t AMediaExtractor_getSampleSize(AMediaExtractor*);
bool AMediaExtractor_advance(AMediaExtractor*);
media_status_t AMediaExtractor_seekTo(AMediaExtractor*, int64_t seekPosUs, SeekMode mode);
// The file-level format; the caller deletes it.
AMediaFormat* AMediaExtractor_getFileFormat(AMediaExtractor*);

#ifdef __cplusplus
}
#endif
