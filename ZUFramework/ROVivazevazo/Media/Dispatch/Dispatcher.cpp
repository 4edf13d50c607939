// Runs the video output loop on a looper of its own: each step takes a chunk from the frame
// generator, converts it to a graphic buffer where needed, puts a record into the buffer pool and
// posts itself again. The calls that steer the loop only post tasks, so their effects happen in
// order on that looper; start, pause and flush also wait for a reply. Each chain of steps carries
// a generation number, and raising mGeneration drops the steps of older chains. initialize must
// come first, because it makes the looper that receives the tasks.
#define LOG_TAG "Dispatcher"
#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"

#include <algorithm>
#include <gui/BufferItem.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kLooperPriority = -2;
constexpr int32_t kNoNextItem = -1;
}  // namespace

// Context, pool and graphics are locked at each use, so a late task finds them gone and backs out
// instead of keeping them alive. The looper is set up in initialize and not here, because
// shared_from_this works only once a shared_ptr owns the object.
Dispatcher::Dispatcher(const std::shared_ptr<MultimediaContext>& context,
                       const std::shared_ptr<FrameOutputGenerator>& generator,
                       const std::weak_ptr<VideoBufferPool>& pool, const std::shared_ptr<VUVurevoruvo::Task>& notify,
                       const std::weak_ptr<ZUGraphics::IGraphics>& graphics)
    : mContext(context),
      mNotifyTask(notify),
      mGraphics(graphics),
      mFrameOutputGenerator(generator),
      mVideoBufferPool(pool) {}

Dispatcher::~Dispatcher() {
    MM_LOGI_AS("~Dispatcher", "[%s] %s enter");
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    MM_LOGI_AS("~Dispatcher", "[%s] %s out");
}

int Dispatcher::initialize() {
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName("ZUDispatcher");
    mLooper->start(false, false, kLooperPriority);
    mLooper->registerHandler(shared_from_this());
    mFrameReadyTask = std::make_shared<VUVurevoruvo::Task>(kWhatFrameReady, shared_from_this());
    mRetryTask = std::make_shared<VUVurevoruvo::Task>(kWhatRetry, shared_from_this());
    // A looper made again (after a stop) has no task of the last one.
    mWaitingTask.reset();
    // A retry still marked as pending from the last looper would keep awaitFrame from posting one
    // on this looper, and a wait whose wake-up fails to come would not end.
    mRetryPending = false;
    return 0;
}

void Dispatcher::stop() {
    if (!mLooper) return;
    mLooper->stop();
    mLooper->unregisterHandler(id());
    mLooper.reset();
}

// Blocks until the handler reaches replyOk, so the effect is in place on return: after pause,
// mIsPaused is set and no step is left waiting for a frame. It must not be called on the
// dispatcher's own looper, which has to be free to run the handler.
int Dispatcher::postAndWait(uint32_t what) {
    return VUVurevoruvo::postAndAwaitResult(std::make_shared<VUVurevoruvo::Task>(what, shared_from_this()));
}

int Dispatcher::start() { return postAndWait(kWhatStart); }

int Dispatcher::pause() { return postAndWait(kWhatPause); }

void Dispatcher::resume() { std::make_shared<VUVurevoruvo::Task>(kWhatResume, shared_from_this())->post(); }

int Dispatcher::flush() {
    const int err = postAndWait(kWhatFlush);
    if (err != 0) MM_LOGE("[%s] %s end with unexpected err = %d", err);
    return err;
}

// Only records the target; the seeking is done by the running loop or by one that a later start or
// resume begins. Post it after a flush, not before, since onFlush sets the target back to -1.
void Dispatcher::seekTo(int64_t absoluteSeekTimeMs, bool atFirstFrame) {
    auto task = std::make_shared<VUVurevoruvo::Task>(kWhatSeekTo, shared_from_this());
    task->setLong("seekTimeMS", absoluteSeekTimeMs);
    task->setBool("atFirstFrame", atFirstFrame);
    task->post();
}

void Dispatcher::sendPaddingBuffer(int64_t absolutePaddingStartTimeUs, bool isSeek) {
    auto task = std::make_shared<VUVurevoruvo::Task>(kWhatHandlePadding, shared_from_this());
    task->setLong("absolutePaddingStartTime", absolutePaddingStartTimeUs);
    task->setBool("isSeek", isSeek);
    task->post();
}

