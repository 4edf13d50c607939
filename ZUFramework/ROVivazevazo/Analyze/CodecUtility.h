// Static operations over an analysis track: opening and starting the source, the track description, the decoder's
// input format rules (HDR detection included), reading samples into the decoder (synchronously or from its
// asynchronous callbacks) and taking decoded buffers out. Takes no lock: set-up and tear-down run on the analyzer
// controller's threads, the asynchronous input and output paths on the codec callback looper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <gui/Surface.h>
#include <media/MediaCodecBuffer.h>
#include <media/MediaTrack.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/foundation/AMessage.h>

namespace ROVivazevazo {

class AnalyzeTrack;
struct ZUMediaCodecBufferInfo;

class CodecUtility {
public:
    using TrackPtr = std::shared_ptr<AnalyzeTrack>;
    using ReadOptions = android::MediaTrack::ReadOptions;

    // 0, or -19 when no track of the prefix could be opened.
    static int init(const TrackPtr& track, const char* mimePrefix);
    // The source's start status; -19 when the description cannot be built.
    static int startSource(const TrackPtr& track);
    static bool fillTrackInfo(const TrackPtr& track);
    static bool fillVideoTrackInfo(const TrackPtr& track);
    static bool fillAudioTrackInfo(const TrackPtr& track);
    // 34 (video) or 35 (audio) when the mime is none of the known codecs.
    static int getVideoCodecTypeFromMetaData(const char* mime);
    static int getAudioCodecTypeFromMetaData(const char* mime);

    static int configureCodec(const TrackPtr& track, const android::sp<android::Surface>& surface,
                              const android::sp<android::AMessage>& notify);
    static void configureInputFormat(const TrackPtr& track, bool isVideo);
    static void fillVideoInputFormat(const TrackPtr& track, const android::sp<android::AMessage>& format);
    // 10-bit BT.2020 with PQ or HLG.
    static bool isHdr(const android::sp<android::AMessage>& format);
    static int startCodec(const TrackPtr& track);

    static android::sp<android::MediaCodecBuffer> getInputBuffer(const TrackPtr& track, int64_t timeoutUs,
                                                                 size_t* capacity, size_t* index);
    static android::sp<android::MediaCodecBuffer> getInputBufferAsync(const TrackPtr& track, size_t index);
    // Synchronous: 0, -19, -11 (no input buffer), -22 (negative sample time) or the read's error.
    static int readAndQueueInput(const TrackPtr& track, ReadOptions* options);
    static int read(const TrackPtr& track, android::MediaBufferBase** sample, ReadOptions* options);
    // Takes the sample (released here); a sample larger than the buffer is cut to its capacity.
    static void queueInputBuffer(const TrackPtr& track, android::MediaBufferBase* sample,
                                 const android::sp<android::MediaCodecBuffer>& buffer, size_t index, bool eos);
    static int readAndQueueInputAsync(const TrackPtr& track, size_t index, ReadOptions* options);
    // Synchronous; null when none. A buffer at or after the item's end content time gets flag 4.
    static uint8_t* getOutputBuffer(const TrackPtr& track, ZUMediaCodecBufferInfo* info, int64_t timeoutUs,
                                    size_t* capacity);
    static android::sp<android::MediaCodecBuffer> getOutputBufferAsync(
        const TrackPtr& track, const std::shared_ptr<ZUMediaCodecBufferInfo>& info);
    static android::sp<android::AMessage> getOutputFormat(const TrackPtr& track);
    static int releaseBuffer(const TrackPtr& track, size_t index, bool render);
    static int flush(const TrackPtr& track);
    static void stopSource(const TrackPtr& track);
    static void stopCodec(const TrackPtr& track);
    // Bytes per sample of a platform PCM encoding; 2 for an unknown one.
    static int getSampleByteFromEncoding(int encoding);

private:
    // Marks a buffer at or after the item's end content time as the end of the stream.
    static void markEndOfContent(const TrackPtr& track, ZUMediaCodecBufferInfo* info);
};

}  // namespace ROVivazevazo
