// Stands in for the platform's audio resampler: libsoxr (through the exact-count stream, so a call yields exactly
// the frames asked for while the provider has input, behind that stream's fixed lead of silence) on 16-bit mono or
// stereo input, written as stereo Q4.27 with the volume applied and added into the caller's block. Input is pulled
// only as far as the frames asked for need it. The property cutline.media.audio_resampler_unavailable makes create
// return null.
#define LOG_TAG "AudioResampler"
#include <audioeffect/AudioEffectProperties.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <media/AudioResampler.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ExactCountResampler.h"

namespace android {

namespace {

constexpr int kOutChannels = 2;
constexpr float kQ427PerSample = 4096.0f;  // a 16-bit sample shifted into 4.27 fixed point

class SoxrAudioResampler : public AudioResampler {
public:
    SoxrAudioResampler(int channels, int32_t outRate) : mChannels(channels), mOutRate(outRate) {}

    void setSampleRate(int32_t inSampleRate) override {
        mInRate = inSampleRate;
        if (inSampleRate > 0 &&
            !mStream.open(inSampleRate, mOutRate, static_cast<uint32_t>(mChannels), SOXR_INT16_I,
                          platform::ExactCountResampler::Timing::kLeadOfSilence)) {
            ALOGE("setSampleRate %d failed", inSampleRate);
        }
    }

    void setVolume(float left, float right) override {
        mLeft = left;
        mRight = right;
    }

    size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) override {
        if (!mStream.isOpen() || out == nullptr || outFrameCount == 0) return 0;
        if (mScratch.size() < outFrameCount * mChannels) mScratch.resize(outFrameCount * mChannels);
        size_t produced = mStream.take(mScratch.data(), outFrameCount);
        while (produced < outFrameCount && provider != nullptr) {
            AudioBufferProvider::Buffer buffer;
            buffer.frameCount = std::max<size_t>(1, mStream.inputFramesFor(outFrameCount - produced));
            if (provider->getNextBuffer(&buffer) != 0 || buffer.raw == nullptr || buffer.frameCount == 0) break;
            produced += mStream.process(buffer.raw, buffer.frameCount, mScratch.data() + produced * mChannels,
                                        outFrameCount - produced);
            provider->releaseBuffer(&buffer);
        }
        for (size_t k = 0; k < produced; ++k) {
            const int16_t* f = mScratch.data() + k * mChannels;
            const float l = f[0], r = mChannels == 2 ? f[1] : f[0];
            out[kOutChannels * k] += static_cast<int32_t>(std::lround(l * mLeft * kQ427PerSample));
            out[kOutChannels * k + 1] += static_cast<int32_t>(std::lround(r * mRight * kQ427PerSample));
        }
        return produced;
    }

private:
    int mChannels;
    int32_t mOutRate;
    int32_t mInRate = 0;
    float mLeft = 1.0f;
    float mRight = 1.0f;
    platform::ExactCountResampler mStream;
    std::vector<int16_t> mScratch;
};

}  // namespace

AudioResampler* AudioResampler::create(audio_format_t format, int inChannelCount, int32_t sampleRate,
                                       src_quality /*quality*/) {
    if (property_get_bool(platform::kAudioResamplerUnavailableProperty, 0)) return nullptr;
    if (format != AUDIO_FORMAT_PCM_16_BIT || inChannelCount < 1 || inChannelCount > 2 || sampleRate <= 0) {
        ALOGE("create: unsupported format %d, channels %d, rate %d", format, inChannelCount, sampleRate);
        return nullptr;
    }
    return new SoxrAudioResampler(inChannelCount, sampleRate);
}

}  // namespace android
