// Turns PCM of any channel count into interleaved stereo of the same sample format (16-bit, float, 24- or 32-bit
// integer; the resampler behind makes it 16-bit); stereo passes through without a buffer. Runs on the chain owner's
// looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

class ChannelAudioPipe : public AudioPipe {
public:
    enum ConvertType : int32_t { NONE = 0, MONO_TO_STEREO = 1, SIX_TO_STEREO = 2, MULTI_TO_STEREO = 3 };

    ChannelAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;
    bool getInternalBufferAvailable() override;

    ConvertType convertType() const { return mConvertType; }

private:
    int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta);
    // Converts as many whole frames of the input's first segment as fit mBuffer and drops them from the input.
    void convertToStereo(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);

    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    ConvertType mConvertType = NONE;
    // Bytes of one input sample, from "inAudioFormat".
    int32_t mSampleBytes = 2;
};

}  // namespace ROVivazevazo
