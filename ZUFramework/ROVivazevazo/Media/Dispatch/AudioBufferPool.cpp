// Rotates a set of audio buffers between a producer and a consumer. The buffers sit in mOwned and
// the two rings carry only indices into it, so all three must change together under mLock. A
// buffer starts free, goes out by dequeueBuffer, becomes filled by queueBuffer, goes out again by
// acquireBuffer and is free again after releaseBuffer. The place recorded with each slot lets the
// pool refuse a buffer that comes back twice or that dates from before a flush.
#define LOG_TAG "AudioBufferPool"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"

#include <android/log.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
// Buffers of the pool carry stretches of several items.
constexpr VUVurevoruvo::TaskBufferType kPoolBufferType = VUVurevoruvo::MULTI_SEGMENT;
}  // namespace

AudioBufferPool::AudioBufferPool() {
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] AudioBufferPool", kLogModule);
}

AudioBufferPool::~AudioBufferPool() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI_AS("~AudioBufferPool", "[%s] %s producer(size = %zu) and consumer(size = %zu) buffer will be cleared",
               mProducerBuffer.size(), mConsumerBuffer.size());
}

int AudioBufferPool::setBufferCount(int count) {
    std::lock_guard<std::mutex> l(mLock);
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] setBufferCount", kLogModule);
    mBufferCount = count;
    return 0;
}

int AudioBufferPool::getBufferCount() const {
    std::lock_guard<std::mutex> l(mLock);
    return mBufferCount;
}

// Adds to what is there: with the default count of 5, a second call without a flush between leaves
// 10 buffers. flush is the call that replaces the set.
int AudioBufferPool::init() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI("[%s] %s num of total buffers %d", mBufferCount);
    makeBuffers_l();
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] init out", kLogModule);
    return 0;
}

int AudioBufferPool::attachBuffer(const Buffer& buffer) {
    if (!buffer) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    // A buffer already owned is refused, since a second slot for it would put it into circulation
    // twice.
    if (find_l(buffer.get()) != kNoSlot) return kBadValue;
    adopt_l(buffer);
    return 0;
}

void AudioBufferPool::adopt_l(const Buffer& buffer) {
    mOwned.push_back({buffer, Place::kFree});
    // Both rings get room for every owned slot, because all buffers may gather in one of them. The
    // pushes in queueBuffer and releaseBuffer then never have to grow the array.
    mProducerBuffer.reserve(mOwned.size());
    mConsumerBuffer.reserve(mOwned.size());
    mProducerBuffer.pushBack(mOwned.size() - 1);
}

void AudioBufferPool::makeBuffers_l() {
    for (int i = 0; i < mBufferCount; ++i) {
        adopt_l(std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(mBufferSize), kPoolBufferType));
    }
}

size_t AudioBufferPool::find_l(const VUVurevoruvo::TaskBuffer* buffer) const {
    for (size_t slot = 0; slot < mOwned.size(); ++slot) {
        if (mOwned[slot].buffer.get() == buffer) return slot;
    }
    return kNoSlot;
}

size_t AudioBufferPool::handedOut_l(const VUVurevoruvo::TaskBuffer* buffer) const {
    const size_t slot = find_l(buffer);
    // Only a buffer marked kOut may come back. One queued twice in a row is already kFilled or
    // kFree at the second call and would otherwise enter a ring twice.
    if (slot != kNoSlot && mOwned[slot].place == Place::kOut) return slot;
    MM_LOGW("[%s] %s drops a buffer this pool did not hand out since its last flush");
    return kNoSlot;
}

void AudioBufferPool::handOut_l(FifoRing<size_t>& ring, Buffer* buffer) {
    // popFront on an empty ring gives 0, which is a valid slot number, so callers check for empty
    // first under the same lock.
    Owned& owned = mOwned[ring.popFront()];
    owned.place = Place::kOut;
    *buffer = owned.buffer;
}

void AudioBufferPool::logSizes(const char* operation, RingSizes sizes) {
    MM_LOGD_AS(operation, "[%s] %s Buffer size : mProducerBuffer : %zu, mConsumerBuffer : %zu", sizes.producer,
               sizes.consumer);
}

int AudioBufferPool::dequeueBuffer(Buffer* buffer) {
    if (buffer == nullptr) return kBadValue;
    RingSizes sizes;
    {
        std::lock_guard<std::mutex> l(mLock);
        if (mProducerBuffer.empty()) return kWouldBlock;
        handOut_l(mProducerBuffer, buffer);
        sizes = sizes_l();
    }
    logSizes("dequeueBuffer", sizes);
    return 0;
}

int AudioBufferPool::queueBuffer(const Buffer& buffer) {
    if (!buffer) return kBadValue;
    RingSizes sizes;
    {
        std::lock_guard<std::mutex> l(mLock);
        const size_t slot = handedOut_l(buffer.get());
        if (slot == kNoSlot) return kBadValue;
        // A buffer without segments carries no end of stream.
        const size_t segments = buffer->segmentCount();
        const bool eos = segments > 0 && buffer->isEOS(static_cast<int>(segments - 1));
        if (eos) {
            __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] queueBuffer, producer reached eos", kLogModule);
            mIsProducerEOS = true;
            mOwned[slot].place = Place::kFree;
            mProducerBuffer.pushBack(slot);
        } else {
            mOwned[slot].place = Place::kFilled;
            mConsumerBuffer.pushBack(slot);
        }
        sizes = sizes_l();
    }
    logSizes("queueBuffer", sizes);
    return 0;
}

bool AudioBufferPool::hasAcquirableBuffer() const {
    std::lock_guard<std::mutex> l(mLock);
    return !mConsumerBuffer.empty();
}

bool AudioBufferPool::isProducerEOS() const {
    std::lock_guard<std::mutex> l(mLock);
    return mIsProducerEOS;
}

int AudioBufferPool::acquireBuffer(Buffer* buffer) {
    if (buffer == nullptr) return kBadValue;
    RingSizes sizes;
    {
        std::lock_guard<std::mutex> l(mLock);
        // Filled buffers are handed over before the end is reported: with 2 still queued at end of
        // stream, the next 2 calls return 0 and the third returns kEndOfStream.
        if (mConsumerBuffer.empty()) return mIsProducerEOS ? kEndOfStream : kWouldBlock;
        handOut_l(mConsumerBuffer, buffer);
        sizes = sizes_l();
    }
    logSizes("acquireBuffer", sizes);
    return 0;
}

int AudioBufferPool::releaseBuffer(const Buffer& buffer) {
    if (!buffer) return kBadValue;
    RingSizes sizes;
    {
        std::lock_guard<std::mutex> l(mLock);
        const size_t slot = handedOut_l(buffer.get());
        if (slot == kNoSlot) return kBadValue;
        buffer->reset();
        mOwned[slot].place = Place::kFree;
        mProducerBuffer.pushBack(slot);
        sizes = sizes_l();
    }
    logSizes("releaseBuffer", sizes);
    return 0;
}

int AudioBufferPool::flush() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI("[%s] %s enter - cb size %zu pb size %zu", mConsumerBuffer.size(), mProducerBuffer.size());
    // The ring entries index mOwned, so they have to go with it; one left behind would point at
    // nothing or at a buffer of the new set.
    mConsumerBuffer.clear();
    mProducerBuffer.clear();
    // Buffers out now stay with their holders only.
    mOwned.clear();
    mIsProducerEOS = false;
    makeBuffers_l();
    return 0;
}

}  // namespace ROVivazevazo
