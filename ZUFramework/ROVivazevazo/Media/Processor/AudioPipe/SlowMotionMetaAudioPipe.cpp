// Decides for each media item whether its PCM needs slow-motion treatment, and moves the PCM
// through a buffer of the pipe's own so that its compressed mark can be changed.
// AdjustMetaAudioPipe moves a whole input at once and sets the mark for slow items.
// RevertMetaAudioPipe moves only as much as fits before the next region border and clears the
// mark. In both, work() first hands on what is left in mBuffer and leaves the new input alone
// until that has been consumed.
#define LOG_TAG "SlowMotionMetaAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionMetaAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <system/audio.h>

#include <mutex>
#include <string>

#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";

// The item's lock is held for the null check and the look inside together, so the map cannot be
// exchanged in between by a thread that takes the same lock.
bool hasSegmentMap(const std::shared_ptr<InputMediaItem>& item) {
    std::lock_guard<std::mutex> lock(item->getLock());
    const auto& map = item->getAudioSegmentMap();
    return map != nullptr && !map->empty();
}
}  // namespace

// The buffer is made once and refilled for each move. It has a single segment, which is why the
// marks are set at index 0.
SlowMotionMetaAudioPipe::SlowMotionMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                                 const std::shared_ptr<AudioPipe>& next, const char* className)
    : AudioPipe(context, next, className),
      mBuffer(std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(kDefaultMaxCapacity),
                                                         VUVurevoruvo::SINGLE_SEGMENT)) {}

// Only the format is taken over here; whether the pipe is on or slow is left to
// updateMediaItemFromInput().
int SlowMotionMetaAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    int32_t sampleRate = 0, channelCount = 0;
    audio_format_t audioFormat = AUDIO_FORMAT_PCM_16_BIT;
    CHECK(meta->findInt("inSampleRate", &sampleRate));
    CHECK(meta->findInt("inChannelCount", &channelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &audioFormat));
    mInSampleRate = sampleRate;
    mInChannelCount = channelCount;
    mInAudioFormat = static_cast<int32_t>(audioFormat);
    return AudioPipe::init(meta);
}

int SlowMotionMetaAudioPipe::flush() {
    mBuffer->reset();
    return AudioPipe::flush();
}

// Decides once per item: an input with the ID already held returns early and keeps the earlier
// decision. An input without an item ID switches both flags off, and so does an update that leaves
// no item.
void SlowMotionMetaAudioPipe::updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    const int32_t id = getBufferMediaItemId(input);
    if (id == InputMediaItem::kNoId) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s input->mMediaItem is nullptr", kModule,
                            "updateMediaItemFromInput");
        mIsSlow = mIsEnabled = false;
        return;
    }
    if (mMediaItem != nullptr && mMediaItem->getID() == id) return;
    AudioPipe::updateMediaItemFromInput(input);
    if (mMediaItem == nullptr) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s input->mMediaItem is nullptr after the update",
                            kModule, "updateMediaItemFromInput");
        mIsSlow = mIsEnabled = false;
        return;
    }
    const std::string format = std::string("[%s] %s ") + mClassName + " is %s and %s";
    // Slow means a slow-motion item with its ZMF data that is neither V1 nor super slow motion and
    // has a segment map that is not empty; the region borders come from the item.
    if (mMediaItem->isSlowMotion() && mMediaItem->getZmfData() != nullptr && !isSlowmotionV1(mMediaItem) &&
        !isSuperSlowmotion(mMediaItem) && hasSegmentMap(mMediaItem)) {
        mIsEnabled = true;
        mIsSlow = true;
    } else {
        // mIsEnabled is deliberately not touched. For a normal, a slow and another normal item,
        // the first passes untouched, the second is moved and marked, and the third is still
        // moved, now with the mark cleared.
        mIsSlow = false;
    }
    __android_log_print(ANDROID_LOG_INFO, mClassName, format.c_str(), kModule, "updateMediaItemFromInput",
                        mIsEnabled ? "on" : "off", mIsSlow ? "slow" : "normal");
}

bool SlowMotionMetaAudioPipe::getInternalBufferAvailable() {
    return (mBuffer->available() && mBuffer->size() > 0) || AudioPipe::getInternalBufferAvailable();
}

