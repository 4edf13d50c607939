// Stretches slow-motion PCM by declaring it to the converter at a lower rate than it really has.
// Both classes look up the speed for each input and keep the converter for as long as that speed
// holds. On a change, the old converter's rest is drained and handed on first, then the converter
// is replaced, and only then is the waiting input converted by ResamplerAudioPipe::work().
// SlowMotionResamplerAudioPipe converts to the fixed output rate, while EraserSlowMotionResampler
// multiplies that rate by the item's flatten weight.
#define LOG_TAG "SlowMotionResamplerAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionResamplerAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <system/audio.h>

#include <cfloat>
#include <cmath>

#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
// Paired with an input declared at twice its rate in EraserSlowMotionResampler::internalInit().
constexpr int32_t kDoubleRateOut = 96000;

// CHECK aborts the process if a key is missing, so the outputs are written only when all three
// were found.
void readFormat(const std::shared_ptr<VUVurevoruvo::Task>& meta, int32_t* rate, int32_t* channels,
                int32_t* format) {
    int32_t sampleRate = 0, channelCount = 0;
    audio_format_t audioFormat = AUDIO_FORMAT_PCM_16_BIT;
    CHECK(meta->findInt("inSampleRate", &sampleRate));
    CHECK(meta->findInt("inChannelCount", &channelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &audioFormat));
    *rate = sampleRate;
    *channels = channelCount;
    *format = static_cast<int32_t>(audioFormat);
}

// A missing key counts as false, unlike the format keys, which must be there.
bool isSlowMotionV2(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    bool v2 = false;
    return meta->findBool("isSlowMotionV2", &v2) && v2;
}

// Without an item the weight is 1, which leaves the rate as it is. The content is cast to Video,
// so for other content the lookup gets a null pointer.
float flattenWeightOf(const std::shared_ptr<InputMediaItem>& item) {
    return item != nullptr ? TimeConverter::getFlattenWeight(std::dynamic_pointer_cast<Video>(item->getContent()))
                           : 1.0f;
}
}  // namespace

SlowMotionResamplerAudioPipe::SlowMotionResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                                           const std::shared_ptr<AudioPipe>& next)
    : ResamplerAudioPipe(context, next, "SlowMotionResamplerAudioPipe", "SlowMotionResampler") {}

// Starts each format at speed 1, so the first input with another speed replaces the converter made
// here.
int SlowMotionResamplerAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    ALOGI("[%s] %s", kModule, "internalInit");
    readFormat(meta, &mInSampleRate, &mInChannelCount, &mInAudioFormat);
    mIsSlowMotionV2 = false;
    mSpeed = 1.0f;
    // Comes before the V2 check: a converter kept from the item before would go on converting PCM
    // that should now pass untouched.
    destroyResampler();
    mSilenceInstead = false;
    mIsSlowMotionV2 = isSlowMotionV2(meta);
    // Without a converter and with the silence flag cleared, the pipe converts nothing, and the
    // meta keeps the incoming format.
    if (!mIsSlowMotionV2) return 0;
    ALOGI("[%s] %s slow motion V2", kModule, "internalInit");
    CHECK(mInChannelCount == kExpectedChannelCount);
    const auto format = static_cast<audio_format_t>(mInAudioFormat);
    const int err = createResampler(static_cast<int32_t>(mSpeed * static_cast<float>(mInSampleRate)), format,
                                    kFixedSampleRate);
    if (err != 0) {
        ALOGE("[%s] %s createResampler failed, err %d", kModule, "internalInit", err);
        useSilenceFor(mInSampleRate, format);
    }
    // Has to follow readFormat() and createResampler(), which need the incoming format. It is done
    // after a failure too, and the error is still returned to the caller.
    rewriteMetaTo48k(meta);
    return err;
}

// A pipe that converts nothing takes on the limit of the next pipe. Its own limit counts for V2
// items, or when no pipe follows.
uint64_t SlowMotionResamplerAudioPipe::getMaxCapacity() {
    if (mIsSlowMotionV2 || mNext == nullptr) return mMaxCapacity;
    const uint64_t capacity = mNext->getMaxCapacity();
    ALOGD("[%s] %s will return resampler pipe's max capacity %ld", kModule, "getMaxCapacity",
          static_cast<long>(capacity));
    return capacity;
}

int SlowMotionResamplerAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                                       const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    ALOGD("[%s] [%s] %s enter", kModule, mName.c_str(), "work");
    // Converted PCM that is still held goes first; the input is not looked at until the buffer has
    // been consumed.
    if (mBuffer != nullptr && mBuffer->available()) return AudioPipe::work(mBuffer, output);
    if (!mIsSlowMotionV2 || input == nullptr) return AudioPipe::work(input, output);
    // Nothing to look up a speed for, so the base class handles it with the converter as it
    // stands.
    if (!input->available()) return ResamplerAudioPipe::work(input, output);

    // Converted at its region's speed the PCM has its timeline length, so it is no longer timed by region;
    // shortened PCM is still counted through the regions and the flatten weight.
    const std::shared_ptr<InputMediaItem> item = input->getMediaItem(0);
    // PCM marked compressed was shortened by the flatten weight, so the weight is its speed;
    // unmarked PCM takes the speed of the region at its time.
    const float speed =
        input->isCompressed(0) ? flattenWeightOf(item) : static_cast<float>(regionSpeedAt(item, input->timeUs()));
    // The previous stretch's rest comes out before its converter is replaced; the input waits.
    if (speed != mSpeed && finishConverter()) return AudioPipe::work(mBuffer, output);
    // Set after the early return above, so a rest drained for the previous stretch goes out while
    // that stretch's value still holds.
    mUseRegionForTime = input->isCompressed(0) && input->useRegionForTime(0);
    // Reached on the first try when the old converter had nothing left. Otherwise mSpeed was left
    // unchanged, so the comparison is true again on a later call, when finishConverter() finds
    // nothing more to drain.
    if (speed != mSpeed) {
        ALOGI("[%s] %s speed is changed (%f -> %f)", kModule, "work", mSpeed, speed);
        // Keeps the speed asked for, not the one updateNewSpeed() may turn it into. With the
        // adjusted value here, the next input of the same region would compare as different and
        // replace the converter again.
        mSpeed = speed;
        destroyResampler();
        const float s = updateNewSpeed(mInSampleRate, mSpeed);
        // The declared rate does the stretching. If speed 0.5 is kept as it is, 48000 Hz input is
        // declared as 24000 Hz, and 480 frames come out as 480 * 48000 / 24000 = 960.
        const int32_t declared = static_cast<int32_t>(s * static_cast<float>(mInSampleRate));
        const auto format = static_cast<audio_format_t>(mInAudioFormat);
        const int err = createResampler(declared, format, kFixedSampleRate);
        if (err != 0) {
            // Keeps the chain moving: the stretch becomes silence of its slowed length.
            ALOGE("[%s] %s createResampler failed, err %d", kModule, "work", err);
            useSilenceFor(declared, format);
        }
    }
    return ResamplerAudioPipe::work(input, output);
}

EraserSlowMotionResampler::EraserSlowMotionResampler(const std::weak_ptr<MultimediaContext>& context,
                                                     const std::shared_ptr<AudioPipe>& next)
    : ResamplerAudioPipe(context, next, "EraserSlowMotionResampler", "EraserSlowmotionResampler") {}

// Like the other class it drops the old converter before the V2 check, but it begins at
// kSpeedAfterInit and leaves the meta's format alone.
int EraserSlowMotionResampler::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    readFormat(meta, &mInSampleRate, &mInChannelCount, &mInAudioFormat);
    mIsSlowMotionV2 = false;
    mSpeed = kSpeedAfterInit;
    destroyResampler();
    mSilenceInstead = false;
    if (!isSlowMotionV2(meta)) return 0;
    mIsSlowMotionV2 = true;
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s slow motion V2", kModule, "internalInit");
    // Both rates are doubled, so the ratio is that of the plain rate to 48000 Hz: 48000 Hz input
    // is declared as 96000 Hz and keeps its frame count.
    const int err =
        createResampler(2 * mInSampleRate, static_cast<audio_format_t>(mInAudioFormat), kDoubleRateOut);
    if (err != 0) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s createResampler failed, err %d", kModule,
                            "internalInit", err);
    }
    return err;
}