void Dispatcher::sendEosToRenderer(const std::shared_ptr<void>& chunk) {
    auto task = std::make_shared<VUVurevoruvo::Task>(kWhatSendEos, shared_from_this());
    task->setSharedPtr("frameChunk", chunk);
    task->post();
}

void Dispatcher::updateFrameOutputGenerator(const std::shared_ptr<FrameOutputGenerator>& generator) {
    auto task = std::make_shared<VUVurevoruvo::Task>(kWhatUpdateGenerator, shared_from_this());
    task->setSharedPtr("generator", generator);
    task->post();
}

int Dispatcher::getDefaultGraphicBufferIndex(uint32_t flags) {
    return flags == OutputChunk::kFlagEndPadding ? ZUGraphics::RenderTargetInfo::kKeepPreviousFrame
                                                 : ZUGraphics::RenderTargetInfo::kBlackFrame;
}

bool Dispatcher::isPaddingBuffer(uint32_t flags) {
    return flags == OutputChunk::kFlagPadding || flags == OutputChunk::kFlagEndPadding;
}

int64_t Dispatcher::nowUs() const { return VUVurevoruvo::Looper::GetNowUs(); }

int64_t Dispatcher::frameWaitFallbackUs() const { return kFrameWaitFallbackUs; }

int64_t Dispatcher::postDelayUs(const MultimediaContext& context) const {
    // The pool's room and the track's wake-ups pace the loop; the converter of an export keeps its pause.
    const int64_t delayUs = context.getPostDelayTimeUs();
    return delayUs == MultimediaContext::kExportFrcPostDelayUs ? delayUs : 0;
}

void Dispatcher::replyOk(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> token;
    // Aborts when nobody waits for an answer, so replyOk belongs only to tasks sent through
    // postAndWait.
    CHECK(task->senderAwaitsResponse(&token));
    auto reply = std::make_shared<VUVurevoruvo::Task>();
    reply->setInt("err", 0);
    reply->postReply(token);
}

ExportOutputType Dispatcher::exportOutputType() const {
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    return context && context->isRewritable() ? EXPORT_OUTPUT_TYPE_REWRITE : EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER;
}

void Dispatcher::notify(int32_t type, const std::shared_ptr<OutputChunk>& chunk) {
    if (!mNotifyTask) return;
    std::shared_ptr<VUVurevoruvo::Task> task = mNotifyTask->dup();
    task->setInt("type", type);
    if (chunk) task->setSharedPtr("frameChunk", chunk);
    task->post();
}

void Dispatcher::onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    switch (task->what()) {
        case kWhatStart:
            MM_LOGI("[%s] %s kWhatStart");
            onStart();
            replyOk(task);
            break;
        case kWhatPause:
            MM_LOGI("[%s] %s kWhatPause");
            MM_LOGI_AS("onPause", "[%s] %s enter");
            // The generation stays as it is. A step still queued, or kept by the pool, ends at the
            // mIsPaused check in onDispatch, which returns without posting again.
            mIsPaused = true;
            mWaitingTask.reset();
            replyOk(task);
            break;
        case kWhatResume:
            onResume();
            break;
        case kWhatFlush:
            MM_LOGI("[%s] %s kWhatFlush");
            onFlush();
            replyOk(task);
            break;
        case kWhatSeekTo: {
            int64_t seekTimeMs = 0;
            CHECK(task->findLong("seekTimeMS", &seekTimeMs));
            MM_LOGI_AS("onSeekTo", "[%s] %s enter absoluteSeekTimeMs = %ld", static_cast<long>(seekTimeMs));
            mAbsoluteSeekTimeMs = seekTimeMs;
            mSeekAtFirstFrame = false;
            task->findBool("atFirstFrame", &mSeekAtFirstFrame);
            break;
        }
        case kWhatHandlePadding: {
            int64_t startUs = 0;
            bool isSeek = false;
            CHECK(task->findLong("absolutePaddingStartTime", &startUs));
            CHECK(task->findBool("isSeek", &isSeek));
            onHandlePaddingBuffer(startUs, isSeek);
            // A loop waiting for a frame takes the padding now.
            onWaitEnded();
            break;
        }
        case kWhatSendEos: {
            std::shared_ptr<void> chunk;
            CHECK(task->findSharedPtr("frameChunk", &chunk));
            onSendEosToRenderer(std::static_pointer_cast<OutputChunk>(chunk), exportOutputType());
            break;
        }
        case kWhatUpdateGenerator: {
            std::shared_ptr<void> generator;
            CHECK(task->findSharedPtr("generator", &generator));
            MM_LOGI_AS("onUpdateFrameOutputGenerator", "[%s] %s enter");
            mFrameOutputGenerator = std::static_pointer_cast<FrameOutputGenerator>(generator);
            // A loop waiting on the previous track asks the new one now.
            onWaitEnded();
            break;
        }
        case kWhatDispatch: {
            int32_t generation = 0;
            CHECK(task->findInt("generation", &generation));
            // With generation 4 current, a resume raises it to 5, and a step tagged 4 that was
            // still queued ends here. Without this check two chains would pull from the same
            // generator side by side.
            if (generation != mGeneration.load()) {
                MM_LOGI("[%s] %s, kWhatDispatch generation is not match generation %d, mGeneration %d", generation,
                        mGeneration.load());
                break;
            }
            onDispatch(task, exportOutputType());
            break;
        }
        case kWhatFrameReady:
            onWaitEnded();
            break;
        case kWhatRetry:
            onRetry();
            break;
        default:
            MM_LOGE("[%s] %s wrong task %d", static_cast<int>(task->what()));
            LOG_ALWAYS_FATAL("Should not be here.");
    }
}

