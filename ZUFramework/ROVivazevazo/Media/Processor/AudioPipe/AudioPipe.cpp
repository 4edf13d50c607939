// Builds a chain of PCM stages from a flag word and holds the behaviour the stages share. Create
// walks a fixed table from tail to head, gives each new pipe the chain made so far as its next,
// and returns the head. The base init, flush, setParameter and release pass the call on until a
// pipe without a next ends it with 0, so an override has to call its base version or the pipes
// behind it miss the call. Static helpers classify slow-motion items and look up speeds.
#define LOG_TAG "AudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

#include <log/log.h>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/AssembleAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/ChannelAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/EraserAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SilenceAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionMetaAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionResamplerAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SplitPcmAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/VolumeAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kModule = "ZU M/M";

using PipeMaker = std::shared_ptr<AudioPipe> (*)(const std::weak_ptr<MultimediaContext>&,
                                                 const std::shared_ptr<AudioPipe>&);

// Constructors have no address, so each pipe class gets a function of the one type PipeMaker that
// can stand in the table.
template <typename Pipe>
std::shared_ptr<AudioPipe> makePipe(const std::weak_ptr<MultimediaContext>& context,
                                    const std::shared_ptr<AudioPipe>& next) {
    return std::make_shared<Pipe>(context, next);
}

struct PipeOrder {
    uint32_t flag;
    const char* name;
    PipeMaker make;  // null while the pipe is not part of this engine build
};

// Construction order, tail first: each pipe is built in front of the chain made so far.
constexpr PipeOrder kPipeOrder[] = {
    {AudioPipe::kAssemble, "AssembleAudioPipe", &makePipe<AssembleAudioPipe>},
    {AudioPipe::kVolume, "VolumeAudioPipe", &makePipe<VolumeAudioPipe>},
    {AudioPipe::kSpeed, "SpeedAudioPipe", &makePipe<SpeedAudioPipe>},
    {AudioPipe::kEraserSlowMotionResampler, "EraserSlowMotionResampler", &makePipe<EraserSlowMotionResampler>},
    {AudioPipe::kRevertMeta, "RevertMetaAudioPipe", &makePipe<RevertMetaAudioPipe>},
    {AudioPipe::kEraser, "EraserAudioPipe", &makePipe<EraserAudioPipe>},
    {AudioPipe::kResampler, "ResamplerAudioPipe", &makePipe<ResamplerAudioPipe>},
    {AudioPipe::kSlowMotionResampler, "SlowMotionResamplerAudioPipe", &makePipe<SlowMotionResamplerAudioPipe>},
    {AudioPipe::kAdjustMeta, "AdjustMetaAudioPipe", &makePipe<AdjustMetaAudioPipe>},
    {AudioPipe::kSplitPcm, "SplitPcmAudioPipe", &makePipe<SplitPcmAudioPipe>},
    {AudioPipe::kChannel, "ChannelAudioPipe", &makePipe<ChannelAudioPipe>},
    {AudioPipe::kSilence, "SilenceAudioPipe", &makePipe<SilenceAudioPipe>},
};

// ZMF recording modes of slow-motion recordings.
constexpr int32_t kSlowMotionV1Modes[] = {1, 2};
constexpr int32_t kSuperSlowMotionModes[] = {7, 18};

// N is deduced from the array, so a mode list can grow without a change here. No item, an item
// that is not slow motion, or one without ZMF data gives false before a mode is read.
template <size_t N>
bool recordingModeIn(const std::shared_ptr<InputMediaItem>& item, const int32_t (&modes)[N]) {
    if (item == nullptr || !item->isSlowMotion()) return false;
    const std::shared_ptr<ZMFData> zmf = item->getZmfData();
    if (zmf == nullptr) return false;
    const int32_t mode = zmf->getRecordingMode();
    for (int32_t m : modes) {
        if (m == mode) return true;
    }
    return false;
}

}  // namespace

// For 0x02C (kChannel, kVolume, kAssemble) the loop makes AssembleAudioPipe with no next, then
// VolumeAudioPipe in front of it, then ChannelAudioPipe in front of that, and returns the last one
// made. Data therefore runs against the order of construction. Table position alone sets the
// order, and bits without a table row are ignored.
std::shared_ptr<AudioPipe> AudioPipe::Create(const std::weak_ptr<MultimediaContext>& context, uint32_t flags) {
    std::shared_ptr<AudioPipe> head;
    for (const PipeOrder& entry : kPipeOrder) {
        if ((flags & entry.flag) == 0) continue;
        if (entry.make == nullptr) {
            ALOGE("[%s] %s %s (0x%03x) is not available, left out of the chain", kModule, "Create", entry.name,
                  entry.flag);
            continue;
        }
        // The old head moves into the new pipe as its next, so the returned pointer keeps the
        // whole chain alive.
        head = entry.make(context, head);
    }
    return head;
}

