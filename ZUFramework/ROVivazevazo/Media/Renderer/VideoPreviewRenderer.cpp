// Shows the timeline in real time: ticks of a periodic callback become render tasks, and onRender
// compares the head frame's due time on the media clock with the current time. requestRender then
// draws the frame, drops it, or leaves it queued and lets holdFrame bridge the wait. onShow draws
// the single frame of a seek, whatever the pause state. They share the time last drawn, which also
// goes to the media clock, and they hold the pool map's lock while they read, draw and pop
// entries.
#define LOG_TAG "VideoPreviewRenderer"
#include "ROVivazevazo/Media/Renderer/VideoPreviewRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/RendererCallback.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using ZUGraphics::RenderTargetInfo;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using ZUGraphics::RENDER_TARGET_POOL_SECONDARY;

namespace {
constexpr float kInitialFps = 30.0f;
// The step by which the shown time advances while no new frame is due, whatever the tick rate.
constexpr int64_t kFrameIntervalMs = 33;
constexpr int64_t kUsPerMs = 1000;
}  // namespace

VideoPreviewRenderer::VideoPreviewRenderer(const std::weak_ptr<MultimediaContext>& context,
                                           const std::weak_ptr<VideoPoolMap>& pools,
                                           const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                           const std::shared_ptr<MediaClock>& clock)
    : VideoRenderer(context, pools, graphics) {
    MM_LOGD_AS("VideoPreviewRenderer", "[%s] %s enter.");
    mMediaClock = clock;
}

VideoPreviewRenderer::~VideoPreviewRenderer() {
    if (mRendererCallback)
        mRendererCallback->stop();
}

// The base comes first, and its error ends the call before a callback exists. The callback gets
// one task of this object, which comes back through onTaskReceived at each tick. If the callback's
// own init fails, the error is returned but the callback object is kept.
int VideoPreviewRenderer::init() {
    int err = VideoRenderer::init();
    if (err != 0) {
        MM_LOGE("[%s] %s init failed err %d", err);
        return err;
    }
    mRendererCallback = std::make_shared<ZUUtils::RendererCallback>(newTask(kWhatRendererCallback));
    err = mRendererCallback->init(kInitialFps);
    mFrameIntervalMs = kFrameIntervalMs;
    if (err != 0)
        MM_LOGE("[%s] %s RendererCallback->init failed err %d", err);
    return err;
}

void VideoPreviewRenderer::start() {
    // Ticks can begin before the start task has cleared mIsPaused; onRender drops those without
    // drawing.
    if (mRendererCallback)
        mRendererCallback->start();
    const int err = runTask(kWhatStart);
    if (err != 0)
        MM_LOGE("[%s] %s failed, err = %d", err);
}

int64_t VideoPreviewRenderer::pause() {
    // The ticks stop first, so that they do not go on behind the pause task. A render task that
    // still follows ends at the mIsPaused check.
    if (mRendererCallback)
        mRendererCallback->pause();
    const int err = runTask(kWhatPause);
    if (err != 0) {
        MM_LOGE("[%s] %s pause failed err = %d", err);
    } else {
        MM_LOGD("[%s] %s paused lastRenderedTimeMS = %ld", static_cast<long>(mLastRenderedTimeMs.load()));
    }
    return mLastRenderedTimeMs.load();
}

void VideoPreviewRenderer::getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs) {
    // Despite the method's name the first value is in milliseconds; only the duration is in
    // microseconds.
    timeMs = mLastRenderedTimeMs.load();
    durationUs = mLastRenderedDurationUs.load();
}

void VideoPreviewRenderer::onTaskReceived(const std::shared_ptr<Task>& task) {
    if (task->what() == kWhatRendererCallback) {
        postRender(0);
        return;
    }
    VideoRenderer::onTaskReceived(task);
}

int64_t VideoPreviewRenderer::nowUs() const { return VUVurevoruvo::Looper::GetNowUs(); }

int VideoPreviewRenderer::onStart() {
    mIsPaused = false;
    return 0;
}

void VideoPreviewRenderer::onSeek() {
    VideoRenderer::onSeek();
    clearSeekCompleted();
    // Lets the new position report its end again.
    mEosReported = false;
}

