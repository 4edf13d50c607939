// Runs the portrait (bokeh) post-processor of one portrait-video item for its track group: creates the client in
// the context's handler registry under the item id, pokes the member decoders and the metadata handler when the
// client asks for input, queues the processed outputs and hands the oldest one out as a VideoOutputChunk, and
// sends the focus, key-frame, blur and metadata parameters. Everything after initialize runs on its own looper
// "BokehSolutionHandlerLooper": the client's callbacks, frame requests (the group's caller waits), pause, flush,
// releases, observer changes and the parameter operations, which callers post from their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class BufferQueueController;
class FrcQueue;
class InputMediaItem;
class MediaTrack;
class MultimediaContext;
class OutputChunk;
class SpeedTimeGenerator;
class ZebHandler;

// One processed output of the client waiting for hand-out.
struct PortraitVideoBufferInfo : public MediaCodecBufferInfo {
    std::shared_ptr<PVFrameInfo> frameInfo;
    int64_t codecTimeUs = -1;  // after the end clamp and the speed mapping
    bool rendered = false;     // rendered into the output queue, waiting to be acquired
    int32_t acquireTimeouts = 0;
};

class BokehSolutionHandler : public android::AHandler {
public:
    enum What : uint32_t {
        kWhatAcquire = 'gAcq',
        kWhatPause = 'gPas',
        kWhatFlush = 'gFls',
        kWhatReleaseBuffer = 'gRbu',
        kWhatBokehSolutionNotify = 'gbsn',
        kWhatRegisterObserver = 'rObs',
        kWhatUnregisterObserver = 'uObs',
        kWhatParameter = 'gPrm',
    };
    static constexpr int32_t kWhatPortraitVideoUpdate = 'mPtv';
    static constexpr int32_t kWhatPortraitVideoError = 'mPte';
    static constexpr int32_t kWhatPrepareTransition = 'mPtr';
    // Observer slots: the main-video and depth decoders, the metadata handler.
    static constexpr int32_t kSlotMain = 2;
    static constexpr int32_t kSlotDepth = 3;
    static constexpr int32_t kSlotMetadata = 4;

    BokehSolutionHandler(const std::weak_ptr<MultimediaContext>& context,
                         const std::shared_ptr<MediaTrackInfo>& groupTrackInfo,
                         const std::shared_ptr<InputMediaItem>& item,
                         const std::shared_ptr<VUVurevoruvo::Task>& observer);

    void initialize();
    void finalize();
    // The oldest processed frame, or empty when none is ready.
    std::shared_ptr<OutputChunk> getFrameOutput();
    void Pause();
    void flush();
    void registerObserver(int32_t slot, const android::sp<android::AMessage>& observer);
    void unRegisterObserver(int32_t slot);
    void setMediaTrack(const std::weak_ptr<MediaTrack>& track);

    // Parameter operations: posted to the looper, which sends them in posting order.
    void updateItem(bool isInitialized);
    void setFullMetadata();
    void setSaveMode();
    void setFocusChange(int64_t seekTimeMs, int32_t focusX, int32_t focusY);
    void setFocusChange(int64_t seekTimeMs, int32_t id);
    void setKeyFrames(int32_t keyFrameId);
    void setKeyFrameList(const std::shared_ptr<_tag_metaKeyFrame>& keyFrameList);
    void deleteKeyFrames(int32_t keyFrameId);
    int getBlurStrength();
    // The content time (µs) of a timeline time, before speed changes; looper only.
    int64_t getOriginalTime(int64_t absoluteTimeUs);

protected:
    ~BokehSolutionHandler() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;

private:
    void runOnLooper(std::function<void()> operation);
    int sendParameter(int32_t key, uint32_t type, const void* data, size_t size);
    void onUpdateItem(bool isInitialized);
    void onSetFullMetadata();
    void onNotify(const android::sp<android::AMessage>& msg);
    void onInputAvailable(int32_t bufferId);
    void onOutputAvailable(const android::sp<android::AMessage>& msg, int32_t outputId);
    void onInfo(const android::sp<android::AMessage>& msg);
    int32_t onAcquire(const android::sp<android::AMessage>& reply);
    void onFlush();
    void onRelease(const android::sp<android::AMessage>& msg);
    void notifyPortraitVideoUpdate();
    void notifyPortraitVideoError(int32_t requestType, int32_t errorCode);
    void notifyTransitionIfNear(int64_t codecTimeUs);
    std::shared_ptr<VideoTrackInfo> mainTrackInfo() const;
    std::shared_ptr<ZebHandler> zebHandler() const { return mZebHandler; }
    void replyTo(const android::sp<android::AMessage>& msg, int32_t err,
                 const android::sp<android::AMessage>& reply = nullptr);

    android::sp<android::ALooper> mLooper;
    std::shared_ptr<MediaTrackInfo> mGroupTrackInfo;
    std::shared_ptr<InputMediaItem> mMediaItem;
    std::weak_ptr<MultimediaContext> mContext;
    std::map<int32_t, android::sp<android::AMessage>> mObservers;
    std::shared_ptr<ZebHandler> mZebHandler;
    std::shared_ptr<FrcQueue> mSingleQueue;
    android::sp<BufferQueueController> mBufferQueue;
    bool mIsPaused = false;
    bool mInitialized = false;
    PVFrameInfo mFrameInfo;
    _tag_metaKeyFrame mKeyFrames{};
    std::shared_ptr<VUVurevoruvo::Task> mObserver;
    std::shared_ptr<SpeedTimeGenerator> mSpeedTimeGenerator;
    const int32_t mItemId;
    bool mSkipfullmeta = false;
    bool mSkipKeyframes = true;
    bool mTransitionPrepared = false;
    std::weak_ptr<MediaTrack> mMediaTrack;
    bool mFrameRendered = false;
    int32_t mTargetFrameRate = 0;
};

}  // namespace ROVivazevazo
