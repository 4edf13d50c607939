// Feeds the muxer with the compressed samples queued in the first video pool. onRender writes the
// front sample, pops it and posts its own task again, so the writing goes on until the
// end-of-stream sample, a pause or a lost context ends the chain. An empty pool is polled: the
// same task is posted with the context's delay. A seek is complete as soon as a sample is waiting,
// and that sample stays in the pool for the next onRender. The last time and the sample interval
// are atomics, because getRenderedTimeUs reads them from another thread.
#define LOG_TAG "VideoRewriteRenderer"
#include "ROVivazevazo/Media/Renderer/VideoRewriteRenderer.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Common/NalUnitParser.h"
#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kMsPerSecond = 1000;
constexpr uint32_t kFlagKeyFrame = 1;
constexpr uint32_t kFlagCodecConfig = 2;
constexpr uint32_t kFlagEndOfStream = 4;
constexpr uint32_t kFlagOtherFrame = 8;

// Frees the sample description the muxer wrapper made.
struct BufferInfoDeleter {
    void operator()(AMediaCodecBufferInfo* info) const { delete info; }
};
using BufferInfoPtr = std::unique_ptr<AMediaCodecBufferInfo, BufferInfoDeleter>;
}  // namespace

VideoRewriteRenderer::VideoRewriteRenderer(const std::weak_ptr<MultimediaContext>& context,
                                           const std::weak_ptr<VideoPoolMap>& pools,
                                           const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                           const std::shared_ptr<MediaMuxerWrapper>& muxer)
    : VideoRenderer(context, pools, graphics), mMuxer(muxer) {
    auto ctx = context.lock();
    auto exportInfo = ctx ? ctx->getExportInfo() : nullptr;
    if (exportInfo) {
        mRewriteMode = exportInfo->getRewriteMode();
        mRewriteStartTimeMs = exportInfo->getRewriteStartTime();
    }
    MM_LOGI_AS("VideoRewriteRenderer", "[%s] %s mRewriteStartTimeMs = %ld, mRewriteMode = %d",
               static_cast<long>(mRewriteStartTimeMs), mRewriteMode);
}

VideoRewriteRenderer::~VideoRewriteRenderer() { MM_LOGI_AS("~VideoRewriteRenderer", "[%s] %s"); }

// Both values are in milliseconds here: the interval is a difference of sample times or 1000 /
// fps.
void VideoRewriteRenderer::getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs) {
    timeMs = mLastRenderedTimeMs.load();
    durationUs = mMuxerTimeInterval.load();
}

int64_t VideoRewriteRenderer::postDelayUs() const {
    auto context = mContext.lock();
    return context ? context->getPostDelayTimeUs() : MultimediaContext::kPostDelayUs;
}

// Without the rewrite mode the last time has already moved past the final sample by one interval,
// so taking the interval off gives that sample's start: two samples at 30 fps leave 66 ms with an
// interval of 33 ms, and 33 ms is reported.
void VideoRewriteRenderer::handleEOS(const std::shared_ptr<GraphicBufferInfo>&) {
    const auto last =
        static_cast<int64_t>(static_cast<double>(mLastRenderedTimeMs.load()) - static_cast<double>(mMuxerTimeInterval));
    MM_LOGI("[%s] %s fire VideoRendererEvent. lastRenderTimeMs = %ld", static_cast<long>(last));
    notifyToListener(kTypeEndOfStream, 0, 0, last);
}

void VideoRewriteRenderer::onSeek() {
    VideoRenderer::onSeek();
    clearSeekCompleted();
}

void VideoRewriteRenderer::onShow(int64_t seekTimeMs, const std::shared_ptr<Task>& task) {
    MM_LOGW("[%s] %s enter seekTimeMs = %ld", static_cast<long>(seekTimeMs));
    auto pools = mVideoBufferPoolMap.lock();
    if (!pools)
        return;
    {
        std::lock_guard<std::mutex> poolLock(pools->mLock);
        if (pools->mPools.empty()) {
            MM_LOGW("[%s] %s no video buffer pool is not prepared yet.");
            task->post(postDelayUs());
            return;
        }
        // The task is posted again, so the waiting seek stays open until a sample has been queued.
        if (!pools->mPools.begin()->second->front()) {
            MM_LOGW("[%s] %s no rgbBufferInfo in VideoBufferPool. Wake after target duration.");
            task->post(postDelayUs());
            return;
        }
    }
    // The sample stays queued as the first one to write.
    completeSeek();
    MM_LOGW("[%s] %s end Seek Completed. seekTimeMs = %ld", static_cast<long>(seekTimeMs));
}

