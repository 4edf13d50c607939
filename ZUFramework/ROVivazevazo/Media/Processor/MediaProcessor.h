// The common base of the per-layer processors: a task handler on the processor's own looper (started by the
// subclass) that receives the player's commands and keeps the layer's position as the tracks of the active,
// next and previous items. Tracks report through copies of the processor's 'pTnf' observer task; the base turns
// their reports into work (next item, transition, format change) or notifications for the player. Commands are
// called on the player's thread; handlers run on the processor's thread. The active track is replaced there
// under mTrackLock, so that getDecoderState (player thread) reads it safely; lockTrackCalls keeps that read apart
// from the processor's own calls on the track.
#pragma once

#include <media/stagefright/foundation/AMessage.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Interface/RoVivazevazoTypes.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
class Task;
}  // namespace VUVurevoruvo

namespace ZUGraphics {
class IGraphics;
}

namespace ROVivazevazo {

class AudioBufferPool;
class InputMediaItem;
class InputMediaLayer;
class MediaTrack;
class MultimediaContext;
class VideoBufferPool;

class MediaProcessor : public VUVurevoruvo::TaskHandler {
public:
    enum ProcessorType : int32_t { kProcessorAudio = 0, kProcessorVideo = 1 };
    enum : uint32_t {
        kWhatPrepare = 'pPrp',
        kWhatStart = 'pStt',
        kWhatPause = 'pPus',
        kWhatSeek = 'pSek',
        kWhatStop = 'pStp',
        kWhatUpdateMediaItem = 'pUpi',
        kWhatGetCurrentMediaItem = 'pGcm',
        kWhatTrackNotify = 'pTnf',
    };
    // Track report types ("type" of a 'pTnf' task) besides those MediaTrack defines.
    static constexpr int32_t kWhatPortraitVideoUpdate = 'mPtv';
    static constexpr int32_t kWhatPortraitVideoError = 'mPte';
    // Notification values.
    static constexpr int kTypeError = 100;
    static constexpr int kTypeItemError = 101;
    static constexpr int kTypePortraitVideo = 202;
    static constexpr int kDetailCodecReclaimed = 2;
    static constexpr int kDetailTrackError = 3;
    static constexpr int kItemErrorFailToPrepare = 1;
    static constexpr int kElementTypeItem = 1;
    static constexpr int kCodecReclaimedErr = -32;
    static constexpr int kNoMoreItem = -2;

    // A video (type 1, with the graphics interface and the video pool) or audio (type 0, with the audio pool)
    // processor of the layer, starting at the item of itemIndex; the other pool is ignored.
    static std::shared_ptr<MediaProcessor> Create(ProcessorType type, const std::weak_ptr<MultimediaContext>& context,
                                                  const std::shared_ptr<InputMediaLayer>& layer, int itemIndex,
                                                  const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                                  const std::shared_ptr<VideoBufferPool>& videoPool,
                                                  const std::shared_ptr<AudioBufferPool>& audioPool);

    MediaProcessor(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<InputMediaLayer>& layer,
                   int itemIndex);
    ~MediaProcessor() override;

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // Starts the looper, registers and creates the active track.
    virtual int initialize() = 0;
    // Awaited commands: prepare, pause, seekTo, stop, getActiveMediaItem; start and updateMediaItem post.
    virtual void prepare();
    virtual void start();
    virtual void pause();
    virtual int seekTo(int64_t timeMs, SeekMode mode);
    virtual void stop();
    virtual void updateMediaItem(int index, bool isActiveItemChangeNeeded);
    virtual std::shared_ptr<InputMediaLayer> getMediaLayer() const { return mMediaLayer; }
    virtual std::shared_ptr<InputMediaItem> getActiveMediaItem();

    // Player thread: the active track's decoder state, 0 without one.
    int32_t getDecoderState() const;
    int getLayerId() const { return mLayerId; }

protected:
    virtual void onTrackNotify(const std::shared_ptr<VUVurevoruvo::Task>& task);
    virtual void onPrepare() = 0;
    virtual void onStart() = 0;
    virtual void onPause() = 0;
    virtual int onSeekTo(int64_t timeUs, SeekMode mode) = 0;
    virtual void onStop() = 0;
    virtual void onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) = 0;
    virtual std::shared_ptr<InputMediaItem> onGetActiveMediaItem() = 0;
    // Publishes the task with the layer id on the subclass's event.
    virtual void notifyToListener(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
    virtual void onFormatChanged(const std::shared_ptr<MediaTrack>& /*track*/,
                                 const android::sp<android::AMessage>& /*format*/) {}
    // 0: the transition with the next item (type 0), dispatched for playback (mode 0).
    virtual int onPrepareTransition(int /*transitionItemType*/, int /*dispatchMode*/) { return 0; }
    virtual int32_t getTrackType(const std::shared_ptr<InputMediaItem>& item) = 0;
    virtual void transferPcmToNextItem(const std::shared_ptr<InputMediaItem>& /*item*/) {}
    // The substitute track (image for video, silence for audio), prepared, after event 101 for the item.
    virtual std::shared_ptr<MediaTrack> handleFailToPrepare(const std::shared_ptr<InputMediaItem>& item);

    // A new observer task for a track of this processor.
    std::shared_ptr<VUVurevoruvo::Task> newObserver();
    // Creates and prepares the item's track; a failed prepare, or a track that cannot be made for an item
    // change (mustPlay), gives the substitute. Null only when Create fails and mustPlay is false.
    std::shared_ptr<MediaTrack> createPreparedTrack(const std::shared_ptr<InputMediaItem>& item, bool mustPlay);
    // 0 with the next item, -2 on the last item, INT_MIN for an empty entry.
    int getNextMediaItem(std::shared_ptr<InputMediaItem>* item);
    int onPrepareSecondDecoder();
    int onPreparePreviousDecoder();
    void notifyError(int type, int detail, int extension, int64_t extension2);
    void notifyItemError(int detail, int elementType, int elementId);

    // Replaced on the processor's thread, read on the player's.
    void setActiveTrack(const std::shared_ptr<MediaTrack>& track);
    std::shared_ptr<MediaTrack> activeTrack() const;
    // Held by the processor's thread while it prepares, seeks or stops the active track, and by the player's
    // thread while it reads the track's decoder state or start sync time: those reads touch the track's decoder
    // and source, which the other operations make and drop.
    std::unique_lock<std::mutex> lockTrackCalls() const { return std::unique_lock<std::mutex>(mTrackCallLock); }

    int64_t mSeekTimeUs = 0;
    int32_t mSeekMode = 0;
    const int mLayerId;
    std::shared_ptr<InputMediaLayer> mMediaLayer;
    std::shared_ptr<InputMediaItem> mActiveMediaItem;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    bool mIsPrepared = false;
    bool mIsPaused = true;
    bool mIsVideo = false;
    int32_t mActiveItemIndex;
    bool mIsSecondDecoderPending = false;
    bool mIsTransitionPending = false;
    std::shared_ptr<MediaTrack> mNextMediaTrack;
    std::shared_ptr<MediaTrack> mPreviousMediaTrack;

private:
    void onWaitingTask(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onPortraitVideoNotify(const std::shared_ptr<VUVurevoruvo::Task>& task);

    mutable std::mutex mTrackCallLock;
    mutable std::mutex mTrackLock;  // guards mMediaTrack
    std::shared_ptr<MediaTrack> mMediaTrack;
};

}  // namespace ROVivazevazo
