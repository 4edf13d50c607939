// Pass-through export: writes each compressed sample the rewrite track queued, unchanged, to the MP4 muxer with
// its time stamp and flags (key frames found by the NAL unit parser). No graphics and no encoder are involved.
// Runs on the "ZUVideoRenderer" looper like its base; one sample per render task.
#pragma once

#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"

namespace ROVivazevazo {

class VideoRewriteRenderer : public VideoRenderer {
public:
    VideoRewriteRenderer(const std::weak_ptr<MultimediaContext>& context, const std::weak_ptr<VideoPoolMap>& pools,
                         const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                         const std::shared_ptr<MediaMuxerWrapper>& muxer);
    ~VideoRewriteRenderer() override;

    void getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs) override;

protected:
    void handleEOS(const std::shared_ptr<GraphicBufferInfo>& info) override;
    void onRender(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void onSeek() override;
    void onShow(int64_t seekTimeMs, const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    int64_t postDelayUs() const;

    // Read by the player's skip-seek query.
    std::atomic<int64_t> mMuxerTimeInterval{0};
    int64_t mLastSampleTimeMs = 0;
    std::shared_ptr<MediaMuxerWrapper> mMuxer;
    bool mRewriteMode = false;
    int64_t mRewriteStartTimeMs = 0;
};

}  // namespace ROVivazevazo
