#define LOG_TAG "ResamplerAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"

#include <audioeffect/Brimtone_SRC384.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr uint32_t kOutFrameBytes = 4;  // 16-bit stereo
constexpr int32_t kMinConverterRate = 8000;
constexpr int32_t kMaxConverterRate = 384000;
// Output room kept free for what the converter still holds at the end of a stream.
constexpr uint32_t kDrainReserveDivisor = 4;
// Inputs whose time is this close to where the previous ones ended continue the count-stamped output.
constexpr int64_t kContinuityToleranceUs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
// Converted frames wait here until their input's whole worth is made: the output buffer's worth plus the
// converter's lag and its drained rest.
constexpr uint32_t kMadeBytes = ResamplerAudioPipe::kOutputBufferBytes * 3 / 2;
}  // namespace

ResamplerAudioPipe::ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                       const std::shared_ptr<AudioPipe>& next)
    : ResamplerAudioPipe(context, next, "ResamplerAudioPipe", "ResamplerAudioPipe") {}

ResamplerAudioPipe::ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                       const std::shared_ptr<AudioPipe>& next, const char* className,
                                       const char* name)
    : AudioPipe(context, next, className), mName(name) {
    mOutSampleRate = kFixedSampleRate;
    mOutAudioFormat = kFixedAudioFormat;
    mMaxCapacity = kBaseInputCapacity;
}

ResamplerAudioPipe::~ResamplerAudioPipe() {
    destroyResampler();
}

int ResamplerAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    const int err = internalInit(meta);
    if (err != 0) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s internalInit failed, err %d", kModule,
                            mName.c_str(), err);
    }
    const int next = AudioPipe::init(meta);
    return err != 0 ? err : next;
}

int ResamplerAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    int32_t sampleRate = 0, channelCount = 0;
    audio_format_t audioFormat = AUDIO_FORMAT_PCM_16_BIT;
    CHECK(meta->findInt("inSampleRate", &sampleRate));
    CHECK(meta->findInt("inChannelCount", &channelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &audioFormat));
    if (mResampler != nullptr && sampleRate == mInSampleRate && channelCount == mInChannelCount &&
        static_cast<int32_t>(audioFormat) == mInAudioFormat) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s reuse resampler SampleRate %d channelCount %d",
                            kModule, mName.c_str(), sampleRate, channelCount);
        rewriteMetaTo48k(meta);
        return 0;
    }
    mInSampleRate = sampleRate;
    mInChannelCount = channelCount;
    mInAudioFormat = static_cast<int32_t>(audioFormat);
    destroyResampler();
    mSilenceInstead = false;
    if (mInSampleRate == mOutSampleRate && mInAudioFormat == mOutAudioFormat) return 0;
    CHECK(mInChannelCount == kExpectedChannelCount);

    const int err = createResampler(mInSampleRate, audioFormat, kFixedSampleRate);
    if (mOutSampleRate != 0 && mInSampleRate > 0) {
        const int32_t ratio = mOutSampleRate / mInSampleRate;
        if (ratio >= 1) mMaxCapacity = kBaseInputCapacity / static_cast<uint64_t>(ratio);
    }
    if (err != 0) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s createResampler failed, err %d", kModule,
                            mName.c_str(), err);
        // The pipes behind get 48000 Hz 16-bit all the same: this item's PCM becomes silence of its length.
        useSilenceFor(mInSampleRate, audioFormat);
        if (mSilenceInstead) {
            __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s %d Hz format %d cannot be converted: silence",
                                kModule, mName.c_str(), mInSampleRate, mInAudioFormat);
            rewriteMetaTo48k(meta);
        }
        return err;
    }
    rewriteMetaTo48k(meta);
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s createResampler success max input capacity %ld",
                        kModule, mName.c_str(), static_cast<long>(mMaxCapacity));
    return 0;
}

void ResamplerAudioPipe::rewriteMetaTo48k(const std::shared_ptr<VUVurevoruvo::Task>& meta) const {
    meta->setInt("inSampleRate", kFixedSampleRate);
    meta->setInt("outSampleRate", kFixedSampleRate);
    meta->setInt("inAudioFormat", kFixedAudioFormat);
    meta->setInt("outAudioFormat", kFixedAudioFormat);
}

