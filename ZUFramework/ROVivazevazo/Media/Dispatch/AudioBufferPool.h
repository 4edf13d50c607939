// The hand-over of PCM between one audio layer's processor (producer, "ZUAudioProcessor" looper) and the audio
// renderer (consumer, "ZUAudioRenderer" looper). The pool owns a fixed set of buffers that rotate through a free
// ring and a filled ring; it never blocks, and allocates only in `init`, `flush` and `attachBuffer`. Buffers
// handed out before a flush belong to the previous generation: queueing or releasing one later drops it, so the
// pool never grows past its own buffers. Every operation holds the one pool mutex; the debug line that follows
// an operation is written after the mutex is released.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/BufferRing.h"

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

class AudioBufferPool {
public:
    using Buffer = std::shared_ptr<VUVurevoruvo::TaskBuffer>;
    static constexpr int kDefaultBufferCount = 5;
    static constexpr int kDefaultBufferSize = 4096;
    static constexpr int kWouldBlock = -11;
    static constexpr int kEndOfStream = -1011;
    static constexpr int kBadValue = -22;

    AudioBufferPool();
    ~AudioBufferPool();
    AudioBufferPool(const AudioBufferPool&) = delete;
    AudioBufferPool& operator=(const AudioBufferPool&) = delete;

    // Takes effect at the next init or flush.
    int setBufferCount(int count);
    int getBufferCount() const;
    // Adds the configured number of new buffers to the free ring.
    int init();
    // Adds a caller-made buffer to the free ring.
    int attachBuffer(const Buffer& buffer);

    // Producer: 0 with the oldest free buffer, -11 when none is free.
    int dequeueBuffer(Buffer* buffer);
    // Producer: a filled buffer for the consumer, or the end-of-stream marker (its last segment says so), which
    // goes back to the free ring. 0; -22 for a buffer not handed out by this pool since the last flush.
    int queueBuffer(const Buffer& buffer);
    bool hasAcquirableBuffer() const;
    bool isProducerEOS() const;
    // Consumer: 0 with the oldest filled buffer; -1011 after the producer's end of stream, else -11.
    int acquireBuffer(Buffer* buffer);
    // Consumer: empties the buffer and returns it to the free ring. 0; -22 as for queueBuffer.
    int releaseBuffer(const Buffer& buffer);
    // Drops every buffer, clears end of stream and makes a fresh set.
    int flush();

private:
    enum class Place { kFree, kFilled, kOut };
    // A buffer of this generation; the pool keeps it alive until the next flush.
    struct Owned {
        Buffer buffer;
        Place place;
    };
    struct RingSizes {
        size_t producer;
        size_t consumer;
    };

    // Adds a buffer of the current generation, in the free ring.
    void adopt_l(const Buffer& buffer);
    void makeBuffers_l();
    // The slot of a buffer of this generation, or kNoSlot.
    size_t find_l(const VUVurevoruvo::TaskBuffer* buffer) const;
    // The slot of a buffer that is out of the pool now, or kNoSlot (logged).
    size_t handedOut_l(const VUVurevoruvo::TaskBuffer* buffer) const;
    // Moves the front of a non-empty ring out to the caller.
    void handOut_l(FifoRing<size_t>& ring, Buffer* buffer);
    RingSizes sizes_l() const { return {mProducerBuffer.size(), mConsumerBuffer.size()}; }
    static void logSizes(const char* operation, RingSizes sizes);

    static constexpr size_t kNoSlot = static_cast<size_t>(-1);

    mutable std::mutex mLock;
    // Slots in mOwned: handing a buffer over changes no reference count.
    FifoRing<size_t> mProducerBuffer;
    FifoRing<size_t> mConsumerBuffer;
    std::vector<Owned> mOwned;
    int mBufferCount = kDefaultBufferCount;
    int mBufferSize = kDefaultBufferSize;
    bool mIsProducerEOS = false;
};

}  // namespace ROVivazevazo