void Dispatcher::postDispatch(int32_t generation) {
    auto task = std::make_shared<VUVurevoruvo::Task>(kWhatDispatch, shared_from_this());
    task->setInt("generation", generation);
    task->post();
}

// Returns true when the step is parked in mWaitingTask and the caller must leave it; a wake-up,
// the retry, padding or a new generator brings it back through onWaitEnded. There is no wait when
// a frame was already announced, padding is pending, no generator is set or wakeOnNextFrame
// declines.
bool Dispatcher::awaitFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    if (mFrameAnnounced || mPaddingExists || !mFrameOutputGenerator ||
        !mFrameOutputGenerator->wakeOnNextFrame(mFrameReadyTask)) {
        return false;
    }
    mWaitingTask = task;
    // One retry in flight: a later wait moves its deadline, and the retry, when it comes, waits out the rest.
    const int64_t delayUs = frameWaitFallbackUs();
    // Say the delay is 100 ms. A retry posted at 0 also serves a wait begun at 60: it arrives at
    // 100, onRetry finds 60 ms left until the deadline at 160, and posts the retry again for that
    // rest.
    mWaitDeadlineUs = VUVurevoruvo::Looper::GetNowUs() + delayUs;
    if (!mRetryPending) {
        mRetryPending = true;
        mRetryTask->post(delayUs);
    }
    return true;
}

void Dispatcher::onRetry() {
    mRetryPending = false;
    if (!mWaitingTask) return;
    const int64_t leftUs = mWaitDeadlineUs - VUVurevoruvo::Looper::GetNowUs();
    if (leftUs > 0) {
        mRetryPending = true;
        mRetryTask->post(leftUs);
        return;
    }
    onWaitEnded();
}

void Dispatcher::onWaitEnded() {
    // The wake-up and the retry: the other one came first, or the chain was left.
    if (!mWaitingTask) return;
    std::shared_ptr<VUVurevoruvo::Task> task = std::move(mWaitingTask);
    mWaitingTask.reset();
    int32_t generation = 0;
    CHECK(task->findInt("generation", &generation));
    if (generation != mGeneration.load()) return;
    // Lets the step pass awaitFrame instead of being parked again. If onDispatch leaves earlier
    // because the pool is full, the mark stays and serves the step when the pool posts it.
    mFrameAnnounced = true;
    onDispatch(task, exportOutputType());
}

void Dispatcher::onStart() {
    MM_LOGW("[%s] %s enter isPaused %d", mIsPaused ? 1 : 0);
    // A start on a dispatcher that is not paused changes nothing and is still answered with 0.
    // Otherwise the reply goes out before the first step runs, since that step is only posted
    // here.
    if (!mIsPaused) return;
    mWaitingTask.reset();
    mIsPaused = false;
    mSeekCompleted = false;
    // Time spent paused must not count towards the no-frame time-out.
    mLatestActiveTimeUs = nowUs();
    postDispatch(++mGeneration);
}

