// Fills an evenly spaced series of output times from the decoded frames queued in the pool map's
// first pool. After a seek, onShow takes the start time from the first marked frame and leaves
// that frame queued; onStart fixes the interval. Each render task then goes through onRender to
// requestRender, which draws, repeats or drops the head frame, and renderAtOutputTime moves on.
// mLastRenderedTimeMs is the cursor they share: between renders it holds the time the next output
// frame will get, not that of the last one drawn. Pool entries are read and popped only under the
// pool map's lock.
#define LOG_TAG "VideoExportRenderer"
#include "ROVivazevazo/Media/Renderer/VideoExportRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using ZUGraphics::RenderTargetInfo;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using ZUGraphics::RENDER_TARGET_POOL_SECONDARY;

namespace {
constexpr double kMsPerSecond = 1000.0;
constexpr float kFrameUsPerMs = 1000.0f;
constexpr int kNoTargetId = -1;

int itemId(const std::weak_ptr<InputMediaItem>& target) {
    auto item = target.lock();
    return item ? item->getID() : kNoTargetId;
}
}  // namespace

VideoExportRenderer::VideoExportRenderer(const std::weak_ptr<MultimediaContext>& context,
                                         const std::weak_ptr<VideoPoolMap>& pools,
                                         const std::weak_ptr<ZUGraphics::IGraphics>& graphics)
    : VideoRenderer(context, pools, graphics), mTargets(std::make_shared<std::vector<RenderTargetInfo>>()) {
    MM_LOGD_AS("VideoExportRenderer", "[%s] %s enter.");
    mTargets->reserve(2);
}

VideoExportRenderer::~VideoExportRenderer() {
    MM_LOGI_AS("~VideoExportRenderer", "[%s] %s");
    removeListeners();
}

void VideoExportRenderer::removeListeners() {
    MM_LOGD("[%s] %s enter. encoderHandle(%zu), frcHandle(%zu)", mEncoderEventHandle, mFrcRunEventHandle);
    EventBus::remove<EncoderOutputDoneEvent>(&mEncoderEventHandle);
    EventBus::remove<FrcRunningEvent>(&mFrcRunEventHandle);
}

// Sets the pace when the output goes through the encoder: in that mode requestRender posts nothing
// after a drawn frame, so this post brings the next one.
void VideoExportRenderer::encoderDone(const EncoderOutputDoneEvent&) {
    MM_LOGD("[%s] %s");
    // May race with the renderer's destruction, which removes this listener.
    auto self = weak_from_this().lock();
    if (!self)
        return;
    postRender(0);
}

void VideoExportRenderer::frcRunningEvent(const FrcRunningEvent& event) {
    MM_LOGI("[%s] %s");
    auto self = weak_from_this().lock();
    // An unchanged state ends here. A change travels as a task, so that mFrcRunning switches on
    // the looper, between two renders and not inside one.
    if (!self || event.running == mFrcRunning.load())
        return;
    auto task = newTask(kWhatFrcRunning);
    task->setBool("frcRunning", event.running);
    task->setInt("generation", mGeneration.load());
    task->post();
}

void VideoExportRenderer::onFrcRunningEvent(bool running) {
    MM_LOGI("[%s] %s running (%d)", running);
    if (mIsHdrInput)
        return;
    mFrcRunning = running;
    EventBus::publish(RendererBlockEvent{running});
}

// Takes the first usable rate: the output track's, then the input track's if the framework type is
// 0 and the clip is not slow motion, then 30. The input is looked at only when the output rate is
// missing or exactly 0; a negative output rate goes straight to 30.
float VideoExportRenderer::chooseFrameRate() const {
    auto context = mContext.lock();
    auto exportInfo = context ? context->getExportInfo() : nullptr;
    if (!exportInfo)
        return kDefaultFps;
    auto output = exportInfo->getVideoTrackInfo(ExportInfo::OUTPUT);
    float fps = output ? static_cast<float>(output->mFramerate) : 0.0f;
    if (fps == 0.0f) {
        auto input = exportInfo->getVideoTrackInfo(ExportInfo::INPUT);
        fps = exportInfo->getFrameworkType() == 0 && input && !input->mIsSlowMotion
                  ? static_cast<float>(input->mFramerate)
                  : kDefaultFps;
    }
    // A rate of 0 (or a bad one) would give an unbounded interval.
    return fps > 0.0f ? fps : kDefaultFps;
}

