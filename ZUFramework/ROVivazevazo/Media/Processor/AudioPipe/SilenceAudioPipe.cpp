// Puts silence in front of an item's PCM. init() and the NEXT_ITEM parameter supply the format and
// seek time, and work() notices a new item with padding and has its time window and a zeroed slice
// buffer set up. While the window is open, each work() call hands on one slice in place of the
// input, which is left unread for a later call. A slice the next pipe has not finished goes out
// again before a new one is cut. Once the window is used up, inputs pass unchanged.
#define LOG_TAG "SilenceAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SilenceAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
// Must agree with kSliceUs: 10 slices of 100000 us make one second, so a buffer of one tenth of a
// second holds exactly one slice's time.
constexpr int32_t kSlicesPerSecond = 10;
}  // namespace

SilenceAudioPipe::SilenceAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                   const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "SilenceAudioPipe") {}

// The format is checked first, so one that cannot be sized stops here and the base class is not
// initialised with it.
int SilenceAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    const int err = internalInit(meta);
    if (err != 0) return err;
    return AudioPipe::init(meta);
}

// Used for the first item and for each NEXT_ITEM. CHECK aborts the process when a key is missing,
// so all four must be in the meta. mFrameSize is written only after the size is known, so a zero
// never replaces it.
int SilenceAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &mInAudioFormat));
    CHECK(meta->findLong("seekTimeUs", &mInSeekTimeUs));
    const int32_t frameSize = validFrameSize(mInSampleRate, mInChannelCount, mInAudioFormat);
    if (frameSize == 0) {
        // No silence in a format that cannot be sized.
        mBuffer.reset();
        return kResultUnsupportedFormat;
    }
    mFrameSize = frameSize;
    return 0;
}

int SilenceAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) {
        const int err = internalInit(value);
        if (err != 0) return err;
        // A new format needs slices of its own size.
        if (mBuffer != nullptr && mMediaItem != nullptr && !mBuffer->available()) initInternalBuffer();
    }
    return AudioPipe::setParameter(key, value);
}

// Moves the position back to the start of the window, so the item's silence is emitted again from
// there, and drops what is left of the current slice.
int SilenceAudioPipe::flush() {
    mCurrentTimeUs = mSilenceStartTimeUs;
    if (mBuffer != nullptr) mBuffer->reset();
    return AudioPipe::flush();
}

// A slice still held here counts as pending data too, even when the base class has none.
bool SilenceAudioPipe::getInternalBufferAvailable() {
    if (AudioPipe::getInternalBufferAvailable()) return true;
    return mBuffer != nullptr && mBuffer->available();
}

// Rebuilds the window and the buffer only when the item's ID changes; doing so for every input of
// an item would restart its silence each time. An input without an item is given the current one.
void SilenceAudioPipe::updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    if (input == nullptr || input->segmentCount() == 0) return;
    const std::shared_ptr<InputMediaItem> item = input->getMediaItem(0);
    if (item != nullptr) {
        if (mMediaItem != nullptr && mMediaItem->getID() == item->getID()) return;
        mMediaItem = item;
        updateItemParameters();
        initInternalBuffer();
    } else if (mMediaItem != nullptr) {
        input->setMediaItem(mMediaItem, 0);
    }
}

// The seek can shorten the window, because the end is counted from the item and not from the
// start. An item at 5000000 us with 300 ms of padding ends its silence at 5300000 us; after a seek
// to 5100000 us only 200 ms are left. A seek past the end gives a start beyond the end, and work()
// then emits nothing.
void SilenceAudioPipe::updateItemParameters() {
    // The window never starts before the item: a later item of the same chain (no new seek) gets only its own
    // padding.
    mCurrentTimeUs = std::max(mInSeekTimeUs, mMediaItem->getAbsoluteTimeUs());
    mPaddingUs = mMediaItem->getPadding() * kUsPerMs;
    mSilenceStartTimeUs = mCurrentTimeUs;
    mSilenceEndTimeUs = mMediaItem->getAbsoluteTimeUs() + mPaddingUs;
    ALOGI("[%s] %s paddingUs %ld, silenceStartTimeUs %ld, silenceEndTimeUs %ld, sampleRate %d", kModule,
          "updateItemParameters", static_cast<long>(mPaddingUs), static_cast<long>(mSilenceStartTimeUs),
          static_cast<long>(mSilenceEndTimeUs), mInSampleRate);
}

