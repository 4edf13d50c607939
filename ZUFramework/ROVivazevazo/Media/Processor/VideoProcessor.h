// The processor of one video layer, on its own "ZUVideoProcessor" looper. It moves no frames itself: a dispatcher
// pulls the active track's frames into the layer's video pool through the graphics interface, and a transition
// dispatcher fetches the single frame of a neighbouring item that a transition needs. The processor chooses the
// dispatchers' frame sources, switches items on the dispatcher's end-of-stream report, repositions everything at a
// seek (leading padding and both transitions of the active item) and reports to the player as VideoProcessorEvent.
#pragma once

#include "ROVivazevazo/Media/Processor/MediaProcessor.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ROVivazevazo {

class Dispatcher;
class TransitionDispatcher;
class VideoBufferPool;

class VideoProcessor : public MediaProcessor {
public:
    enum : uint32_t {
        kWhatChangePortraitVideoFocus = 'pCpf',
        kWhatChangePortraitVideoFrame = 'pCpk',
        kWhatChangePortraitVideoFrameList = 'pCpl',
        kWhatDeletePortraitVideoFrame = 'pDpk',
        kWhatDispatcherNotify = 'vDip',
    };
    // TransitionItemType: the transition with the next item, or with the previous one.
    static constexpr int kTransitionWithNext = 0;
    static constexpr int kTransitionWithPrevious = 1;
    // Dispatcher notification "type" values.
    static constexpr int32_t kDispatcherPostProcess = 1;
    static constexpr int32_t kDispatcherEos = 2;
    static constexpr int32_t kDispatcherNoFrame = 3;
    static constexpr int kDetailVideoProcessors = 8;
    static constexpr int kNotPrepared = -1001;
    static constexpr int kEndOfStream = -1011;
    static constexpr int kBadType = -75;

    VideoProcessor(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<InputMediaLayer>& layer,
                   int itemIndex, const std::weak_ptr<VideoBufferPool>& pool,
                   const std::weak_ptr<ZUGraphics::IGraphics>& graphics);
    ~VideoProcessor() override;

    int initialize() override;
    // Player thread: the active track's start sync time (ms).
    int64_t getStartSyncTime() const;

    // A portrait-video request (one of the kWhat...PortraitVideo... codes) for the active track group, posted to
    // this processor's looper; it does not wait. Other codes are refused.
    void postPortraitRequest(uint32_t what, const std::shared_ptr<VUVurevoruvo::Task>& task);

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

protected:
    void onPrepare() override;
    void onStart() override;
    void onPause() override;
    int onSeekTo(int64_t seekTimeUs, SeekMode mode) override;
    void onStop() override;
    void onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) override;
    std::shared_ptr<InputMediaItem> onGetActiveMediaItem() override;
    void notifyToListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void onFormatChanged(const std::shared_ptr<MediaTrack>& track,
                         const android::sp<android::AMessage>& format) override;
    int onPrepareTransition(int transitionItemType, int dispatchMode) override;
    int32_t getTrackType(const std::shared_ptr<InputMediaItem>& item) override;

    void onDispatcherNotify(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // -1011 when the layer has no further item.
    int onPlayNextItem();
    // A failed track seek, or a dispatcher without frames: an end-of-stream record marked as an error goes to
    // the renderer, the dispatchers pause and the player hears of it with the given detail.
    void handleInternalError(int detail);
    // Points the dispatcher at the active track again after a rebuild and drops its queued frames.
    void resetDispatchers();

    std::weak_ptr<VideoBufferPool> mVideoBufferPool;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::shared_ptr<Dispatcher> mDispatcher;
    std::shared_ptr<TransitionDispatcher> mTransitionDispatcher;

private:
    // Hands a portrait-video request to the active track when it is a track group.
    void onPortraitRequest(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void seekIntoTransitions(int64_t seekTimeUs);
};

}  // namespace ROVivazevazo