void VideoRewriteRenderer::onRender(const std::shared_ptr<Task>& task) {
    if (mIsPaused) {
        MM_LOGW("[%s] %s State is pausedState. Exit onRender.");
        return;
    }
    auto context = mContext.lock();
    auto pools = mVideoBufferPoolMap.lock();
    if (!context || !pools || !mMuxer)
        return;
    // Held from front() to pop(), so the sample written is the one removed. Code that needs this
    // lock waits for the muxer write.
    std::lock_guard<std::mutex> poolLock(pools->mLock);
    if (pools->mPools.empty()) {
        MM_LOGI("[%s] %s no video buffer pool is not prepared yet.");
        task->post(postDelayUs());
        return;
    }
    const std::shared_ptr<VideoBufferPool>& pool = pools->mPools.begin()->second;
    auto info = pool->front();
    auto record = std::dynamic_pointer_cast<RewriteBufferInfo>(info);
    if (!info) {
        MM_LOGI("[%s] %s no rgbBufferInfo in VideoBufferPool. Wake after target duration.");
        task->post(postDelayUs());
        return;
    }
    int64_t timeUs = 0;
    if (mRewriteMode && record) {
        // With a start of 2000 ms a sample at 2,500,000 us is written at 500,000 us. The other
        // branch uses the running sum of intervals, and a result below zero becomes 0.
        timeUs = record->bufferTimeUS - mRewriteStartTimeMs * kUsPerMs;
    } else {
        timeUs = mLastRenderedTimeMs.load() * kUsPerMs;
    }
    timeUs = std::max<int64_t>(timeUs, 0);
    // An entry of another type than RewriteBufferInfo ends the stream just as the end mark does.
    // The task is not posted again.
    if (info->mIsEos || !record) {
        MM_LOGI("[%s] %s requestRender EOS buffer.");
        BufferInfoPtr end(MediaMuxerWrapper::createMediaBufferInfo(0, timeUs, kFlagEndOfStream));
        mMuxer->writeVideoSampleData(nullptr, end.get());
        handleEOS(info);
        pool->pop();
        return;
    }
    auto parser = context->getNalUnitParser();
    const bool isKey = parser && record->streamData &&
                       parser->IsIFrame(record->codecType, record->streamData.get(),
                                        static_cast<uint32_t>(record->streamSize));
    const uint32_t flags = record->isCsd ? kFlagCodecConfig : isKey ? kFlagKeyFrame : kFlagOtherFrame;
    BufferInfoPtr sample(MediaMuxerWrapper::createMediaBufferInfo(record->streamSize, timeUs, flags));
    MM_LOGD(
        "[%s] %s bufferPool bufferInfo->bufferTimeUS  = %ld, timeStamp = %ld streamData = %p, streamSize = %d isCsd = "
        "%d codecType = %d flag = %d",
        static_cast<long>(record->bufferTimeUS), static_cast<long>(timeUs),
        static_cast<const void*>(record->streamData.get()), record->streamSize, record->isCsd, record->codecType,
        static_cast<int>(flags));
    mMuxer->writeVideoSampleData(record->streamData.get(), sample.get());
    // Codec configuration carries no picture, so it must not advance the time; otherwise the
    // running sum would stamp the first frame one interval late.
    if (!record->isCsd) {
        // 0 stands for no earlier sample, so the frame rate gives the interval then: 30 fps gives
        // 1000 / 30 = 33 ms, an unknown rate gives 0.
        if (mLastSampleTimeMs != 0) {
            mMuxerTimeInterval = record->seekTimeMs - mLastSampleTimeMs;
        } else {
            auto item = record->mediaItem.lock();
            auto track = item ? std::dynamic_pointer_cast<VideoTrackInfo>(item->getVideoTrackInfo()) : nullptr;
            const int fps = track ? track->mFramerate : 0;
            mMuxerTimeInterval = fps != 0 ? kMsPerSecond / fps : 0;
        }
        if (mRewriteMode) {
            // Compressed samples can come in decoding order, where time stamps step back; after
            // 100 ms a sample at 66 ms leaves the time at 100 ms.
            mLastRenderedTimeMs = std::max(timeUs / kUsPerMs, mLastRenderedTimeMs.load());
        } else {
            mLastRenderedTimeMs += mMuxerTimeInterval.load();
        }
        mLastSampleTimeMs = record->seekTimeMs;
        MM_LOGD("[%s] %s stream time stamp = %ld lastRenderedTimeMs = %ld, mMuxerTimeInterval = %ld",
                static_cast<long>(timeUs), static_cast<long>(mLastRenderedTimeMs.load()),
                static_cast<long>(mMuxerTimeInterval.load()));
    }
    pool->pop();
    // Posting again instead of looping lets a pause or stop queued on the looper run between two
    // samples.
    task->post();
}

}  // namespace ROVivazevazo