// Needs mMediaItem, and mInSampleRate and mFrameSize from internalInit(). At 48000 Hz and 4 bytes
// a frame the capacity is 48000 * 4 / 10 = 19200 bytes. The bytes are zeroed once here; work()
// only changes the range and the descriptor.
void SilenceAudioPipe::initInternalBuffer() {
    const uint32_t capacity = static_cast<uint32_t>((static_cast<int64_t>(mInSampleRate) * mFrameSize) /
                                                    kSlicesPerSecond);
    mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(capacity, VUVurevoruvo::SINGLE_SEGMENT);
    mBuffer->setMediaItem(mMediaItem, 0);
    const std::shared_ptr<Content> content = mMediaItem->getContent();
    if (content != nullptr) {
        mBuffer->setSampleRate(content->getSampleRate(), 0);
        mBuffer->setByteDepth(content->getPcmSize(), 0);
        mBuffer->setChannelCount(content->getChannelCount(), 0);
    }
    memset(mBuffer->data(), 0, capacity);
}

int SilenceAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                           const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    if (input == nullptr) return AudioPipe::work(input, output);
    const InputMediaItem* item = firstItemOf(*input);
    if (item != nullptr) {
        ALOGI("[%s] %s internalBuffer with time %ld and type %d and id %d", kModule, "work",
              static_cast<long>(input->timeUs()), item->getContentType(), item->getID());
        if (item->getPadding() > 0) {
            updateMediaItemFromInput(input);
        } else if (mBuffer != nullptr && !mBuffer->available()) {
            mBuffer.reset();
            mPaddingUs = 0;
            mSilenceStartTimeUs = -1;
            mSilenceEndTimeUs = -1;
            mCurrentTimeUs = -1;
            return AudioPipe::work(input, output);
        }
    }
    if (mBuffer == nullptr) return AudioPipe::work(input, output);
    if (mBuffer->available()) return AudioPipe::work(mBuffer, output);
    // The window is used up, or was empty from the start: the item's own PCM may pass.
    if (mSilenceEndTimeUs <= mCurrentTimeUs) return AudioPipe::work(input, output);

    ALOGI("[%s] %s, mCurrentTimeUs %ld, mSilenceStartTimeUs %ld, mSilenceEndTimeUs %ld", kModule, "work",
          static_cast<long>(mCurrentTimeUs), static_cast<long>(mSilenceStartTimeUs),
          static_cast<long>(mSilenceEndTimeUs));
    mBuffer->reset();
    // Stamped before mCurrentTimeUs moves on, so the slice carries the time at which it begins.
    mBuffer->setTimeUs(mCurrentTimeUs);
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> slice = mBuffer->getSegmentInfo(0);
    slice->mediaItem = mMediaItem;
    // The slice takes the format of the input that waits behind it, so both are described alike to
    // the next pipe.
    if (input->segmentCount() > 0) {
        const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> in = input->getSegmentInfo(0);
        slice->channelCount = in->channelCount;
        slice->sampleRate = in->sampleRate;
        slice->byteDepth = in->byteDepth;
    }
    const int64_t remainingUs = mSilenceEndTimeUs - mCurrentTimeUs;
    uint32_t bytes = mBuffer->capacity();
    // The last slice is cut to the time left. With 250 ms of padding two full slices go out, then
    // 50000 us remain: 48000 * 50000 / 1000000 = 2400 samples, or 9600 bytes at 4 bytes a frame.
    if (remainingUs <= kSliceUs) {
        const int64_t samples = static_cast<int64_t>(mInSampleRate) * remainingUs / kUsPerSecond;
        ALOGI("[%s] %s, remainedTimeUs %ld, sampleCount %ld", kModule, "work", static_cast<long>(remainingUs),
              static_cast<long>(samples));
        bytes = static_cast<uint32_t>(std::min<int64_t>(samples * mFrameSize, mBuffer->capacity()));
        // Set to the end itself, not advanced by the rounded sample count, so no fraction of a
        // sample keeps the window open.
        mCurrentTimeUs = mSilenceEndTimeUs;
    } else {
        mCurrentTimeUs += kSliceUs;
        ALOGI("[%s] %s, Slice at %ld", kModule, "work", static_cast<long>(mCurrentTimeUs));
    }
    slice->size = bytes;
    mBuffer->setRange(0, bytes);
    return AudioPipe::work(mBuffer, output);
}

}  // namespace ROVivazevazo
