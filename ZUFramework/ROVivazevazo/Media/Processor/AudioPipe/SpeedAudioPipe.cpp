// Changes the speed of each input with a SpeedController and hands the result to the next pipe.
// work first passes on what is pending, a split-off head or engine output, and takes new input
// only when neither is left. It then finds the input's speed, drains and switches the engine if
// that speed differs from mSpeed, cuts the input at a region border and runs the part through the
// engine. Frame counts kept over an engine's run let settleEngineRun correct the length at its
// end.
#define LOG_TAG "SpeedAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
// The lowest and highest rates counted as within the slow-motion resampler's reach;
// getSpeedFromInput works out from them what is left for the engine.
constexpr SpeedDouble kMinConverterRate = 8000;
constexpr SpeedDouble kMaxConverterRate = 384000;
constexpr int64_t kUsPerSecond = 1000000;
}  // namespace

SpeedAudioPipe::SpeedAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "SpeedAudioPipe") {}

// The base init runs even when the format is refused, but the refusal is the result reported.
int SpeedAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    ALOGI("init");
    const int err = internalInit(meta);
    const int next = AudioPipe::init(meta);
    return err != 0 ? err : next;
}

// Runs at init and again for each NEXT_ITEM, so mRefused follows the current format and a later
// supported item gets its speed applied again. A missing key aborts through CHECK.
int SpeedAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &mInAudioFormat));
    mFrameSize = mInChannelCount * AudioUtils::getPcmSize(AUDIO_FORMAT_PCM_16_BIT);
    // The format comes from the file: one the resampler could not bring to 48000 Hz 16-bit is passed unchanged.
    mRefused = mInSampleRate != kFixedSampleRate || mInAudioFormat != kFixedAudioFormat || mInChannelCount < 1;
    if (mRefused) {
        ALOGE("[%s] %s unsupported input sampleRate %d audioFormat %d: speed is not applied", kModule,
              "internalInit", mInSampleRate, mInAudioFormat);
        mSpeedController.reset();
        mSpeed = 1.0f;
        return kResultUnsupportedFormat;
    }
    return 0;
}

int SpeedAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) internalInit(value);
    return AudioPipe::setParameter(key, value);
}

// The engine is kept but mSpeed goes back to 1.0, so the next input at another speed passes
// through initSpeed again, which reuses the engine or replaces it if that speed is below 0.5.
int SpeedAudioPipe::flush() {
    ALOGI("[%s] %s", kModule, "flush");
    if (mSpeedController != nullptr) mSpeedController->flush();
    if (mHead != nullptr) mHead->reset();
    resetEngineRun();
    mSpeed = 1.0f;
    return AudioPipe::flush();
}

int SpeedAudioPipe::release() {
    mSpeedController.reset();
    return AudioPipe::release();
}

void SpeedAudioPipe::updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    const std::shared_ptr<InputMediaItem> before = mMediaItem;
    AudioPipe::updateMediaItemFromInput(input);
    // The slow-motion V1 flag is read under the item's lock, and just when the item changes, not
    // for each buffer.
    if (mMediaItem != nullptr && mMediaItem != before) configSpeedController();
}

void SpeedAudioPipe::configSpeedController() {
    std::lock_guard<std::mutex> lock(mMediaItem->getLock());
    mIsSlowMotionV1 = isSlowmotionV1(mMediaItem);
}