void VideoPreviewRenderer::handleEOS(const std::shared_ptr<GraphicBufferInfo>&) {
    MM_LOGI("[%s] %s notify to Player.");
    // The position goes back to 0 with the report, so pause and getRenderedTimeUs return 0 until
    // something is drawn again.
    mLastRenderedTimeMs = 0;
    mLastRenderedDurationUs = 0;
    notifyToListener(kTypeEndOfStream, 0, 0, 0);
}

void VideoPreviewRenderer::handleError() {
    MM_LOGI("[%s] %s notify to Player.");
    notifyToListener(kTypeError, kDetailVideo, 0, 0);
}

void VideoPreviewRenderer::notifyPortraitVideoUpdate(const std::shared_ptr<GraphicBufferInfo>& info) {
    MM_LOGD("[%s] %s");
    auto item = info->mediaItem.lock();
    auto task = std::make_shared<Task>();
    task->setInt("type", kTypePortraitVideo);
    task->setInt("status", 0);
    task->setInt("id", item ? item->getID() : InputMediaItem::kNoId);
    task->setSharedPtr("frameInfo", info->pvFrameInfo);
    EventBus::publish(VideoRendererEvent{task});
}

void VideoPreviewRenderer::appendTransitionTarget(const std::shared_ptr<VideoBufferPool>& pool, int layerId,
                                                  int64_t timeMs, TargetList& list) {
    // Adds nothing outside a transition, and nothing when the transition's buffer is not ready.
    // onShow tells the two apart by testing the region itself; the other callers draw with what is
    // there.
    if (!isTransitionRegion(layerId, timeMs))
        return;
    if (auto transition = getTransitionBufferInfo(pool, layerId, timeMs))
        list.push_back({RENDER_TARGET_POOL_SECONDARY, transition->graphicBufferIndex});
}

void VideoPreviewRenderer::onRender(const std::shared_ptr<Task>& task) {
    MM_LOGD("[%s] %s enter");
    if (mIsPaused) {
        MM_LOGD("[%s] %s State is pausedState. Exit onRender.");
        return;
    }
    auto pools = mVideoBufferPoolMap.lock();
    if (!pools)
        return;
    // Held for the whole render: the player adds and removes pools under it.
    std::lock_guard<std::mutex> poolLock(pools->mLock);
    if (pools->mPools.empty()) {
        MM_LOGI("[%s] %s no video buffer pool");
        // Without a pool the time still moves on by one step per tick and the previous picture is
        // drawn again, so the media clock keeps getting a video time.
        mLastRenderedTimeMs += mFrameIntervalMs;
        if (mMediaClock)
            mMediaClock->setLastRenderedVideoTimeMs(mLastRenderedTimeMs);
        auto graphics = mGraphics.lock();
        if (!graphics) {
            MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
            return;
        }
        graphics->render(mLastRenderedTimeMs,
                         std::make_shared<TargetList>(
                             TargetList{{RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kKeepPreviousFrame}}),
                         false);
        return;
    }
    const std::shared_ptr<VideoBufferPool>& pool = pools->mPools.begin()->second;
    auto info = pool->front();
    if (!info) {
        MM_LOGD("[%s] %s no rgbBufferInfo in VideoBufferPool. lastRenderedTime = %ld",
                static_cast<long>(mLastRenderedTimeMs.load()));
        return;
    }
    if (info->mIsEos) {
        MM_LOGI("[%s] %s EOS buffer.");
        handleEOS(info);
        pool->pop();
        return;
    }
    // The ticks follow the source: a change from 30 to 24 fps is passed on once, after which the
    // two rates match.
    if (std::fabs(info->frameRate - mTargetFps) >= FLT_EPSILON) {
        mTargetFps = info->frameRate;
        if (mRendererCallback)
            mRendererCallback->updateTargetFps(mTargetFps);
    }
    const int64_t now = nowUs();
    // Stays 0 without a clock, and 0 is taken below as no time yet, so nothing is drawn then.
    int64_t realTimeUs = 0;
    if (mMediaClock)
        mMediaClock->getRealTimeFor(info->seekTimeMs * kUsPerMs, &realTimeUs);
    // Positive while the frame is still ahead: due at 5,020,000 with now at 5,000,000 gives 20,000
    // us early.
    const int64_t diffUs = realTimeUs - now;
    MM_LOGD("[%s] %s medaTimeUs = %ld, realTimeUs = %ld nowUs = %ld, diffTimeUs = %ld",
            static_cast<long>(info->seekTimeMs * kUsPerMs), static_cast<long>(realTimeUs), static_cast<long>(now),
            static_cast<long>(diffUs));
    // The frame stays at the head and each tick asks again. If the audio ended without ever
    // setting the clock, waiting would not help, so the end is reported instead.
    if (realTimeUs == 0) {
        MM_LOGI("[%s] %s audio time is not prepared yet. lastRenderedTime = %ld(ms), graphicBufferIndex = -1",
                static_cast<long>(mLastRenderedTimeMs.load()));
        // Reported once: the frame stays queued and every later tick would report it again.
        if (mMediaClock && mMediaClock->isAudioRendererEos() && !mEosReported) {
            MM_LOGI(
                "[%s] %s VideoPreviewRenderer will stop rendering. MediaClock time has never been updated yet but "
                "AudioRenderer is stopped by EOS.");
            mEosReported = true;
            handleEOS(info);
        }
        return;
    }
    VideoSyncStatus status = kInSync;
    if (diffUs > kMaxEarlyUs) {
        MM_LOGD("[%s] %s Video is faster %ld(us) than AudioTime. bufferInfo->seekTimeMS = %ld",
                static_cast<long>(diffUs), static_cast<long>(info->seekTimeMs));
        status = kVideoEarly;
    } else if (diffUs < -kMaxLateUs) {
        MM_LOGD("[%s] %s Video is slower %ld(us) than AudioTime. bufferInfo->seekTimeMS = %ld",
                static_cast<long>(diffUs), static_cast<long>(info->seekTimeMs));
        status = kVideoLate;
    }
    requestRender(pool, status, task);
}

