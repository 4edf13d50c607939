// What the two asynchronous sampling strategies share: the queue of decoded buffers that the decoder's callbacks
// fill on the messenger's looper and process drains on the analyzer controller's looper, the error and
// format-change callbacks, and the end-of-stream and seek marks the output callback reads without a lock.
// A decoder flush or stop takes back every buffer, also those whose callbacks are still on their way: a strategy
// that flushes, or whose decoder is stopped, posts a fence through the messenger and drops the buffer callbacks
// that arrive before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Analyze/Sampling/AbstractSamplingStrategy.h"
#include "ROVivazevazo/Analyze/Sampling/AsyncCodecMessenger.h"

namespace ROVivazevazo {

class AsyncSamplingStrategy : public AbstractSamplingStrategy, public IAsyncCodecHandler {
public:
    using BufferQueue = std::deque<std::shared_ptr<ZUMediaCodecBufferAsync>>;

    AsyncSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info, const std::weak_ptr<AnalyzeTrack>& track,
                          const std::shared_ptr<VUVurevoruvo::Task>& notify, int32_t type,
                          android::MediaTrack::ReadOptions::SeekMode seekMode, int64_t intervalUs);

    // Reads the next sample into the decoder's input slot; false once the output ended or without a track.
    bool handleInputBuffer(int index) override;
    // Drops every queued buffer and reports the error to the controller.
    bool handleError(int err) override;
    // Queues a format-change record, so that process reports it in order.
    bool handleFormatChanged() override;
    bool handleFence(uint32_t fence) override;
    // A decoded buffer: dropped when posted before the last flush or after the end of stream, given back to the
    // decoder when it lies before the strategy's target, else queued. Under mQueueLock from the checks to the
    // queueing, so that a seek's flush or a new target comes wholly before or after.
    bool handleOutputBuffer(const std::shared_ptr<ZUMediaCodecBufferInfo>& info) override;
    // The messenger that delivers this strategy's callbacks carries the fences of its flushes.
    void setMessenger(const android::wp<AsyncCodecMessenger>& messenger) override;
    // For a decoder that was stopped: drops every queued record without giving its buffer back, and fences the
    // callbacks it posted, so that none reaches the decoder built after it.
    void dropQueue();
    // The oldest queued record; empty when none.
    std::shared_ptr<ZUMediaCodecBufferAsync> popMediaCodecBufferQueue();
    size_t queuedCount();

protected:
    void appendLocked(const std::shared_ptr<ZUMediaCodecBufferInfo>& info,
                      const android::sp<android::MediaCodecBuffer>& buffer);
    // The oldest queued record and the step task's "notify" (the release task): kOk, or kTryAgain when nothing
    // is queued, or kFormatChanged for a format-change record.
    int takeRecord(const std::shared_ptr<VUVurevoruvo::Task>& task, std::shared_ptr<ZUMediaCodecBufferAsync>* record,
                   std::shared_ptr<VUVurevoruvo::Task>* release);
    // Hands the record's buffer index, time, size and flags to the step's task; "buffer" when it has data.
    static void putRecord(const std::shared_ptr<VUVurevoruvo::Task>& task,
                          const std::shared_ptr<VUVurevoruvo::Task>& release, const ZUMediaCodecBufferAsync& record);
    // Right after a flush, under both locks: drops the queued buffers (the decoder owns them again; format-change
    // records stay) and fences the callbacks posted so far.
    void afterFlushLocked();
    // Under both locks: the buffer callbacks posted so far are dropped until the messenger reaches a new fence.
    void fenceLocked();
    // Callbacks from before the last flush may still arrive: they are dropped. Read under either lock.
    bool awaitingFence() const { return mAwaitedFence != 0; }
    // Under mQueueLock: decoded buffers before this time go back to the decoder (the end of stream never does).
    virtual int64_t outputTargetLocked() const = 0;
    // Under mQueueLock, right after a decoded buffer was queued.
    virtual void onOutputQueuedLocked() {}

    // Taken in this order when both are held.
    std::mutex mReadLock;   // held over an input read and over a seek request's change
    std::mutex mQueueLock;  // guards mMediaCodecBufferQueue, mIntervalUs and what each strategy adds
    std::shared_ptr<BufferQueue> mMediaCodecBufferQueue;
    int64_t mIntervalUs;
    std::atomic<int64_t> mSeekTimeUs{0};
    std::atomic<bool> mIsOutputEos{false};

private:
    std::mutex mMessengerLock;  // guards mMessenger
    android::wp<AsyncCodecMessenger> mMessenger;
    // The fence of the last flush until the messenger reaches it, else 0; written under both locks.
    uint32_t mAwaitedFence = 0;
    uint32_t mLastFence = 0;
};

}  // namespace ROVivazevazo
