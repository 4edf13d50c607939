// The last stage of the video path: decides when the graphics engine draws, with which frame of the first
// video layer's pool. A task handler on its own "ZUVideoRenderer" looper; the player calls the public
// operations on its thread and waits for the synchronous ones; every handler runs on the renderer's thread.
// The concrete renderers (preview, export, pass-through) are made by Create from the view mode.
#pragma once

#include <ui/GraphicBuffer.h>
#include <utils/StrongPointer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Player/PlayerSetup.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
class Task;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class GraphicBufferInfo;
class MediaClock;
class MediaMuxerWrapper;
class MultimediaContext;

class VideoRenderer : public VUVurevoruvo::TaskHandler {
public:
    enum : uint32_t {
        kWhatInit = 'vIni',
        kWhatStart = 'vSta',
        kWhatPause = 'vPau',
        kWhatSeek = 'vSik',
        kWhatStop = 'vStp',
        kWhatResume = 'vRes',
        kWhatRender = 'vRnd',
        kWhatShow = 'vShw',
        kWhatFrcRunning = 'vFrc',
        kWhatSetEncoderInput = 'vEnc',
        kWhatSetHdrInput = 'vHdr',
        kWhatRendererCallback = 'rdcb',
    };
    enum VideoSyncStatus : int { kInSync = 0, kVideoLate = 1, kVideoEarly = 2 };
    // Report types published as VideoRendererEvent.
    static constexpr int kTypeError = 100;
    static constexpr int kTypeEndOfStream = 200;
    static constexpr int kTypePortraitVideo = 202;
    static constexpr int kDetailVideo = 8;
    // A seek whose show has not completed within this bound, its layers' pools making no progress in it, returns
    // kSeekTimedOut.
    static constexpr int64_t kSeekTimeoutMs = 5000;
    // How long a seek waits for its show, kSeekTimeoutMs unless a test on a slow machine has set another bound;
    // 0 restores kSeekTimeoutMs.
    static void setSeekTimeoutMsForTest(int64_t timeoutMs);
    static constexpr int kSeekTimedOut = -110;
    // A seek that stopped waiting because a newer one is on its way (supersedeSeek).
    static constexpr int kSeekSuperseded = 1;
    // How long from its start a superseded seek may still take to show its frame: longer than a seek inside a
    // one-second group of pictures takes on two busy cores, so that a drag over such a clip keeps showing frames,
    // and short against one that decodes a long group.
    static constexpr int64_t kSupersededSeekGraceMs = 250;
    static constexpr int kNoBuffer = -19;

    // Preview (view mode 0), else the pass-through or the export renderer; the context must be alive.
    static std::shared_ptr<VideoRenderer> Create(const std::weak_ptr<MultimediaContext>& context,
                                                 const std::weak_ptr<VideoPoolMap>& pools,
                                                 const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                                 const std::shared_ptr<MediaClock>& clock,
                                                 const std::shared_ptr<MediaMuxerWrapper>& muxer);

    ~VideoRenderer() override;

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    virtual int init();
    virtual void start();
    // The export start through the encoder: colour type 0 renders into its input surface, any other into the
    // export graphic buffer handed on with each frame.
    void start(int displayColorType);
    // The last rendered time in ms.
    virtual int64_t pause();
    // 0 once the frame at the seek time was handled, kSeekTimedOut when a bound passed without it and without
    // progress of the layers' pools.
    virtual int seek(int64_t seekTimeMs);
    // Any thread: a seek waiting for its frame stops waiting, once kSupersededSeekGraceMs from its start have
    // passed, and returns kSeekSuperseded.
    void supersedeSeek();
    virtual int64_t stop();
    // Any thread.
    virtual void getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs);

protected:
    VideoRenderer(const std::weak_ptr<MultimediaContext>& context, const std::weak_ptr<VideoPoolMap>& pools,
                  const std::weak_ptr<ZUGraphics::IGraphics>& graphics);

    virtual void handleEOS(const std::shared_ptr<GraphicBufferInfo>& info) = 0;
    virtual void onRender(const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;
    virtual void onPause();
    virtual int onStart();
    virtual void onSeek();
    virtual void onFrcRunningEvent(bool running);
    virtual void onShow(int64_t seekTimeMs, const std::shared_ptr<VUVurevoruvo::Task>& task);
    virtual int onInit();
    // Leaves the renderer paused; the task handler then replies and stops the looper.
    virtual int onStop();

    // Publishes a VideoRendererEvent with the four keys.
    void notifyToListener(int type, int detail, int extension, int64_t extension2);
    bool isTransitionRegion(int layerId, int64_t timeMs);
    // The transition frame shown as the secondary target at that time, or null.
    std::shared_ptr<GraphicBufferInfo> getTransitionBufferInfo(const std::shared_ptr<VideoBufferPool>& pool,
                                                               int layerId, int64_t timeMs);
    // Marks the seek complete and the renderer paused, and wakes the waiting seek. Renderer thread.
    void completeSeek();
    void clearSeekCompleted();
    void postRender(int64_t delayUs);
    std::shared_ptr<VUVurevoruvo::Task> newTask(uint32_t what);

    std::weak_ptr<VideoPoolMap> mVideoBufferPoolMap;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<MediaClock> mMediaClock;
    // Written on the renderer's thread, read by the player's position and skip-seek queries.
    std::atomic<int64_t> mLastRenderedTimeMs{0};
    std::atomic<int64_t> mLastRenderedDurationUs{0};
    bool mIsPaused = true;
    // Read by the event listeners on the publishers' threads.
    std::atomic<int32_t> mGeneration{0};
    std::mutex mSeekLock;
    std::condition_variable mSeekCondition;
    bool mIsSeekCompleted = false;  // guarded by mSeekLock
    bool mIsSeekSuperseded = false;  // guarded by mSeekLock
    bool mIsHdrInput = false;
    bool mIsEncoderInput = false;
    android::sp<android::GraphicBuffer> mGraphicBuffer;

    // Posts the task to the renderer and waits: the reply's "err".
    int runTask(uint32_t what);

private:
    void replyTo(const std::shared_ptr<VUVurevoruvo::Task>& task, int err);
    // The sum of the layers' pool progress counts.
    uint64_t poolProgress() const;
    int onSetHdrInput();
};

}  // namespace ROVivazevazo
