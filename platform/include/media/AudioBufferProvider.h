// The platform's pull interface for PCM handed to its resampler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {

class AudioBufferProvider {
public:
    struct Buffer {
        void* raw = nullptr;
        size_t frameCount = 0;
    };
    static constexpr int32_t NOT_ENOUGH_DATA = -61;

    virtual ~AudioBufferProvider() = default;
    // Asks for buffer->frameCount frames; grants at most that many, or returns NOT_ENOUGH_DATA with raw null.
    virtual int32_t getNextBuffer(Buffer* buffer) = 0;
    virtual void releaseBuffer(Buffer* buffer) = 0;
};

}  // namespace android