void Dispatcher::onResume() {
    MM_LOGW("[%s] %s enter");
    mWaitingTask.reset();
    mIsPaused = false;
    mLatestActiveTimeUs = nowUs();
    // A new chain: a step the last one posted before it paused (a seek's frame) is dropped, not run beside it.
    postDispatch(++mGeneration);
}

void Dispatcher::onFlush() {
    MM_LOGI("[%s] %s enter");
    // Ends the current chain, and no new one is posted here. onStart begins one only from the
    // paused state, so a dispatcher flushed while running needs a pause and a start, or a resume,
    // to go on.
    ++mGeneration;
    mWaitingTask.reset();
    mSeekCompleted = false;
    mAbsoluteSeekTimeMs = -1;
    mSeekAtFirstFrame = false;
    mPaddingExists = false;
    mPaddingChunk.reset();
    if (std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock()) pool->flush();
}

// Tests for a different count, not a higher one: going from 12 to 15 is progress, and so is a new
// generator that stands at 3. It also stores the count, so onDispatch calls it with or without a
// chunk; otherwise frames already delivered would pass for progress in a later empty step.
bool Dispatcher::sourceDecoded() {
    const uint64_t count = mFrameOutputGenerator ? mFrameOutputGenerator->decodedFrameCount() : 0;
    const bool changed = count != mDecodedFrames;
    mDecodedFrames = count;
    return changed;
}

std::shared_ptr<OutputChunk> Dispatcher::getOutputFrame() {
    MM_LOGD("[%s] %s enter, mPaddingExists = %d", mPaddingExists ? 1 : 0);
    if (mPaddingExists) {
        // Padding goes ahead of the generator's frames and is given out once; this flag, not
        // mPaddingChunk, says whether one is pending.
        mPaddingExists = false;
        return mPaddingChunk;
    }
    return mFrameOutputGenerator ? mFrameOutputGenerator->getFrameOutput() : nullptr;
}

