// Turns mono or multichannel PCM into interleaved stereo of the same sample format, through one
// buffer the pipe owns. internalInit runs at init and on NEXT_ITEM: it picks the conversion,
// allocates mBuffer and rewrites the channel count in the meta for the pipes behind. work converts
// the input's first segment into mBuffer and offers that buffer down the chain, converting more
// only once it has been drained. Without mBuffer, input passes through as it is.
#define LOG_TAG "ChannelAudioPipe"
#include "ROVivazevazo/Media/Processor/AudioPipe/ChannelAudioPipe.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kModule = "ZU M/M";
constexpr int32_t kSampleBytes16 = 2;
constexpr int32_t kSixChannels = 6;
// -3 dB: the share of the centre and each surround channel in the front pair.
constexpr double kSurroundGain = 0.7071;

// memcpy reads the sample at any alignment; dereferencing a cast pointer would need a suitably
// aligned address.
inline int16_t readSample(const uint8_t* p) {
    int16_t s;
    memcpy(&s, p, sizeof(s));
    return s;
}

inline void writeSample(uint8_t* p, int16_t s) { memcpy(p, &s, sizeof(s)); }

// The limits are tested before the cast, because converting a double outside the range of int16_t
// is undefined. 37071.0 gives 32767, and -1.9 gives -1.
inline int16_t saturate(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int16_t>(v);  // truncated toward zero
}

// Wider samples are mixed in their own format and left for the resampler to bring to 16 bits.
inline float readFloat(const uint8_t* p) {
    float s;
    memcpy(&s, p, sizeof(s));
    return s;
}

inline int32_t readInt32(const uint8_t* p) {
    int32_t s;
    memcpy(&s, p, sizeof(s));
    return s;
}

// Bytes are joined lowest first, and 2^24 is taken off when bit 23 is set: FF FF FF is 16777215 -
// 16777216 = -1, and 00 00 80 is 8388608 - 16777216 = -8388608.
inline int32_t readInt24(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    constexpr uint32_t kSignBit24 = 1u << 23;
    constexpr int32_t kRange24 = 1 << 24;
    return static_cast<int32_t>(u) - ((u & kSignBit24) != 0 ? kRange24 : 0);
}

inline void writeInt24(uint8_t* p, int32_t s) {
    const uint32_t u = static_cast<uint32_t>(s);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
}

template <typename T>
inline T clampTo(double v, double lo, double hi) {
    return static_cast<T>(v >= hi ? hi : (v <= lo ? lo : v));
}

// Sample j of a frame in the pipe's input format as a number on that format's own scale.
double readAs(uint32_t format, const uint8_t* frame, int32_t sampleBytes, int32_t j) {
    const uint8_t* p = frame + static_cast<size_t>(j) * sampleBytes;
    switch (format) {
        case AUDIO_FORMAT_PCM_FLOAT: return readFloat(p);
        case AUDIO_FORMAT_PCM_32_BIT:
        case AUDIO_FORMAT_PCM_8_24_BIT: return readInt32(p);
        case AUDIO_FORMAT_PCM_24_BIT_PACKED: return readInt24(p);
        // Unsigned 8-bit PCM is silent at 128. The offset is taken off before mixing and put back
        // in writeAs; otherwise each added channel would bring its share of it into the sum.
        case AUDIO_FORMAT_PCM_8_BIT: {
            constexpr int32_t kUnsignedZero8 = 128;
            return static_cast<int32_t>(*p) - kUnsignedZero8;
        }
        default: return readSample(p);
    }
}