int ResamplerAudioPipe::createResampler(int32_t inSampleRate, audio_format_t format, int32_t outSampleRate) {
    mPcmSize = AudioUtils::getPcmSize(format);
    mResampler = Brimtone_SRC384_Factory::Create();
    if (mResampler == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s Brimtone_SRC384_Factory::Create failed", kModule,
                            mName.c_str());
        return kResultNoConverter;
    }
    const int32_t inWidth = AudioUtils::getBrimtoneBitWidthType(format);
    const int32_t rc = inWidth == AudioUtils::kUndefinedBitWidthType || mPcmSize < 1
                           ? -1
                           : mResampler->init(AudioUtils::getBrimtoneSampleRateType(outSampleRate),
                                              AudioUtils::getBrimtoneSampleRateType(inSampleRate), mInChannelCount,
                                              AudioUtils::getBrimtoneBitWidthType(AUDIO_FORMAT_PCM_16_BIT), inWidth);
    if (rc != 0) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s mResampler->init failed", kModule,
                            mName.c_str());
        // A converter that could not be set up takes no input.
        destroyResampler();
        return kResultNoConverter;
    }
    mConverterInRate = inSampleRate;
    mConverterOutRate = outSampleRate;
    mSilenceInstead = false;
    if (mBuffer == nullptr) {
        mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(kOutputBufferBytes, VUVurevoruvo::SINGLE_SEGMENT);
    }
    if (mMade.empty()) mMade.resize(kMadeBytes);
    if (!hasReady()) mBuffer->reset();
    resetCounts();
    __android_log_print(ANDROID_LOG_INFO, mClassName,
                        "[%s] %s success inSampleRate %d, inChannelNum %d, audioFormat %d, pcmSize %d", kModule,
                        mName.c_str(), inSampleRate, mInChannelCount, static_cast<int>(format), mPcmSize);
    return 0;
}

void ResamplerAudioPipe::destroyResampler() {
    if (mResampler == nullptr) return;
    // What it still holds completes the inputs it is owed to.
    if (mStreamInFrames > 0 && !mMade.empty()) {
        const int rest = mResampler->drain(mMade.data() + mMadeEnd,
                                           static_cast<int>((mMade.size() - mMadeEnd) / kOutFrameBytes));
        mMadeEnd += static_cast<uint32_t>(std::max(0, rest)) * kOutFrameBytes;
        mStreamInFrames = 0;
    }
    Brimtone_SRC384_Factory::Destroy(mResampler);
    mResampler = nullptr;
}

void ResamplerAudioPipe::useSilenceFor(int32_t declaredInRate, audio_format_t format) {
    mPcmSize = AudioUtils::getPcmSize(format);
    mSilenceInstead = declaredInRate > 0 && mPcmSize > 0 && mInChannelCount > 0;
    if (!mSilenceInstead) return;
    mConverterInRate = declaredInRate;
    mConverterOutRate = kFixedSampleRate;
    if (mBuffer == nullptr) {
        mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(kOutputBufferBytes, VUVurevoruvo::SINGLE_SEGMENT);
    }
    if (mMade.empty()) mMade.resize(kMadeBytes);
    if (!hasReady()) mBuffer->reset();
    resetCounts();
}

void ResamplerAudioPipe::resetCounts() {
    mBaseTimeUs = -1;
    mInFrames = 0;
    mOutFrames = 0;
    mStreamInFrames = 0;
}

bool ResamplerAudioPipe::finishConverter() {
    if (mBuffer == nullptr || mBuffer->available()) return false;
    destroyResampler();
    if (emitReady()) return true;
    dropOwed();
    return false;
}

bool ResamplerAudioPipe::hasReady() const {
    return mOwedCount > 0 && mOwed[mOwedHead].frames * kOutFrameBytes <= mMadeEnd - mMadeStart;
}

bool ResamplerAudioPipe::emitReady() {
    if (!hasReady()) return false;
    Owed& owed = mOwed[mOwedHead];
    const uint32_t bytes = owed.frames * kOutFrameBytes;
    mBuffer->reset();
    mBuffer->setTimeUs(owed.timeUs);
    if (bytes > 0) memcpy(mBuffer->data(), mMade.data() + mMadeStart, bytes);
    mMadeStart += bytes;
    {
        const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
        segment->size = bytes;
        segment->isEOS = owed.segment.isEOS;
        segment->isCompressed = owed.segment.isCompressed;
        segment->mediaItem = std::move(owed.segment.mediaItem);
        segment->sampleRate = mOutSampleRate;
        segment->byteDepth = 2;
        segment->channelCount = kExpectedChannelCount;
        segment->useRegionForTime = owed.segment.useRegionForTime;
    }
    mBuffer->setRange(0, bytes);
    mOwedHead = (mOwedHead + 1) % kMaxOwed;
    --mOwedCount;
    return true;
}

