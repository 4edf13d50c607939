// Test hooks of the platform extractor (renamed track MIME types, the ZMF data track sources received, a wrapper
// of the extractors the factory makes), of the post-processing client (failing input-buffer fetches), of the
// buffer queues (acquires finding no frame) and of the video encoders (the frames they take from their input
// surfaces).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <media/DataSource.h>
#include <media/IMediaExtractor.h>

namespace platform {

// Extractors made from now on describe tracks of MIME type `from` as `to`.
void renameTrackMime(const std::string& from, const std::string& to);
void clearTrackMimeRenames();

// One setZMFData call on a track source: the two texts (empty and not given when null) and the count.
struct ZmfDataRecord {
    std::string data[2];
    bool given[2] = {false, false};
    uint32_t count = 0;
};
std::vector<ZmfDataRecord> zmfDataReceived();
void clearZmfDataReceived();

// Extractors made from now on are handed to `wrap` with their data source; what it returns (null keeps the
// extractor made) is what the factory gives out. Tests add tracks libavformat does not write this way.
using ExtractorWrapper = std::function<android::sp<android::IMediaExtractor>(
    const android::sp<android::DataSource>& source, const android::sp<android::IMediaExtractor>& made)>;
void setExtractorWrapper(ExtractorWrapper wrap);
void clearExtractorWrapper();

// The next `count` input-buffer fetches of any post-processing client fail (0 ends the failures).
void failZebInputBufferFetches(int count);

// The next `count` acquires on any buffer queue consumer find no frame, even when one is queued (0 ends them).
void failBufferQueueAcquires(int count);

// Each frame a video encoder takes from its input surface, as it goes to libavcodec: its time and its 8-bit RGBA
// rows (strideBytes apart); an 8-bit YUV frame in colours its dataspace names as its exact RGBA. Called on the
// encoder's looper while the buffer is locked; other formats are skipped.
using EncoderInputHook = std::function<void(int64_t timeUs, int width, int height, const uint8_t* rgba,
                                            size_t strideBytes)>;
void setEncoderInputHook(EncoderInputHook hook);
void clearEncoderInputHook();

}  // namespace platform
