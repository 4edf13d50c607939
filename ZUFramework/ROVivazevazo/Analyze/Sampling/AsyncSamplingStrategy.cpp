// Filters decoded buffers on the messenger's looper and hands them on, one for each step, through
// a queue. handleOutputBuffer decides whether a buffer is dropped, given back or queued;
// takeRecord and putRecord then move the oldest record into the step's task and its index into the
// release task. The methods ending in Locked rely on the caller's locks, which are not recursive
// and are taken with mReadLock first. After a flush or stop, fenceLocked shuts the input and
// output paths until handleFence opens them again.
#define LOG_TAG "SamplingStrategy"
#include "ROVivazevazo/Analyze/Sampling/AsyncSamplingStrategy.h"

#include <media/stagefright/MediaCodec.h>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {
constexpr int kAnalyzerErrorType = 3;
constexpr int kNoExtension = -1;
constexpr int64_t kNoExtension2 = -1;
}  // namespace

AsyncSamplingStrategy::AsyncSamplingStrategy(const std::weak_ptr<AnalyzeInfo>& info,
                                             const std::weak_ptr<AnalyzeTrack>& track,
                                             const std::shared_ptr<VUVurevoruvo::Task>& notify, int32_t type,
                                             android::MediaTrack::ReadOptions::SeekMode seekMode, int64_t intervalUs)
    : AbstractSamplingStrategy(info, track, notify, type, seekMode),
      mMediaCodecBufferQueue(std::make_shared<BufferQueue>()),
      mIntervalUs(intervalUs) {}

// The queue stays locked during the notification, so no step takes a record and no buffer is
// queued until the error has been reported. Code that notifyToAnalyzer runs on this thread must
// therefore not take mQueueLock.
bool AsyncSamplingStrategy::handleError(int err) {
    MM_LOGE("[%s] [%s] err %d", err);
    std::lock_guard<std::mutex> l(mQueueLock);
    mMediaCodecBufferQueue->clear();
    notifyToAnalyzer(kAnalyzerErrorType, err, kNoExtension, kNoExtension2, true);
    return true;
}

// Unlike a buffer, the record is queued even while a fence is awaited, because it holds no decoder
// index that a flush could make stale.
bool AsyncSamplingStrategy::handleFormatChanged() {
    auto record = std::make_shared<ZUMediaCodecBufferAsync>();
    record->err = kFormatChanged;
    std::lock_guard<std::mutex> l(mQueueLock);
    mMediaCodecBufferQueue->push_back(record);
    return true;
}

// Unlike afterFlushLocked, this drops format-change records too, since they describe the stopped
// decoder's output.
void AsyncSamplingStrategy::dropQueue() {
    std::lock_guard<std::mutex> r(mReadLock);
    std::lock_guard<std::mutex> q(mQueueLock);
    mMediaCodecBufferQueue->clear();
    fenceLocked();
}

std::shared_ptr<ZUMediaCodecBufferAsync> AsyncSamplingStrategy::popMediaCodecBufferQueue() {
    std::lock_guard<std::mutex> l(mQueueLock);
    if (mMediaCodecBufferQueue->empty())
        return nullptr;
    auto record = mMediaCodecBufferQueue->front();
    mMediaCodecBufferQueue->pop_front();
    return record;
}

bool AsyncSamplingStrategy::handleInputBuffer(int index) {
    auto current = track();
    if (!current || mIsOutputEos)
        return false;
    // Held over the whole read, so a seek request cannot change mReadOptions halfway through it.
    std::lock_guard<std::mutex> l(mReadLock);
    // The flush took the slot back; the restart offers it again.
    if (awaitingFence())
        return false;
    CodecUtility::readAndQueueInputAsync(current, static_cast<size_t>(index), &mReadOptions);
    return true;
}

// Runs from the messenger's constructor. The pointer is weak because the messenger already owns
// this handler.
void AsyncSamplingStrategy::setMessenger(const android::wp<AsyncCodecMessenger>& messenger) {
    std::lock_guard<std::mutex> l(mMessengerLock);
    mMessenger = messenger;
}

// Nothing is released here, because after a flush the queued indices no longer belong to this
// side. For example, a queue of buffer, format change, buffer shrinks to the format change alone.
void AsyncSamplingStrategy::afterFlushLocked() {
    for (auto it = mMediaCodecBufferQueue->begin(); it != mMediaCodecBufferQueue->end();) {
        if ((*it)->err == kFormatChanged)
            ++it;
        else
            it = mMediaCodecBufferQueue->erase(it);
    }
    fenceLocked();
}

// The caller's two locks also cover the assignment of mAwaitedFence: handleFence needs both, so
// even a fence reached at once cannot be handled before its number is stored.
void AsyncSamplingStrategy::fenceLocked() {
    android::sp<AsyncCodecMessenger> messenger;
    {
        // Only the promotion needs this lock; postFence takes the messenger's own lock after this
        // one is released.
        std::lock_guard<std::mutex> l(mMessengerLock);
        messenger = mMessenger.promote();
    }
    // Zero means that no fence is awaited, so the counter skips it when it wraps: 4294967295 is
    // followed by 1.
    if (++mLastFence == 0)
        mLastFence = 1;
    // Without a running messenger no callback from before can arrive.
    mAwaitedFence = messenger != nullptr && messenger->postFence(mLastFence) ? mLastFence : 0;
}