int VideoExportRenderer::onStart() {
    MM_LOGD("[%s] %s enter.");
    removeListeners();
    mEncoderEventHandle = EventBus::listen<EncoderOutputDoneEvent, VideoExportRenderer>(
        this, &VideoExportRenderer::encoderDone);
    mFrcRunEventHandle =
        EventBus::listen<FrcRunningEvent, VideoExportRenderer>(this, &VideoExportRenderer::frcRunningEvent);
    // A change published before the listener was registered would be missed, so the last known
    // state is asked for.
    if (EventBus::previousFrcEvent().running)
        onFrcRunningEvent(true);
    MM_LOGI("[%s] %s mEncoderEventHandle:%zu, mFrcRunEventHandle:%zu, mFrcRunning:%d", mEncoderEventHandle,
            mFrcRunEventHandle, mFrcRunning.load());
    mIsPaused = false;
    mMuxerTimeInterval = static_cast<float>(kMsPerSecond / chooseFrameRate());
    MM_LOGD("[%s] %s mMuxerTimeInterval = %f ", mMuxerTimeInterval);
    // A resumed export starts at a frame whose whole-ms time lies on the timeline's output grid: the grid goes on
    // from there, so that the resumed frames get the times of an export straight through.
    if (mRenderedFrameCount == 0 && mGridFrameOffset == 0 && mMuxerTimeInterval > 0.0f) {
        // At 30 fps a start at 1033 ms is 30.99 intervals, so frames is 31 and gridMs 1033. The
        // next output time is then 32 intervals, 1067 ms, where counting on from 1033 would give
        // 1066. A start at 1010 rounds to 30 frames and 1000 ms, is 10 ms off and keeps its own
        // origin.
        const int64_t frames = std::llround(static_cast<double>(mStartTimeMs) / mMuxerTimeInterval);
        const auto gridMs = static_cast<int64_t>(std::roundf(mMuxerTimeInterval * static_cast<float>(frames)));
        if (frames > 0 && std::llabs(gridMs - mStartTimeMs) <= static_cast<int64_t>(kGridSlackMs)) {
            // The offset now carries the whole start time, so mStartTimeMs has to become 0, or
            // renderAtOutputTime would count it twice.
            mGridFrameOffset = frames;
            mStartTimeMs = 0;
            mLastRenderedTimeMs = gridMs;
        }
    }
    return 0;
}

void VideoExportRenderer::onSeek() {
    VideoRenderer::onSeek();
    mFrcRunning = false;
    clearSeekCompleted();
}

int VideoExportRenderer::onStop() {
    removeListeners();
    return VideoRenderer::onStop();
}

void VideoExportRenderer::handleEOS(const std::shared_ptr<GraphicBufferInfo>&) {
    // The cursor is already one interval past the last drawn frame, so a rounded interval is taken
    // off: after ten frames from 0 at 30 fps it stands at 333, and 300 is reported, the time of
    // the tenth frame.
    const auto lastRendered = static_cast<int64_t>(static_cast<float>(mLastRenderedTimeMs.load()) -
                                                   std::roundf(mMuxerTimeInterval));
    MM_LOGI("[%s] %s notify to Player. lastRenderedTimeMs = %ld", static_cast<long>(lastRendered));
    notifyToListener(kTypeEndOfStream, 0, 0, lastRendered);
}

void VideoExportRenderer::failExport(const char* reason) {
    MM_LOGE("[%s] %s %s: the export cannot go on", reason);
    mFailed = true;
    notifyToListener(kTypeError, kDetailVideo, 0, 0);
}

