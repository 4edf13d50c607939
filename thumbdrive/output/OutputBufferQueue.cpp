// Hands frame messages, with their shared memory if they have one, from producers to a consumer in
// first-in, first-out order. queueBuffer waits while the queue is full and dequeueBuffer while it
// is empty, each up to a limit from OutputWaits. setDecodingCompleted lets the consumer drain what
// is left before it sees the end, and reset empties the queue and wakes both sides.
#define LOG_TAG "OutputBufferQueue"
#include "output/OutputBufferQueue.h"

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>

#include <chrono>

#include "output/OutputWaits.h"

namespace android {

namespace {
constexpr status_t kTimedOut = -110;
}  // namespace

OutputBufferQueue::OutputBufferQueue() { ALOGI("OutputBufferQueue"); }

OutputBufferQueue::~OutputBufferQueue() {
    ALOGI("~OutputBufferQueue");
    reset();
}

status_t OutputBufferQueue::queueBuffer(const sp<AMessage>& msg, const sp<IMemory>& mem) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mBufferMessages.size() >= kMaxQueuedBuffers) {
        const uint64_t generation = mResetGeneration;
        // A fixed deadline, so repeated wakeups don't lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(OutputWaits::current().queueFullUs);
        const bool woken = mBufferDequeuedCondition.wait_until(lock, deadline, [&] {
            return mResetGeneration != generation || mBufferMessages.size() < kMaxQueuedBuffers;
        });
        if (mResetGeneration != generation) {
            ALOGI("flushed skip this request");
            return OK;
        }
        if (!woken) {
            ALOGW("Timed out waiting for buffers are dequeued: %zu", mBufferMessages.size());
            return kTimedOut;
        }
    }
    mBufferMessages.push_back(msg);
    // The memory list has no entry for a frame without memory and is matched to the messages by
    // order alone, so frames with and without memory can't be mixed.
    if (mem != nullptr) mBufferMemories.push_back(mem);
    mBufferQueuedCondition.notify_all();
    return OK;
}

status_t OutputBufferQueue::dequeueBuffer(sp<AMessage>* msg, sp<IMemory>* mem) {
    msg->clear();
    std::unique_lock<std::mutex> lock(mLock);
    if (mBufferMessages.empty() && !mDecodingCompleted) {
        const uint64_t generation = mResetGeneration;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(OutputWaits::current().dequeueUs);
        if (!mBufferQueuedCondition.wait_until(lock, deadline, [&] {
                return !mBufferMessages.empty() || mDecodingCompleted || mResetGeneration != generation;
            })) {
            ALOGW("Timed out waiting for decoded buffers are ready: %zu", mBufferMessages.size());
            return kTimedOut;
        }
    }
    if (mBufferMessages.empty() && !mDecodingCompleted) {
        // Woken by a reset: the stream goes on with the requests that follow it.
        ALOGI("reset while waiting, dequeue again");
        return WOULD_BLOCK;
    }
    // Reached only with decoding completed; frames still queued at that point are delivered first.
    if (mBufferMessages.empty()) {
        ALOGI("end of stream");
        return ERROR_END_OF_STREAM;
    }
    *msg = mBufferMessages.front();
    mBufferMessages.pop_front();
    if (!mBufferMemories.empty()) {
        *mem = mBufferMemories.front();
        mBufferMemories.pop_front();
    }
    mBufferDequeuedCondition.notify_all();
    return OK;
}

void OutputBufferQueue::setDecodingCompleted() {
    ALOGI("setDecodingCompleted");
    std::lock_guard<std::mutex> lock(mLock);
    mDecodingCompleted = true;
    mBufferQueuedCondition.notify_all();
}

void OutputBufferQueue::reset() {
    ALOGI("reset");
    std::lock_guard<std::mutex> lock(mLock);
    mBufferMessages.clear();
    mBufferMemories.clear();
    // Waiters compare this with the value they saved, because the queue's size alone wouldn't show
    // that a reset took place.
    ++mResetGeneration;
    mBufferQueuedCondition.notify_all();
    mBufferDequeuedCondition.notify_all();
    // Set after the notifications without harm: woken threads can't look until mLock is released.
    mDecodingCompleted = false;
}

}  // namespace android
