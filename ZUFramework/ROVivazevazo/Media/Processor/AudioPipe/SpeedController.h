// The time-stretch engine behind the speed pipe: 16-bit PCM in, the same rate and format out at another speed.
// Owned and called by the speed pipe on the chain owner's looper.
#pragma once

#include <cstdint>
#include <memory>

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

class SpeedController {
public:
    enum SpeedType : uint32_t { Vsp = 1, Sonic = 2 };
    // Bytes of every engine's output buffer: 3 s of 48000 Hz stereo 16-bit.
    static constexpr uint32_t kOutputBufferBytes = 576000;

    static std::shared_ptr<SpeedController> Create(SpeedType type);
    virtual ~SpeedController() = default;

    virtual int init(int32_t sampleRate, int32_t channelCount, int32_t bytesPerFrame, float speed) = 0;
    // Takes the whole input; returns the bytes of output now in the output buffer.
    virtual int process(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) = 0;
    virtual std::shared_ptr<VUVurevoruvo::TaskBuffer> getOutputBuffer() = 0;
    virtual int setSpeed(float speed) = 0;
    virtual float getSpeed() { return mSpeed; }
    // Drops pending input and output.
    virtual void flush() = 0;
    // End of stream: what the engine still holds goes behind the output buffer's bytes; returns their new size.
    virtual int drain() = 0;

protected:
    float mSpeed = 1.0f;
    int32_t mSampleRate = 48000;
    int32_t mChannelCount = 2;
    int32_t mBytesPerFrame = 4;
};

}  // namespace ROVivazevazo