// One step of the loop. The same task is posted again for the next step, so it keeps the
// generation it was made with. A return without a post ends the chain, as when paused, at end of
// stream or after the time-out; only a full pool and awaitFrame keep the task to continue it
// later.
void Dispatcher::onDispatch(const std::shared_ptr<VUVurevoruvo::Task>& task, ExportOutputType type) {
    MM_LOGD("[%s] %s enter");
    if (mIsPaused) {
        MM_LOGI("[%s] %s State is paused");
        return;
    }
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock();
    if (!context || !pool) return;
    const int buffers = context->getNumOfGraphicBuffers();
    // One of several buffers is left out of the bound: 4 buffers give 3. A single buffer stays at
    // 1 instead of falling to 0.
    const int bound = buffers > 1 ? buffers - 1 : buffers;
    // A full pool keeps the task and posts it when the renderer pops a frame.
    if (!pool->isBufferAvailable(task, bound)) return;

    // A track that wakes the loop is pulled from once it has a frame; a pull after its wake-up that finds
    // nothing (a frame not ready to be taken yet) falls back on the retry delay.
    if (awaitFrame(task)) return;
    mFrameAnnounced = false;

    // Taken before the pull so that the whole step counts towards the pause: with a pause of 20
    // ms, a step of 8 ms posts the next one after 12 ms, and a step of 25 ms posts it at once.
    const int64_t stepStartUs = nowUs();
    std::shared_ptr<OutputChunk> chunk = getOutputFrame();
    const int64_t now = nowUs();
    // Frames decoded since the last step without a chunk coming out of them (a seek passing over the frames
    // before its target) keep the loop alive: only a source that does nothing for the time-out is given up.
    const bool decoded = sourceDecoded();
    if (!chunk) {
        if (decoded) {
            mLatestActiveTimeUs = now;
            pool->noteProgress();
        }
        // Measured from the last activity, not from the first empty step. Past the limit the owner
        // is told without a chunk, and the loop rests until a new chain is posted.
        if (now - mLatestActiveTimeUs <= kNoFrameTimeoutUs) {
            task->post(kRetryDelayUs);
            return;
        }
        MM_LOGE(
            "[%s] %s Try to getOutputFrame() more than 4sec, But still failed with nullPtr frameChunk nowUs =  %ld "
            "mLatestActiveTimeUs = %ld",
            static_cast<long>(now), static_cast<long>(mLatestActiveTimeUs));
        notify(kNotifyNoFrame, nullptr);
        return;
    }
    MM_LOGD("[%s] %s frame chunk is existing. timestamp = %ld", static_cast<long>(chunk->absoluteTimeMs));

    if ((chunk->flags & OutputChunk::kFlagEos) != 0) {
        mLatestActiveTimeUs = now;
        MM_LOGI("[%s] %s current chunk is EOS chunk.");
        // Done before the notification, so that a closing transition frame is already in the pool
        // when the owner learns of the end. The end-of-stream record itself is enqueued only
        // through sendEosToRenderer.
        if (type == EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER) setEndTransitionByLastFrame();
        notify(kNotifyEos, chunk);
        MM_LOGI("[%s] %s Dispatcher loop will be terminated. LayerIndex = %d", chunk->layerIndex);
        return;
    }

    int index = ZUGraphics::RenderTargetInfo::kKeepPreviousFrame;
    bool active = true;
    if (type == EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER) {
        index = getDefaultGraphicBufferIndex(chunk->flags);
        if (!isPaddingBuffer(chunk->flags)) {
            index = convertYuvToRGB(std::static_pointer_cast<VideoOutputChunk>(chunk),
                                    ZUGraphics::RENDER_TARGET_POOL_PRIMARY, chunk->absoluteTimeMs);
            if (index < 0) {
                // The frame keeps its place with the previous picture; failures in a row end in the time-out.
                MM_LOGE("[%s] %s conversion failed frameChunk time = %ld", static_cast<long>(chunk->absoluteTimeMs));
                active = false;
            }
        }
    }
    if (active) mLatestActiveTimeUs = now;

    // A target of -1 means that no seek is running. With a target of 2000, a chunk at 1960 is
    // enqueued as usual and the first one at 2000 or later completes the seek. With
    // mSeekAtFirstFrame set, the next chunk completes it whatever its time, even a padding chunk.
    if (mAbsoluteSeekTimeMs >= 0 && (mSeekAtFirstFrame || chunk->absoluteTimeMs >= mAbsoluteSeekTimeMs)) {
        MM_LOGD("[%s] %s seek is completed frameChunk time = %ld, seekTime = %ld",
                static_cast<long>(chunk->absoluteTimeMs), static_cast<long>(mAbsoluteSeekTimeMs));
        // Stops the loop on the target frame: this chunk is still enqueued, marked as seek
        // completed, and the step posted at the end returns at the mIsPaused check.
        mIsPaused = true;
        mSeekCompleted = true;
        mAbsoluteSeekTimeMs = -1;
        mSeekAtFirstFrame = false;
    }
    pool->enqueue(GraphicBufferInfoFactory::BuildFromOutputChunk(type, chunk, index, mSeekCompleted));
    // The chunk dies here, on this looper, before the next step.
    chunk.reset();
    // A pause between frames (see postDelayUs) counts the time this step took towards it.
    task->post(std::max<int64_t>(0, postDelayUs(*context) - (nowUs() - stepStartUs)));
}

// Gives the index of the converted buffer; callers take a negative one as failure, which is also
// the result when graphics is gone. timeMs is separate from the chunk's own time because a
// transition frame is converted for the middle of its transition. A missing buffer or colour
// aspect is passed on as null.
int Dispatcher::convertYuvToRGB(const std::shared_ptr<VideoOutputChunk>& chunk,
                                ZUGraphics::RenderTargetPoolType poolType, int64_t timeMs) {
    MM_LOGD("[%s] %s enter poolType %d", static_cast<int>(poolType));
    std::shared_ptr<ZUGraphics::IGraphics> graphics = mGraphics.lock();
    std::shared_ptr<ZUCommon::ColorAspect> colorAspect = chunk->colorAspect.lock();
    if (!colorAspect) MM_LOGD("[%s] %s colorAspect is nullptr");
    int index = -1;
    if (graphics) {
        android::sp<android::GraphicBuffer>* buffer =
            chunk->bufferItem != nullptr ? &chunk->bufferItem->mGraphicBuffer : nullptr;
        index = graphics->convert(poolType, chunk->width, chunk->height, chunk->cropWidth, chunk->cropHeight,
                                  chunk->orientation, timeMs, buffer, colorAspect, chunk->bitDepth);
    } else {
        MM_LOGE("[%s] %s GraphicsInterface is nullptr. Cannot request the task.");
    }
    MM_LOGD("[%s] %s is completed : GraphicBufferIndex : %d, absoluteTimeMs = %ld", index,
            static_cast<long>(chunk->absoluteTimeMs));
    return index;
}