// Draws nothing: it waits for the first frame marked as belonging to the new position, takes the
// start time from that frame and leaves it queued for the first render. The requested time is only
// logged, so a request for 1000 that yields a frame at 1010 starts at 1010.
void VideoExportRenderer::onShow(int64_t seekTimeMs, const std::shared_ptr<Task>& task) {
    MM_LOGW("[%s] %s enter, seekTimeMs = %ld", static_cast<long>(seekTimeMs));
    auto pools = mVideoBufferPoolMap.lock();
    if (!pools)
        return;
    {
        std::lock_guard<std::mutex> poolLock(pools->mLock);
        // No pool yet: retried like an empty one.
        if (pools->mPools.empty()) {
            MM_LOGW("[%s] %s no video buffer pool is not prepared yet.");
            task->post(kRetryDelayUs);
            return;
        }
        const std::shared_ptr<VideoBufferPool>& pool = pools->mPools.begin()->second;
        auto info = pool->front();
        if (!info) {
            task->post(kRetryDelayUs);
            return;
        }
        if (!info->seekCompleted) {
            MM_LOGE("[%s] %s throw away the buffer. because it is not seekCompleted buffer.");
            pool->pop();
            task->post();
            return;
        }
        mLastRenderedTimeMs = info->seekTimeMs;
        mStartTimeMs = info->seekTimeMs;
        // The offset and the shown frame belong to the old position. A kept offset would shift the
        // later output times, and a kept end time could repeat a frame at the end of the stream.
        mGridFrameOffset = 0;
        mShownFrameEndMs = 0.0f;
        mShownItemId = kNoTargetId;
        MM_LOGI("[%s] %s seekCompleted lastRenderedTime is %ld", static_cast<long>(mStartTimeMs));
    }
    completeSeek();
    MM_LOGW("[%s] %s end, seekTimeMs = %ld", static_cast<long>(seekTimeMs));
}

void VideoExportRenderer::onRender(const std::shared_ptr<Task>& task) {
    if (mIsPaused) {
        MM_LOGI("[%s] %s State is pausedState. Exit onRender.");
        return;
    }
    if (mFailed)
        return;
    requestRender(task);
}

