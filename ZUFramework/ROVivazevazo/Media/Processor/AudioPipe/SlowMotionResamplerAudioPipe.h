// Slow-motion resamplers: the PCM of a stretch is declared to the converter at (rate × speed), so it plays 1 / speed
// times as long. SlowMotionResamplerAudioPipe serves slow-motion V2 items (48000 Hz out, region speeds or the
// flatten weight of compressed PCM); EraserSlowMotionResampler slows the remixed audio of separable slow-motion items
// by their region speeds. Both run on the chain owner's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"

namespace ROVivazevazo {

class SlowMotionResamplerAudioPipe : public ResamplerAudioPipe {
public:
    SlowMotionResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context,
                                 const std::shared_ptr<AudioPipe>& next);

    int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    uint64_t getMaxCapacity() override;

private:
    bool mIsSlowMotionV2 = false;
    float mSpeed = 1.0f;
};

class EraserSlowMotionResampler : public ResamplerAudioPipe {
public:
    EraserSlowMotionResampler(const std::weak_ptr<MultimediaContext>& context,
                              const std::shared_ptr<AudioPipe>& next);

    int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    void updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;

    bool isEnabled() const { return mIsEnabled; }

private:
    static constexpr float kSpeedAfterInit = 8.0f;
    float mSpeed = 1.0f;
    bool mIsEnabled = false;
    bool mIsSlowMotionV2 = false;
};

}  // namespace ROVivazevazo