void VideoPreviewRenderer::requestRender(const std::shared_ptr<VideoBufferPool>& pool, VideoSyncStatus status,
                                         const std::shared_ptr<Task>& task) {
    MM_LOGD("[%s] %s enter");
    // This is the frame onRender examined, because the caller holds the pool lock across the call.
    // Without that lock the status could belong to another frame.
    auto info = pool->front();
    if (!info)
        return;
    auto list = std::make_shared<TargetList>();
    auto graphics = mGraphics.lock();
    if (!graphics) {
        MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
        return;
    }
    // Sent before the status is looked at, so a dropped frame reports its info too, and a held one
    // does so at every tick.
    if (info->pvFrameInfo)
        notifyPortraitVideoUpdate(info);
    switch (status) {
        case kVideoLate:
            MM_LOGI(
                "[%s] %s Video is slower than AudioTime. Current VideoFrame will be dropped for AVSync "
                "bufferInfo->seekTimeMS = %ld",
                static_cast<long>(info->seekTimeMs));
            pool->pop();
            // The next frame is examined now, not at the next tick.
            task->post();
            return;
        case kInSync:
            mLastRenderedTimeMs = info->seekTimeMs;
            // Remembered for holdFrame, which stops the shown time at the end of this item.
            mCurrentItem = info->mediaItem;
            if (mMediaClock)
                mMediaClock->setLastRenderedVideoTimeMs(mLastRenderedTimeMs);
            mLastRenderedDurationUs = info->durationUs;
            appendTransitionTarget(pool, info->layerIndex, mLastRenderedTimeMs, *list);
            MM_LOGI("[%s] %s rendering is done graphicBufferIndex = %d, lastRenderedTime = %ld bufferTime = %ld",
                    info->graphicBufferIndex, static_cast<long>(mLastRenderedTimeMs.load()),
                    static_cast<long>(info->seekTimeMs));
            list->push_back({RENDER_TARGET_POOL_PRIMARY, info->graphicBufferIndex});
            graphics->render(mLastRenderedTimeMs, list, false);
            pool->pop();
            return;
        case kVideoEarly:
            holdFrame(pool, info, *graphics, list);
            return;
    }
}

