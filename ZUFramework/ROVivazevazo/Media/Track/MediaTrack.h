// The producer behind one item of the timeline for one medium. The processor's looper prepares, seeks and stops
// it; the dispatcher (video) or the processor (audio) pulls its chunks; its decoder runs on the track's own looper
// and calls the notifications from there. Each notification posts a copy of the owner's observer task, or is passed
// to the track group that contains the track. The first and last frame outputs are locked, since they are written
// on the pulling thread and cleared on the processor's. Made with make_shared only.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ROVivazevazo/Interface/RoVivazevazoTypes.h"
#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class InputMediaItem;
class MediaDecoder;
class MediaExtractorWrapper;
class MediaTrackInfo;
class MultimediaContext;
class Source;
class SpeedTimeGenerator;

class MediaTrack : public FrameOutputGenerator, public std::enable_shared_from_this<MediaTrack> {
public:
    // Observer task "type" codes.
    static constexpr int32_t kWhatFormatChanged = 'mfcg';
    static constexpr int32_t kWhatError = 'mErr';
    static constexpr int32_t kWhatReadError = 'mRer';
    static constexpr int32_t kWhatPrepareNextItem = 'mPsd';
    static constexpr int32_t kWhatPrepareTransition = 'mPtr';

    enum TrackType : int32_t {
        kTypeVideo = 0,
        kTypeAudio = 1,
        kTypeFragmentBgm = 2,
        kTypeImage = 3,
        kTypeSilent = 4,
        kTypeDepth = 5,
        kTypeMetadata = 6,
        kTypeTrackGroup = 7,
    };
    // Generic failure of prepare.
    static constexpr int kUnknownError = INT32_MIN;

    // The track of the given type, unprepared; empty for a type this build does not make (logged).
    static std::shared_ptr<MediaTrack> Create(int32_t type, const std::weak_ptr<MultimediaContext>& context,
                                              const std::shared_ptr<VUVurevoruvo::Task>& notify,
                                              const std::shared_ptr<InputMediaItem>& item);

    MediaTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    MediaTrack(const MediaTrack&) = delete;
    MediaTrack& operator=(const MediaTrack&) = delete;
    ~MediaTrack() override;

    std::shared_ptr<OutputChunk> getFirstFrameOutput() override;
    std::shared_ptr<OutputChunk> getLastFrameOutput() override;
    // Kept until the next getFrameOutput of a decoding track, or dropped with the frame outputs.
    std::shared_ptr<OutputChunk> peekFrameOutput() override { return nextFrameOutput(true); }

    virtual int createExtractor(const std::shared_ptr<InputMediaItem>& /*item*/) { return kUnknownError; }
    // Keeps the item and makes its speed-time map; 0, or the generic error for an item with unusable times.
    virtual int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex);
    // Seeks the decoder to the content time of a timeline time (µs); a time in the item's leading padding seeks
    // to the content start. True when the decoder accepted it.
    virtual bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode);
    // Stops and drops decoder, looper, source and extractor; the start sync time stays readable.
    virtual void release();
    virtual void stop();

    // Keeps the format and reports 'mfcg' with "format" and "targetTrack".
    virtual void notifyFormatChanged(const android::sp<android::AMessage>& format);
    // Reports 'mErr' with "err".
    virtual void notifyError(int err);
    // The item's file could not be read to its end: reports 'mRer' with "itemId", except for the sound of a clip
    // on a media layer, which goes silent as it does when it cannot be opened (its picture reports the item).
    virtual void notifyReadError(int err);
    // Report 'mPsd' / 'mPtr' with "itemId".
    virtual void notifyPrepareNextItem();
    virtual void notifyPrepareTransition();
    virtual std::shared_ptr<MediaTrackInfo> getTrackInfo() { return nullptr; }
    virtual void handleFormatChanged(const android::sp<android::AMessage>& /*format*/) {}
    virtual android::sp<android::AMessage> getObserver() { return nullptr; }
    // Wraps the extractor's chosen track in a source, starts it and keeps its format and MIME type.
    virtual bool setMediaSource();
    virtual bool setMediaCodec() { return true; }
    virtual bool updateTrackInfo() { return true; }

    // Milliseconds: the sync frame at or before the item's start in its content, computed while the source and
    // decoder exist; the stored value otherwise.
    int64_t getStartSyncTime();
    int setAnalyzerGapDurationUs(uint32_t gapUs);
    int setAnalyzerSeekMode(SeekMode mode);
    // True when the platform has a decoder for the track's MIME type.
    bool isSupportedCodec() const;
    int32_t getDecoderState() const;

    std::shared_ptr<InputMediaItem> getMediaItem() const { return mMediaItem; }
    void setContainerTrack(const std::weak_ptr<MediaTrack>& container) { mContainerTrack = container; }
    android::sp<android::AMessage> getFormat() const { return mFormat; }
    // A format change posted to the processor that it has not handled yet: the chunks decoded after it wait.
    bool hasFormatChangeInFlight() const { return mFormatChangesPosted.load() != mFormatChangesHandled.load(); }
    void formatChangeHandled() { mFormatChangesHandled.fetch_add(1); }

