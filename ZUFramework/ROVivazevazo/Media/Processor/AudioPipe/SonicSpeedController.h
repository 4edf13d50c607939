// Speed engine over Sonic; below speed 0.5 the platform resampler in front lowers pitch (× 0.7) and level (0.4).
#pragma once

#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedController.h"

struct sonicStreamStruct;
namespace android {
class AudioResampler;
}

namespace ROVivazevazo {

class SonicSpeedController : public SpeedController {
public:
    static constexpr uint32_t kChunkBytes = 2048;
    static constexpr float kSpeedThreshold = 0.5f;
    static constexpr float kFrontEndPitch = 0.7f;
    static constexpr float kFrontEndVolume = 0.4f;

    SonicSpeedController();
    ~SonicSpeedController() override;

    int init(int32_t sampleRate, int32_t channelCount, int32_t bytesPerFrame, float speed) override;
    int process(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> getOutputBuffer() override { return mBuffer; }
    int setSpeed(float speed) override;
    void flush() override;
    int drain() override;

    bool hasFrontEnd() const { return mResampler != nullptr; }
    int32_t frontEndRate() const { return mFrontEndRate; }

private:
    int createSonicStream(float speed);
    void setAudioControlRate(float pitch, float volume, int32_t channels);
    int processResampler(const uint8_t* data, uint32_t bytes);
    int processSonic(const int16_t* samples, uint32_t bytes);
    // Appends what Sonic has ready behind the output buffer's bytes, as far as it has room.
    void readSonic();
    void flushStream();

    sonicStreamStruct* mSonicStream = nullptr;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    android::AudioResampler* mResampler = nullptr;
    int32_t mFrontEndRate = 0;
    // The front end's blocks for one chunk, kept between chunks.
    std::vector<int32_t> mFrontEndBlock;
    std::vector<int16_t> mFrontEndPcm;
};

}  // namespace ROVivazevazo
