// Export: renders the timeline frame by frame on a fixed output grid (1000 / fps ms from the seek frame),
// into the encoder's input surface or the export graphic buffer. Each output time shows the latest decoded frame
// at or before it: a frame still ahead of it waits while the previous one repeats, a frame whose successor is
// already due is skipped, and the last frame repeats up to its own end. Through the encoder it renders the next
// frame only after EncoderOutputDoneEvent; otherwise it goes on with the next queued frame at once, and an empty
// pool wakes it with the next frame. Runs on the "ZUVideoRenderer" looper; the two event listeners run on the
// publishers' threads and only post tasks.
#pragma once

#include <cstddef>
#include <vector>

#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ROVivazevazo {

struct EncoderOutputDoneEvent;
struct FrcRunningEvent;

class VideoExportRenderer : public VideoRenderer {
public:
    static constexpr size_t kNoHandle = 2147483647;
    static constexpr float kDefaultFps = 30.0f;
    static constexpr int64_t kRetryDelayUs = 5000;
    // Tolerance of the grid in ms.
    static constexpr float kGridSlackMs = 2.0f;
    // A pause finalises the graphics engine before it pauses the renderer: a render that finds the graphics gone
    // waits this long (retries × delay) for the pause before it ends the export.
    static constexpr int64_t kGraphicsGoneRetryDelayUs = 10000;
    static constexpr int kGraphicsGoneRetries = 200;

    VideoExportRenderer(const std::weak_ptr<MultimediaContext>& context, const std::weak_ptr<VideoPoolMap>& pools,
                        const std::weak_ptr<ZUGraphics::IGraphics>& graphics);
    ~VideoExportRenderer() override;

    // Event-bus listeners, on the publishers' threads.
    void encoderDone(const EncoderOutputDoneEvent& event);
    void frcRunningEvent(const FrcRunningEvent& event);

protected:
    void handleEOS(const std::shared_ptr<GraphicBufferInfo>& info) override;
    void onRender(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    int onStart() override;
    void onSeek() override;
    void onFrcRunningEvent(bool running) override;
    void onShow(int64_t seekTimeMs, const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    int onStop() override;

private:
    void requestRender(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // True when the frame after `info` (queued, else told by its duration) lies at or before `dueMs`, or when the
    // stream ends before the output time.
    static bool successorIsDue(const VideoBufferPool& pool, const GraphicBufferInfo& info, float dueMs);
    // Starts the target list with the primary entry.
    void startTargets(int primary);
    // Draws the target list at the current output time and moves the output time on by one interval.
    void renderAtOutputTime(ZUGraphics::IGraphics& graphics);
    // Reports the failed export to the player; nothing renders or retries afterwards.
    void failExport(const char* reason);
    void removeListeners();
    float chooseFrameRate() const;

    float mMuxerTimeInterval = 0.0f;
    // Where the last frame shown ends on the timeline (its time plus its duration, within its item), in ms; the
    // output times before it still show that frame at the end of the stream.
    float mShownFrameEndMs = 0.0f;
    // The item of the last frame shown; -1 before the first.
    int mShownItemId = -1;
    int64_t mRenderedFrameCount = 0;
    // Output frames of the timeline's grid before the start frame (a resumed export); 0 otherwise.
    int64_t mGridFrameOffset = 0;
    int64_t mStartTimeMs = 0;
    std::atomic<bool> mFrcRunning{false};
    size_t mEncoderEventHandle = kNoHandle;
    size_t mFrcRunEventHandle = kNoHandle;
    bool mFailed = false;
    int mGraphicsGoneRetries = 0;
    // Reused for every frame.
    std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>> mTargets;
};

}  // namespace ROVivazevazo