AdjustMetaAudioPipe::AdjustMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                         const std::shared_ptr<AudioPipe>& next)
    : SlowMotionMetaAudioPipe(context, next, "AdjustMetaAudioPipe") {}

// Asks for the input's full size, so the front split takes everything. The mark is set only when
// the split succeeded and brought bytes, since otherwise there is no PCM it could describe.
void AdjustMetaAudioPipe::moveInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input, bool compressed,
                                    const char* kind) {
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s item[%d] %s input time = %ld, size = %d", kModule,
                        compressed ? "workOnSlowmotion" : "workOnNormal", mMediaItem->getID(), kind,
                        static_cast<long>(input->timeUs()), static_cast<int>(input->size()));
    mBuffer->reset();
    if (input->splitFrontTo(mBuffer, input->size()) == 0 && mBuffer->size() > 0) mBuffer->setCompressed(compressed, 0);
}

int AdjustMetaAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                              const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    if (mBuffer->available()) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s mBuffer is not fully consumed. timeUs %ld size %d",
                            kModule, "work", static_cast<long>(mBuffer->timeUs()), static_cast<int>(mBuffer->size()));
        // The next pipe took only part of the last move. The rest goes first, or the PCM would be
        // overtaken by newer input.
        return AudioPipe::work(mBuffer, output);
    }
    if (input == nullptr) return AudioPipe::work(input, output);
    updateMediaItemFromInput(input);
    // A bare end of stream passes as it is: no bytes to move, its flag must reach the pipes behind.
    if (!mIsEnabled || !input->available() || input->size() == 0) return AudioPipe::work(input, output);
    // mIsSlow serves as the mark itself, so a normal item gets an explicit false and not whatever
    // its input carried.
    moveInput(input, mIsSlow, mIsSlow ? "Slow" : "Normal");
    return AudioPipe::work(mBuffer, output);
}

RevertMetaAudioPipe::RevertMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                         const std::shared_ptr<AudioPipe>& next)
    : SlowMotionMetaAudioPipe(context, next, "RevertMetaAudioPipe") {}

// Hands on one cut per call. What lies behind the cut stays in the input, and the next call works
// out the next border from the input's new time.
int RevertMetaAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                              const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    if (mBuffer->available()) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s mAdjustedBuffer is not empty size %d timeUs %ld",
                            kModule, "work", static_cast<int>(mBuffer->size()), static_cast<long>(mBuffer->timeUs()));
        return AudioPipe::work(mBuffer, output);
    }
    // An input with nothing available is treated like a missing one: it may be logged, and it is
    // passed on as it is.
    const bool withoutInput = input == nullptr || !input->available();
    if (startsTurnsWithoutInput(withoutInput))
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s no input", kModule, "work");
    if (withoutInput) return AudioPipe::work(input, output);
    updateMediaItemFromInput(input);
    if (!mIsEnabled || input->size() == 0) return AudioPipe::work(input, output);
    const int32_t rate = input->getSampleRate(0), depth = input->getByteDepth(0), channels = input->getChannelCount(0);
    // Speed 1.0 gives the plain playing time of the bytes: 19200 bytes at 48000 Hz, 2 bytes and 2
    // channels last 100000 us.
    int64_t durationUs = TimeConverter::convertSizeToTimeUs(input->size(), 1.0f, rate, depth, channels);
    if (mIsSlow) {
        // The mark is read while the input still has it, because the distance to the border
        // depends on whether the PCM is shortened.
        durationUs = TimeConverter::trimDurationUntilRegionBorder(input->timeUs(), durationUs, mMediaItem,
                                                                  input->isCompressed(0));
    }
    // Back from time to bytes, in the same format. If trimming leaves 60000 us of the 100000 us
    // above, n is 11520 and 7680 bytes wait for the next call. Bytes lost to rounding stay in the
    // input in the same way.
    uint32_t n = TimeConverter::convertDurationUsToSize(durationUs, 1.0f, rate, depth, channels);
    // Less than a frame left: it goes too, so the input never stalls.
    if (n == 0) n = input->size();
    mBuffer->reset();
    // Cleared on the cut piece, after the split has filled the buffer.
    if (input->splitFrontTo(mBuffer, n) == 0) mBuffer->setCompressed(false, 0);
    return AudioPipe::work(mBuffer, output);
}

}  // namespace ROVivazevazo
