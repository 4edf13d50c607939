// Shared base of the preview, export and rewrite renderers: picks the one for the context's view
// mode and turns the player's calls into tasks on its own looper. Control calls such as start,
// pause, seek and stop block until the looper has replied, while render and show tasks are posted
// without a reply. Those posted tasks carry the generation they were made in, and a start or seek
// raises the number so that older ones are dropped. A seek also waits under the seek lock until
// its frame is shown, it is superseded, or the pools stop making progress. init() has to come
// first, since it creates the looper that handles the tasks.
#define LOG_TAG "VideoRenderer"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"

#include <media/stagefright/foundation/ADebug.h>

#include <chrono>

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Renderer/VideoExportRenderer.h"
#include "ROVivazevazo/Media/Renderer/VideoPreviewRenderer.h"
#include "ROVivazevazo/Media/Renderer/VideoRewriteRenderer.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {
constexpr int32_t kLooperPriority = -2;
constexpr int kViewPreview = 0;
constexpr int kViewExport = 1;
constexpr int kInvalidTargetId = -999;
// The bound of a seek's wait for its show (see setSeekTimeoutMsForTest).
std::atomic<int64_t> gSeekTimeoutMs{VideoRenderer::kSeekTimeoutMs};

// Yields -999 once the item is gone, so callers can compare or log the ID without checking for
// null.
int targetId(const std::weak_ptr<InputMediaItem>& target) {
    auto item = target.lock();
    return item ? item->getID() : kInvalidTargetId;
}

// The pool keeps one start and one end frame for all of a layer's transitions, and the transition dispatcher
// replaces them on its own looper once the decoding has reached the next transition, often after the renderer:
// until then the pool still holds the earlier transition's frame, of another clip, which is not this one's.
std::shared_ptr<GraphicBufferInfo> frameOfTarget(const std::shared_ptr<GraphicBufferInfo>& info,
                                                 const std::weak_ptr<InputMediaItem>& target) {
    if (!info)
        return nullptr;
    // A frame whose item has expired is passed through unchecked. With a live item, an expired
    // target gives -999, so the frame is rejected unless the item has that very ID.
    auto item = info->mediaItem.lock();
    if (item && item->getID() != targetId(target)) {
        MM_LOGD_AS("getTransitionBufferInfo", "[%s] %s the kept frame of item[%d] is not the transition's item[%d]",
                   item->getID(), targetId(target));
        return nullptr;
    }
    return info;
}
}  // namespace

// The context must still be alive, or CHECK aborts the process. The clock is used for the preview
// only and the muxer for the rewrite only.
std::shared_ptr<VideoRenderer> VideoRenderer::Create(const std::weak_ptr<MultimediaContext>& context,
                                                     const std::weak_ptr<VideoPoolMap>& pools,
                                                     const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                                     const std::shared_ptr<MediaClock>& clock,
                                                     const std::shared_ptr<MediaMuxerWrapper>& muxer) {
    auto ctx = context.lock();
    CHECK(ctx != nullptr);
    const int viewMode = ctx->getViewMode();
    switch (viewMode) {
        case kViewPreview:
            return std::make_shared<VideoPreviewRenderer>(context, pools, graphics, clock);
        case kViewExport:
            // Export info may be null; that and a non-rewritable export both fall through to the
            // plain export renderer.
            if (ctx->getExportInfo() && ctx->getExportInfo()->isRewritable())
                return std::make_shared<VideoRewriteRenderer>(context, pools, graphics, muxer);
            return std::make_shared<VideoExportRenderer>(context, pools, graphics);
        default:
            __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] undefined video renderer type %u", kLogModule,
                                static_cast<unsigned>(viewMode));
            // Aborts the process, so an unknown view mode never reaches the null return below.
            TRESPASS();
    }
    return nullptr;
}

VideoRenderer::VideoRenderer(const std::weak_ptr<MultimediaContext>& context, const std::weak_ptr<VideoPoolMap>& pools,
                             const std::weak_ptr<ZUGraphics::IGraphics>& graphics)
    : mVideoBufferPoolMap(pools), mGraphics(graphics), mContext(context) {}