void VideoExportRenderer::requestRender(const std::shared_ptr<Task>& task) {
    MM_LOGD("[%s] %s enter");
    auto context = mContext.lock();
    auto pools = mVideoBufferPoolMap.lock();
    if (!context || !pools)
        return;
    std::lock_guard<std::mutex> poolLock(pools->mLock);
    const int64_t delayUs = mIsEncoderInput && !mIsHdrInput ? context->getPostDelayTimeUs() : kRetryDelayUs;
    if (pools->mPools.empty()) {
        MM_LOGI("[%s] %s no video buffer pool is not prepared yet.");
        task->post(delayUs);
        return;
    }
    const std::shared_ptr<VideoBufferPool>& pool = pools->mPools.begin()->second;
    // An empty pool keeps the task handed to it and wakes it with the next frame, so the empty
    // path must not post it as well.
    auto info = pool->front(task);
    if (!info) {
        MM_LOGI("[%s] %s no rgbBufferInfo in VideoBufferPool. Wake after target duration.");
        return;
    }
    if (info->mIsEos) {
        // The end of stream is stamped just before the end of the timeline: output times before it and before
        // the end of the last frame shown still show that frame.
        const float endMs = std::min(mShownFrameEndMs, static_cast<float>(info->seekTimeMs));
        // A last frame at 900 ms lasting 100, with the end of stream at 999, gives endMs 999. At
        // 30 fps it is drawn at 900 and again at 933 and 967, while the end entry stays queued.
        // The next time, 1000, is past the end, so handleEOS runs and reports 967. The count test
        // is there because nothing can be repeated before a first frame.
        auto graphics = mGraphics.lock();
        if (graphics && mRenderedFrameCount >= 1 && static_cast<float>(mLastRenderedTimeMs.load()) < endMs) {
            MM_LOGD("[%s] %s the last frame lasts up to %f: shown again", static_cast<double>(endMs));
            startTargets(RenderTargetInfo::kKeepPreviousFrame);
            renderAtOutputTime(*graphics);
            if (!mIsEncoderInput && !mIsHdrInput && !mFrcRunning.load())
                task->post();
            return;
        }
        MM_LOGI("[%s] %s requestRender EOS buffer.");
        handleEOS(info);
        pool->pop();
        return;
    }
    auto item = info->mediaItem.lock();
    if (info->mIsError && !item) {
        MM_LOGI("[%s] %s requestRender Error case. ignore this buffer");
        failExport("error chunk without item");
        return;
    }
    auto graphics = mGraphics.lock();
    if (!graphics) {
        MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
        // Only failures in a row count, as a found interface resets the counter. 200 retries of 10
        // ms give about 2 seconds before the next failure ends the export.
        if (mGraphicsGoneRetries++ < kGraphicsGoneRetries) {
            task->post(kGraphicsGoneRetryDelayUs);
        } else {
            failExport("graphics interface gone");
        }
        return;
    }
    mGraphicsGoneRetries = 0;
    int primary = info->graphicBufferIndex;
    int secondary = RenderTargetInfo::kBlackFrame;
    VideoSyncStatus syncStatus = kInSync;
    bool duplicate = false;
    const int64_t last = mLastRenderedTimeMs.load();
    if (item) {
        MM_LOGD("[%s] %s sourceItem[%d] buffer timeMs = %ld, absoluteTimeMs = %ld, LastRenderedTimeMs %ld",
                item->getID(), static_cast<long>(info->seekTimeMs), static_cast<long>(item->getAbsoluteTime()),
                static_cast<long>(last));
    }
    if (mRenderedFrameCount >= 1) {
        MM_LOGD("[%s] %s mMuxerTimeInterval = %f , seekTimeMs:%ld mLastRenderedTimeMs:%ld", mMuxerTimeInterval,
                static_cast<long>(info->seekTimeMs), static_cast<long>(last));
        // The latest frame time this output time may show.
        const float dueMs = static_cast<float>(last) + kGridSlackMs;
        // For the output time 33 a frame at 35 is still shown; one at 36 stays queued and the
        // previous picture is repeated.
        if (static_cast<float>(info->seekTimeMs) > dueMs) {
            MM_LOGD("[%s] %s apply duplicated frame");
            primary = RenderTargetInfo::kKeepPreviousFrame;
            syncStatus = kVideoEarly;
            duplicate = true;
        } else if (successorIsDue(*pool, *info, dueMs) ||
                   (item && item->getDuration() > 0 &&
                    last >= item->getAbsoluteTime() + item->getDuration())) {
            // A later frame is due, or the frame's item has ended by this output time (whether or not its end
            // of stream is queued yet).
            MM_LOGD("[%s] %s need to skip frame  %ld ", static_cast<long>(info->seekTimeMs));
            // A 60 fps source at 30 fps offers frames at 17 and 33 for the output time 33, and the
            // first is dropped here. The cursor stays. The task is posted in every mode, because
            // no frame was drawn that could lead to an encoder event.
            pool->pop();
            task->post();
            return;
        }
    }
    // A repeat is looked up at the output time, a new frame at its own time, and this decides
    // which transition applies.
    const int64_t t = duplicate ? last : info->seekTimeMs;
    const int layerId = info->layerIndex;
    const bool inTransition = isTransitionRegion(layerId, t);
    if (inTransition) {
        auto model = context->getPlayerModel();
        auto transition = model ? model->getTargetAnimationAt(layerId, t) : nullptr;
        if (transition) {
            auto transitionInfo = getTransitionBufferInfo(pool, layerId, t);
            const int64_t middle = transition->getStartTimeMS() + transition->getDurationMS() / 2;
            if (!transitionInfo) {
                MM_LOGE(
                    "[%s] %s current timeMs[%ld] is transition region but transition is not prepared yet. "
                    "transition Animation[%d] firstTarget[%d] second target[%d]",
                    static_cast<long>(t), transition->getId(), itemId(transition->getFirstTarget()),
                    itemId(transition->getSecondTarget()));
                // Nothing is popped and the cursor stays, so the same output time is tried again.
                task->post(delayUs);
                return;
            }
            if (duplicate && t < middle) {
                secondary = RenderTargetInfo::kKeepPreviousFrame;
                MM_LOGD(
                    "[%s] %s current Video is fast. buffer->SeekTimeMs = %ld lastRenderedTimeMs %ld. Render both "
                    "previous frames. primaryBufferIndex = %d, secondaryBufferIndex = %d",
                    static_cast<long>(info->seekTimeMs), static_cast<long>(last), primary, secondary);
                syncStatus = kVideoEarly;
            } else if (duplicate) {
                // With the middle at 1250, the output time 1267 and the head frame at 1280, a
                // repeat would bring back the outgoing item as the main picture. The head frame is
                // drawn early instead, and stays queued for its own time.
                secondary = transitionInfo->graphicBufferIndex;
                primary = info->graphicBufferIndex;
                MM_LOGI(
                    "[%s] %s Special case I of Transition.  current Video is fast. buffer->SeekTimeMs = %ld "
                    "lastRenderedTimeMs %ld. But the lastRenderedTime is over half of the transition, next item's "
                    "first frame will be the main target. primaryBufferIndex = %d, secondaryBufferIndex = %d",
                    static_cast<long>(info->seekTimeMs), static_cast<long>(last), primary, secondary);
                syncStatus = kVideoEarly;
            } else if (last < middle && middle <= info->seekTimeMs) {
                // The 2 ms tolerance can let a frame through across the middle, such as one at
                // 1250 for the output time 1249 with the middle at 1250. Both pictures are
                // repeated, so the items do not change over too soon, and the frame waits.
                primary = secondary = RenderTargetInfo::kKeepPreviousFrame;
                MM_LOGI(
                    "[%s] %s Special case II of Transition. Both primary and secondary buffer will be set as render "
                    "previous frame on bufferInfo->seekTimeMs %ld mLastRenderedTimeMs %ld middleOfTransitionTimeMs = "
                    "%ld primaryBufferIndex = %d secondaryBufferIndex = %d",
                    static_cast<long>(info->seekTimeMs), static_cast<long>(last), static_cast<long>(middle), primary,
                    secondary);
                syncStatus = kVideoEarly;
            } else {
                secondary = transitionInfo->graphicBufferIndex;
                MM_LOGD("[%s] %s TransitionBuffer index on %ld secondaryBufferIndex = %d",
                        static_cast<long>(info->seekTimeMs), secondary);
            }
        }
    } else {
        if (!item) {
            MM_LOGE("[%s] %s source item is nullptr");
            failExport("frame without item");
            return;
        }
        // The start settles two cases. An item starting at 1001 with a frame at 1001 passes the
        // tolerance for the output time 1000, but has not begun, so the previous picture is
        // repeated and the frame waits. An item starting at 990 whose first frame is at 1005 has
        // begun by 1000, so that frame is drawn early. This happens once per item, as mShownItemId
        // then matches.
        const int64_t itemStart = item->getAbsoluteTime();
        if (!duplicate && last < itemStart) {
            MM_LOGD("[%s] %s Make Sync Fast mLastRenderedTimeMs %ld buffer start absolute = %ld ",
                    static_cast<long>(last), static_cast<long>(itemStart));
            primary = RenderTargetInfo::kKeepPreviousFrame;
            syncStatus = kVideoEarly;
        } else if (duplicate && item->getID() != mShownItemId &&
                   static_cast<float>(last) - mMuxerTimeInterval < static_cast<float>(itemStart) && itemStart <= last) {
            // The new item's first frame instead of the previous item's last one again.
            primary = info->graphicBufferIndex;
        }
    }
    startTargets(primary);
    if (inTransition) {
        MM_LOGI("[%s] %s rendering transition syncStatus = %d secondaryBufferIndex = %d", syncStatus, secondary);
        mTargets->push_back({RENDER_TARGET_POOL_SECONDARY, secondary});
    }
    renderAtOutputTime(*graphics);
    MM_LOGI(
        "[%s] %s rendering is done syncStatus = %d primaryBufferIndex = %d, time = %ld , mLastRenderedTimeMs = %ld "
        "targetList addr = %p",
        syncStatus, primary, static_cast<long>(info->seekTimeMs), static_cast<long>(last),
        static_cast<const void*>(mTargets.get()));
    if (primary == info->graphicBufferIndex) {
        // Recorded when the head frame itself was drawn, even early; a repeat keeps the old
        // values. A frame at 980 lasting 33 ms in an item that ends at 1000 gets the end 1000, not
        // 1013. A missing duration counts as one output interval.
        mShownItemId = item ? item->getID() : kNoTargetId;
        const float durationMs = info->durationUs > 0 ? static_cast<float>(info->durationUs) / kFrameUsPerMs
                                                       : mMuxerTimeInterval;
        mShownFrameEndMs = static_cast<float>(info->seekTimeMs) + durationMs;
        if (item && item->getDuration() > 0)
            mShownFrameEndMs =
                std::min(mShownFrameEndMs, static_cast<float>(item->getAbsoluteTime() + item->getDuration()));
    }
    if (syncStatus != kVideoEarly)
        pool->pop();
    // The next frame at once: an empty pool keeps the task until the dispatcher queues one.
    if (!mIsEncoderInput && !mIsHdrInput && !mFrcRunning.load())
        task->post();
}

