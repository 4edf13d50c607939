// Feeds the next pipe PCM in portions it can take. A call to work goes through its stages in a
// fixed order: the piece in mBuffer first, then the next cut from mBufferHolder, and only then the
// new input, so samples leave in the order they came. Both buffers are sized from the next pipe's
// capacity, which is read at construction and again at init and flush.
#define LOG_TAG "SplitPcmAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SplitPcmAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <limits>

#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";

std::shared_ptr<VUVurevoruvo::TaskBuffer> makeBuffer(uint64_t capacity) {
    // TaskBuffer is given a 32-bit size: without the clamp a capacity of 2^32 would be cast to 0.
    const uint64_t bytes = std::min<uint64_t>(capacity, std::numeric_limits<uint32_t>::max());
    return std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(bytes), VUVurevoruvo::SINGLE_SEGMENT);
}

bool firstEos(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    return buffer->segmentCount() > 0 && buffer->isEOS(0);
}
}  // namespace

SplitPcmAudioPipe::SplitPcmAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                     const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "SplitPcmAudioPipe") {
    mNextCapacity = mNext != nullptr ? mNext->getMaxCapacity() : mMaxCapacity;
    mBuffer = makeBuffer(mNextCapacity);
    mBufferHolder = makeBuffer(mNextCapacity);
}

int SplitPcmAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    ALOGD("[%s] %s mInSampleRate %d", kModule, "init", mInSampleRate);
    const int err = AudioPipe::init(meta);
    // The pipes behind may size themselves at init.
    if (refreshNextCapacity()) {
        mBuffer->reset();
        mBufferHolder->reset();
    }
    return err;
}

bool SplitPcmAudioPipe::refreshNextCapacity() {
    const uint64_t capacity = mNext != nullptr ? mNext->getMaxCapacity() : mMaxCapacity;
    // A capacity of 0 is ignored and the old buffers stay. Replacing them drops the PCM they hold,
    // so this belongs where a restart is acceptable, as in init and flush.
    if (capacity == mNextCapacity || capacity == 0) return false;
    mNextCapacity = capacity;
    mBuffer = makeBuffer(mNextCapacity);
    mBufferHolder = makeBuffer(mNextCapacity);
    return true;
}

int SplitPcmAudioPipe::flush() {
    refreshNextCapacity();
    mBuffer->reset();
    mBufferHolder->reset();
    return AudioPipe::flush();
}

bool SplitPcmAudioPipe::getInternalBufferAvailable() {
    return AudioPipe::getInternalBufferAvailable() || mBuffer->available() || mBufferHolder->available();
}

int SplitPcmAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                            const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    // The next pipe may take only part of a piece; the new input stays untouched until the rest is
    // gone.
    if (mBuffer->available()) {
        ALOGD("[%s] %s CASE 1. next pipe doesn't consume the all inputs yet. remained size = %u.", kModule, "work",
              mBuffer->size());
        return AudioPipe::work(mBuffer, output);
    }
    if (mBufferHolder->available()) {
        ALOGD("[%s] %s CASE 2. mBufferHolder = %u", kModule, "work", mBufferHolder->size());
        // Both flags are read before the split takes bytes out of the holder. The end mark goes
        // only on the last piece, or the next pipe would see the end too early.
        const bool last = mBufferHolder->size() <= mBuffer->capacity();
        const bool eos = firstEos(mBufferHolder);
        mBuffer->reset();
        mBufferHolder->split(mBuffer, mBuffer->capacity());
        mBuffer->setEOS(last && eos, 0);
        ALOGI("[%s] %s CASE 2 mBuffer size %u, timeUs %ld, isEos? %d, remained bufferHolderSize = %u", kModule, "work",
              mBuffer->size(), static_cast<long>(mBuffer->timeUs()), firstEos(mBuffer), mBufferHolder->size());
        return AudioPipe::work(mBuffer, output);
    }
    if (input == nullptr) return AudioPipe::work(input, output);

    updateMediaItemFromInput(input);
    // An input that fits goes on as it is; the item is set on the pieces below.
    if (!input->available() || input->size() <= mBuffer->capacity()) return AudioPipe::work(input, output);

    ALOGD("[%s] %s CASE 3. Input size %u > mBuffer capacity %u input timeUs %ld", kModule, "work", input->size(),
          mBuffer->capacity(), static_cast<long>(input->timeUs()));
    // Example with capacity 4096: an input of 10000 bytes sends 4096 now and leaves 5904 in the
    // holder; later calls send 4096, then 1808 with the input's end mark. A holder enlarged here
    // keeps its size for later inputs until refreshNextCapacity replaces it.
    if (input->size() > mBufferHolder->capacity()) mBufferHolder = makeBuffer(input->size());
    const bool eos = firstEos(input);
    mBuffer->reset();
    mBufferHolder->reset();
    input->split(mBuffer, mBuffer->capacity());
    mBuffer->setEOS(false, 0);
    if (input->available()) input->split(mBufferHolder, input->size());
    mBufferHolder->setEOS(eos, 0);
    mBuffer->setMediaItem(mMediaItem, 0);
    mBufferHolder->setMediaItem(mMediaItem, 0);
    ALOGI("[%s] %s CASE 3 mBuffer size %u, timeUs %ld, isEos? %d, remained holder size = %u", kModule, "work",
          mBuffer->size(), static_cast<long>(mBuffer->timeUs()), firstEos(mBuffer), mBufferHolder->size());
    return AudioPipe::work(mBuffer, output);
}

}  // namespace ROVivazevazo
