// Stands in for the platform's frame capture layer. For real it makes a buffer queue in CPU memory whose
// consumer acquires and releases each queued buffer at once, and a surface over its producer.
#include <media/stagefright/FrameCaptureLayer.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gui/BufferItem.h>
#include <gui/BufferQueue.h>
#include <gui/IConsumerListener.h>
#include <ui/Fence.h>

namespace android {

namespace {

// Gives every queued buffer straight back; runs on the producer's thread.
class DiscardingListener : public ConsumerListener {
public:
    explicit DiscardingListener(const wp<IGraphicBufferConsumer>& consumer) : mConsumer(consumer) {}
    void onFrameAvailable(const BufferItem&) override {
        sp<IGraphicBufferConsumer> consumer = mConsumer.promote();
        if (consumer == nullptr) return;
        BufferItem item;
        while (consumer->acquireBuffer(&item, 0) == OK) {
            consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, item.mFence);
        }
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}

private:
    wp<IGraphicBufferConsumer> mConsumer;
};

}  // namespace

status_t FrameCaptureLayer::init() {
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    if (producer == nullptr || consumer == nullptr) return NO_INIT;
    consumer->setConsumerName(String8("FrameCaptureLayer"));
    status_t err = consumer->consumerConnect(new DiscardingListener(consumer), false);
    if (err != OK) return err;
    mConsumer = consumer;
    mSurface = new Surface(producer);
    return OK;
}

}  // namespace android
