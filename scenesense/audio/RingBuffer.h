// A byte ring of fixed capacity for incoming PCM: whole writes only, reads that copy without consuming.
#pragma once

#include <cstdint>

namespace MediaContextAnalyzer {

// Used by one thread at a time (the audio pipe's thread); takes no lock.
class RingBuffer {
public:
    // An empty ring of `capacity` bytes; a capacity below 1 or one that cannot be allocated leaves it empty.
    explicit RingBuffer(int32_t capacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int32_t capacity() const { return mCapacity; }
    // Bytes stored: the capacity when full, else (write - read) modulo the capacity.
    int32_t size() const;
    int32_t freeSpace() const { return mCapacity - size(); }
    // Appends all `count` bytes, or nothing (false) when they do not fit.
    bool write(const uint8_t* data, int32_t count);
    // Copies `count` bytes from the read index without moving it; false (nothing copied) when fewer are held.
    bool peek(uint8_t* out, int32_t count) const;
    // Moves the read index on by `count` bytes (at most what is held) and clears the full flag.
    void skip(int32_t count);

private:
    uint8_t* mData = nullptr;
    int32_t mWrite = 0;
    int32_t mRead = 0;
    int32_t mCapacity = 0;
    bool mFull = false;
};

}  // namespace MediaContextAnalyzer