// A mixed sample written in the input format, clipped to its range (float is left unclipped, as floats carry
// headroom).
void writeAs(uint32_t format, uint8_t* p, double v) {
    switch (format) {
        case AUDIO_FORMAT_PCM_FLOAT: {
            const float f = static_cast<float>(v);
            memcpy(p, &f, sizeof(f));
            return;
        }
        case AUDIO_FORMAT_PCM_32_BIT:
        case AUDIO_FORMAT_PCM_8_24_BIT: {
            // Both limits are exact in a double, so a sum beyond them is pinned before the cast to
            // int32_t.
            const int32_t s = clampTo<int32_t>(v, INT32_MIN, INT32_MAX);
            memcpy(p, &s, sizeof(s));
            return;
        }
        case AUDIO_FORMAT_PCM_24_BIT_PACKED: {
            constexpr double kMax24 = (1 << 23) - 1;
            writeInt24(p, clampTo<int32_t>(v, -kMax24 - 1, kMax24));
            return;
        }
        case AUDIO_FORMAT_PCM_8_BIT: {
            constexpr double kUnsignedZero8 = 128;
            *p = clampTo<uint8_t>(v + kUnsignedZero8, 0, UINT8_MAX);
            return;
        }
        default: writeSample(p, saturate(v));
    }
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

// The new format is taken in before the call goes on, so the pipes behind read the rewritten
// channel count. An unusable format ends the call here and they are not told of the item.
int ChannelAudioPipe::setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) {
    if (key == NEXT_ITEM) {
        const int err = internalInit(value);
        if (err != 0) return err;
    }
    return AudioPipe::setParameter(key, value);
}

// Only the held PCM goes; the conversion and the buffer stay, so work can continue in the same
// format without a new init.
int ChannelAudioPipe::flush() {
    if (mBuffer != nullptr) mBuffer->reset();
    return AudioPipe::flush();
}

// True while this pipe or one behind it holds PCM, which tells the caller that output can still
// come when there is no new input.
bool ChannelAudioPipe::getInternalBufferAvailable() {
    if (AudioPipe::getInternalBufferAvailable()) return true;
    return mBuffer != nullptr && mBuffer->available();
}

// Sets the pipe up for one input format: an unusable one gives an error, stereo drops mBuffer, and
// any other gets a new mBuffer. PCM still held in the former mBuffer is not carried over.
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
    // The same meta travels on to the pipes behind, which must see the stereo this pipe delivers
    // and not the file's count. mInChannelCount keeps the original for the conversion.
    meta->setInt("inChannelCount", kExpectedChannelCount);
    mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(kDefaultMaxCapacity),
                                                         VUVurevoruvo::SINGLE_SEGMENT);
    memset(mBuffer->data(), 0, mBuffer->capacity());
    mSampleBytes = AudioUtils::getPcmSize(static_cast<audio_format_t>(mInAudioFormat));
    // convertToStereo tells only MONO_TO_STEREO apart; the other two types share its mixing loop.
    mConvertType = mInChannelCount == 1 ? MONO_TO_STEREO
                                        : (mInChannelCount == kSixChannels ? SIX_TO_STEREO : MULTI_TO_STEREO);
    return 0;
}

int ChannelAudioPipe::work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                           const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
    if (mBuffer == nullptr) return AudioPipe::work(input, output);
    if (input == nullptr || !input->available()) {
        // With no new input, converted PCM left from an earlier turn is still offered. Once that
        // is gone the unavailable input itself is passed on, so the pipes behind see that nothing
        // came.
        return AudioPipe::work(mBuffer->available() ? mBuffer : input, output);
    }
    // Must precede the conversion, which copies the segment's item into mBuffer.
    updateMediaItemFromInput(input);
    // convertToStereo writes from the start of mBuffer, so PCM not yet taken by the pipes behind
    // has to leave first. The input stays untouched for a later turn.
    if (mBuffer->available()) return AudioPipe::work(mBuffer, output);
    convertToStereo(input);
    return AudioPipe::work(mBuffer, output);
}

