#define LOG_TAG "TransitionDispatcher"
#include "ROVivazevazo/Media/Dispatch/TransitionDispatcher.h"

#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

#include <algorithm>

namespace ROVivazevazo {

namespace {
// A retry that found nothing waits 1 ms, then twice as long after each further one, up to 8 ms: the other track's
// decoder needs the CPU to make the frame waited for.
constexpr int64_t kFirstRetryDelayUs = 1000;
constexpr int64_t kMaxRetryDelayUs = 8000;
}  // namespace

TransitionDispatcher::TransitionDispatcher(const std::shared_ptr<MultimediaContext>& context,
                                           const std::weak_ptr<VideoBufferPool>& pool,
                                           const std::shared_ptr<VUVurevoruvo::Task>& notify,
                                           const std::weak_ptr<ZUGraphics::IGraphics>& graphics)
    : Dispatcher(context, nullptr, pool, notify, graphics) {
    MM_LOGI_AS("TransitionDispatcher", "[%s] %s enter.");
}

TransitionDispatcher::~TransitionDispatcher() {
    MM_LOGI_AS("~TransitionDispatcher", "[%s] %s enter.");
    stop();
}

void TransitionDispatcher::request(uint32_t what, DispatchMode mode, int64_t timeMs) {
    auto task = std::make_shared<VUVurevoruvo::Task>(what, shared_from_this());
    task->setInt("mode", mode);
    task->setLong("timeMs", timeMs);
    task->setInt("generation", ++mGeneration);
    task->post();
}

void TransitionDispatcher::dispatchStartTransition(DispatchMode mode, int64_t timeMs) {
    MM_LOGI("[%s] %s enter mode = %d", static_cast<int>(mode));
    request(kWhatDispatchStartTransition, mode, timeMs);
}

void TransitionDispatcher::dispatchEndTransition(DispatchMode mode, int64_t timeMs) {
    MM_LOGI("[%s] %s enter mode = %d", static_cast<int>(mode));
    request(kWhatDispatchEndTransition, mode, timeMs);
}

bool TransitionDispatcher::hasGenerator() const {
    // Without the other item's track a request would retry for ever.
    if (mFrameOutputGenerator) return true;
    MM_LOGE("[%s] %s no frame generator for the transition");
    return false;
}

void TransitionDispatcher::retry(const std::shared_ptr<VUVurevoruvo::Task>& task, bool progressed) {
    int32_t retries = 0;
    int64_t delayUs = 0;
    task->findInt("retries", &retries);
    task->findLong("retryDelayUs", &delayUs);
    // After progress the next step comes at once, and a later wait starts again from the shortest delay.
    const int64_t postDelayUs = progressed ? 0 : (delayUs > 0 ? delayUs : kFirstRetryDelayUs);
    task->setInt("retries", ++retries);
    task->setLong("retryDelayUs", progressed ? 0 : std::min(2 * postDelayUs, kMaxRetryDelayUs));
    task->post(postDelayUs);
}

void TransitionDispatcher::onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    const uint32_t what = task->what();
    if (what != kWhatDispatchStartTransition && what != kWhatDispatchEndTransition) {
        Dispatcher::onTaskReceived(task);
        return;
    }
    int32_t generation = 0;
    CHECK(task->findInt("generation", &generation));
    if (generation != mGeneration.load()) {
        MM_LOGI("[%s] %s generation mismatch. task generation = %d currentGeneration = %d", generation,
                mGeneration.load());
        return;
    }
    int64_t timeMs = 0;
    CHECK(task->findLong("timeMs", &timeMs));
    if (what == kWhatDispatchStartTransition) {
        onDispatchStartTransition(task, timeMs);
    } else {
        onDispatchEndTransition(task, timeMs);
    }
}

void TransitionDispatcher::onDispatchStartTransition(const std::shared_ptr<VUVurevoruvo::Task>& task,
                                                     int64_t timeMs) {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock();
    if (!pool || !hasGenerator()) return;
    pool->setStartTransitionBufferInfo(nullptr);
    std::shared_ptr<OutputChunk> first = mFrameOutputGenerator->getFirstFrameOutput();
    int32_t retries = 0;
    task->findInt("retries", &retries);
    if (!first) {
        // Once per request; how many retries it took is logged when the frame comes.
        if (retries == 0) MM_LOGE("[%s] %s can't get the FirstFrameOutput");
        // The peek drives the track towards its first frame and leaves that frame to the layer's dispatcher,
        // which shows it when the item becomes the active one (and may be pulling from the track already).
        mFrameOutputGenerator->peekFrameOutput();
        retry(task, false);
        return;
    }
    if (retries > 0) MM_LOGI("[%s] %s got the FirstFrameOutput after %d retries", retries);
    if ((first->flags & OutputChunk::kFlagEos) != 0) {
        MM_LOGE("[%s] %s Error during dispatching start Transition. first frame is EOS layerIndex = %d",
                first->layerIndex);
        return;
    }
    auto chunk = std::dynamic_pointer_cast<VideoOutputChunk>(first);
    if (!chunk) return;
    int index = 0;
    pool->setStartTransitionBufferInfo(buildTransitionRecord(chunk, timeMs, &index));
    MM_LOGI("[%s] %s setStartTransitionBuffer buffer graphicBufferIndex = %d timeStamp = %ld, timeMs = %ld", index,
            static_cast<long>(chunk->absoluteTimeMs), static_cast<long>(timeMs));
}

void TransitionDispatcher::onDispatchEndTransition(const std::shared_ptr<VUVurevoruvo::Task>& task, int64_t timeMs) {
    MM_LOGI("[%s] %s enter");
    int32_t mode = DISPATCH_MODE_PLAYING;
    if (!task->findInt("mode", &mode)) mode = DISPATCH_MODE_PLAYING;
    if (mode == DISPATCH_MODE_PLAYING) {
        MM_LOGI("[%s] %s end transition in playing will be handled in the Dispatcher's EOS handling logic.");
        return;
    }
    std::shared_ptr<VideoBufferPool> pool = mVideoBufferPool.lock();
    if (!pool || !hasGenerator()) return;
    pool->setEndTransitionBufferInfo(nullptr);
    std::shared_ptr<OutputChunk> chunk = getOutputFrame();
    if (!chunk || chunk->flags != OutputChunk::kFlagEos) {
        // The outgoing item's frames are pulled and dropped until its end, one after the other while there are any.
        const bool dropped = chunk != nullptr;
        chunk.reset();
        retry(task, dropped);
        return;
    }
    auto last = std::dynamic_pointer_cast<VideoOutputChunk>(mFrameOutputGenerator->getLastFrameOutput());
    if (!last) {
        MM_LOGE("[%s] %s can't get the LastFrameOutput");
        return;
    }
    MM_LOGI("[%s] %s buffer flag has EOS flag. Now we can get real last frame. timestamp = %ld",
            static_cast<long>(last->absoluteTimeMs));
    int index = 0;
    pool->setEndTransitionBufferInfo(buildTransitionRecord(last, timeMs, &index));
    MM_LOGI("[%s] %s setEndTransitionBuffer end graphicBufferIndex = %d timeStamp = %ld, timeMs = %ld", index,
            static_cast<long>(last->absoluteTimeMs), static_cast<long>(timeMs));
}

}  // namespace ROVivazevazo