// Gives the speed the engine has to apply. This is the region speed, except for slow-motion items
// with ZMF data that are neither V1 nor super slow motion, where the resampler's share is taken
// out.
float SpeedAudioPipe::getSpeedFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    const std::shared_ptr<InputMediaItem> item = input->getMediaItem(0);
    const SpeedDouble speed = regionSpeedAt(item, input->timeUs());
    if (item == nullptr || !item->isSlowMotion() || item->getZmfData() == nullptr || isSlowmotionV1(item) ||
        isSuperSlowmotion(item)) {
        return static_cast<float>(speed);
    }
    // The slow-motion resampler already stretched this PCM as far as the converter's rates reach.
    int32_t rate = 0;
    {
        std::lock_guard<std::mutex> lock(item->getLock());
        const std::shared_ptr<Content> content = item->getContent();
        rate = content != nullptr ? content->getSampleRate() : 0;
    }
    if (rate <= 0) return static_cast<float>(speed);
    const SpeedDouble product = static_cast<SpeedDouble>(rate) * speed;
    // If the rate times the speed is a supported rate, the resampler has done all of the change
    // and the engine must not repeat it.
    if (AudioUtils::getBrimtoneSampleRateType(static_cast<int32_t>(std::llround(static_cast<double>(product)))) !=
        AudioUtils::kUnsupportedRateType) {
        return 1.0f;
    }
    // With a 48000 Hz source, speed 0.125 asks for 6000 Hz. If that is unsupported, the resampler
    // reached 8000 Hz, a factor of 1/6, and 0.125 / (1/6) = 0.75 is left for the engine.
    const SpeedDouble limit = product > kMaxConverterRate ? kMaxConverterRate : kMinConverterRate;
    const SpeedDouble left = speed / (limit / static_cast<SpeedDouble>(rate));
    ALOGI("[%s] %s speed is changed region speed = %Lf -> %Lf inSampleRate : %d", kModule, "getSpeedFromInput",
          static_cast<long double>(speed), static_cast<long double>(left), rate);
    return static_cast<float>(left);
}

// Compares with mSpeed, so it must be asked before mSpeed is updated. Exactly 0.5 counts as the
// upper side: 0.4 to 0.5 needs a new engine, 0.5 to 2.0 does not.
bool SpeedAudioPipe::isNewControllerNeeded(float speed) {
    if (mIsSlowMotionV1) return false;
    const bool crosses = (speed < kEngineThreshold && mSpeed >= kEngineThreshold) ||
                         (speed >= kEngineThreshold && mSpeed < kEngineThreshold);
    if (crosses) ALOGI("[%s] %s prev speed %f, current speed %f", kModule, "isNewControllerNeeded", mSpeed, speed);
    return crosses;
}

std::shared_ptr<SpeedController> SpeedAudioPipe::createSpeedController() {
    return SpeedController::Create(mIsSlowMotionV1 ? SpeedController::Vsp : SpeedController::Sonic);
}

std::shared_ptr<SpeedController> SpeedAudioPipe::prepareSpeedController(float speed) {
    std::shared_ptr<SpeedController> controller = createSpeedController();
    if (controller == nullptr) return nullptr;
    const int err = controller->init(mInSampleRate, mInChannelCount, mFrameSize, speed);
    if (err != 0) {
        ALOGE("[%s] %s SpeedController->init failed err %d", kModule, "prepareSpeedController", err);
        return nullptr;
    }
    // init alone is not enough: a Sonic engine builds its front end for speeds below 0.5 in
    // setSpeed, which in turn needs the stream that init makes.
    controller->setSpeed(speed);
    return controller;
}

// Speed 1.0 drops the engine, a speed on the same side of 0.5 retunes it, and anything else
// replaces it. Retuning keeps the run's counts, since each input was counted at its own speed. If
// no engine can be made, mSpeed keeps its old value, so the next input at this speed tries again.
int SpeedAudioPipe::initSpeed(float speed) {
    ALOGI("[%s] %s speed %f", kModule, "initSpeed", speed);
    if (speed == 1.0f) {
        mSpeedController.reset();
        resetEngineRun();
        mSpeed = 1.0f;
        return 0;
    }
    if (mSpeedController != nullptr && !isNewControllerNeeded(speed)) {
        mSpeedController->setSpeed(speed);
        mSpeed = speed;
        return 0;
    }
    mSpeedController.reset();
    resetEngineRun();
    mSpeedController = prepareSpeedController(speed);
    if (mSpeedController == nullptr) return kResultUnsupportedFormat;
    mSpeed = speed;
    return 0;
}

std::shared_ptr<VUVurevoruvo::TaskBuffer> SpeedAudioPipe::getSpeedControllerBuffer() {
    return mSpeedController != nullptr ? mSpeedController->getOutputBuffer() : nullptr;
}

// Must agree with the cases in which initSpeed drops or replaces the engine, or held audio would
// be lost. Going from 0.4 to 2.0 leaves the engine; 0.8 to 2.0 does not.
bool SpeedAudioPipe::leavesEngine(float speed) const {
    if (mSpeedController == nullptr) return false;
    if (speed == 1.0f) return true;
    return !mIsSlowMotionV1 && ((speed < kEngineThreshold) != (mSpeed < kEngineThreshold));
}

