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
    if (find_l(buffer.get())) return kBadValue;
    adopt_l(buffer);
    return 0;
}

void AudioBufferPool::adopt_l(const Buffer& buffer) {
    mOwned.push_back({buffer.get(), Place::kFree});
    mProducerBuffer.reserve(mOwned.size());
    mConsumerBuffer.reserve(mOwned.size());
    mProducerBuffer.pushBack(buffer);
}

void AudioBufferPool::makeBuffers_l() {
    for (int i = 0; i < mBufferCount; ++i) {
        adopt_l(std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(mBufferSize), kPoolBufferType));
    }
}

AudioBufferPool::Owned* AudioBufferPool::find_l(const VUVurevoruvo::TaskBuffer* buffer) {
    for (Owned& owned : mOwned) {
        if (owned.buffer == buffer) return &owned;
    }
    return nullptr;
}

AudioBufferPool::Owned* AudioBufferPool::handedOut_l(const VUVurevoruvo::TaskBuffer* buffer) {
    Owned* owned = find_l(buffer);
    if (owned != nullptr && owned->place == Place::kOut) return owned;
    MM_LOGW("[%s] %s drops a buffer this pool did not hand out since its last flush");
    return nullptr;
}

void AudioBufferPool::handOut_l(BufferRing<VUVurevoruvo::TaskBuffer>& ring, Buffer* buffer, const char* operation) {
    *buffer = ring.popFront();
    find_l(buffer->get())->place = Place::kOut;
    logSizes_l(operation);
}

void AudioBufferPool::logSizes_l(const char* operation) const {
    MM_LOGD_AS(operation, "[%s] %s Buffer size : mProducerBuffer : %zu, mConsumerBuffer : %zu", mProducerBuffer.size(),
               mConsumerBuffer.size());
}

int AudioBufferPool::dequeueBuffer(Buffer* buffer) {
    if (buffer == nullptr) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    if (mProducerBuffer.empty()) return kWouldBlock;
    handOut_l(mProducerBuffer, buffer, "dequeueBuffer");
    return 0;
}

int AudioBufferPool::queueBuffer(const Buffer& buffer) {
    if (!buffer) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    Owned* owned = handedOut_l(buffer.get());
    if (owned == nullptr) return kBadValue;
    // A buffer without segments carries no end of stream.
    const size_t segments = buffer->segmentCount();
    const bool eos = segments > 0 && buffer->isEOS(static_cast<int>(segments - 1));
    if (eos) {
        __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] queueBuffer, producer reached eos", kLogModule);
        mIsProducerEOS = true;
        owned->place = Place::kFree;
        mProducerBuffer.pushBack(buffer);
    } else {
        owned->place = Place::kFilled;
        mConsumerBuffer.pushBack(buffer);
    }
    logSizes_l("queueBuffer");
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
    std::lock_guard<std::mutex> l(mLock);
    if (mConsumerBuffer.empty()) return mIsProducerEOS ? kEndOfStream : kWouldBlock;
    handOut_l(mConsumerBuffer, buffer, "acquireBuffer");
    return 0;
}

int AudioBufferPool::releaseBuffer(const Buffer& buffer) {
    if (!buffer) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    Owned* owned = handedOut_l(buffer.get());
    if (owned == nullptr) return kBadValue;
    buffer->reset();
    owned->place = Place::kFree;
    mProducerBuffer.pushBack(buffer);
    logSizes_l("releaseBuffer");
    return 0;
}

int AudioBufferPool::flush() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI("[%s] %s enter - cb size %zu pb size %zu", mConsumerBuffer.size(), mProducerBuffer.size());
    mConsumerBuffer.clear();
    mProducerBuffer.clear();
    mOwned.clear();
    mIsProducerEOS = false;
    makeBuffers_l();
    return 0;
}

}  // namespace ROVivazevazo