void ResamplerAudioPipe::dropOwed() {
    for (Owed& owed : mOwed) owed.segment.mediaItem.reset();
    mOwedHead = 0;
    mOwedCount = 0;
    mMadeStart = 0;
    mMadeEnd = 0;
}

float ResamplerAudioPipe::updateNewSpeed(int32_t sampleRate, float speed) const {
    const float product = static_cast<float>(sampleRate) * speed;
    if (AudioUtils::getBrimtoneSampleRateType(static_cast<int32_t>(std::lround(product))) !=
        AudioUtils::kUnsupportedRateType) {
        return speed;
    }
    const float limit = product > kMaxConverterRate ? kMaxConverterRate : kMinConverterRate;
    const float changed = sampleRate != 0 ? limit / static_cast<float>(sampleRate) : speed;
    __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s speed is changed  speed = %f -> %f sampleRate : %d",
                        kModule, "updateNewSpeed", speed, changed, sampleRate);
    return changed;
}

int ResamplerAudioPipe::flush() {
    // What the converter still holds belongs before the seek.
    if (mResampler != nullptr && mStreamInFrames > 0 && !mMade.empty()) {
        mResampler->drain(mMade.data(), static_cast<int>(mMade.size() / kOutFrameBytes));
    }
    dropOwed();
    if (mBuffer != nullptr) mBuffer->reset();
    mUseRegionForTime = true;
    resetCounts();
    return AudioPipe::flush();
}

int ResamplerAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s NEXT_ITEM", kModule, mName.c_str());
        if (mBuffer != nullptr) mBuffer->setEOS(false, 0);
        const int err = internalInit(value);
        if (err != 0) {
            __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s internalInit failed err %d", kModule,
                                mName.c_str(), err);
            return err;
        }
    }
    return AudioPipe::setParameter(key, value);
}

int ResamplerAudioPipe::release() {
    destroyResampler();
    return AudioPipe::release();
}

bool ResamplerAudioPipe::getInternalBufferAvailable() {
    if (AudioPipe::getInternalBufferAvailable()) return true;
    return mBuffer != nullptr && (mBuffer->available() || hasReady());
}

int ResamplerAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    ALOGD("[%s] [%s] %s enter", kModule, mName.c_str(), "work");
    if (convertsNothing() && !hasReady()) return AudioPipe::work(input, output);
    if (!mBuffer->available()) emitReady();
    if (input != nullptr && input->available() && !convertsNothing()) {
        ALOGD("[%s] [%s] %s mBuffer (size %u, timeUs %ld), input (size %u, timeUs %ld, eos %d)", kModule,
              mName.c_str(), "work", mBuffer->size(), static_cast<long>(mBuffer->timeUs()), input->size(),
              static_cast<long>(input->timeUs()), input->isEOS(0));
        if (!mBuffer->available()) {
            updateMediaItemFromInput(input);
            convertInput(input);
            emitReady();
        }
        if (mBuffer->available()) {
            ALOGD("[%s] [%s] %s mBuffer (size %u, timeUs %ld), info (frameSize %u, sampleRate %d)", kModule,
                  mName.c_str(), "work", mBuffer->size(), static_cast<long>(mBuffer->timeUs()),
                  static_cast<unsigned>(mBuffer->getByteDepth(0) * mBuffer->getChannelCount(0)),
                  mBuffer->getSampleRate(0));
            return AudioPipe::work(mBuffer, output);
        }
        // The rest of a partly converted input is offered again, never handed on unconverted.
        return AudioPipe::work(input->available() ? nullptr : input, output);
    }
    return AudioPipe::work(mBuffer->available() ? mBuffer : input, output);
}

