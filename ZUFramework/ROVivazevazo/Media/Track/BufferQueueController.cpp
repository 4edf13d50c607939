// Takes frames that a producer queues on one thread and hands them to a consumer on another, over
// a platform buffer queue. init has to succeed first: until then getSurface gives null, and
// acquire and release give NO_INIT. A queued frame raises the frame signal, acquireBuffer wakes
// and pulls the item, and releaseBuffer returns the slot to the queue. The slot cache fills in the
// graphic buffer that the queue leaves out of an item when a slot is used again.
#define LOG_TAG "BufferQueueController"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"

#include <chrono>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"

using android::BufferItem;
using android::sp;
using android::status_t;

namespace ROVivazevazo {

namespace {
// Software read and write often, hardware texture.
constexpr uint64_t kConsumerUsageBits = 0x133;
constexpr android::PixelFormat kDefaultFormatNv21 = 17;
constexpr int kNumSlots = android::BufferQueue::NUM_BUFFER_SLOTS;
constexpr const char* kConsumerName = "ZUBufferQueueController";
}  // namespace

BufferQueueController::BufferQueueController(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

BufferQueueController::~BufferQueueController() = default;

void BufferQueueController::createBufferQueue(sp<android::IGraphicBufferProducer>* producer,
                                              sp<android::IGraphicBufferConsumer>* consumer) {
    android::BufferQueue::createBufferQueue(producer, consumer, false);
}

status_t BufferQueueController::init() {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    if (!context) {
        MM_LOGE("[%s] %s no context");
        return android::NO_INIT;
    }
    sp<android::IGraphicBufferProducer> producer;
    sp<android::IGraphicBufferConsumer> consumer;
    createBufferQueue(&producer, &consumer);
    consumer->setConsumerUsageBits(kConsumerUsageBits);
    consumer->setConsumerName(android::String8(kConsumerName));
    consumer->setMaxAcquiredBufferCount(context->getNumOfGraphicBuffers());
    // Applies to buffers for which the producer asks for no format of its own.
    status_t err = consumer->setDefaultBufferFormat(kDefaultFormatNv21);
    if (err != android::OK) {
        MM_LOGE("[%s] %s Failed to configure surface default format ret: %d", err);
        return err;
    }
    MM_LOGI("[%s] %s createBufferQueue created");
    // The queue holds this controller weakly, so it does not keep the controller alive.
    err = consumer->consumerConnect(
        new android::BufferQueue::ProxyConsumerListener(android::wp<android::ConsumerListener>(this)), false);
    if (err != android::OK) {
        MM_LOGE("[%s] %s Error connecting to BufferQueue: %s (%d)", strerror(-err), err);
        return err;
    }
    MM_LOGI("[%s] %s ProxyConsumerListener binded");
    {
        // Consumer and surface are set together, after the last step whose status is checked, so a
        // first init that fails leaves both null.
        std::lock_guard<std::mutex> l(mLock);
        mConsumer = consumer;
        mSurface = new android::Surface(producer);
    }
    MM_LOGI("[%s] %s Surface created");
    return android::OK;
}

sp<android::Surface> BufferQueueController::getSurface() const {
    std::lock_guard<std::mutex> l(mLock);
    return mSurface;
}

status_t BufferQueueController::acquireBuffer(BufferItem* item) {
    std::unique_lock<std::mutex> l(mLock);
    if (mConsumer == nullptr) return android::NO_INIT;
    // One deadline covers the whole loop, so a wakeup that finds no frame does not start a new 100
    // ms wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcquireTimeoutMs);
    // Frames already queued are taken without waiting; one signal may stand for several frames.
    for (;;) {
        // Cleared under the lock that onFrameAvailable needs. A frame signalled after a failed
        // attempt can set the flag only once the wait below gives up the lock, so its signal is
        // not lost.
        mFrameAvailable = false;
        // The zeros ask for the next frame in queue order, whatever its timestamp, with no upper
        // frame number.
        const status_t err = mConsumer->acquireBuffer(item, 0, 0);
        if (err == android::OK) break;
        if (err != android::IGraphicBufferConsumer::NO_BUFFER_AVAILABLE) {
            MM_LOGE("[%s] %s failed to acquire buffer!");
            return err;
        }
        if (!mFrameSignal.wait_until(l, deadline, [this] { return mFrameAvailable; })) {
            MM_LOGE("[%s] %s wait for buffer timed out");
            return kTimedOut;
        }
    }
    // The queue sends the graphic buffer with the first item of a slot and leaves it null when the
    // slot comes round again unchanged. The first frame in slot 3 stores its buffer here, and the
    // next frame in slot 3 arrives with null and gets the stored one.
    if (item->mGraphicBuffer != nullptr) {
        mBufferCache[item->mSlot] = item->mGraphicBuffer;
    } else {
        item->mGraphicBuffer = mBufferCache[item->mSlot];
    }
    if (item->mGraphicBuffer == nullptr) {
        MM_LOGE("[%s] %s : acquired null buffer!");
        // Given back so that the slot is not lost to the queue.
        mConsumer->releaseBuffer(item->mSlot, item->mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, item->mFence);
        return kNullBuffer;
    }
    return android::OK;
}

status_t BufferQueueController::releaseBuffer(BufferItem* item) {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s");
    if (mConsumer == nullptr) return android::NO_INIT;
    // The frame number lets the queue refuse a release for a slot that has since moved on.
    return mConsumer->releaseBuffer(item->mSlot, item->mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, item->mFence);
}

void BufferQueueController::onFrameAvailable(const BufferItem& /*item*/) {
    std::lock_guard<std::mutex> l(mLock);
    mFrameAvailable = true;
    mFrameSignal.notify_all();
}

void BufferQueueController::onBuffersReleased() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGD("[%s] %s");
    if (mConsumer == nullptr) return;
    uint64_t mask = 0;
    mConsumer->getReleasedBuffers(&mask);
    for (int slot = 0; slot < kNumSlots; ++slot) {
        // Each of the 64 slots has one mask bit, so the shifted one must be 64 bits wide. Clearing
        // the entry keeps a later item of the slot from being paired with the old buffer.
        if (mask & (1ULL << slot)) mBufferCache[slot].clear();
    }
}

void BufferQueueController::onSidebandStreamChanged() { MM_LOGD("[%s] %s"); }

}  // namespace ROVivazevazo
