// Hands one block of PCM to the platform resampler. Lives for one resampling call on the speed pipe's looper.
#pragma once

#include <media/AudioBufferProvider.h>

#include <cstddef>

namespace ROVivazevazo {

class MediaAudioBufferProvider : public android::AudioBufferProvider {
public:
    MediaAudioBufferProvider(const void* data, size_t frameCount, size_t frameSizeBytes);
    ~MediaAudioBufferProvider() override;

    int32_t getNextBuffer(Buffer* buffer) override;
    void releaseBuffer(Buffer* buffer) override;

private:
    const void* mData;
    size_t mFrameCount;
    size_t mFrameSizeBytes;
    size_t mConsumedFrames = 0;
    size_t mPendingFrames = 0;
};

}  // namespace ROVivazevazo
