// The decoding resources of one analysis request: the item, its extractor track, the track's format and
// description, the platform decoder on its own looper and the codec-specific data. Built and torn down by the
// analyzer controller on its threads; in asynchronous use the codec callback looper reads samples and takes
// decoded buffers while the controller's thread may release, flush, restart or stop. The decoder, the source and
// the last output format are therefore reached through copies taken under mStateLock, and source reads are
// serialised against the source's stop with mSourceLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gui/Surface.h>
#include <media/IMediaSource.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

namespace ROVivazevazo {

class InputMediaItem;
class MediaExtractorWrapper;
class MediaTrackInfo;

// One decoder output buffer: filled by the output operations and by the codec callback messenger.
struct ZUMediaCodecBufferInfo {
    size_t index = 0;
    int32_t offset = 0;
    int32_t size = 0;
    int64_t presentationTimeUs = 0;
    uint32_t flags = 0;
    int32_t err = 0;  // 0, -1012 (output format changed) or the status of the operation
};

class AnalyzeTrack {
public:
    AnalyzeTrack(const std::shared_ptr<InputMediaItem>& item, const std::shared_ptr<MediaExtractorWrapper>& extractor,
                 bool isVideo);
    // Stops the source and the decoder.
    ~AnalyzeTrack();

    // Opens the item's file and selects its first track of the mime prefix; false when a source exists already.
    bool createExtractor(const char* mimePrefix);
    // Starts the source with its own format; mMime is taken whatever the result. -19 without a source.
    android::status_t startSource();
    // 0 when a decoder exists already; the minimum int32 when none could be made.
    android::status_t createCodec(bool encoder);
    android::status_t setCallback(const android::sp<android::AMessage>& notify);
    android::status_t configure(const android::sp<android::Surface>& surface);
    // Replaces buffers with the format's "csd-0", "csd-1", ... up to the first missing one.
    static void fillCodecSpecificData(const android::sp<android::AMessage>& format,
                                      std::vector<android::sp<android::ABuffer>>* buffers);
    android::status_t startCodec();
    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    // A fresh format from the source; empty without one.
    android::sp<android::MetaData> getFormat();
    // Fetches the decoder's output format into mOutputFormat; empty without a decoder.
    android::sp<android::AMessage> getOutputFormat();
    void seek(int64_t /*timeUs*/) {}
    android::status_t flush();
    void releaseBuffer(size_t index, bool render);
    void stopSource();
    void stopCodec();

    // One sample from the source, serialised against stopSource; -19 without a source.
    android::status_t readSample(android::MediaBufferBase** sample, const android::MediaTrack::ReadOptions* options);
    android::sp<android::MediaCodec> codec() const;
    bool hasSource() const;
    android::sp<android::AMessage> lastOutputFormat() const;

    const std::shared_ptr<InputMediaItem> mItem;
    const std::shared_ptr<MediaExtractorWrapper> mExtractor;
    std::shared_ptr<MediaTrackInfo> mTrackInfo;
    android::sp<android::MetaData> mMeta;
    android::sp<android::AMessage> mInputFormat;
    std::atomic<bool> mInputEos{false};
    std::string mMime;
    std::string mCodecName;
    const bool mIsVideo;
    android::sp<android::Surface> mSurface;
    std::vector<android::sp<android::ABuffer>> mCsdBuffers;

private:
    void dropCodec();

    std::mutex mLock;  // the owner's exclusive use of the track (lock/unlock)
    mutable std::mutex mStateLock;  // guards mCodec, mSource, mLooper and mOutputFormat
    std::mutex mSourceLock;         // held over a source read and over the source's stop
    android::sp<android::AMessage> mOutputFormat;
    android::sp<android::MediaCodec> mCodec;
    android::sp<android::IMediaSource> mSource;
    android::sp<android::ALooper> mLooper;

    AnalyzeTrack(const AnalyzeTrack&) = delete;
    AnalyzeTrack& operator=(const AnalyzeTrack&) = delete;
};

}  // namespace ROVivazevazo
