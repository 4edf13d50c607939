// Preview on the window: render ticks from the render-tick source (at the content's frame rate, following the
// display's vsync) compare the front frame of the first video layer with the media clock, which the audio
// preview renderer anchors; late frames are dropped, early ones held, the others rendered. Runs on the
// "ZUVideoRenderer" looper like its base.
#pragma once

#include <vector>

#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ZUUtils {
class RendererCallback;
}

namespace ROVivazevazo {

class InputMediaItem;

class VideoPreviewRenderer : public VideoRenderer {
public:
    // A/V window: rendered from this far behind the clock to this far ahead of it.
    static constexpr int64_t kMaxEarlyUs = 40000;
    static constexpr int64_t kMaxLateUs = 120000;
    static constexpr int kMaxTransitionRetries = 200;
    static constexpr int64_t kShowRetryDelayUs = 5000;

    VideoPreviewRenderer(const std::weak_ptr<MultimediaContext>& context, const std::weak_ptr<VideoPoolMap>& pools,
                         const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                         const std::shared_ptr<MediaClock>& clock);
    ~VideoPreviewRenderer() override;

    int init() override;
    void start() override;
    int64_t pause() override;
    void getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs) override;

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void handleEOS(const std::shared_ptr<GraphicBufferInfo>& info) override;
    void onRender(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    int onStart() override;
    void onSeek() override;
    void onShow(int64_t seekTimeMs, const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    // The monotonic time the A/V check compares with (the media clock's base).
    virtual int64_t nowUs() const;

private:
    using TargetList = std::vector<ZUGraphics::RenderTargetInfo>;

    // Under the pool map's mutex.
    void requestRender(const std::shared_ptr<VideoBufferPool>& pool, VideoSyncStatus status,
                       const std::shared_ptr<VUVurevoruvo::Task>& task);
    void holdFrame(const std::shared_ptr<VideoBufferPool>& pool, const std::shared_ptr<GraphicBufferInfo>& info,
                   ZUGraphics::IGraphics& graphics, const std::shared_ptr<TargetList>& list);
    // Appends the secondary target when the time lies in a transition of the layer and its frame exists.
    void appendTransitionTarget(const std::shared_ptr<VideoBufferPool>& pool, int layerId, int64_t timeMs,
                                TargetList& list);
    void handleError();
    void notifyPortraitVideoUpdate(const std::shared_ptr<GraphicBufferInfo>& info);

    int64_t mFrameIntervalMs = 0;
    int32_t mTransitionRetryCount = 0;
    float mTargetFps = 30.0f;
    std::weak_ptr<InputMediaItem> mCurrentItem;
    std::shared_ptr<ZUUtils::RendererCallback> mRendererCallback;
    // The end of stream reported while the clock never ran: reported once until the next seek.
    bool mEosReported = false;
};

}  // namespace ROVivazevazo
