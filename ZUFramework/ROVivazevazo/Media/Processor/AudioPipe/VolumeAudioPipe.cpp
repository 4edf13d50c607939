// Applies volume and fades to 16-bit PCM before the next pipe gets it. For a new input, work
// refreshes volume and ramps from the timeline item, takes the PCM into mBuffer, scales it there
// and hands it on; while mBuffer still holds PCM, new input waits. A fade uses one gain for a
// whole buffer, taken from its start time. Ramps can also come from metadata through init or
// setParameter, and both routes end in setRamps. init must come first, since it creates mBuffer;
// until then input passes unscaled.
#define LOG_TAG "VolumeAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/VolumeAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <cstring>
#include <mutex>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr float kVolumeScale = 10000.0f;  // item volume × layer volume, both 0 to 100
constexpr int32_t kFullLayerVolume = 100;
constexpr int32_t kFragmentAudioContent = 3;
constexpr int64_t kAnimatedFragmentFadeOutUs = 2000000;
}  // namespace

VolumeAudioPipe::VolumeAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                 const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "VolumeAudioPipe") {}

int VolumeAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    ALOGI("[%s] %s", kModule, "init");
    internalInit(meta);
    // A pipe meta carries no fade keys: the ramps stay as they are.
    int32_t flag = 0;
    if (meta->findInt("fadeIn", &flag) || meta->findInt("fadeOut", &flag)) updateFadeInOut(meta);
    return AudioPipe::init(meta);
}

void VolumeAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    // CHECK aborts when a key is missing, so the metadata of both init and NEXT_ITEM must bring
    // all three.
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &mInAudioFormat));
    // Bytes in one frame, 4 for stereo 16-bit. handleFadeOut uses it to turn a buffer's size into
    // time.
    mFrameSize = mInChannelCount * AudioUtils::getPcmSize(static_cast<audio_format_t>(mInAudioFormat));
    // The PCM still held for the next pipe stays: the next item's format may be announced after its first
    // buffer went through this pipe.
    if (mBuffer == nullptr)
        mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(kBufferBytes, VUVurevoruvo::SINGLE_SEGMENT);
}

int VolumeAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    switch (key) {
        case UPDATE_FADE_IN_OUT:
            ALOGI("[%s] %s UPDATE_FADE_IN_OUT", kModule, "setParameter");
            updateFadeInOut(value);
            break;
        case UPDATE_VOLUME: {
            float volume = 0;
            CHECK(value->findFloat("volume", &volume));
            // A volume from the user's settings: out of range is clamped, not fatal.
            const float clamped = volume > kInitialVolume ? kInitialVolume : (volume >= 0.0f ? volume : 0.0f);
            // NaN fails both comparisons in the clamp and becomes 0; the negated equality gets
            // that case logged as well.
            if (!(clamped == volume)) {
                ALOGE("[%s] %s volume %f is out of range, clamped to %f", kModule, "setParameter", volume, clamped);
            }
            // Holds until the next new input, when updateVolumeParameters sets the volume from the
            // item and its layer.
            mVolume = clamped;
            ALOGI("[%s] %s UPDATE_VOLUME %f", kModule, "setParameter", mVolume);
            break;
        }
        case NEXT_ITEM:
            ALOGI("[%s] %s NEXT_ITEM", kModule, "setParameter");
            internalInit(value);
            break;
        case UPDATE_SILENCE:
            break;
    }
    return AudioPipe::setParameter(key, value);
}

int VolumeAudioPipe::flush() {
    // Drops the held PCM; volume and ramps stay as set.
    if (mBuffer != nullptr) mBuffer->reset();
    return AudioPipe::flush();
}