// Bridges the wait for a frame that is too early. The frame is not popped; the shown time moves
// towards it in steps, mostly with the previous picture, so graphics still gets a render call at
// each tick.
void VideoPreviewRenderer::holdFrame(const std::shared_ptr<VideoBufferPool>& pool,
                                     const std::shared_ptr<GraphicBufferInfo>& info, ZUGraphics::IGraphics& graphics,
                                     const std::shared_ptr<TargetList>& list) {
    auto current = mCurrentItem.lock();
    const int layerId = info->layerIndex;
    if (isTransitionRegion(layerId, mLastRenderedTimeMs)) {
        auto context = mContext.lock();
        auto model = context ? context->getPlayerModel() : nullptr;
        auto transition = model ? model->getTargetAnimationAt(layerId, mLastRenderedTimeMs) : nullptr;
        // With the shown time at 990, the incoming item starting at 1000 and the held frame at
        // 1010, the time becomes 1000 and the frame is drawn early. The comparison is strict, so
        // at 1000 it fails and the next tick takes the normal path.
        auto incoming = transition ? transition->getSecondTarget().lock() : nullptr;
        if (incoming && mLastRenderedTimeMs < incoming->getAbsoluteTime() &&
            incoming->getAbsoluteTime() < info->seekTimeMs) {
            // The incoming item starts before the held frame: show its start with the frame now.
            mLastRenderedTimeMs = incoming->getAbsoluteTime();
            if (mMediaClock)
                mMediaClock->setLastRenderedVideoTimeMs(mLastRenderedTimeMs);
            mCurrentItem = info->mediaItem;
            appendTransitionTarget(pool, layerId, mLastRenderedTimeMs, *list);
            list->push_back({RENDER_TARGET_POOL_PRIMARY, info->graphicBufferIndex});
            graphics.render(mLastRenderedTimeMs, list, false);
            MM_LOGD(
                "[%s] %s Make ZUGraphics render transition region with next item's start point. mLastRenderTimeMs "
                "%ld bufferSeekTime = %ld",
                static_cast<long>(mLastRenderedTimeMs.load()), static_cast<long>(info->seekTimeMs));
            return;
        }
        list->push_back({RENDER_TARGET_POOL_SECONDARY, RenderTargetInfo::kKeepPreviousFrame});
    }
    const int64_t last = mLastRenderedTimeMs.load();
    // Keeps the time inside the current item: with an end at 1040 the step from 1000 to 1033 is
    // taken, but the next would reach 1066 and is not. If the item is gone, this limit does not
    // apply.
    if (current && last + mFrameIntervalMs >= current->getAbsoluteTime() + current->getPadding() + current->getDuration()) {
        MM_LOGD("[%s] %s mLastRenderTimeMs %ld will not increase to prevent ZUGraphic processing wrong item.",
                static_cast<long>(last));
    } else {
        // The time does not pass the waiting frame: from 1000 towards a frame at 1050 the steps
        // are 1033 and 1050.
        mLastRenderedTimeMs = std::min(last + mFrameIntervalMs, info->seekTimeMs);
    }
    MM_LOGD(
        "[%s] %s Video is faster than AudioTime. lastRenderedTime = %ld(ms) graphicBufferIndex = %d, "
        "bufferInfo->seekTimeMS = %ld",
        static_cast<long>(mLastRenderedTimeMs.load()), RenderTargetInfo::kKeepPreviousFrame,
        static_cast<long>(info->seekTimeMs));
    if (mMediaClock)
        mMediaClock->setLastRenderedVideoTimeMs(mLastRenderedTimeMs);
    mLastRenderedDurationUs = info->durationUs;
    appendTransitionTarget(pool, layerId, mLastRenderedTimeMs, *list);
    list->push_back({RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kKeepPreviousFrame});
    graphics.render(mLastRenderedTimeMs, list, false);
}