// A queued successor's own time goes before the duration, which lets a frame be skipped before its
// successor arrives: one at 0 lasting 16.7 ms is skipped for the output time 33. With neither
// known the frame is shown. An end of stream is compared with the plain output time, without the
// tolerance, and a negative stamp does not count.
bool VideoExportRenderer::successorIsDue(const VideoBufferPool& pool, const GraphicBufferInfo& info, float dueMs) {
    if (auto next = pool.second()) {
        // The stream ends before this output time: a frame after the last output time is not shown.
        if (next->mIsEos)
            return next->seekTimeMs >= 0 && static_cast<float>(next->seekTimeMs) < dueMs - kGridSlackMs;
        return static_cast<float>(next->seekTimeMs) <= dueMs;
    }
    return info.durationUs > 0 &&
           static_cast<float>(info.seekTimeMs) + static_cast<float>(info.durationUs) / kFrameUsPerMs <= dueMs;
}

// The primary entry comes first, and requestRender adds the secondary behind it. Clearing a list
// still held elsewhere would change a frame already handed over.
void VideoExportRenderer::startTargets(int primary) {
    // The list is reused once the graphics side let go of the previous frame's.
    if (mTargets.use_count() > 1)
        mTargets = std::make_shared<std::vector<RenderTargetInfo>>();
    mTargets->clear();
    mTargets->push_back({RENDER_TARGET_POOL_PRIMARY, primary});
}

// The next time comes from the frame count, so rounding errors do not add up: at 30 fps from 0 the
// times are 33, 67 and 100, where adding a rounded 33 would reach 99. Each output frame has to
// pass here exactly once, or the later times shift.
void VideoExportRenderer::renderAtOutputTime(ZUGraphics::IGraphics& graphics) {
    const int64_t last = mLastRenderedTimeMs.load();
    graphics.render(last, mTargets, mIsHdrInput);
    if (mIsHdrInput)
        EventBus::publish(HdrBufferAvailableEvent{mGraphicBuffer, HdrBufferAvailableEvent::timeNsFromMs(last)});
    ++mRenderedFrameCount;
    mLastRenderedTimeMs = static_cast<int64_t>(
        std::roundf(mMuxerTimeInterval * static_cast<float>(mGridFrameOffset + mRenderedFrameCount)) +
        static_cast<float>(mStartTimeMs));
}

}  // namespace ROVivazevazo