void ResamplerAudioPipe::convertInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    // A copy: a descriptor still held when the input drops it is lost to the descriptor pool.
    const VUVurevoruvo::TaskBufferSegmentInfo first = *input->getSegmentInfo(0);
    const uint32_t frameBytes = static_cast<uint32_t>(mInChannelCount * mPcmSize);
    const uint32_t segmentBytes = std::min(first.size, input->size());
    const uint32_t wholeFrames = segmentBytes / frameBytes;
    // At most what the output buffer holds, with room for the converter's rest at an end of stream.
    const uint64_t outRoom = mBuffer->capacity() / kOutFrameBytes - mBuffer->capacity() / kOutFrameBytes /
                                                                      kDrainReserveDivisor;
    const uint64_t maxFrames = (outRoom - 1) * static_cast<uint64_t>(mConverterInRate) /
                               static_cast<uint64_t>(mConverterOutRate);
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(wholeFrames, maxFrames));
    // A trailing part of a frame goes with the last whole frames.
    const uint32_t consumed = frames == wholeFrames ? segmentBytes : frames * frameBytes;
    const bool endOfStream = first.isEOS && consumed == input->size();

    // This input's worth, made behind what earlier inputs are still owed.
    if (mMadeStart > 0) {
        memmove(mMade.data(), mMade.data() + mMadeStart, mMadeEnd - mMadeStart);
        mMadeEnd -= mMadeStart;
        mMadeStart = 0;
    }
    const uint64_t owedBefore = mStreamInFrames * static_cast<uint64_t>(mConverterOutRate) /
                                static_cast<uint64_t>(mConverterInRate);
    mStreamInFrames += frames;
    const uint32_t owedFrames = static_cast<uint32_t>(mStreamInFrames * static_cast<uint64_t>(mConverterOutRate) /
                                                          static_cast<uint64_t>(mConverterInRate) -
                                                      owedBefore);
    uint8_t* out = mMade.data() + mMadeEnd;
    const uint32_t roomFrames = (static_cast<uint32_t>(mMade.size()) - mMadeEnd) / kOutFrameBytes;
    uint32_t made = 0;
    if (mResampler != nullptr) {
        made = static_cast<uint32_t>(
            std::max(0, mResampler->convert(out, input->data() + input->offset(), static_cast<int>(frames))));
        if (endOfStream) {
            const int rest = mResampler->drain(out + made * kOutFrameBytes, static_cast<int>(roomFrames - made));
            made += static_cast<uint32_t>(std::max(0, rest));
        }
    } else {
        made = owedFrames;
        memset(out, 0, made * kOutFrameBytes);
    }
    mMadeEnd += made * kOutFrameBytes;

    if (owedFrames > 0 || endOfStream) {
        VUVurevoruvo::TaskBufferSegmentInfo segment = first;
        segment.isEOS = endOfStream;
        segment.useRegionForTime = mUseRegionForTime;
        const int64_t timeUs = outputTimeFor(input->timeUs(), frames, owedFrames);
        if (mOwedCount == kMaxOwed) {
            // Many tiny inputs behind the converter's lag: the newest joins the one before it.
            Owed& last = mOwed[(mOwedHead + mOwedCount - 1) % kMaxOwed];
            last.frames += owedFrames;
            last.segment.isEOS = endOfStream;
        } else {
            Owed& next = mOwed[(mOwedHead + mOwedCount) % kMaxOwed];
            next.timeUs = timeUs;
            next.frames = owedFrames;
            next.segment = std::move(segment);
            ++mOwedCount;
        }
    } else {
        outputTimeFor(input->timeUs(), frames, 0);
    }
    if (endOfStream) resetCounts();

    if (consumed == input->size()) {
        input->reset();
    } else {
        input->split(nullptr, consumed);
    }
}

int64_t ResamplerAudioPipe::outputTimeFor(int64_t inputTimeUs, uint32_t inFrames, uint32_t outFrames) {
    if (mBaseTimeUs >= 0 && inputTimeUs >= 0 && mConverterInRate > 0) {
        const int64_t expectedUs =
            mBaseTimeUs + static_cast<int64_t>(mInFrames * kUsPerSecond / static_cast<uint64_t>(mConverterInRate));
        if (std::llabs(inputTimeUs - expectedUs) > kContinuityToleranceUs) mBaseTimeUs = -1;
    }
    if (mBaseTimeUs < 0) {
        mBaseTimeUs = inputTimeUs;
        mInFrames = 0;
        mOutFrames = 0;
    }
    const int64_t timeUs =
        mBaseTimeUs < 0 ? inputTimeUs
                        : mBaseTimeUs + static_cast<int64_t>(mOutFrames * kUsPerSecond /
                                                             static_cast<uint64_t>(kFixedSampleRate));
    mInFrames += inFrames;
    mOutFrames += outFrames;
    return timeUs;
}

}  // namespace ROVivazevazo