// The frame is drawn and recorded at the requested time, not at its own: a seek to 1010 that finds
// a frame at 1000 counts as 1010. The retry paths post the same task again and leave the seek
// open.
void VideoPreviewRenderer::onShow(int64_t seekTimeMs, const std::shared_ptr<Task>& task) {
    MM_LOGD("[%s] %s enter");
    auto pools = mVideoBufferPoolMap.lock();
    std::shared_ptr<GraphicBufferInfo> shown;
    {
        // Starts empty because the pool map may be gone. Assigning an empty lock releases it
        // early, so that completeSeek runs with the pool lock free on each path that reaches it.
        std::unique_lock<std::mutex> poolLock;
        if (pools)
            poolLock = std::unique_lock<std::mutex>(pools->mLock);
        if (!pools || pools->mPools.empty()) {
            MM_LOGI("[%s] %s no video buffer pool.");
            auto graphics = mGraphics.lock();
            if (!graphics) {
                MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
                return;
            }
            // There is no pool to wait for, so the seek shows black and still completes.
            graphics->render(seekTimeMs,
                             std::make_shared<TargetList>(
                                 TargetList{{RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kBlackFrame}}),
                             false);
            poolLock = {};
            completeSeek();
            return;
        }
        const std::shared_ptr<VideoBufferPool>& pool = pools->mPools.begin()->second;
        auto info = pool->front();
        if (!info) {
            task->post(kShowRetryDelayUs);
            return;
        }
        if (info->mIsError) {
            MM_LOGI("[%s] %s Error Chunk from Dispatch. It caused by fail to getOutputFrame()");
            poolLock = {};
            // The seek is completed before the error goes out, so that it does not stay open.
            completeSeek();
            handleError();
            return;
        }
        // An end of stream passes without the flag, as no marked frame need come before it. Other
        // entries without the flag are discarded one per run, and the task is posted at once to
        // look at the next.
        if (!info->mIsEos && !info->seekCompleted) {
            MM_LOGE("[%s] %s throw away the buffer. because it is not seekCompleted buffer.");
            pool->pop();
            task->post();
            return;
        }
        auto graphics = mGraphics.lock();
        if (!graphics) {
            MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
            return;
        }
        auto list = std::make_shared<TargetList>();
        if (isTransitionRegion(info->layerIndex, seekTimeMs)) {
            appendTransitionTarget(pool, info->layerIndex, seekTimeMs, *list);
            // The transition's buffer may come later than the main frame. The main frame stays
            // queued while the task retries a limited number of times; after that it is drawn
            // without the secondary target, so a buffer that does not come cannot block the seek.
            if (list->empty() && mTransitionRetryCount < kMaxTransitionRetries) {
                ++mTransitionRetryCount;
                MM_LOGI("[%s] %s transition exists but not prepared yet. seekTime = %ld, bufferInfo->seekTimeMs = %ld",
                        static_cast<long>(seekTimeMs), static_cast<long>(info->seekTimeMs));
                task->post(kShowRetryDelayUs);
                return;
            }
        }
        list->push_back({RENDER_TARGET_POOL_PRIMARY, info->graphicBufferIndex});
        graphics->render(seekTimeMs, list, false);
        mLastRenderedTimeMs = seekTimeMs;
        if (mMediaClock)
            mMediaClock->setLastRenderedVideoTimeMs(seekTimeMs);
        mLastRenderedDurationUs = info->durationUs;
        MM_LOGI(
            "[%s] %s rendering is done graphicBufferIndex = %d, seekTime = %ld bufferInfo->seekTimeMs = %ld, "
            "durationUs %ld",
            info->graphicBufferIndex, static_cast<long>(seekTimeMs), static_cast<long>(info->seekTimeMs),
            static_cast<long>(info->durationUs));
        pool->pop();
        // Keeps the entry alive past the pop and the lock for the portrait notification at the
        // end.
        shown = info;
    }
    MM_LOGI("[%s] %s seekCompleted lastRenderedTime is %ld", static_cast<long>(mLastRenderedTimeMs.load()));
    // Gives the next seek its full number of transition retries.
    mTransitionRetryCount = 0;
    completeSeek();
    if (shown->pvFrameInfo)
        notifyPortraitVideoUpdate(shown);
}

}  // namespace ROVivazevazo