// Turns fade lengths into start and end points on the timeline, for enabled fades only, so mFadeIn
// and mFadeOut must be set before the call.
void VolumeAudioPipe::setRamps(int64_t startUs, int64_t durationUs, int64_t fadeInUs, int64_t fadeOutUs) {
    if (mFadeIn) {
        mFadeInStartUs = startUs;
        mFadeInEndUs = startUs + fadeInUs;
    }
    if (mFadeOut) {
        mFadeOutEndUs = startUs + durationUs;
        mFadeOutStartUs = mFadeOutEndUs - fadeOutUs;
    }
    if (mFadeIn && mFadeOut && durationUs < fadeInUs + fadeOutUs) {
        ALOGI("[%s] %s durationUs %ld < fadeInDurationUs %ld + fadeOutDurationUs %ld", kModule, "updateFadeInOut",
              static_cast<long>(durationUs), static_cast<long>(fadeInUs), static_cast<long>(fadeOutUs));
        // Fades that don't fit together share the duration in proportion to their lengths. In 3 s,
        // a fade-in of 2 s and a fade-out of 4 s get 1 s and 2 s and meet 1 s after the start, so
        // the ramps don't overlap.
        const int64_t sum = fadeInUs + fadeOutUs;
        mFadeInEndUs = startUs + (sum != 0 ? durationUs * fadeInUs / sum : 0);
        mFadeOutStartUs = startUs + durationUs - (sum != 0 ? durationUs * fadeOutUs / sum : 0);
        ALOGI("[%s] %s adjusted fadeIn (startUs %ld, endUs %ld), fadeOut (startUs %ld, end %ld)", kModule,
              "updateFadeInOut", static_cast<long>(mFadeInStartUs), static_cast<long>(mFadeInEndUs),
              static_cast<long>(mFadeOutStartUs), static_cast<long>(mFadeOutEndUs));
    } else if (mFadeIn && !mFadeOut && durationUs < fadeInUs) {
        ALOGI("[%s] %s durationUs %ld < fadeInDurationUs %ld", kModule, "updateFadeInOut",
              static_cast<long>(durationUs), static_cast<long>(fadeInUs));
        // A fade-in longer than the item is shortened to end with it, so the ramp still reaches
        // full gain.
        mFadeInEndUs = startUs + durationUs;
        ALOGI("[%s] %s adjusted fadeIn (startUs %ld, endUs %ld)", kModule, "updateFadeInOut",
              static_cast<long>(mFadeInStartUs), static_cast<long>(mFadeInEndUs));
    } else if (mFadeOut && !mFadeIn && durationUs < fadeOutUs) {
        ALOGI("[%s] %s durationUs %ld < fadeOutDurationUs %ld", kModule, "updateFadeInOut",
              static_cast<long>(durationUs), static_cast<long>(fadeOutUs));
        // A fade-out longer than the item begins at the item's start, so it opens at full gain
        // rather than partway down.
        mFadeOutStartUs = startUs;
        ALOGI("[%s] %s adjusted fadeOut (startUs %ld, endUs %ld)", kModule, "updateFadeInOut",
              static_cast<long>(mFadeOutStartUs), static_cast<long>(mFadeOutEndUs));
    } else if (mFadeIn || mFadeOut) {
        ALOGI("[%s] %s fadeIn (startUs %ld, endUs %ld), fadeOut (startUs %ld, end %ld), durationUs %ld", kModule,
              "updateFadeInOut", static_cast<long>(mFadeInStartUs), static_cast<long>(mFadeInEndUs),
              static_cast<long>(mFadeOutStartUs), static_cast<long>(mFadeOutEndUs), static_cast<long>(durationUs));
    }
}

void VolumeAudioPipe::updateFadeInOut(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    // Starting from the current ramp lengths lets a meta that names one fade keep the other. These
    // are the lengths after any shortening by setRamps.
    int64_t fadeInDurationUs = mFadeIn ? mFadeInEndUs - mFadeInStartUs : 0;
    int64_t fadeOutDurationUs = mFadeOut ? mFadeOutEndUs - mFadeOutStartUs : 0;
    int64_t durationUs = 0, startTimeInUs = 0;
    int32_t flag = 0;
    if (meta->findInt("fadeIn", &flag)) {
        mFadeIn = flag == 1;
        if (mFadeIn) {
            // Turning a fade on needs its length, the duration and the start; a missing key
            // aborts.
            CHECK(meta->findLong("fadeInDurationUs", &fadeInDurationUs));
            CHECK(meta->findLong("durationUs", &durationUs));
            CHECK(meta->findLong("startTimeInUs", &startTimeInUs));
        } else {
            // Both ends at -1 mark a ramp that is off.
            mFadeInStartUs = mFadeInEndUs = -1;
        }
    }
    if (meta->findInt("fadeOut", &flag)) {
        mFadeOut = flag == 1;
        if (mFadeOut) {
            CHECK(meta->findLong("fadeOutDurationUs", &fadeOutDurationUs));
            CHECK(meta->findLong("durationUs", &durationUs));
            CHECK(meta->findLong("startTimeInUs", &startTimeInUs));
        } else {
            mFadeOutStartUs = mFadeOutEndUs = -1;
        }
    }
    if (!mFadeIn && !mFadeOut) return;
    // Needed when the meta only turns one fade off: the branches above then read neither value,
    // yet the other ramp is set again.
    meta->findLong("durationUs", &durationUs);
    meta->findLong("startTimeInUs", &startTimeInUs);
    setRamps(startTimeInUs, durationUs, fadeInDurationUs, fadeOutDurationUs);
}