// The looper is null when init() never ran. Otherwise it is stopped before the handler is taken
// off it.
VideoRenderer::~VideoRenderer() {
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
}

// Uses shared_from_this(), so the renderer must already be owned by a shared_ptr. Tasks therefore
// can't be made in the constructor, which is why the looper is set up in init().
std::shared_ptr<Task> VideoRenderer::newTask(uint32_t what) { return std::make_shared<Task>(what, shared_from_this()); }

// Blocks the caller until onTaskReceived replies. Don't call it on the renderer's looper, which
// would wait for itself, nor with a code whose case sends no reply, such as kWhatResume,
// kWhatRender or kWhatShow.
int VideoRenderer::runTask(uint32_t what) { return VUVurevoruvo::postAndAwaitResult(newTask(what)); }

void VideoRenderer::replyTo(const std::shared_ptr<Task>& task, int err) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> token;
    // Aborts when the task was merely posted, because there is then no token to answer.
    CHECK(task->senderAwaitsResponse(&token));
    auto reply = std::make_shared<Task>();
    reply->setInt("err", err);
    reply->postReply(token);
}

void VideoRenderer::postRender(int64_t delayUs) {
    auto task = newTask(kWhatRender);
    // The generation is read at posting time. A render posted in generation 4 and delivered after
    // a seek has raised it to 5 is ignored by onTaskReceived.
    task->setInt("generation", mGeneration.load());
    task->post(delayUs);
}

int VideoRenderer::init() {
    MM_LOGD("[%s] VideoRenderer::%s enter.");
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName("ZUVideoRenderer");
    mLooper->start(false, true, kLooperPriority);
    // The handler must be registered on the looper before the first runTask, as kWhatInit is
    // delivered to it and the caller waits for its reply.
    mLooper->registerHandler(shared_from_this());
    const int err = runTask(kWhatInit);
    if (err != 0)
        MM_LOGE("[%s] VideoRenderer::%s start failed");
    return err;
}

void VideoRenderer::start() {
    if (runTask(kWhatStart) != 0)
        MM_LOGE("[%s] VideoRenderer::%s start failed");
    // Posted only after the start task has been answered: onStart raises the generation, and a
    // render posted earlier would carry the old one and be dropped.
    postRender(0);
    MM_LOGI("[%s] VideoRenderer::%s end");
}

void VideoRenderer::start(int displayColorType) {
    // Non-zero selects the HDR input, zero the encoder input. This runs before start() so that the
    // input is set up when the first render task arrives.
    const int err = runTask(displayColorType != 0 ? kWhatSetHdrInput : kWhatSetEncoderInput);
    if (err != 0) {
        MM_LOGE("[%s] VideoRenderer::%s setEncoderController failed err = %d", err);
    } else {
        MM_LOGD("[%s] VideoRenderer::%s setEncoderController");
    }
    start();
    MM_LOGD("[%s] VideoRenderer::%s exit.");
}

// The looper handles tasks one by one, so the time returned is read after it has processed the
// pause.
int64_t VideoRenderer::pause() {
    runTask(kWhatPause);
    return mLastRenderedTimeMs.load();
}

// Applies to all renderers in the process. Zero or a negative value restores the default; a seek
// already running keeps the bound it read on entry.
void VideoRenderer::setSeekTimeoutMsForTest(int64_t timeoutMs) {
    gSeekTimeoutMs = timeoutMs > 0 ? timeoutMs : kSeekTimeoutMs;
}

