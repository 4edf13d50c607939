// The platform's in-process buffer queue: a producer (for a Surface) and a consumer sharing up to
// NUM_BUFFER_SLOTS graphic buffers. The consumer listener is called on the producer's thread from
// queueBuffer (onFrameAvailable) and when buffers are replaced (onBuffersReleased), without the queue's lock.
#pragma once

#include <gui/IConsumerListener.h>
#include <gui/IGraphicBufferConsumer.h>
#include <gui/IGraphicBufferProducer.h>

namespace android {

class BufferQueue {
public:
    enum { NUM_BUFFER_SLOTS = 64, INVALID_BUFFER_SLOT = BufferItem::INVALID_BUFFER_SLOT };
    enum { NO_BUFFER_AVAILABLE = IGraphicBufferConsumer::NO_BUFFER_AVAILABLE };

    // Forwards to a listener held weakly, so the consumer's owner is not kept alive by the queue.
    class ProxyConsumerListener : public ConsumerListener {
    public:
        explicit ProxyConsumerListener(const wp<ConsumerListener>& consumerListener) : mConsumerListener(consumerListener) {}
        void onFrameAvailable(const BufferItem& item) override;
        void onFrameReplaced(const BufferItem& item) override;
        void onBuffersReleased() override;
        void onSidebandStreamChanged() override;

    private:
        wp<ConsumerListener> mConsumerListener;
    };

    static void createBufferQueue(sp<IGraphicBufferProducer>* outProducer, sp<IGraphicBufferConsumer>* outConsumer,
                                  bool consumerIsSurfaceFlinger = false);
};

}  // namespace android