void VolumeAudioPipe::updateVolumeParameters(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    updateMediaItemFromInput(input);
    CHECK(mMediaItem != nullptr);
    // The live timeline item reflects edits made after the chain was built; without a registry the chain's own.
    std::shared_ptr<InputMediaItem> item;
    if (const std::shared_ptr<MultimediaContext> context = mContext.lock()) {
        if (const std::shared_ptr<ItemManager> items = context->getItemManager()) {
            item = items->get(CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, mMediaItem->getID()));
        }
    }
    if (item == nullptr) item = mMediaItem;
    const bool fragment = item->getContentType() == kFragmentAudioContent;
    const auto* fragmentItem = dynamic_cast<const InputFragmentAudioItem*>(item.get());
    // Held to the end of the method, so volume, times and fades are read under one lock; the early
    // return releases it as well.
    std::lock_guard<std::mutex> lock(item->getLock());
    const std::shared_ptr<InputMediaLayer> layer = item->getParent().lock();
    // An item without a layer is treated as if its layer were at full volume.
    const int32_t layerVolume = layer != nullptr ? layer->getVolume() : kFullLayerVolume;
    // Item volume 50 in a layer at 80 gives 4000 / 10000 = 0.4.
    const float volume = static_cast<float>(item->getVolume() * layerVolume) / kVolumeScale;
    if (volume != mVolume) {
        ALOGI("[%s] %s item volume is changed prev %f, cur %f", kModule, "updateVolumeParameters", mVolume, volume);
        mVolume = volume;
    }
    const int64_t durationUs = item->getDurationUs();
    // Padding, start and fades come in milliseconds and are scaled; the duration is in
    // microseconds already.
    const int64_t startUs = (item->getPadding() + item->getAbsoluteTime()) * kUsPerMs;
    const int64_t fadeInUs = item->getFadeInDuration() * kUsPerMs;
    int64_t fadeOutUs = item->getFadeOutDuration() * kUsPerMs;
    if (fragment) {
        // An animated fragment gets the fixed fade-out. For other fragments a length stored
        // earlier, 0 or more, wins over the item's current one.
        fadeOutUs = fragmentItem != nullptr && fragmentItem->isAnimationEnabled()
                        ? kAnimatedFragmentFadeOutUs
                        : (mItemFadeOutUs >= 0 ? mItemFadeOutUs : fadeOutUs);
    }
    // Set again only when the item's values changed: ramps shared in proportion stay shared.
    if (fadeInUs == mItemFadeInUs && fadeOutUs == mItemFadeOutUs && startUs == mItemStartUs &&
        durationUs == mItemDurationUs) {
        return;
    }
    if (fadeInUs != mItemFadeInUs) {
        ALOGI("[%s] %s item fadeIn %ld", kModule, "updateVolumeParameters", static_cast<long>(fadeInUs));
    }
    if (fadeOutUs != mItemFadeOutUs) {
        ALOGI("[%s] %s item fadeOut %ld", kModule, "updateVolumeParameters", static_cast<long>(fadeOutUs));
    }
    // Stored before setRamps may shorten the ramps: with shortened values the comparison above
    // would fail on each input and the ramps would be set again.
    mItemFadeInUs = fadeInUs;
    mItemFadeOutUs = fadeOutUs;
    mItemStartUs = startUs;
    mItemDurationUs = durationUs;
    mFadeIn = fadeInUs >= 1;
    mFadeOut = fadeOutUs >= 1;
    if (!mFadeIn) mFadeInStartUs = mFadeInEndUs = -1;
    if (!mFadeOut) mFadeOutStartUs = mFadeOutEndUs = -1;
    setRamps(startUs, durationUs, fadeInUs, fadeOutUs);
}

