// Converts an item's PCM to the fixed output rate and 16-bit stereo for the next pipe, or replaces
// it with silence of the same length when no converter can be set up. init and NEXT_ITEM both go
// through internalInit, which chooses between reuse, passthrough, conversion and silence. work
// converts one input at a time into mBuffer and offers that buffer on until it is taken; only then
// is more input converted. The frame counts and the output clock belong to one stream, are shared
// by convertInput, finishConverter and flush, and start over in resetCounts.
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
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr uint32_t kOutFrameBytes = 4;  // 16-bit stereo
// The rates updateNewSpeed falls back to when the sped-up rate has no converter type.
constexpr int32_t kMinConverterRate = 8000;
constexpr int32_t kMaxConverterRate = 384000;
// Output room kept free for what the converter still holds at the end of a stream.
constexpr uint32_t kDrainReserveDivisor = 4;
// A stream's output trails its input by the converter's lag: never ahead of it (beyond rounding), never this far
// behind. Outside that the input's time has jumped, and the output follows it.
constexpr int64_t kAheadToleranceUs = 1000;
constexpr int64_t kMaxLagUs = 1000000;
}  // namespace

ResamplerAudioPipe::ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                       const std::shared_ptr<AudioPipe>& next)
    : ResamplerAudioPipe(context, next, "ResamplerAudioPipe", "ResamplerAudioPipe") {}

ResamplerAudioPipe::ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                       const std::shared_ptr<AudioPipe>& next, const char* className,
                                       const char* name)
    : AudioPipe(context, next, className), mName(name) {
    // The output side stays fixed; internalInit compares each item with it to decide whether
    // conversion is needed at all.
    mOutSampleRate = kFixedSampleRate;
    mOutAudioFormat = kFixedAudioFormat;
    mMaxCapacity = kBaseInputCapacity;
}

ResamplerAudioPipe::~ResamplerAudioPipe() {
    destroyResampler();
}

// internalInit goes first because it may rewrite the meta that AudioPipe::init then receives. The
// base init runs even after a failure, and the converter's error takes precedence in the result.
int ResamplerAudioPipe::init(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    const int err = internalInit(meta);
    if (err != 0) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s internalInit failed, err %d", kModule,
                            mName.c_str(), err);
    }
    const int next = AudioPipe::init(meta);
    return err != 0 ? err : next;
}

