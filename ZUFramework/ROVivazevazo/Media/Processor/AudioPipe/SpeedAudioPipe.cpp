#define LOG_TAG "SpeedAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <cmath>
#include <mutex>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr SpeedDouble kMinConverterRate = 8000;
constexpr SpeedDouble kMaxConverterRate = 384000;
}  // namespace

SpeedAudioPipe::SpeedAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "SpeedAudioPipe") {}

int SpeedAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    ALOGI("init");
    const int err = internalInit(meta);
    const int next = AudioPipe::init(meta);
    return err != 0 ? err : next;
}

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

int SpeedAudioPipe::flush() {
    ALOGI("[%s] %s", kModule, "flush");
    if (mSpeedController != nullptr) mSpeedController->flush();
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
    if (mMediaItem != nullptr && mMediaItem != before) configSpeedController();
}

void SpeedAudioPipe::configSpeedController() {
    std::lock_guard<std::mutex> lock(mMediaItem->getLock());
    mIsSlowMotionV1 = isSlowmotionV1(mMediaItem);
}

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
    if (AudioUtils::getBrimtoneSampleRateType(static_cast<int32_t>(std::llround(static_cast<double>(product)))) !=
        AudioUtils::kUnsupportedRateType) {
        return 1.0f;
    }
    const SpeedDouble limit = product > kMaxConverterRate ? kMaxConverterRate : kMinConverterRate;
    const SpeedDouble left = speed / (limit / static_cast<SpeedDouble>(rate));
    ALOGI("[%s] %s speed is changed region speed = %Lf -> %Lf inSampleRate : %d", kModule, "getSpeedFromInput",
          static_cast<long double>(speed), static_cast<long double>(left), rate);
    return static_cast<float>(left);
}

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
    controller->setSpeed(speed);
    return controller;
}

int SpeedAudioPipe::initSpeed(float speed) {
    ALOGI("[%s] %s speed %f", kModule, "initSpeed", speed);
    if (speed == 1.0f) {
        mSpeedController.reset();
        mSpeed = 1.0f;
        return 0;
    }
    if (mSpeedController != nullptr && !isNewControllerNeeded(speed)) {
        mSpeedController->setSpeed(speed);
        mSpeed = speed;
        return 0;
    }
    mSpeedController.reset();
    mSpeedController = prepareSpeedController(speed);
    if (mSpeedController == nullptr) return kResultUnsupportedFormat;
    mSpeed = speed;
    return 0;
}

std::shared_ptr<VUVurevoruvo::TaskBuffer> SpeedAudioPipe::getSpeedControllerBuffer() {
    return mSpeedController != nullptr ? mSpeedController->getOutputBuffer() : nullptr;
}

int SpeedAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                         const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> buffer = getSpeedControllerBuffer();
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

    updateMediaItemFromInput(input);
    const float speed = getSpeedFromInput(input);
    if (speed != mSpeed) initSpeed(speed);
    const std::shared_ptr<VUVurevoruvo::TaskBuffer> engineBuffer = getSpeedControllerBuffer();
    if (mSpeed == 1.0f || engineBuffer == nullptr) return AudioPipe::work(input, output);

    const bool endOfStream = input->isEOS(static_cast<int>(input->segmentCount()) - 1);
    int n = mSpeedController->process(input);
    // The end of the item's stream also brings out what the engine holds back.
    if (endOfStream) n = mSpeedController->drain();
    if (n == 0 && !endOfStream) {
        ALOGI("[%s] %s outputSampleSize is zero", kModule, "work");
        return kResultIncomplete;
    }
    return AudioPipe::work(engineBuffer, output);
}

}  // namespace ROVivazevazo
