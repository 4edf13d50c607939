// The producer side of a buffer queue.
#pragma once

#include <cstdint>
#include <system/graphics.h>
#include <ui/Fence.h>
#include <ui/GraphicBuffer.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

namespace android {

// Gives a producer its side of a buffer queue, where buffers travel as slot numbers and the
// graphic buffer itself is handed out by requestBuffer. After connect, the producer dequeues a
// slot, waits on the fence that came with it, fills the buffer, and gives the slot back through
// queueBuffer, or through cancelBuffer when it has nothing to show. IProducerListener declares no
// callbacks, so it only gives connect a reference-counted object to take.
class IProducerListener : public virtual RefBase {
protected:
    ~IProducerListener() override = default;
};

class IGraphicBufferProducer : public virtual RefBase {
public:
    // Both values are positive bits and may arrive together as 3, while error codes are negative.
    // A dequeueBuffer result that differs from OK can therefore still carry a usable slot.
    enum { BUFFER_NEEDS_REALLOCATION = 0x1, RELEASE_ALL_BUFFERS = 0x2 };

    struct QueueBufferInput {
        QueueBufferInput() = default;
        QueueBufferInput(int64_t timestamp, bool isAutoTimestamp, android_dataspace dataSpace, const Rect& crop,
                         int scalingMode, uint32_t transform, const sp<Fence>& fence)
            : timestamp(timestamp), isAutoTimestamp(isAutoTimestamp), dataSpace(dataSpace), crop(crop),
              scalingMode(scalingMode), transform(transform), fence(fence) {}
        int64_t timestamp = 0;
        bool isAutoTimestamp = true;
        android_dataspace dataSpace = HAL_DATASPACE_UNKNOWN;
        Rect crop;
        int scalingMode = 0;
        uint32_t transform = 0;
        // Starts as the no-fence object rather than null, like BufferItem::mFence, so a default
        // input can be used without a null check.
        sp<Fence> fence = Fence::NO_FENCE;
    };
    struct QueueBufferOutput {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t transformHint = 0;
        uint32_t numPendingBuffers = 0;
        uint64_t nextFrameNumber = 0;
    };

    // Needed after dequeueBuffer reports BUFFER_NEEDS_REALLOCATION: a buffer the producer
    // remembered for that slot is then out of date, and pixels written to it would not reach the
    // consumer.
    virtual status_t requestBuffer(int slot, sp<GraphicBuffer>* buf) = 0;
    virtual status_t setMaxDequeuedBufferCount(int maxDequeuedBuffers) = 0;
    virtual status_t setAsyncMode(bool async) = 0;
    // OK or a combination of BUFFER_NEEDS_REALLOCATION/RELEASE_ALL_BUFFERS with a slot; a size or format of 0
    // takes the consumer's default. Waits while every slot is in use (see setDequeueTimeout).
    virtual status_t dequeueBuffer(int* slot, sp<Fence>* fence, uint32_t width, uint32_t height, PixelFormat format,
                                   uint64_t usage, uint64_t* outBufferAge = nullptr, void* outTimestamps = nullptr) = 0;
    virtual status_t queueBuffer(int slot, const QueueBufferInput& input, QueueBufferOutput* output) = 0;
    virtual status_t cancelBuffer(int slot, const sp<Fence>& fence) = 0;
    virtual int query(int what, int* value) = 0;
    virtual status_t connect(const sp<IProducerListener>& listener, int api, bool producerControlledByApp,
                             QueueBufferOutput* output) = 0;
    virtual status_t disconnect(int api) = 0;
    virtual status_t setDequeueTimeout(int64_t timeoutNs) = 0;
    virtual status_t getUniqueId(uint64_t* outId) const = 0;
    virtual String8 getConsumerName() const = 0;

protected:
    ~IGraphicBufferProducer() override = default;
};

}  // namespace android