// Aborts through CHECK when the meta lacks one of the three input keys, or when PCM that needs
// converting does not have the expected channel count.
int ResamplerAudioPipe::internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) {
    int32_t sampleRate = 0, channelCount = 0;
    audio_format_t audioFormat = AUDIO_FORMAT_PCM_16_BIT;
    CHECK(meta->findInt("inSampleRate", &sampleRate));
    CHECK(meta->findInt("inChannelCount", &channelCount));
    CHECK(meta->findInt("inAudioFormat", (int *) &audioFormat));
    // With the same input format the converter is kept along with the frames it still holds, the
    // counts and the clock, so the next item continues the stream without a break. The meta must
    // still be rewritten, since it describes the new item's unconverted format.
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
    // Passthrough: the old converter is already gone and silence is off, so the meta keeps the
    // item's own values, which match the output anyway.
    if (mInSampleRate == mOutSampleRate && mInAudioFormat == mOutAudioFormat) return 0;
    CHECK(mInChannelCount == kExpectedChannelCount);

    const int err = createResampler(mInSampleRate, audioFormat, kFixedSampleRate);
    if (mOutSampleRate != 0 && mInSampleRate > 0) {
        const int32_t ratio = mOutSampleRate / mInSampleRate;
        // Upsampling makes more output than input, so the input capacity shrinks by the whole
        // ratio: 8000 Hz to 48000 Hz gives 6 and a sixth of the base. 44100 Hz gives 1 and the
        // full base. A faster input gives 0, which must not reach the division.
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
        // The error is returned even when silence has taken over, so a caller sees a failure
        // although the pipe can go on producing output.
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

// Creates and sets up a converter, and on success makes sure mBuffer exists and starts a new
// stream. On failure mResampler is null and kResultNoConverter is returned; mPcmSize has been
// changed by then.
int ResamplerAudioPipe::createResampler(int32_t inSampleRate, audio_format_t format, int32_t outSampleRate) {
    mPcmSize = AudioUtils::getPcmSize(format);
    mResampler = Brimtone_SRC384_Factory::Create();
    if (mResampler == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s Brimtone_SRC384_Factory::Create failed", kModule,
                            mName.c_str());
        return kResultNoConverter;
    }
    // A format without a converter width or a sample size yields -1 here, so init is not called
    // with it.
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
    // Output not taken yet stays.
    if (!mBuffer->available()) mBuffer->reset();
    resetCounts();
    __android_log_print(ANDROID_LOG_INFO, mClassName,
                        "[%s] %s success inSampleRate %d, inChannelNum %d, audioFormat %d, pcmSize %d", kModule,
                        mName.c_str(), inSampleRate, mInChannelCount, static_cast<int>(format), mPcmSize);
    return 0;
}

void ResamplerAudioPipe::destroyResampler() {
    if (mResampler == nullptr) return;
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
    if (!mBuffer->available()) mBuffer->reset();
    resetCounts();
}

void ResamplerAudioPipe::resetCounts() {
    mStreamInFrames = 0;
    mStreamOutFrames = 0;
    // A negative clock means no time is known yet; convertInput then takes the time of the next
    // input as it is.
    mNextOutputTimeUs = -1;
    mLagUs = 0;
    mOutputRemainder = VUVurevoruvo::TaskBufferTimeRemainder();
}

// Stamps mBuffer with the clock, then moves the clock on by the buffer's length so that the next
// output follows back to back. A negative clock is stamped but not advanced. The remainder is
// handed in again on every call until resetCounts clears it.
void ResamplerAudioPipe::timeOutput() {
    mBuffer->setTimeUs(mNextOutputTimeUs);
    // As the pipes behind count it.
    if (mNextOutputTimeUs >= 0) {
        mNextOutputTimeUs +=
            TimeConverter::convertPcmDurationToRegionDurationUs(*mBuffer, mBuffer->size(), &mOutputRemainder);
    }
}

// Describes frames already written at the start of mBuffer. Item and compression flag come from
// the input segment, while rate, depth and channels are those of the output. The buffer has a
// single segment, so segment 0 covers all of it.
void ResamplerAudioPipe::fillOutput(const VUVurevoruvo::TaskBufferSegmentInfo& from, uint32_t frames, bool eos) {
    const uint32_t bytes = frames * kOutFrameBytes;
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
    segment->size = bytes;
    segment->isEOS = eos;
    segment->isCompressed = from.isCompressed;
    segment->mediaItem = from.mediaItem;
    segment->sampleRate = mOutSampleRate;
    segment->byteDepth = 2;
    segment->channelCount = kExpectedChannelCount;
    segment->useRegionForTime = mUseRegionForTime;
    mBuffer->setRange(0, bytes);
    // Has to follow setRange, because the clock advances by the size of the buffer.
    timeOutput();
}

// Ends the stream by moving what the converter still holds into mBuffer, and returns true when
// such a rest waits there. It does nothing while earlier output is pending, as draining would
// overwrite it. The converter is destroyed even when it held nothing, so a later internalInit
// cannot reuse it.
bool ResamplerAudioPipe::finishConverter() {
    if (mBuffer == nullptr || mBuffer->available()) return false;
    int rest = 0;
    if (mResampler != nullptr && mStreamInFrames > 0) {
        rest = std::max(0, mResampler->drain(mBuffer->data(), static_cast<int>(mBuffer->capacity() / kOutFrameBytes)));
    }
    destroyResampler();
    if (rest > 0) {
        mBuffer->reset();
        // Uses the last input's segment and the running clock, so it must come before both are
        // cleared below. The rest is not marked as an end of stream.
        fillOutput(mLastSegment, static_cast<uint32_t>(rest), false);
    }
    mLastSegment.mediaItem.reset();
    resetCounts();
    return mBuffer->available();
}

// Returns a speed whose resulting rate the converter accepts. If 192000 Hz at 3.0 (576000) is
// unsupported, the limit 384000 gives 2.0; if 16000 Hz at 0.25 (4000) is unsupported, the limit
// 8000 gives 0.5. A sample rate of 0 keeps the speed, avoiding a division by zero.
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
    // What the converter still holds belongs before the seek: drained and dropped with mBuffer.
    if (mResampler != nullptr && mStreamInFrames > 0 && mBuffer != nullptr) {
        mResampler->drain(mBuffer->data(), static_cast<int>(mBuffer->capacity() / kOutFrameBytes));
    }
    if (mBuffer != nullptr) mBuffer->reset();
    mUseRegionForTime = true;
    mLastSegment.mediaItem.reset();
    // The converter itself stays for the input after the seek, and the clock starts again from
    // that input's time.
    resetCounts();
    return AudioPipe::flush();
}

int ResamplerAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) {
        __android_log_print(ANDROID_LOG_INFO, mClassName, "[%s] %s NEXT_ITEM", kModule, mName.c_str());
        // Output of the previous item may still wait here; without its end mark it does not end
        // the stream that the next item continues.
        if (mBuffer != nullptr) mBuffer->setEOS(false, 0);
        const int err = internalInit(value);
        if (err != 0) {
            __android_log_print(ANDROID_LOG_ERROR, mClassName, "[%s] %s internalInit failed err %d", kModule,
                                mName.c_str(), err);
            return err;
        }
    }
    // Reached with the value as internalInit rewrote it, so the base sees the converted format. A
    // failed NEXT_ITEM has returned above and does not get here.
    return AudioPipe::setParameter(key, value);
}

int ResamplerAudioPipe::release() {
    destroyResampler();
    return AudioPipe::release();
}

// Output waiting in mBuffer counts as well, since work still has to hand it on after the input has
// run dry.
bool ResamplerAudioPipe::getInternalBufferAvailable() {
    if (AudioPipe::getInternalBufferAvailable()) return true;
    return mBuffer != nullptr && mBuffer->available();
}

int ResamplerAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    ALOGD("[%s] [%s] %s enter", kModule, mName.c_str(), "work");
    // The passthrough branch checks mBuffer for null because it may never have been created. The
    // code below does not: createResampler and useSilenceFor both create it when they succeed.
    if (convertsNothing()) {
        // The last converted output goes on before any input passes.
        if (mBuffer == nullptr || !mBuffer->available()) return AudioPipe::work(input, output);
        return AudioPipe::work(mBuffer, output);
    }
    if (input != nullptr && input->available()) {
        ALOGD("[%s] [%s] %s mBuffer (size %u, timeUs %ld), input (size %u, timeUs %ld, eos %d)", kModule,
              mName.c_str(), "work", mBuffer->size(), static_cast<long>(mBuffer->timeUs()), input->size(),
              static_cast<long>(input->timeUs()), input->isEOS(0));
        // convertInput resets mBuffer, so output not yet taken by the next pipe holds back the
        // conversion; the input then stays untouched for a later call.
        if (!mBuffer->available()) {
            updateMediaItemFromInput(input);
            convertInput(input);
        }
        if (mBuffer->available()) {
            ALOGD("[%s] [%s] %s mBuffer (size %u, timeUs %ld), info (frameSize %u, sampleRate %d)", kModule,
                  mName.c_str(), "work", mBuffer->size(), static_cast<long>(mBuffer->timeUs()),
                  static_cast<unsigned>(mBuffer->getByteDepth(0) * mBuffer->getChannelCount(0)),
                  mBuffer->getSampleRate(0));
            return AudioPipe::work(mBuffer, output);
        }
        // The converter has made nothing of this input yet: nothing goes on, and the rest of a partly converted
        // input is offered again, never handed on unconverted.
        return AudioPipe::work(nullptr, output);
    }
    // Without usable input, pending output still goes on; otherwise the empty or null input is
    // passed through so that the base gets its call.
    return AudioPipe::work(mBuffer->available() ? mBuffer : input, output);
}