AudioPipe::AudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next,
                     const char* className)
    : mContext(context), mNext(next), mClassName(className) {
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s", kModule, mClassName);
}

AudioPipe::~AudioPipe() = default;

int AudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    return mNext != nullptr ? mNext->init(meta) : 0;
}

// With the stored item dropped, the next buffer that carries an item sets mMediaItem whatever its
// id.
int AudioPipe::flush() {
    mMediaItem.reset();
    mWithoutInput = false;
    return mNext != nullptr ? mNext->flush() : 0;
}

int AudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    return mNext != nullptr ? mNext->setParameter(key, value) : 0;
}

int AudioPipe::release() {
    return mNext != nullptr ? mNext->release() : 0;
}

uint64_t AudioPipe::getMaxCapacity() {
    return mMaxCapacity;
}

// Remembers the item of tagged input and lends it to untagged input, so that PCM stays linked to
// its item. With item 5 stored, a buffer of item 5 or of id kNoId changes nothing, a buffer of
// item 6 replaces it, and a buffer without an item is given item 5.
void AudioPipe::updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    if (input == nullptr || input->segmentCount() == 0) return;
    const InputMediaItem* item = firstItemOf(*input);
    if (item != nullptr) {
        if (mMediaItem != nullptr) {
            const int32_t bufferId = item->getID();
            ALOGI("[%s] %s current mediaItem id %d & mMediaItem id %d", kModule, "updateMediaItemFromInput",
                  bufferId, mMediaItem->getID());
            if (bufferId == InputMediaItem::kNoId || bufferId == mMediaItem->getID()) return;
        }
        mMediaItem = input->getMediaItem(0);
    } else if (mMediaItem != nullptr) {
        input->setMediaItem(mMediaItem, 0);
    }
}

int32_t AudioPipe::getBufferMediaItemId(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    const InputMediaItem* item = buffer != nullptr ? firstItemOf(*buffer) : nullptr;
    return item != nullptr ? item->getID() : InputMediaItem::kNoId;
}

void AudioPipe::resetBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    if (buffer == nullptr) return;
    buffer->setTimeUs(-1);
    // Without a time the buffer is not available for split: empty it directly.
    buffer->reset();
    buffer->setMediaItem(nullptr, 0);
    // The mark is cleared on the last segment. The count is tested first, as an empty queue would
    // give index -1.
    if (buffer->segmentCount() > 0) buffer->setEOS(false, static_cast<int>(buffer->segmentCount()) - 1);
}

bool AudioPipe::isSlowmotionV1(const std::shared_ptr<InputMediaItem>& item) {
    return recordingModeIn(item, kSlowMotionV1Modes);
}

bool AudioPipe::isSuperSlowmotion(const std::shared_ptr<InputMediaItem>& item) {
    return recordingModeIn(item, kSuperSlowMotionModes);
}

// The rate is checked although it does not enter the result. Two channels of 2-byte samples give 4
// and six channels of 4-byte samples give 24. Callers must test for 0 and give up the format.
int32_t AudioPipe::validFrameSize(int32_t sampleRate, int32_t channelCount, int32_t audioFormat) const {
    const int32_t sampleSize = AudioUtils::getPcmSize(static_cast<audio_format_t>(audioFormat));
    if (sampleRate < 1 || channelCount < 1 || channelCount > kMaxChannelCount || sampleSize < 1) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName,
                            "[%s] %s unsupported format: sampleRate %d, channelCount %d, audioFormat %d", kModule,
                            mClassName, sampleRate, channelCount, audioFormat);
        return 0;
    }
    return channelCount * sampleSize;
}

// The speed map is queried with a time relative to the item, so the timeline time is converted
// first.
SpeedDouble AudioPipe::regionSpeedAt(const std::shared_ptr<InputMediaItem>& item, int64_t timeUs) {
    if (item == nullptr) return 1;
    return TimeConverter::speedTimeMapOf(item).getSpeedFromAdjustedTimeUs(
        TimeConverter::convertAbsoluteTimeToRelativeTimeUs(timeUs, item));
}

}  // namespace ROVivazevazo