bool SpeedAudioPipe::drainEngine() {
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> buffer = getSpeedControllerBuffer();
    // An engine that has given no output since it was made or flushed holds nothing of this stream.
    if (buffer == nullptr || buffer->timeUs() < 0) return false;
    mSpeedController->drain();
    ALOGI("[%s] %s leaving speed %f: %u bytes held by the engine (timeUs %ld)", kModule, "drainEngine", mSpeed,
          buffer->size(), static_cast<long>(buffer->timeUs()));
    settleEngineRun();
    return buffer->available() && buffer->size() > 0;
}

// For example, 96000 frames at speed 2.0 are worth 48000. With 47000 handed on and 900 held, the
// excess is -100 and the last output grows to 1000 frames; with 1200 held it is 200, and the
// output is cut to 1000.
void SpeedAudioPipe::settleEngineRun() {
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> buffer = getSpeedControllerBuffer();
    const int64_t expected = std::llround(mRunExpectedFrames);
    const int64_t held = mFrameSize > 0 && buffer != nullptr ? buffer->size() / mFrameSize : 0;
    const int64_t excess = mRunOutputFrames + held - expected;
    // Cleared before the early return, so that when work comes back for the same waiting input and
    // drains again, no silence is added a second time.
    resetEngineRun();
    // The Vsp engine of slow-motion V1 recordings keeps its own count.
    if (buffer == nullptr || buffer->segmentCount() == 0 || mFrameSize < 1 || mIsSlowMotionV1 || excess == 0) return;
    const int64_t room = (buffer->capacity() - buffer->offset()) / mFrameSize - held;
    // Too long: the drained end is cut; too short: silence makes up the rest.
    const int64_t frames = excess > 0 ? held - std::min(excess, held) : held + std::min(-excess, room);
    const uint32_t size = static_cast<uint32_t>(frames * mFrameSize);
    // The bytes behind the output may still hold older samples, so the added part has to be
    // zeroed.
    if (size > buffer->size()) memset(buffer->data() + buffer->offset() + buffer->size(), 0, size - buffer->size());
    buffer->getSegmentInfo(0)->size = size;
    buffer->setRange(buffer->offset(), size);
    ALOGI("[%s] %s run of %" PRId64 " frames off by %" PRId64 ": last output %" PRId64 " -> %" PRId64 " frames",
          kModule, "settleEngineRun", expected, excess, held, frames);
}

uint32_t SpeedAudioPipe::bytesToRegionBorder(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                                             int64_t* borderUs) const {
    const std::shared_ptr<InputMediaItem> item = input->getMediaItem(0);
    // A slow-motion recording's PCM is not timed one to one with its content: the pipes in front cut it.
    if (item == nullptr || item->isSlowMotion() || input->timeUs() < 0 || input->segmentCount() == 0) return 0;
    const SpeedTimeGenerator& map = TimeConverter::speedTimeMapOf(item);
    const std::shared_ptr<RegionInfoList> regions = map.getRegionInfos();
    // A single region has no border inside the item.
    if (regions == nullptr || regions->size() < 2) return 0;
    const int64_t adjustedUs = TimeConverter::convertAbsoluteTimeToRelativeTimeUs(input->timeUs(), item);
    for (const std::shared_ptr<RegionInfo>& region : *regions) {
        if (region == nullptr || adjustedUs < region->adjustedStartTimeUs || adjustedUs >= region->adjustedEndTimeUs) {
            continue;
        }
        // The input is not stretched yet, so its bytes are counted in original time, while
        // borderUs is in adjusted time. In a region at speed 2.0 ending at 1 s adjusted and 2 s
        // original, an input at 0.99 s has 20000 us left: 960 frames, or 3840 bytes in stereo,
        // with the border 10000 us later.
        const int64_t leftUs = region->originalEndTimeUs - map.getOriginalTimeUs(adjustedUs);
        const int64_t frames = leftUs > 0 ? (leftUs * mInSampleRate + kUsPerSecond / 2) / kUsPerSecond : 0;
        const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(mFrameSize);
        const uint32_t segmentBytes = std::min(input->getSegmentInfoQueue().front()->size, input->size());
        // Zero means no cut: either the border is less than half a frame away, or the first
        // segment ends at or before it.
        if (bytes == 0 || bytes >= segmentBytes) return 0;
        *borderUs = input->timeUs() + (region->adjustedEndTimeUs - adjustedUs);
        return static_cast<uint32_t>(bytes);
    }
    return 0;
}

