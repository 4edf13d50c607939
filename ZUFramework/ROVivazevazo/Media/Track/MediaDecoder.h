// The common base of the engine's decoders: drives one platform MediaCodec in asynchronous mode and feeds it the
// access units of a Source. Registered on the track's looper, so every request and codec callback runs there one
// at a time; the codec runs on a looper of its own. The track calls configure, seek, stop and the analyzer setters
// from its callers' threads (synchronous requests, never from the decoder's own looper) and getOutputBuffer from the
// consumer's thread; mOutputBufferInfos is shared with that thread under mLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <media/MediaCodecBuffer.h>
#include <media/MediaTrack.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ROVivazevazo/Interface/RoVivazevazoTypes.h"
#include "ROVivazevazo/Media/Track/OutputChunk.h"

namespace android {
struct BufferItem;
}

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class InputMediaItem;
class MediaTrack;
class MediaTrackInfo;
class MultimediaContext;
class Source;
class SpeedTimeGenerator;

constexpr SeekMode kSeekPreviousSync = static_cast<SeekMode>(0);
constexpr SeekMode kSeekNextSync = static_cast<SeekMode>(1);
constexpr SeekMode kSeekClosestSync = static_cast<SeekMode>(2);
constexpr SeekMode kSeekExact = static_cast<SeekMode>(3);

// One decoded buffer waiting to be handed out.
struct MediaCodecBufferInfo {
    android::sp<android::MediaCodecBuffer> buffer;
    android::sp<android::AMessage> releaseMessage;
    size_t index = static_cast<size_t>(-1);
    size_t offset = static_cast<size_t>(-1);
    size_t size = 0;
    int64_t timeUs = -1;
    int32_t flags = 0;
    android::sp<android::ABuffer> dynamicMeta;
};

class MediaDecoder : public android::AHandler {
public:
    enum FactoryType : uint32_t { kAudioDecoder = 0, kVideoDecoder = 1, kBgmAudioDecoder = 2 };
    enum CodecMessage : uint32_t {
        kWhatConfigure = 'conf',
        kWhatSeek = 'seek',
        kWhatStartDecoder = 'dStt',
        kWhatStop = 'stop',
        kWhatSetAnalyzerGapDuration = 'sAGD',
        kWhatSetAnalyzerSeekMode = 'sASM',
        kWhatCodecNotify = 'cdNo',
        kWhatHandleInput = 'hInp',
        kWhatHandleEvent = 'hdev',
        kWhatReleaseBuffer = 'mrel',
        kWhatAcquireBuffer = 'acBu',
        kWhatZebWrapperNotify = 'zebW',
    };
    enum State : int32_t {
        kStateCreated = 0,
        kStateCodecCreated = 1,
        kStateConfigured = 2,
        kStateDecoding = 3,
        kStateFlushed = 4,
        kStateStopped = 5,
        kStateError = 6,
    };
    // The generic error of the decoders (the minimum 32-bit integer).
    static constexpr android::status_t kUnknownError = INT32_MIN;
    static constexpr android::status_t kUnexpectedNull = INT32_MIN + 8;
    static constexpr android::status_t kErrorBufferTooSmall = -1009;
    static constexpr android::status_t kErrorQueueRefused = 1;

    static android::sp<MediaDecoder> Create(FactoryType type, const std::weak_ptr<MultimediaContext>& context,
                                            const std::shared_ptr<Source>& source,
                                            const std::shared_ptr<MediaTrackInfo>& trackInfo,
                                            const std::shared_ptr<InputMediaItem>& item);

    android::status_t init(const android::sp<android::ALooper>& looper, const char* mime);
    android::status_t configure(const android::sp<android::AMessage>& format);
    // seekTimeUs is in the item's speed-adjusted time.
    android::status_t seek(int64_t seekTimeUs, SeekMode mode);
    android::status_t stop();
    android::status_t setAnalyzerGapDurationUs(int64_t gapUs);
    android::status_t setAnalyzerSeekMode(SeekMode mode);
    void setMediaTrack(const std::weak_ptr<MediaTrack>& track) { mMediaTrack = track; }
    android::sp<android::AMessage> getObserver();
    int32_t getDecoderState() const { return mState.load(); }
    // The codec's output buffers handled so far, kept or dropped; any thread.
    uint64_t decodedFrameCount() const { return mDecodedFrames.load(std::memory_order_relaxed); }

    virtual std::shared_ptr<OutputChunk> getOutputBuffer() = 0;
    // Keeps `task` and posts it once an output is ready to be taken (at once when one is); an empty task forgets
    // it. False for a decoder that cannot tell. Any thread.
    virtual bool wakeOnOutput(const std::shared_ptr<VUVurevoruvo::Task>& /*task*/) { return false; }
    virtual android::status_t releaseBufferItem(android::BufferItem* /*item*/) { return kUnknownError; }