// If two flushes post fences 5 and 6, the awaited number is 6 when 5 arrives, so callbacks posted
// between the two are still dropped; only 6 sets it to 0. Both locks are taken because readers
// hold just one of them.
bool AsyncSamplingStrategy::handleFence(uint32_t fence) {
    std::lock_guard<std::mutex> r(mReadLock);
    std::lock_guard<std::mutex> q(mQueueLock);
    // An earlier fence, of a flush that a later one followed, does not end the wait.
    if (fence == mAwaitedFence)
        mAwaitedFence = 0;
    return true;
}

bool AsyncSamplingStrategy::handleOutputBuffer(const std::shared_ptr<ZUMediaCodecBufferInfo>& info) {
    auto current = track();
    std::lock_guard<std::mutex> l(mQueueLock);
    // Posted before the last flush, or by a decoder stopped since: the decoder has taken that buffer back, and its
    // index may name one of the next decoder.
    if (awaitingFence())
        return false;
    if (mIsOutputEos)
        return false;
    // Set before the remaining checks, so the end of stream is noted even when the track is gone.
    // From here on, input slots are left unfilled and later buffers are dropped until the mark is
    // cleared.
    mIsOutputEos = (info->flags & android::MediaCodec::BUFFER_FLAG_EOS) != 0;
    if (!current)
        return false;
    const int64_t targetUs = outputTargetLocked();
    // The end of stream passes even when it lies before the target, since process learns of the
    // end only from a queued record.
    if (info->presentationTimeUs < targetUs && !mIsOutputEos) {
        MM_LOGD("[%s] %s drop Frame target presentationTime %ld < currentCodecTime %ld. Release buffer[%zu]",
                static_cast<long>(info->presentationTimeUs), static_cast<long>(targetUs), info->index);
        CodecUtility::releaseBuffer(current, info->index, false);
        return true;
    }
    android::sp<android::MediaCodecBuffer> buffer = CodecUtility::getOutputBufferAsync(current, info);
    // A buffer without data is given back at once, or the decoder would be short of an output
    // slot. At the end of stream it is queued with an empty buffer.
    if (buffer == nullptr && !mIsOutputEos) {
        CodecUtility::releaseBuffer(current, info->index, false);
        return true;
    }
    MM_LOGD("[%s] %s timeUs %ld flags = %d, isEos = %d", static_cast<long>(info->presentationTimeUs),
            static_cast<int>(info->flags), mIsOutputEos ? 1 : 0);
    // The hook runs only for queued buffers, so frames given back above do not move a strategy's
    // target.
    appendLocked(info, buffer);
    onOutputQueuedLocked();
    return true;
}

int AsyncSamplingStrategy::takeRecord(const std::shared_ptr<VUVurevoruvo::Task>& task,
                                      std::shared_ptr<ZUMediaCodecBufferAsync>* record,
                                      std::shared_ptr<VUVurevoruvo::Task>* release) {
    *record = popMediaCodecBufferQueue();
    if (!*record)
        return kTryAgain;
    // The format-change record is already off the queue, so it is reported once; release stays
    // unset, as there is no buffer to give back.
    if ((*record)->err == kFormatChanged)
        return kFormatChanged;
    std::shared_ptr<void> value;
    task->findSharedPtr("notify", &value);
    *release = std::static_pointer_cast<VUVurevoruvo::Task>(value);
    return kOk;
}

// Counts format-change records as well as buffers.
size_t AsyncSamplingStrategy::queuedCount() {
    std::lock_guard<std::mutex> l(mQueueLock);
    return mMediaCodecBufferQueue->size();
}

void AsyncSamplingStrategy::appendLocked(const std::shared_ptr<ZUMediaCodecBufferInfo>& info,
                                         const android::sp<android::MediaCodecBuffer>& buffer) {
    auto record = std::make_shared<ZUMediaCodecBufferAsync>();
    // Copies only the base part; the decoder's buffer is added separately below.
    static_cast<ZUMediaCodecBufferInfo&>(*record) = *info;
    record->buffer = buffer;
    mMediaCodecBufferQueue->push_back(record);
}

void AsyncSamplingStrategy::putRecord(const std::shared_ptr<VUVurevoruvo::Task>& task,
                                      const std::shared_ptr<VUVurevoruvo::Task>& release,
                                      const ZUMediaCodecBufferAsync& record) {
    task->setInt("size", record.size);
    task->setLong("presentationTimeUs", record.presentationTimeUs);
    task->setSize("index", record.index);
    task->setInt("flags", static_cast<int32_t>(record.flags));
    // The release task gets the same index, so that running it later can give back exactly this
    // buffer.
    if (release)
        release->setSize("index", record.index);
    // The task receives a bare pointer that does not keep the memory alive, so it is usable only
    // until the buffer goes back to the decoder.
    if (record.buffer != nullptr)
        task->setPointer("buffer", record.buffer->data());
}

}  // namespace ROVivazevazo
