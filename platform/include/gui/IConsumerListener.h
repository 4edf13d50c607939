// The listener a buffer queue's consumer gives it; called on the producer's thread.
#pragma once

#include <utils/RefBase.h>

namespace android {

class BufferItem;

class ConsumerListener : public virtual RefBase {
public:
    virtual void onFrameAvailable(const BufferItem& item) = 0;
    virtual void onFrameReplaced(const BufferItem& /*item*/) {}
    // Buffers of the queue were freed or replaced; getReleasedBuffers says which slots.
    virtual void onBuffersReleased() = 0;
    virtual void onSidebandStreamChanged() = 0;

protected:
    ~ConsumerListener() override = default;
};

typedef ConsumerListener IConsumerListener;

}  // namespace android