void VolumeAudioPipe::adjustGain(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, float gain) {
    // A gain within 0 to 1 keeps the product in 16-bit range. handleFadeOut can pass a negative
    // gain for the last buffer.
    if (gain < 0.0f) {
        ALOGI("[%s] %s gain %f is smaller than 0.0f", kModule, "adjustGain", gain);
        gain = 0.0f;
    } else if (gain > 1.0f) {
        ALOGI("[%s] %s gain %f is bigger than 1.0f", kModule, "adjustGain", gain);
        gain = 1.0f;
    }
    uint8_t* p = buffer->data() + buffer->offset();
    // An odd last byte is left as it is.
    const uint32_t samples = buffer->size() / 2;
    for (uint32_t i = 0; i < samples; ++i) {
        int16_t s;
        // memcpy works at an address that isn't aligned for int16_t. The cast back cuts toward
        // zero: -3 at gain 0.5 becomes -1.
        memcpy(&s, p + 2 * i, 2);
        s = static_cast<int16_t>(gain * static_cast<float>(s));
        memcpy(p + 2 * i, &s, 2);
    }
}

void VolumeAudioPipe::handleFadeIn(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    const int64_t t = buffer->timeUs();
    if (t < mFadeInStartUs || t > mFadeInEndUs) return;
    // On a ramp from 10 s to 11 s a buffer at 10.25 s gets gain 0.25. A ramp of no length gives 1,
    // which avoids dividing by zero.
    const float gain = mFadeInEndUs > mFadeInStartUs ? static_cast<float>(t - mFadeInStartUs) /
                                                           static_cast<float>(mFadeInEndUs - mFadeInStartUs)
                                                     : 1.0f;
    ALOGI("[%s] %s, timeUs %ld, mFadeInGain %f", kModule, "handleFadeIn", static_cast<long>(t), gain);
    adjustGain(buffer, gain);
}

void VolumeAudioPipe::handleFadeOut(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer) {
    int64_t t = buffer->timeUs();
    if (t < mFadeOutStartUs) return;
    // The last buffer is tested at its time less its length, so one stamped just past the ramp is
    // still faded. With a ramp from 8 s to 10 s, a 20 ms buffer at 10.01 s is tested at 9.99 s;
    // its gain, from the unshifted time, is -0.005, which adjustGain raises to 0.
    if (buffer->isEOS(0)) {
        const int64_t divisor = static_cast<int64_t>(mFrameSize) * mInSampleRate;
        t -= divisor != 0 ? static_cast<int64_t>(buffer->size()) * kUsPerSecond / divisor : 0;
    }
    if (t > mFadeOutEndUs) return;
    const float gain = mFadeOutEndUs > mFadeOutStartUs
                           ? 1.0f - static_cast<float>(buffer->timeUs() - mFadeOutStartUs) /
                                        static_cast<float>(mFadeOutEndUs - mFadeOutStartUs)
                           : 0.0f;
    ALOGI("[%s] %s, timeUs %ld, mFadeOutGain %f", kModule, "handleFadeOut", static_cast<long>(buffer->timeUs()), gain);
    adjustGain(buffer, gain);
}

bool VolumeAudioPipe::getInternalBufferAvailable() {
    return (mBuffer != nullptr && mBuffer->available() && mBuffer->size() > 0) || AudioPipe::getInternalBufferAvailable();
}

int VolumeAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                          const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    // This PCM has had its gain already; sending it through the steps below would scale it twice.
    if (mBuffer != nullptr && mBuffer->available()) return AudioPipe::work(mBuffer, output);
    if (mBuffer == nullptr || input == nullptr || !input->available()) return AudioPipe::work(input, output);
    // Comes before the split because the media item is taken from the input, and the split takes
    // that input's bytes.
    updateVolumeParameters(input);
    mBuffer->reset();
    input->splitFrontTo(mBuffer, input->size());
    // Gains multiply: volume 0.4 halfway through a fade gives 0.2. At exactly 1 the loop would
    // change no sample, so it is skipped.
    if (mVolume != 1.0f) adjustGain(mBuffer, mVolume);
    if (mFadeIn) handleFadeIn(mBuffer);
    if (mFadeOut) handleFadeOut(mBuffer);
    ALOGD("[%s] %s : mBuffer (available size %u, time %ld, eos %d)", kModule, "work", mBuffer->availableConcatSize(),
          static_cast<long>(mBuffer->timeUs()), mBuffer->isEOS(0));
    return AudioPipe::work(mBuffer, output);
}

}  // namespace ROVivazevazo