void ChannelAudioPipe::convertToStereo(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    // One segment per call, so that the single segment of mBuffer describes all of its PCM with
    // one item, rate and end of stream.
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> first = input->getSegmentInfo(0);
    const uint32_t sampleBytes = static_cast<uint32_t>(mSampleBytes);
    const uint32_t inFrameBytes = static_cast<uint32_t>(mInChannelCount) * sampleBytes;
    const uint32_t stereoFrameBytes = kExpectedChannelCount * sampleBytes;
    const uint32_t segmentBytes = std::min(first->size, input->size());
    const uint32_t wholeFrames = segmentBytes / inFrameBytes;
    // Stereo needs more room than mono, so the output can be the limit: a capacity of 1,024,768
    // bytes holds 256,192 frames of 16-bit stereo, made from 512,384 bytes of mono.
    const uint32_t frames = std::min(wholeFrames, mBuffer->capacity() / stereoFrameBytes);
    const uint8_t* in = input->data() + input->offset();
    uint8_t* out = mBuffer->data();
    const bool is16Bit = mSampleBytes == kSampleBytes16;

    if (mConvertType == MONO_TO_STEREO && is16Bit) {
        // Unrolled, the loop runs at one speed wherever the code lands; a single vector step straddling a fetch
        // line ran at half speed.
#pragma GCC unroll 4
        for (uint32_t k = 0; k < frames; ++k) {
            const int16_t s = readSample(in + 2 * k);
            writeSample(out + 4 * k, s);
            writeSample(out + 4 * k + 2, s);
        }
    } else if (mConvertType == MONO_TO_STEREO) {
        for (uint32_t k = 0; k < frames; ++k) {
            const uint8_t* s = in + static_cast<size_t>(k) * sampleBytes;
            memcpy(out + static_cast<size_t>(k) * stereoFrameBytes, s, sampleBytes);
            memcpy(out + static_cast<size_t>(k) * stereoFrameBytes + sampleBytes, s, sampleBytes);
        }
    } else {
        // WAVE channel order: FL FR FC LFE BL BR SL SR. The LFE is left out of the front pair.
        ALOGD("[%s] %s input->size %u size Mod %d = %d", kModule, "convertToStereo", segmentBytes,
              static_cast<int>(inFrameBytes), static_cast<int>(segmentBytes % inFrameBytes));
        const int32_t n = mInChannelCount;
        const uint32_t format = static_cast<uint32_t>(mInAudioFormat);
        for (uint32_t k = 0; k < frames; ++k) {
            const uint8_t* f = in + static_cast<size_t>(k) * inFrameBytes;
            auto s = [&](int32_t j) {
                // Channels the format lacks count as silence, so one formula serves every count
                // from 3 to 8. With six channels, s(6) and s(7) are 0.
                if (j >= n) return 0.0;
                return is16Bit ? static_cast<double>(readSample(f + 2 * j)) : readAs(format, f, mSampleBytes, j);
            };
            // The gains add up to more than 1, so loud input can pass the range: 30000 in FL and
            // 10000 in FC give 37071, which saturate brings to 32767.
            const double left = s(0) + kSurroundGain * s(2) + kSurroundGain * s(4) + kSurroundGain * s(6);
            const double right = s(1) + kSurroundGain * s(2) + kSurroundGain * s(5) + kSurroundGain * s(7);
            uint8_t* o = out + static_cast<size_t>(k) * stereoFrameBytes;
            if (is16Bit) {
                writeSample(o, saturate(left));
                writeSample(o + 2, saturate(right));
            } else {
                writeAs(format, o, left);
                writeAs(format, o + sampleBytes, right);
            }
        }
    }

    // Every whole frame converted: a trailing part of a frame goes too. Otherwise the rest stays in the input.
    uint32_t consumed = frames * inFrameBytes;
    // Six 16-bit channels make frames of 12 bytes. A segment of 50 bytes gives 4 frames, 48 bytes,
    // and the last 2 bytes are dropped with them; left behind, they could not form a frame on a
    // later turn.
    if (frames == wholeFrames && consumed < segmentBytes) {
        ALOGD("[%s] %s last chunk of bytes will be discard i = %d, inputSize = %d because it is not aligned.",
              kModule, "convertToStereo", static_cast<int>(consumed), static_cast<int>(segmentBytes));
        consumed = segmentBytes;
    }

    const uint32_t outBytes = frames * stereoFrameBytes;
    mBuffer->reset();
    mBuffer->setTimeUs(input->timeUs());
    const std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
    segment->size = outBytes;
    // End of stream moves to the stereo only when this call uses up the whole input. If mBuffer
    // was too small, the mark stays with the rest and comes out with the final part.
    segment->isEOS = first->isEOS && consumed == input->size();
    segment->isCompressed = first->isCompressed;
    segment->sampleRate = first->sampleRate;
    segment->byteDepth = mSampleBytes;
    segment->channelCount = kExpectedChannelCount;
    segment->useRegionForTime = first->useRegionForTime;
    segment->mediaItem = first->mediaItem;
    mBuffer->setRange(0, outBytes);
    // Comes last, since the time, the input size and the segment's fields above are those from
    // before the bytes are removed.
    input->split(nullptr, consumed);
}

}  // namespace ROVivazevazo
