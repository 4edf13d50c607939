// Speed engine over the audio-effect library's variable-speed processor; serves slow-motion V1 recordings.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedController.h"

class Brimtone_VSP_Interface;

namespace ROVivazevazo {

class VspSpeedController : public SpeedController {
public:
    VspSpeedController();
    ~VspSpeedController() override;

    int init(int32_t sampleRate, int32_t channelCount, int32_t bytesPerFrame, float speed) override;
    int process(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> getOutputBuffer() override { return mBuffer; }
    int setSpeed(float speed) override;
    void flush() override;
    int drain() override;

    // The speed the processor is given: 0.5 becomes the nearest float above it.
    static float processorSpeed(float speed);

private:
    int createBrimtoneVsp(float speed);

    Brimtone_VSP_Interface* mBrimtoneVsp = nullptr;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
};

}  // namespace ROVivazevazo