void Dispatcher::onHandlePaddingBuffer(int64_t absolutePaddingStartTimeUs, bool isSeek) {
    MM_LOGI("[%s] %s enter absolutePaddingStartTimeUS = %ld, isSeek = %d",
            static_cast<long>(absolutePaddingStartTimeUs), isSeek ? 1 : 0);
    auto chunk = std::make_shared<VideoOutputChunk>();
    // Integer division drops the rest: 1234567 us becomes 1234 ms. A padding chunk still pending
    // is replaced by this one.
    chunk->absoluteTimeMs = absolutePaddingStartTimeUs / kUsPerMs;
    chunk->timeUs = 0;
    chunk->flags = OutputChunk::kFlagPadding;
    mPaddingChunk = chunk;
    mPaddingExists = true;
}

void Dispatcher::onSendEosToRenderer(const std::shared_ptr<OutputChunk>& chunk, ExportOutputType type) {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock();
    if (!chunk || !pool || !mContext.lock()) return;
    // Overwrites the flags of the caller's own chunk, so whatever they held before is lost to its
    // other holders too. The record is then enqueued without asking isBufferAvailable, so the end
    // does not wait for room as a frame does.
    chunk->flags = OutputChunk::kFlagEos;
    pool->enqueue(GraphicBufferInfoFactory::BuildFromOutputChunk(type, chunk, -1, mSeekCompleted));
}

// Converts into the secondary target pool, apart from the primary one that the loop's frames use.
// The record gets timeMs as its seek time, and the index is set even when no record could be
// built.
std::shared_ptr<GraphicBufferInfo> Dispatcher::buildTransitionRecord(const std::shared_ptr<VideoOutputChunk>& chunk,
                                                                     int64_t timeMs, int* index) {
    // The chunk stays as it is: the layer's dispatcher may be taking the same frame on its own looper.
    *index = getDefaultGraphicBufferIndex(chunk->flags);
    if (!isPaddingBuffer(chunk->flags)) {
        *index = convertYuvToRGB(chunk, ZUGraphics::RENDER_TARGET_POOL_SECONDARY, timeMs);
    }
    std::shared_ptr<GraphicBufferInfo> info = GraphicBufferInfoFactory::BuildFromOutputChunk(
        EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER, chunk, *index, false);
    if (info) info->seekTimeMs = timeMs;
    return info;
}

// Takes the generator's last frame and leaves it in the pool as the record for the transition from
// its item to the next one. A last item, or a frame that is not video, ends this quietly; a
// missing animation between two items is logged.
void Dispatcher::setEndTransitionByLastFrame() {
    if (!mFrameOutputGenerator) return;
    auto last = std::dynamic_pointer_cast<VideoOutputChunk>(mFrameOutputGenerator->getLastFrameOutput());
    if (!last) return;
    std::shared_ptr<InputMediaItem> item = last->mediaItem.lock();
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock();
    if (!item || !context || !pool || !context->getPlayerModel()) return;
    std::shared_ptr<PlayerModel> model = context->getPlayerModel();
    const int32_t nextId = model->getNextItemBy(last->layerIndex, item->getID());
    if (nextId == kNoNextItem) return;
    std::shared_ptr<TransitionAnimation> transition =
        model->getTargetAnimationByItemId(last->layerIndex, item->getID(), nextId);
    if (!transition) {
        MM_LOGE("[%s] %s no transition animation with first[%d] second[%d]", item->getID(), nextId);
        return;
    }
    // The middle of the transition: a start of 4000 and a duration of 1000 give 4500.
    const int64_t middleMs = transition->getStartTimeMS() + transition->getDurationMS() / 2;
    int index = 0;
    pool->setEndTransitionBufferInfo(buildTransitionRecord(last, middleMs, &index));
}

}  // namespace ROVivazevazo
