// Pulls the video chunks of one layer's current track on its own "ZUDispatcher" looper, converts each decoded
// frame into a render target through the graphics interface (or, in a pass-through export, keeps the compressed
// sample) and queues the record in the layer's video pool. The loop is one chain of reused dispatch tasks: it goes
// on at once after a frame, waits for the pool's room and for the track's next frame (woken by the track, with a
// delay as the fallback), and stops at end of stream, at a reached seek target and after four seconds in which its
// source neither gave a frame nor decoded one. The public operations post tasks (start, pause and flush wait for
// them); every other member runs on the looper thread. Owned by shared_ptr.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ROVivazevazo/Media/Dispatch/GraphicBufferInfoFactory.h"
#include "VUVurevoruvo/TaskHandler.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace VUVurevoruvo {
class Looper;
class Task;
}

namespace ROVivazevazo {

class FrameOutputGenerator;
class MultimediaContext;
class OutputChunk;
class VideoBufferPool;
class VideoOutputChunk;

class Dispatcher : public VUVurevoruvo::TaskHandler {
public:
    enum : uint32_t {
        kWhatStart = 'dSrt',
        kWhatPause = 'dPus',
        kWhatResume = 'dRsm',
        kWhatFlush = 'dflu',
        kWhatSeekTo = 'kSkt',
        kWhatHandlePadding = 'dHpd',
        kWhatSendEos = 'dEos',
        kWhatUpdateGenerator = 'dUdg',
        kWhatDispatch = 'dDpc',
        kWhatFrameReady = 'dFrd',
        kWhatRetry = 'dRty',
    };
    // Observer "type" values.
    static constexpr int32_t kNotifyEos = 2;
    static constexpr int32_t kNotifyNoFrame = 3;
    static constexpr int64_t kRetryDelayUs = 5000;
    // A track that wakes the loop once it has a frame is asked again after this long all the same.
    static constexpr int64_t kFrameWaitFallbackUs = 50000;
    static constexpr int64_t kNoFrameTimeoutUs = 4000000;

    Dispatcher(const std::shared_ptr<MultimediaContext>& context,
               const std::shared_ptr<FrameOutputGenerator>& generator, const std::weak_ptr<VideoBufferPool>& pool,
               const std::shared_ptr<VUVurevoruvo::Task>& notify, const std::weak_ptr<ZUGraphics::IGraphics>& graphics);
    ~Dispatcher() override;

    int initialize();
    void stop();
    int start();
    int pause();
    void resume();
    int flush();
    // Arms the seek target: the first frame at or after it completes the seek, or with `atFirstFrame` (a seek to
    // a sync frame, whose first frame is its picture wherever it lies) the first frame.
    void seekTo(int64_t absoluteSeekTimeMs, bool atFirstFrame = false);
    void sendPaddingBuffer(int64_t absolutePaddingStartTimeUs, bool isSeek);
    void sendEosToRenderer(const std::shared_ptr<void>& chunk);
    void updateFrameOutputGenerator(const std::shared_ptr<FrameOutputGenerator>& generator);

    // -1 for end padding (keep the previous picture), -2 (black) otherwise.
    static int getDefaultGraphicBufferIndex(uint32_t flags);
    // Padding and end padding carry no picture of their own.
    static bool isPaddingBuffer(uint32_t flags);

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    // Monotonic time (µs), the pause between two frames (none but in an export through frame-rate conversion) and
    // how long a track that wakes the loop with its next frame is left before it is asked again all the same
    // (kFrameWaitFallbackUs); tests replace them.
    virtual int64_t nowUs() const;
    virtual int64_t postDelayUs(const MultimediaContext& context) const;
    virtual int64_t frameWaitFallbackUs() const;

    std::shared_ptr<OutputChunk> getOutputFrame();
    // Whether the generator decoded frames since the last call (its count changed, also to that of a new one).
    bool sourceDecoded();
    // The render-target index of the frame drawn into the pool, -1 on failure.
    int convertYuvToRGB(const std::shared_ptr<VideoOutputChunk>& chunk, ZUGraphics::RenderTargetPoolType poolType,
                        int64_t timeMs);
    // Converts a non-padding frame at timeMs into the secondary pool and builds its record with the chunk's own
    // time restored.
    std::shared_ptr<GraphicBufferInfo> buildTransitionRecord(const std::shared_ptr<VideoOutputChunk>& chunk,
                                                             int64_t timeMs, int* index);
    void setEndTransitionByLastFrame();
    ExportOutputType exportOutputType() const;
    void notify(int32_t type, const std::shared_ptr<OutputChunk>& chunk);
    // Answers a waiting sender with "err" 0 (CHECK that it waits).
    static void replyOk(const std::shared_ptr<VUVurevoruvo::Task>& task);

    int64_t mLatestActiveTimeUs = 0;
    uint64_t mDecodedFrames = 0;
    // Written by requests of the transition dispatcher on its caller's thread.
    std::atomic<int32_t> mGeneration{0};
    bool mIsPaused = true;
    bool mSeekCompleted = false;
    int64_t mAbsoluteSeekTimeMs = -1;
    bool mSeekAtFirstFrame = false;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<VUVurevoruvo::Task> mNotifyTask;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::shared_ptr<FrameOutputGenerator> mFrameOutputGenerator;
    std::weak_ptr<VideoBufferPool> mVideoBufferPool;
    bool mPaddingExists = false;
    std::shared_ptr<VideoOutputChunk> mPaddingChunk;

private:
    void onStart();
    void onResume();
    void onFlush();
    void onDispatch(const std::shared_ptr<VUVurevoruvo::Task>& task, ExportOutputType type);
    void onHandlePaddingBuffer(int64_t absolutePaddingStartTimeUs, bool isSeek);
    void onSendEosToRenderer(const std::shared_ptr<OutputChunk>& chunk, ExportOutputType type);
    void postDispatch(int32_t generation);
    int postAndWait(uint32_t what);
    // Unless the track has just announced a frame (or a padding is due): leaves the dispatch task waiting for the
    // track's wake-up, which comes at once when a frame is ready, with frameWaitFallbackUs() as the fallback. False
    // when the track cannot wake the loop: it is pulled from at once.
    bool awaitFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onRetry();
    // Dispatches with the waiting task, if one still waits.
    void onWaitEnded();

    // The dispatch task waiting for a frame; null while none waits. A new chain (start, resume) or a pause or a
    // flush drops it.
    std::shared_ptr<VUVurevoruvo::Task> mWaitingTask;
    // The step after a wake-up (or its fallback) pulls.
    bool mFrameAnnounced = false;
    // Reused for every wait: handed to the track, and posted as the fallback, one at a time.
    std::shared_ptr<VUVurevoruvo::Task> mFrameReadyTask;
    std::shared_ptr<VUVurevoruvo::Task> mRetryTask;
    bool mRetryPending = false;
    int64_t mWaitDeadlineUs = 0;  // of the waiting task's fallback, on the looper's clock
};

}  // namespace ROVivazevazo