protected:
    // An audio track, prepared at once for the sound of a media-layer clip, or silence when that fails.
    static std::shared_ptr<MediaTrack> CreateAudioTrack(const std::weak_ptr<MultimediaContext>& context,
                                                        const std::shared_ptr<VUVurevoruvo::Task>& notify,
                                                        const std::shared_ptr<InputMediaItem>& item);
    // Keeps the started source's format, its MIME type and the format as a message.
    void adoptSourceFormat();
    // Opens the item's byte range of its file on the track of `mime` (`trackIndex` when >= 0), wraps it in a source
    // and reads the track's description, then, `withCodec`, sets up the codec. False after logging the failed step
    // as `prepare` under `logTag`.
    bool openTrack(const std::shared_ptr<InputMediaItem>& item, const char* mime, int trackIndex, bool withCodec,
                   const char* logTag);
    // A copy of the observer task with "type" set, or null without one.
    std::shared_ptr<VUVurevoruvo::Task> makeNotification(int32_t type) const;
    // Posts kWhatFormatChanged for this track (with "trackId" when given), counted until the processor handles it.
    void postFormatChanged(const android::sp<android::AMessage>& format, std::optional<int32_t> trackId);
    std::shared_ptr<MediaTrack> container() const { return mContainerTrack.lock(); }
    const char* kindName() const { return mIsVideo ? "Video" : "Audio"; }
    int32_t itemId() const;
    void setFirstFrameOutput(const std::shared_ptr<OutputChunk>& chunk);
    void setLastFrameOutput(const std::shared_ptr<OutputChunk>& chunk);
    void clearFrameOutputs();
    // A fresh chunk from the decoding side; none by default.
    virtual std::shared_ptr<OutputChunk> pullFrameOutput() { return nullptr; }
    // The kept chunk, or else a fresh pull; with `keep` the chunk stays kept for the next call. One caller at a
    // time, so that a peek and another consumer's pull never cross.
    std::shared_ptr<OutputChunk> nextFrameOutput(bool keep);
    bool hasKeptFrameOutput() const;
    // Makes the decoder of the given kind over mSource, starts its looper (own thread, Java allowed, foreground)
    // and configures it with mTrackFormat; false after logging the failed step.
    bool setUpDecoder(uint32_t factoryType, const std::shared_ptr<MediaTrackInfo>& trackInfo, const char* looperName);

    std::shared_ptr<MediaExtractorWrapper> mExtractor;
    std::shared_ptr<Source> mSource;
    android::sp<MediaDecoder> mDecoder;
    android::sp<android::ALooper> mLooper;
    android::sp<android::AMessage> mTrackFormat;
    android::sp<android::AMessage> mFormat;
    const char* mMime = nullptr;
    std::shared_ptr<InputMediaItem> mMediaItem;
    android::sp<android::MetaData> mTrackMeta;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<SpeedTimeGenerator> mSpeedTimeGenerator;
    bool mIsVideo = false;
    int64_t mStartSyncTime = 0;
    std::weak_ptr<MediaTrack> mContainerTrack;

private:
    std::atomic<uint32_t> mFormatChangesPosted{0};
    std::atomic<uint32_t> mFormatChangesHandled{0};
    std::mutex mPullLock;  // one nextFrameOutput at a time; taken before mFrameOutputLock
    // Guards the frame outputs and the kept chunk.
    mutable std::mutex mFrameOutputLock;
    std::shared_ptr<OutputChunk> mFirstFrameOutput;
    std::shared_ptr<OutputChunk> mLastFrameOutput;
    std::shared_ptr<OutputChunk> mKeptFrameOutput;
};

}  // namespace ROVivazevazo
