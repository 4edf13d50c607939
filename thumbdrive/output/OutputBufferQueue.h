// The bounded queue of decoded frames between an output generator (one or several producer threads) and the
// output buffer handler's looper. One mutex guards it; both conditions run on the monotonic clock.
#pragma once

#include <binder/IMemory.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/RefBase.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

namespace android {

struct OutputBufferQueue : public RefBase {
    static constexpr size_t kMaxQueuedBuffers = 8;

    OutputBufferQueue();

    // 0 when queued (or dropped by a reset during the wait); -110 when the queue stayed full.
    status_t queueBuffer(const sp<AMessage>& msg, const sp<IMemory>& mem);
    // 0 with the oldest entry, -110 when none came in time, -1011 once decoding completed and all are taken.
    status_t dequeueBuffer(sp<AMessage>* msg, sp<IMemory>* mem);
    // No more frames will come.
    virtual void setDecodingCompleted();
    // Drops every entry and reopens the queue.
    void reset();

protected:
    ~OutputBufferQueue() override;

private:
    std::list<sp<AMessage>> mBufferMessages;
    std::list<sp<IMemory>> mBufferMemories;
    bool mDecodingCompleted = false;
    // Counts resets, so a producer woken by one drops its entry whatever the consumer did meanwhile.
    uint64_t mResetGeneration = 0;
    std::mutex mLock;
    std::condition_variable mBufferQueuedCondition;
    std::condition_variable mBufferDequeuedCondition;
};

}  // namespace android
