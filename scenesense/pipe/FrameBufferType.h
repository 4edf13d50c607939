// One decoded frame or PCM buffer handed from a file-mode decoder to its analysis thread.
#pragma once

#include <cstdint>

namespace MediaContextAnalyzer {

class FrameBufferType {
public:
    FrameBufferType() = default;
    // Allocates `size` bytes (C allocator); mBuffer stays null when that fails.
    explicit FrameBufferType(int32_t size);
    ~FrameBufferType();
    FrameBufferType(const FrameBufferType&) = delete;
    FrameBufferType& operator=(const FrameBufferType&) = delete;

    // Allocates and returns a new buffer of `size` bytes; the caller adopts it (setBuffer) or frees it.
    uint8_t* allocBuffer(int32_t size);
    // Adopts `buffer` of `size` bytes, freeing the buffer held before.
    void setBuffer(uint8_t* buffer, int32_t size);
    uint8_t* getBuffer() const { return mBuffer; }
    int32_t getBufferSize() const { return mBufferSize; }

    uint8_t* mBuffer = nullptr;
    int32_t mBufferSize = 0;
    bool mIsEos = false;  // this buffer is the last of its stream
    int32_t mDataSize = 0;
    int64_t mTimeUs = 0;
};

}  // namespace MediaContextAnalyzer