// Converts as much of the input's first segment as fits into mBuffer, stamps the result and
// removes the consumed bytes from the input. It expects mBuffer to be empty and positive converter
// rates. Without a converter it writes zeros for the same duration.
void ResamplerAudioPipe::convertInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    // A copy: a descriptor still held when the input drops it is lost to the descriptor pool.
    const VUVurevoruvo::TaskBufferSegmentInfo first = *input->getSegmentInfo(0);
    const uint32_t frameBytes = static_cast<uint32_t>(mInChannelCount * mPcmSize);
    const uint32_t segmentBytes = std::min(first.size, input->size());
    const uint32_t wholeFrames = segmentBytes / frameBytes;
    // At most what the output buffer holds, with room for the converter's rest at an end of stream.
    const uint64_t capacityFrames = mBuffer->capacity() / kOutFrameBytes;
    // Three quarters of the room limit the input. For a room of 4000 frames outRoom is 3000, and
    // 44100 Hz to 48000 Hz allows 2999 * 44100 / 48000 = 2755 input frames, which make about 2999
    // output frames.
    const uint64_t outRoom = capacityFrames - capacityFrames / kDrainReserveDivisor;
    const uint64_t maxFrames =
        (outRoom - 1) * static_cast<uint64_t>(mConverterInRate) / static_cast<uint64_t>(mConverterOutRate);
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(wholeFrames, maxFrames));
    // A trailing part of a frame goes with the last whole frames.
    const uint32_t consumed = frames == wholeFrames ? segmentBytes : frames * frameBytes;
    // The end is not declared while bytes of this input remain, so the converter is not drained in
    // the middle of it.
    const bool endOfStream = first.isEOS && consumed == input->size();

    // A stream's output starts at its first input's time and goes on back to back, behind its input by what the
    // converter holds; after a jump of the input's time it keeps that distance to the new time.
    const int64_t inputTimeUs = input->timeUs();
    if (mNextOutputTimeUs < 0 || inputTimeUs < 0) {
        mNextOutputTimeUs = inputTimeUs;
        mLagUs = 0;
    } else {
        // With the clock at 100000, an input at 105000 records a lag of 5000. If the next one is
        // at 5000000 the difference exceeds the limit, and the clock moves to 4995000, keeping the
        // recorded lag.
        const int64_t lagUs = inputTimeUs - mNextOutputTimeUs;
        if (lagUs < -kAheadToleranceUs || lagUs > kMaxLagUs) {
            mNextOutputTimeUs = std::max<int64_t>(0, inputTimeUs - mLagUs);
        } else {
            mLagUs = std::max<int64_t>(0, lagUs);
        }
    }
    // Total output due for the input so far, taken before the count grows. Silence is the
    // difference between two totals, so rounding does not add up: at 44100 to 48000 Hz, inputs of
    // 100 frames give 108, then 217 - 108 = 109.
    const uint64_t owedBefore = mStreamInFrames * static_cast<uint64_t>(mConverterOutRate) /
                                static_cast<uint64_t>(mConverterInRate);

    mBuffer->reset();
    uint8_t* out = mBuffer->data();
    uint32_t made = 0;
    if (mResampler != nullptr) {
        made = static_cast<uint32_t>(
            std::max(0, mResampler->convert(out, input->data() + input->offset(), static_cast<int>(frames))));
        // The converter's rest is appended behind the frames just made, within what is left of the
        // buffer, so the end mark lands on the stream's final samples.
        if (endOfStream) {
            const int rest = mResampler->drain(out + made * kOutFrameBytes,
                                               static_cast<int>(capacityFrames > made ? capacityFrames - made : 0));
            made += static_cast<uint32_t>(std::max(0, rest));
        }
    } else {
        // Silence of this input's worth.
        made = static_cast<uint32_t>((mStreamInFrames + frames) * static_cast<uint64_t>(mConverterOutRate) /
                                         static_cast<uint64_t>(mConverterInRate) -
                                     owedBefore);
        memset(out, 0, made * kOutFrameBytes);
    }
    mStreamInFrames += frames;
    mStreamOutFrames += made;
    // An end of stream is recorded even when no frames were made, as its mark would otherwise be
    // lost. In other cases with nothing made, mBuffer stays reset.
    if (made > 0 || endOfStream) fillOutput(first, made, endOfStream);
    // Kept so that finishConverter can label the converter's rest with the item it came from.
    // After an end of stream that rest is already drained, so the item is let go.
    mLastSegment = first;
    if (endOfStream) {
        mLastSegment.mediaItem.reset();
        resetCounts();
    }
    if (consumed == input->size()) {
        input->reset();
    } else {
        input->split(nullptr, consumed);
    }
}

}  // namespace ROVivazevazo