    static android::MediaTrack::ReadOptions::SeekMode convertToMediaSourceSeekMode(SeekMode mode);

protected:
    MediaDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                 const std::shared_ptr<MediaTrackInfo>& trackInfo, const std::shared_ptr<InputMediaItem>& item);
    ~MediaDecoder() override;

    void onMessageReceived(const android::sp<android::AMessage>& msg) override;
    virtual android::status_t onConfigure() = 0;
    virtual android::status_t onSeek();
    virtual android::status_t onStartDecoder();
    virtual void onFlush() {}
    virtual bool handleAnInputBuffer(size_t index);
    virtual bool handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) = 0;
    virtual void onHandleEvent(const android::sp<android::AMessage>& /*msg*/) {}
    virtual void setMaxCodecPerformance(bool /*enable*/) {}
    virtual size_t getSingleQSize() { return 0; }
    virtual void onFormatChanged(const android::sp<android::AMessage>& format);
    // True when the platform refused the buffer.
    virtual bool queueInputBuffer(int32_t index, const android::sp<android::MediaCodecBuffer>& codecBuffer,
                                  android::MediaBufferBase* sample) = 0;
    virtual void releaseBuffers();

    // The post's status, the generic error for a missing or non-zero "err", else 0.
    android::status_t postAndAwaitResult(const android::sp<android::AMessage>& msg);
    android::status_t postAndAwaitResponse(const android::sp<android::AMessage>& msg, android::sp<android::AMessage>* response);
    void rememberCodecSpecificData(const android::sp<android::AMessage>& format);
    // After a failed configure or start: releases the codec, leaves the decoder in error, returns `err`.
    android::status_t abandonCodec(android::status_t err);
    // Once started: the codec's name, kept for the logs; the decoder is decoding.
    void markDecoding();
    void handleError(android::status_t err);
    void sendEos(size_t index);
    android::sp<android::AMessage> makeCallbackMessage() { return new android::AMessage(kWhatCodecNotify, this); }
    // An empty release message: one made before once nothing else holds it (its release was delivered and every
    // chunk that carried it is gone), else a new one. Any thread.
    android::sp<android::AMessage> takeReleaseMessage();
    // The codec name for the second "%s" of the log lines.
    const char* name() const { return mCodecName.c_str(); }

    std::atomic<int32_t> mState{kStateCreated};
    android::sp<android::MediaCodec> mCodec;
    android::sp<android::ALooper> mLooper;
    android::sp<android::ALooper> mCodecLooper;
    std::shared_ptr<Source> mSource;
    bool mIsVideo = false;
    android::sp<android::AMessage> mFormatConfigure;
    android::sp<android::AMessage> mOutputFormat;
    std::string mCodecName;
    android::MediaTrack::ReadOptions mReadOptions;
    SeekMode mSeekMode = kSeekExact;
    std::vector<android::sp<android::ABuffer>> mCsdBuffers;
    std::vector<android::sp<android::ABuffer>> mCsdBuffersToSubmit;
    std::deque<std::shared_ptr<MediaCodecBufferInfo>> mOutputBufferInfos;  // guarded by mLock
    int64_t mSeekTimeUs = 0;
    int32_t mGeneration = 0;
    bool mIsPaused = true;
    bool mIsVorbis = false;
    bool mFlushNeeded = false;
    bool mIsNextItemRequested = false;
    bool mIsTransitionPrepared = false;
    bool mInputEosPassed = false;
    bool mIsExactSeek = true;
    bool mDecoderReachesEndTime = false;
    int64_t mLastInputBufferTimeUs = -1;
    int64_t mLastReleasedBufferTimeUs = -1;
    int64_t mLastDecodedBufferTimeUs = -1;
    int64_t mAnalyzerGapDurationUs = 0;
    SeekMode mAnalyzerSeekMode = kSeekExact;
    std::mutex mLock;
    std::shared_ptr<MediaTrackInfo> mTrackInfo;
    std::weak_ptr<MediaTrack> mMediaTrack;
    std::shared_ptr<InputMediaItem> mMediaItem;
    std::shared_ptr<SpeedTimeGenerator> mSpeedTimeGenerator;
    std::weak_ptr<MultimediaContext> mContext;
    // A copy: the caller's string may go away.
    std::string mMime;
    int32_t mViewMode = 0;
    std::vector<size_t> mPendingInputIndices;

private:
    void onStop();
    bool isHdrVideo() const;
    void handleCodecNotify(const android::sp<android::AMessage>& msg);
    void replyTo(const android::sp<android::AMessage>& msg, android::status_t err);
    void queueCsdInputBuffer(size_t index, const android::sp<android::MediaCodecBuffer>& codecBuffer, bool* ok);
    // A seek target inside the item, clamped (with a log) when the caller's time lies outside it.
    int64_t clampSeekTime(int64_t seekTimeUs);

    std::atomic<uint64_t> mDecodedFrames{0};
    // Kept for takeReleaseMessage.
    std::mutex mReleaseMessagesLock;
    std::vector<android::sp<android::AMessage>> mReleaseMessages;
};

}  // namespace ROVivazevazo
