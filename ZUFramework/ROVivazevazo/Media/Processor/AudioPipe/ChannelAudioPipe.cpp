#define LOG_TAG "ChannelAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/ChannelAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cstring>

#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kModule = "ZU M/M";
constexpr int32_t kSampleBytes = 2;  // the pipe reads signed 16-bit samples whatever the format says
constexpr uint32_t kStereoFrameBytes = 4;
constexpr int32_t kSixChannels = 6;
// -3 dB: the share of the centre and each surround channel in the front pair.
constexpr double kSurroundGain = 0.7071;

inline int16_t readSample(const uint8_t* p) {
    int16_t s;
    memcpy(&s, p, sizeof(s));
    return s;
}

inline void writeSample(uint8_t* p, int16_t s) { memcpy(p, &s, sizeof(s)); }

inline int16_t saturate(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(v);  // truncated toward zero
}

}  // namespace

ChannelAudioPipe::ChannelAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                   const std::shared_ptr<AudioPipe>& next)
    : AudioPipe(context, next, "ChannelAudioPipe") {}

int ChannelAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    const int err = internalInit(meta);
    if (err != 0) return err;
    return AudioPipe::init(meta);
}

int ChannelAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) {
        const int err = internalInit(value);
        if (err != 0) return err;
    }
    return AudioPipe::setParameter(key, value);
}

int ChannelAudioPipe::flush() {
    if (mBuffer != nullptr) mBuffer->reset();
    return AudioPipe::flush();
}

bool ChannelAudioPipe::getInternalBufferAvailable() {
    if (AudioPipe::getInternalBufferAvailable()) return true;
    return mBuffer != nullptr && mBuffer->available();
}

int ChannelAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    CHECK(meta->findInt("inSampleRate", &mInSampleRate));
    CHECK(meta->findInt("inChannelCount", &mInChannelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &mInAudioFormat));
    if (validFrameSize(mInSampleRate, mInChannelCount, mInAudioFormat) == 0) {
        // Nothing of an unusable format passes: without a buffer the pipe would hand it on unconverted.
        mBuffer.reset();
        mConvertType = NONE;
        return kResultUnsupportedFormat;
    }
    if (mInChannelCount == kExpectedChannelCount) {
        mConvertType = NONE;
        mBuffer.reset();
        return 0;
    }
    ALOGI("[%s] %s use ChannelAudioPipe, input channel count %d ----> %d", kModule, "internalInit", mInChannelCount,
          kExpectedChannelCount);
    meta->setInt("inChannelCount", kExpectedChannelCount);
    mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(kDefaultMaxCapacity),
                                                         VUVurevoruvo::SINGLE_SEGMENT);
    memset(mBuffer->data(), 0, mBuffer->capacity());
    mConvertType = mInChannelCount == 1 ? MONO_TO_STEREO
                                        : (mInChannelCount == kSixChannels ? SIX_TO_STEREO : MULTI_TO_STEREO);
    return 0;
}

int ChannelAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                           const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    if (mBuffer == nullptr) return AudioPipe::work(input, output);
    if (input == nullptr || !input->available()) {
        return AudioPipe::work(mBuffer->available() ? mBuffer : input, output);
    }
    updateMediaItemFromInput(input);
    if (mBuffer->available()) return AudioPipe::work(mBuffer, output);
    convertToStereo(input);
    return AudioPipe::work(mBuffer, output);
}

void ChannelAudioPipe::convertToStereo(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> first = input->getSegmentInfo(0);
    const uint32_t inFrameBytes = static_cast<uint32_t>(mInChannelCount) * kSampleBytes;
    const uint32_t segmentBytes = std::min(first->size, input->size());
    const uint32_t wholeFrames = segmentBytes / inFrameBytes;
    const uint32_t frames = std::min(wholeFrames, mBuffer->capacity() / kStereoFrameBytes);
    const uint8_t* in = input->data() + input->offset();
    uint8_t* out = mBuffer->data();

    if (mConvertType == MONO_TO_STEREO) {
        // Unrolled, the loop runs at one speed wherever the code lands; a single vector step straddling a fetch
        // line ran at half speed.
#pragma GCC unroll 4
        for (uint32_t k = 0; k < frames; ++k) {
            const int16_t s = readSample(in + 2 * k);
            writeSample(out + 4 * k, s);
            writeSample(out + 4 * k + 2, s);
        }
    } else {
        // WAVE channel order: FL FR FC LFE BL BR SL SR. The LFE is left out of the front pair.
        ALOGD("[%s] %s input->size %u size Mod %d = %d", kModule, "convertToStereo", segmentBytes,
              static_cast<int>(inFrameBytes), static_cast<int>(segmentBytes % inFrameBytes));
        const int32_t n = mInChannelCount;
        for (uint32_t k = 0; k < frames; ++k) {
            const uint8_t* f = in + static_cast<size_t>(k) * inFrameBytes;
            auto s = [&](int32_t j) { return j < n ? static_cast<double>(readSample(f + 2 * j)) : 0.0; };
            const double left = s(0) + kSurroundGain * s(2) + kSurroundGain * s(4) + kSurroundGain * s(6);
            const double right = s(1) + kSurroundGain * s(2) + kSurroundGain * s(5) + kSurroundGain * s(7);
            writeSample(out + 4 * k, saturate(left));
            writeSample(out + 4 * k + 2, saturate(right));
        }
    }

    // Every whole frame converted: a trailing part of a frame goes too. Otherwise the rest stays in the input.
    uint32_t consumed = frames * inFrameBytes;
    if (frames == wholeFrames && consumed < segmentBytes) {
        ALOGD("[%s] %s last chunk of bytes will be discard i = %d, inputSize = %d because it is not aligned.",
              kModule, "convertToStereo", static_cast<int>(consumed), static_cast<int>(segmentBytes));
        consumed = segmentBytes;
    }

    const uint32_t outBytes = frames * kStereoFrameBytes;
    mBuffer->reset();
    mBuffer->setTimeUs(input->timeUs());
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
    segment->size = outBytes;
    segment->isEOS = first->isEOS && consumed == input->size();
    segment->isCompressed = first->isCompressed;
    segment->sampleRate = first->sampleRate;
    segment->byteDepth = kSampleBytes;
    segment->channelCount = kExpectedChannelCount;
    segment->useRegionForTime = first->useRegionForTime;
    segment->mediaItem = first->mediaItem;
    mBuffer->setRange(0, outBytes);
    input->split(nullptr, consumed);
}

}  // namespace ROVivazevazo