// Blocks until the frame is shown and returns 0, kSeekSuperseded or kSeekTimedOut. With a bound of
// 1000 ms and pool progress going from 12 to 15 in the first bound, a second one is granted; if it
// is still 15 then, the seek fails after about 2000 ms.
int VideoRenderer::seek(int64_t seekTimeMs) {
    const int64_t timeoutMs = gSeekTimeoutMs.load();
    runTask(kWhatSeek);
    auto show = newTask(kWhatShow);
    // Read after the seek task has raised the generation, so this show is accepted while renders
    // and shows from before the seek are dropped.
    show->setInt("generation", mGeneration.load());
    show->setLong("seekTimeMs", seekTimeMs);
    // The pools' locks are not taken under the seek lock.
    uint64_t progress = poolProgress();
    const auto start = std::chrono::steady_clock::now();
    bool completed = false;
    bool superseded = false;
    {
        std::lock_guard<std::mutex> l(mSeekLock);
        // Cleared before the show is posted, so that a supersede meant for an earlier seek doesn't
        // cut this one short, while one arriving from here on is kept until the wait sees it.
        mIsSeekSuperseded = false;
    }
    show->post();
    {
        std::unique_lock<std::mutex> l(mSeekLock);
        if (!mIsSeekCompleted)
            MM_LOGW("[%s] %s wait until seek complete seekTimeMs = %ld", static_cast<long>(seekTimeMs));
        // Bounded: a show that can never complete (graphics gone, no frame) must not hold the player thread. A
        // seek whose layers still make progress (a long decode towards its frame) is waited for bound after bound.
        for (;;) {
            // The predicate is tested before sleeping, so a show that completes between the post
            // and this wait isn't missed. The grace below counts from the start of the seek: a
            // supersede that comes after it has run out ends the wait at once.
            mSeekCondition.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                    [this] { return mIsSeekCompleted || mIsSeekSuperseded; });
            // A superseded seek keeps its grace to show its frame: a drag's short seeks still show theirs.
            if (!mIsSeekCompleted && mIsSeekSuperseded)
                mSeekCondition.wait_until(l, start + std::chrono::milliseconds(kSupersededSeekGraceMs),
                                          [this] { return mIsSeekCompleted; });
            completed = mIsSeekCompleted;
            superseded = !completed && mIsSeekSuperseded;
            if (completed || superseded)
                break;
            l.unlock();
            const uint64_t now = poolProgress();
            l.lock();
            // The show may have completed while the lock was released to read the pools. Without
            // this check, a finished seek with unchanged progress would be reported as timed out.
            if (mIsSeekCompleted) {
                completed = true;
                break;
            }
            if (now == progress)
                break;
            progress = now;
        }
    }
    if (superseded) {
        MM_LOGI("[%s] %s seek superseded before its frame, seekTimeMs = %ld", static_cast<long>(seekTimeMs));
        // A new generation drops the show that still retries.
        runTask(kWhatSeek);
        return kSeekSuperseded;
    }
    if (!completed) {
        MM_LOGE("[%s] %s seek not completed in %ld ms seekTimeMs = %ld", static_cast<long>(timeoutMs),
                static_cast<long>(seekTimeMs));
        // A new generation drops the show that still retries.
        runTask(kWhatSeek);
        return kSeekTimedOut;
    }
    MM_LOGW("[%s] %s success seek complete on seekTimeMs %ld", static_cast<long>(seekTimeMs));
    return 0;
}

// Comes last: the looper is stopped right after its reply, and tasks need it running. Returns the
// last rendered time even when the stop failed.
int64_t VideoRenderer::stop() {
    const int err = runTask(kWhatStop);
    if (err != 0) {
        MM_LOGE("[%s] VideoRenderer::%s stop failed err = %d", err);
    } else {
        MM_LOGD("[%s] VideoRenderer::%s stopped lastRenderedTimeMS = %ld", static_cast<long>(mLastRenderedTimeMs));
    }
    return mLastRenderedTimeMs.load();
}

// The base has no position to report and sets both values to -1; the preview renderer overrides
// this.
void VideoRenderer::getRenderedTimeUs(int64_t& timeMs, int64_t& durationUs) {
    timeMs = -1;
    durationUs = -1;
}

// Sums the progress of all pools under the map's mutex, so an advance in a single layer is enough
// to extend a seek's wait. With the pool map gone it stays 0, which seek() reads as no progress.
uint64_t VideoRenderer::poolProgress() const {
    std::shared_ptr<VideoPoolMap> pools = mVideoBufferPoolMap.lock();
    if (!pools)
        return 0;
    std::lock_guard<std::mutex> l(pools->mLock);
    uint64_t sum = 0;
    for (const auto& entry : pools->mPools)
        sum += entry.second->progress();
    return sum;
}