// Decides anew for each item, so a normal item after a slow one switches the pipe off again.
// Further inputs of the same item return early with the decision already made.
void EraserSlowMotionResampler::updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    const int32_t id = getBufferMediaItemId(input);
    if (id == InputMediaItem::kNoId) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s input->mMediaItem is nullptr", kModule,
                            "updateMediaItemFromInput");
        mIsEnabled = false;
        return;
    }
    if (mMediaItem != nullptr && mMediaItem->getID() == id) return;
    AudioPipe::updateMediaItemFromInput(input);
    const std::shared_ptr<InputMediaItem>& item = mMediaItem;
    bool enabled = false;
    if (item != nullptr && item->isSlowMotion() && item->getZmfData() != nullptr && !isSlowmotionV1(item) &&
        !isSuperSlowmotion(item)) {
        // Guards the fetch of the map and the look inside it; the lock is released before the
        // result is stored and logged.
        std::lock_guard<std::mutex> lock(item->getLock());
        const auto& map = item->getAudioSegmentMap();
        enabled = map != nullptr && !map->empty();
    }
    mIsEnabled = enabled;
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s EraserSlowMotionResampler is %s", kModule,
                        "updateMediaItemFromInput", mIsEnabled ? "on" : "off");
}

int EraserSlowMotionResampler::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                                    const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    ALOGD("[%s] [%s] %s enter", kModule, mName.c_str(), "work");
    if (mBuffer != nullptr && mBuffer->available()) {
        ALOGD("[%s] [%s] %s mBuffer is not consumed yet size %d timeUs %ld", kModule, mName.c_str(), "work",
              static_cast<int>(mBuffer->size()), static_cast<long>(mBuffer->timeUs()));
        return AudioPipe::work(mBuffer, output);
    }
    if (input == nullptr || !input->available()) {
        ALOGD("[%s] [%s] %s input is nullptr", kModule, mName.c_str(), "work");
        return AudioPipe::work(input, output);
    }
    updateMediaItemFromInput(input);
    // From here on mMediaItem can be used without a null check, because the pipe is switched on
    // only for an item that is not null.
    if (!mIsEnabled) return AudioPipe::work(input, output);
    ALOGD("[%s] %s item[%d] input time = %ld, size = %d, EOS = %d, offset = %d, sampling rate = %d", kModule, "work",
          mMediaItem->getID(), static_cast<long>(input->timeUs()), static_cast<int>(input->size()), input->isEOS(0),
          static_cast<int>(input->offset()), mInSampleRate);

    // The remixed PCM is at the rate this pipe receives and shortened by the item's flatten weight: declared at
    // speed × rate and converted to weight × 48 kHz, it comes out at its timeline length.
    mUseRegionForTime = false;
    // Taken from the region at the input's current time and applied to the whole input, so PCM
    // that crosses a region border would get one speed throughout.
    const SpeedDouble speed = regionSpeedAt(mMediaItem, input->timeUs());
    // The previous stretch's rest comes out before its converter is replaced; the input waits.
    if (speed != static_cast<SpeedDouble>(mSpeed) && finishConverter()) return AudioPipe::work(mBuffer, output);
    if (speed != static_cast<SpeedDouble>(mSpeed)) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s speed is changed from %f -> %Lf", kModule, "work",
                            mSpeed, static_cast<long double>(speed));
        // As in the other class, the speed asked for is stored before the converter is made. After
        // a failure the silence therefore lasts until the speed changes, with no new attempt for
        // each input.
        mSpeed = static_cast<float>(speed);
        destroyResampler();
        const int32_t rate = mInSampleRate;
        const float s = updateNewSpeed(rate, mSpeed);
        // The weight is rounded to a whole number, which keeps the output rate a multiple of the
        // fixed rate. With weight 2 and speed 0.5, 48000 Hz input is declared as 24000 Hz and
        // converted to 96000 Hz. 480 frames become 1920: twice for the slow region and twice for
        // the shortening.
        const int32_t outRate = static_cast<int32_t>(std::lround(flattenWeightOf(mMediaItem))) * kFixedSampleRate;
        const int32_t declared = static_cast<int32_t>(s * static_cast<float>(rate));
        const auto format = static_cast<audio_format_t>(mInAudioFormat);
        const int err = createResampler(declared, format, outRate);
        if (err != 0) {
            __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s createResampler failed, err %d", kModule,
                                "work", err);
            // The same declared rate as for the converter, so the silence has the length the
            // slowed PCM would have had.
            useSilenceFor(declared, format);
        }
    }
    ALOGD("[%s] [%s] %s send to resamplerAudioPipe, input time = %ld, size = %d, EOS = %d, offset = %d, sampling "
          "rate = %d",
          kModule, mName.c_str(), "work", static_cast<long>(input->timeUs()), static_cast<int>(input->size()),
          input->isEOS(0), static_cast<int>(input->offset()), mInSampleRate);
    return ResamplerAudioPipe::work(input, output);
}

}  // namespace ROVivazevazo
