// Plays the item's audio at its speed regions through a time-stretch engine (pitch kept above speed 0.5); only the
// factor a slow-motion resampler could not reach for slow-motion V2 items. 48000 Hz 16-bit in. Runs on the chain
// owner's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedController.h"

namespace ROVivazevazo {

class SpeedAudioPipe : public AudioPipe {
public:
    static constexpr float kEngineThreshold = 0.5f;

    SpeedAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;
    int release() override;
    void updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;

    float getSpeedFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);
    bool isNewControllerNeeded(float speed);
    int initSpeed(float speed);
    const std::shared_ptr<SpeedController>& speedController() const { return mSpeedController; }
    float speed() const { return mSpeed; }

private:
    int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta);
    void configSpeedController();
    std::shared_ptr<SpeedController> prepareSpeedController(float speed);
    std::shared_ptr<SpeedController> createSpeedController();
    std::shared_ptr<VUVurevoruvo::TaskBuffer> getSpeedControllerBuffer();

    std::shared_ptr<SpeedController> mSpeedController;
    float mSpeed = 1.0f;
    bool mIsSlowMotionV1 = false;
    // The input is not 48000 Hz 16-bit: buffers pass unchanged.
    bool mRefused = false;
};

}  // namespace ROVivazevazo