// Leaves the generation alone, so a render task already queued still reaches onRender after a
// pause.
void VideoRenderer::onPause() { mIsPaused = true; }

int VideoRenderer::onStart() {
    mIsPaused = false;
    // Raised on the looper but read by calling threads when they stamp a task, hence the atomic
    // load elsewhere.
    ++mGeneration;
    return 0;
}

void VideoRenderer::onSeek() { ++mGeneration; }

void VideoRenderer::onFrcRunningEvent(bool) {}

void VideoRenderer::onShow(int64_t, const std::shared_ptr<Task>&) {}

int VideoRenderer::onInit() {
    mIsPaused = false;
    return 0;
}

int VideoRenderer::onStop() {
    mIsPaused = true;
    return 0;
}

int VideoRenderer::onSetHdrInput() {
    MM_LOGI("[%s] %s kWhatSetHdr");
    mIsHdrInput = true;
    // The graphics object is held weakly and may be gone by now; the caller then gets kNoBuffer,
    // as it does when no output buffer is available.
    auto graphics = mGraphics.lock();
    if (!graphics) {
        MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
        return kNoBuffer;
    }
    mGraphicBuffer = graphics->requestExportOutputBuffer();
    if (mGraphicBuffer == nullptr) {
        MM_LOGE("[%s] %s mGraphicBuffer is nullptr. Cannot get buffer");
        return kNoBuffer;
    }
    return 0;
}

// Ends the wait in seek(). It also leaves the renderer paused, so playback after a seek needs
// another start.
void VideoRenderer::completeSeek() {
    std::lock_guard<std::mutex> l(mSeekLock);
    mIsSeekCompleted = true;
    mIsPaused = true;
    mSeekCondition.notify_one();
}

// Called from a thread other than the one blocked in seek(). It wakes that wait but doesn't end it
// at once, as the show still gets the rest of its grace period.
void VideoRenderer::supersedeSeek() {
    std::lock_guard<std::mutex> l(mSeekLock);
    mIsSeekSuperseded = true;
    mSeekCondition.notify_one();
}

// Has to run before a new seek starts waiting; a flag left over from the previous seek would end
// the wait before the new frame is shown.
void VideoRenderer::clearSeekCompleted() {
    std::lock_guard<std::mutex> l(mSeekLock);
    mIsSeekCompleted = false;
}

// Runs on the looper. Codes sent through runTask must be answered in their case on each path, or
// the calling thread stays blocked.
void VideoRenderer::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatInit:
            replyTo(task, onInit());
            break;
        case kWhatStart:
            replyTo(task, onStart());
            break;
        case kWhatPause:
            onPause();
            replyTo(task, 0);
            break;
        case kWhatSeek:
            onSeek();
            replyTo(task, 0);
            break;
        case kWhatStop: {
            // The reply goes out before the looper stops, so that the waiting player always receives it.
            replyTo(task, onStop());
            if (mLooper)
                mLooper->stop();
            break;
        }
        case kWhatResume:
            break;
        case kWhatRender: {
            int32_t generation = 0;
            // A render, show or FRC task without a generation is a programming error and aborts;
            // one with an old generation is dropped silently.
            CHECK(task->findInt("generation", &generation));
            if (generation == mGeneration.load())
                onRender(task);
            break;
        }
        case kWhatShow: {
            int32_t generation = 0;
            int64_t seekTimeMs = 0;
            CHECK(task->findInt("generation", &generation));
            CHECK(task->findLong("seekTimeMs", &seekTimeMs));
            if (generation == mGeneration.load())
                onShow(seekTimeMs, task);
            break;
        }
        case kWhatFrcRunning: {
            int32_t generation = 0;
            bool running = false;
            CHECK(task->findInt("generation", &generation));
            // The flag is optional: when it is absent, running stays false.
            task->findBool("frcRunning", &running);
            if (generation == mGeneration.load())
                onFrcRunningEvent(running);
            break;
        }
        case kWhatSetEncoderInput:
            MM_LOGI("[%s] %s kWhatSetEnc");
            mIsEncoderInput = true;
            replyTo(task, 0);
            break;
        case kWhatSetHdrInput:
            replyTo(task, onSetHdrInput());
            break;
        default:
            MM_LOGE("[%s] VideoRenderer::%s");
            break;
    }
}

