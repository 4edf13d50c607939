// An in-process consumer of decoded video frames: it keeps the consumer end of a platform buffer queue and offers
// the producer end as a Surface for a codec or the post-processing client; its owner takes frames out with
// acquireBuffer (waiting at most 100 ms) and gives them back with releaseBuffer. The listener callbacks come on the
// producer's threads, acquire and release on the owner's thread; one mutex guards the consumer calls, the slot
// cache and the frame signal.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <gui/BufferItem.h>
#include <gui/BufferQueue.h>
#include <gui/IConsumerListener.h>
#include <gui/IGraphicBufferConsumer.h>
#include <gui/Surface.h>
#include <ui/GraphicBuffer.h>

namespace ROVivazevazo {

class MultimediaContext;

class BufferQueueController : public android::ConsumerListener {
public:
    static constexpr int64_t kAcquireTimeoutMs = 100;
    static constexpr android::status_t kTimedOut = -110;
    static constexpr android::status_t kNullBuffer = -22;

    explicit BufferQueueController(const std::weak_ptr<MultimediaContext>& context);

    // Creates the queue and the surface: 0, or the status of the step that failed (no surface then).
    android::status_t init();
    // 0; kTimedOut without a frame within 100 ms; the consumer's status; kNullBuffer when the slot's buffer is
    // unknown (the item is given back to the queue).
    android::status_t acquireBuffer(android::BufferItem* item);
    android::status_t releaseBuffer(android::BufferItem* item);
    android::sp<android::Surface> getSurface() const;

    void onFrameAvailable(const android::BufferItem& item) override;
    void onBuffersReleased() override;
    void onSidebandStreamChanged() override;

protected:
    ~BufferQueueController() override;
    // Makes the queue's two ends (tests wrap the consumer).
    virtual void createBufferQueue(android::sp<android::IGraphicBufferProducer>* producer,
                                   android::sp<android::IGraphicBufferConsumer>* consumer);

private:
    android::sp<android::IGraphicBufferConsumer> mConsumer;  // guarded by mLock after init
    android::sp<android::Surface> mSurface;
    std::map<int, android::sp<android::GraphicBuffer>> mBufferCache;  // guarded by mLock
    std::weak_ptr<MultimediaContext> mContext;
    mutable std::mutex mLock;
    std::condition_variable mFrameSignal;  // waits on the steady (monotonic) clock
    bool mFrameAvailable = false;          // guarded by mLock
};

}  // namespace ROVivazevazo
