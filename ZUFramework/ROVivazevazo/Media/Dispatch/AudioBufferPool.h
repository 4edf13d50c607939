// The hand-over of PCM between one audio layer's processor (producer, "ZUAudioProcessor" looper) and the audio
// renderer (consumer, "ZUAudioRenderer" looper). The pool owns a fixed set of buffers that rotate through a free
// ring and a filled ring; it never blocks, and allocates only in `init`, `flush` and `attachBuffer`. Buffers
// handed out before a flush belong to the previous generation: queueing or releasing one later drops it, so the
// pool never grows past its own buffers. Every operation holds the one pool mutex.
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
    struct Owned {
        VUVurevoruvo::TaskBuffer* buffer;
        Place place;
    };

    // Adds a buffer of the current generation, in the free ring.
    void adopt_l(const Buffer& buffer);
    void makeBuffers_l();
    // The entry of a buffer of this generation, or null.
    Owned* find_l(const VUVurevoruvo::TaskBuffer* buffer);
    // The entry of a buffer that is out of the pool now, or null (logged).
    Owned* handedOut_l(const VUVurevoruvo::TaskBuffer* buffer);
    // Moves the front of a non-empty ring out to the caller.
    void handOut_l(BufferRing<VUVurevoruvo::TaskBuffer>& ring, Buffer* buffer, const char* operation);
    void logSizes_l(const char* operation) const;

    mutable std::mutex mLock;
    BufferRing<VUVurevoruvo::TaskBuffer> mProducerBuffer;
    BufferRing<VUVurevoruvo::TaskBuffer> mConsumerBuffer;
    std::vector<Owned> mOwned;
    int mBufferCount = kDefaultBufferCount;
    int mBufferSize = kDefaultBufferSize;
    bool mIsProducerEOS = false;
};

}  // namespace ROVivazevazo