void VideoRenderer::notifyToListener(int type, int detail, int extension, int64_t extension2) {
    // This task has no handler and merely carries the four values; extension2 is stored as a long,
    // the others as ints.
    auto task = std::make_shared<Task>();
    task->setInt("type", type);
    task->setInt("detail", detail);
    task->setInt("extension", extension);
    task->setLong("extension2", extension2);
    EventBus::publish(VideoRendererEvent{task});
}

// Answers false when the context or its player model is gone.
bool VideoRenderer::isTransitionRegion(int layerId, int64_t timeMs) {
    MM_LOGD("[%s] %s enter layerIndex = %d seekTime = %ld", layerId, static_cast<long>(timeMs));
    auto context = mContext.lock();
    auto model = context ? context->getPlayerModel() : nullptr;
    return model && model->checkAnimationExisting(layerId, timeMs);
}

// Returns the other clip's frame to blend at timeMs, or null. For a transition at 1000 ms lasting
// 500 ms, 1000 to 1249 takes the start frame, which must belong to the second target, and 1250 to
// 1499 the end frame, which must belong to the first. The first valid transition containing the
// time decides, even if its frame is rejected.
std::shared_ptr<GraphicBufferInfo> VideoRenderer::getTransitionBufferInfo(const std::shared_ptr<VideoBufferPool>& pool,
                                                                          int layerId, int64_t timeMs) {
    auto context = mContext.lock();
    auto model = context ? context->getPlayerModel() : nullptr;
    if (!model)
        return nullptr;
    // The model's published copy of its layers: the renderer holds the pool map's mutex here and must not wait
    // for the timeline mutex, which the player's update pass holds while it takes the pool map's.
    auto layer = model->getMediaLayer(CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, layerId));
    if (!layer || layer->getID() != layerId)
        return nullptr;
    TransitionAnimationList transitions;
    {
        // The list is copied so that the layer's lock is held briefly and not during the search
        // and its logging.
        std::lock_guard<std::mutex> l(layer->getLock());
        transitions = layer->getTransitionAnimationList();
    }
    for (const auto& transition : transitions) {
        if (!transition)
            continue;
        const int64_t start = transition->getStartTimeMS();
        const int64_t duration = transition->getDurationMS();
        if (!transition->isValid()) {
            MM_LOGW(
                "[%s] %s invalid transition item. transitionId : %d firstId : %d second Id : %d startTimeMs %ld, "
                "duration %ld. This transitionItem will not be applied. Find next transitionItem.",
                transition->getId(), targetId(transition->getFirstTarget()), targetId(transition->getSecondTarget()),
                static_cast<long>(start), static_cast<long>(duration));
            continue;
        }
        // Integer division leaves the odd millisecond to the second half: 501 gives 250 and 251.
        // Both ranges exclude their end, so no time falls into both halves.
        const int64_t half = duration / 2;
        if (start <= timeMs && timeMs < start + half) {
            MM_LOGD(
                "[%s] %s seekTimeMs %ld is on the startTransition. current animation startTime is %ld duration %ld",
                static_cast<long>(timeMs), static_cast<long>(start), static_cast<long>(duration));
            return frameOfTarget(pool->getStartTransitionBufferInfo(), transition->getSecondTarget());
        }
        if (start + half <= timeMs && timeMs < start + duration) {
            MM_LOGD("[%s] %s seekTimeMs %ld is on the endTransition. current animation startTime is %ld duration %ld",
                    static_cast<long>(timeMs), static_cast<long>(start), static_cast<long>(duration));
            return frameOfTarget(pool->getEndTransitionBufferInfo(), transition->getFirstTarget());
        }
    }
    MM_LOGD("[%s] %s no transition is detected on seekTimeMs %ld", static_cast<long>(timeMs));
    return nullptr;
}

}  // namespace ROVivazevazo