std::shared_ptr<VUVurevoruvo::TaskBuffer> SpeedAudioPipe::untilRegionBorder(
    const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    int64_t borderUs = 0;
    const uint32_t bytes = bytesToRegionBorder(input, &borderUs);
    if (bytes == 0) return input;
    if (mHead == nullptr || mHead->capacity() < bytes) {
        mHead = std::make_shared<VUVurevoruvo::TaskBuffer>(bytes, VUVurevoruvo::SINGLE_SEGMENT);
    }
    mHead->reset();
    input->split(mHead, bytes);
    // The end of the stream belongs to the rest of the input. Left on the head, it would make work
    // drain the engine and settle the run too early.
    mHead->setEOS(false, 0);
    // A region's end is outside its range, so with this time the rest is looked up in the next
    // region and gets that region's speed.
    input->setTimeUs(borderUs);
    ALOGI("[%s] %s input cut at the region border: %u bytes at timeUs %ld, the rest from %ld", kModule,
          "untilRegionBorder", mHead->size(), static_cast<long>(mHead->timeUs()), static_cast<long>(borderUs));
    return mHead;
}

int SpeedAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                         const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    // The part of an input before a region border, played at speed 1.0, goes on before anything else.
    if (mHead != nullptr && mHead->available()) return AudioPipe::work(mHead, output);
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> buffer = getSpeedControllerBuffer();
    // With no new input, pending engine output still goes on; otherwise the empty or null input is
    // passed along.
    if (input == nullptr || !input->available()) {
        return AudioPipe::work(buffer != nullptr && buffer->available() ? buffer : input, output);
    }
    if (buffer != nullptr && buffer->available()) {
        ALOGI("[%s] %s [REUSE] speed buffer (size %u, timeUs %ld), input (size %u, timeUs %ld, eos %d)", kModule,
              "work", buffer->size(), static_cast<long>(buffer->timeUs()), input->size(),
              static_cast<long>(input->timeUs()), input->isEOS(0));
        return AudioPipe::work(buffer, output);
    }
    if (mRefused) return AudioPipe::work(input, output);
    ALOGI("[%s] %s [NEW] speed input (size %u, timeUs %ld, eos %d)", kModule, "work", input->size(),
          static_cast<long>(input->timeUs()), input->isEOS(0));
    ALOGI("[%s] %s getSpeedControllerBuffer() is null %d", kModule, "work", buffer == nullptr ? 1 : 0);

    // Has to come before the speed checks, because leavesEngine and initSpeed depend on the V1
    // flag it refreshes.
    updateMediaItemFromInput(input);
    const float speed = getSpeedFromInput(input);
    if (speed != mSpeed) {
        // What the engine being left still holds goes on first; the input waits for the next call.
        if (leavesEngine(speed) && drainEngine()) return AudioPipe::work(getSpeedControllerBuffer(), output);
        initSpeed(speed);
    }
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> part = untilRegionBorder(input);
    // Fetched again because initSpeed may have dropped or replaced the engine that the earlier
    // buffer came from.
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> engineBuffer = getSpeedControllerBuffer();
    if (mSpeed == 1.0f || engineBuffer == nullptr) return AudioPipe::work(part, output);

    // Read before process, which uses up the part.
    const bool endOfStream = part->isEOS(static_cast<int>(part->segmentCount()) - 1);
    // 1024 frames at speed 0.5 count as 2048 expected output frames.
    if (mFrameSize > 0) mRunExpectedFrames += static_cast<double>(part->size() / mFrameSize) / mSpeed;
    int n = mSpeedController->process(part);
    if (endOfStream) {
        // The end of the item's stream also brings out what the engine holds back.
        mSpeedController->drain();
        settleEngineRun();
        // The count from process is out of date once drain has added to the buffer and
        // settleEngineRun has changed its length.
        n = static_cast<int>(engineBuffer->size());
    } else if (mFrameSize > 0) {
        mRunOutputFrames += n / mFrameSize;
    }
    // An engine may hold back a short input until more arrives. At the end of the stream the
    // buffer goes on even when empty.
    if (n == 0 && !endOfStream) {
        ALOGI("[%s] %s outputSampleSize is zero", kModule, "work");
        return kResultIncomplete;
    }
    return AudioPipe::work(engineBuffer, output);
}

}  // namespace ROVivazevazo
