// The platform's audio resampler: 16-bit PCM pulled through an AudioBufferProvider, resampled, scaled by the volume
// and added into a block of interleaved stereo Q4.27 samples. Single-threaded per object.
#pragma once

#include <media/AudioBufferProvider.h>
#include <system/audio.h>

#include <cstddef>
#include <cstdint>

namespace android {

class AudioResampler {
public:
    enum src_quality { DEFAULT_QUALITY = 0, LOW_QUALITY = 1, MED_QUALITY = 2, HIGH_QUALITY = 3 };

    // Null for a format other than 16-bit PCM, a channel count other than 1 or 2, or a rate of 0 or less.
    static AudioResampler* create(audio_format_t format, int inChannelCount, int32_t sampleRate,
                                  src_quality quality = DEFAULT_QUALITY);
    virtual ~AudioResampler() = default;

    virtual void setSampleRate(int32_t inSampleRate) = 0;
    virtual void setVolume(float left, float right) = 0;
    // Adds up to outFrameCount stereo frames into out; returns the frames produced (all of them while the
    // provider has input).
    virtual size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) = 0;
};

}  // namespace android
