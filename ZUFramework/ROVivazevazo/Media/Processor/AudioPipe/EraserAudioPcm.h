// The PCM of one separated source (16-bit interleaved stereo with its segment descriptors and time) and the gain it
// is mixed with.
#pragma once

#include <memory>
#include <string>

#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

class EraserAudioPcm {
public:
    static constexpr uint32_t kDefaultBufferSize = 1024768;

    EraserAudioPcm(bool enabled, const std::string& key, uint32_t bufferSize, float volume)
        : mSourceEnabled(enabled),
          mSourceKey(key),
          mSourceBuffer(std::make_shared<VUVurevoruvo::TaskBuffer>(bufferSize, VUVurevoruvo::MULTI_SEGMENT)),
          mSourceVolume(volume) {}
    explicit EraserAudioPcm(const std::string& key) : EraserAudioPcm(true, key, kDefaultBufferSize, 1.0f) {}

    bool isEnabled() const { return mSourceEnabled; }
    void setEnabled(bool enabled) { mSourceEnabled = enabled; }
    const std::string& getKey() const { return mSourceKey; }
    const std::shared_ptr<VUVurevoruvo::TaskBuffer>& getBuffer() const { return mSourceBuffer; }
    float getVolume() const { return mSourceVolume; }
    void setVolume(float volume) { mSourceVolume = volume; }

private:
    bool mSourceEnabled;
    std::string mSourceKey;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mSourceBuffer;
    float mSourceVolume;
};

}  // namespace ROVivazevazo
