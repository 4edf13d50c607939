// Plays the item's audio at its speed regions through a time-stretch engine (pitch kept above speed 0.5); only the
// factor a slow-motion resampler could not reach for slow-motion V2 items. 48000 Hz 16-bit in. An input that runs
// past a region border is cut there, and an engine that is left (back at 1.0, or replaced across 0.5) first hands
// on what it still holds, so every region keeps its length. Runs on the chain owner's looper.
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
    // The speed leaves the current engine: back at 1.0, or across 0.5 where a Sonic engine is replaced.
    bool leavesEngine(float speed) const;
    // Brings out what the engine still holds into its output buffer; true when that gave output.
    bool drainEngine();
    // At the end of an engine's run, with the run's last output in the engine's buffer: brings the run's output to
    // its input's length at the speeds it ran at (the engine's rounding drifts by a few milliseconds a second).
    void settleEngineRun();
    void resetEngineRun() {
        mRunExpectedFrames = 0;
        mRunOutputFrames = 0;
    }
    // Bytes of the input before the next border of the item's speed regions, 0 when none falls inside it;
    // *borderUs is the input's time at that border.
    uint32_t bytesToRegionBorder(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input, int64_t* borderUs) const;
    // The input, or its part before a region border split off into mHead (the rest stays, timed at the border).
    std::shared_ptr<VUVurevoruvo::TaskBuffer> untilRegionBorder(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);

    std::shared_ptr<SpeedController> mSpeedController;
    // The part of an input before a region border; grown to the largest such part.
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mHead;
    // The current engine run: output frames its input is worth at the speeds it ran at, and output frames handed on.
    double mRunExpectedFrames = 0;
    int64_t mRunOutputFrames = 0;
    float mSpeed = 1.0f;
    bool mIsSlowMotionV1 = false;
    // The input is not 48000 Hz 16-bit: buffers pass unchanged.
    bool mRefused = false;
};

}  // namespace ROVivazevazo
