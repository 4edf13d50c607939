// Stands in for the platform's buffer queue: slots of CPU-memory graphic buffers passed from a producer
// to a consumer in one process.
#include <gui/BufferQueue.h>

// Passes graphic buffers from a producer to a consumer through numbered slots. Both ends hold the
// same Core, whose lock guards the slots, the queue of filled slots and the settings. A slot is
// dequeued, filled, queued, acquired and released, after which it can be dequeued again. The
// condition variable wakes a producer waiting for a free slot, and listeners are called after the
// lock is dropped, since they may call back in. Disconnecting the consumer abandons the queue, and
// producer calls such as dequeue and queue then fail until a consumer connects again.
#define LOG_TAG "BufferQueue"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <log/log.h>
#include <mutex>
#include <platform/MediaTestHooks.h>
#include <unistd.h>

namespace android {

namespace {

constexpr int kDefaultMaxDequeued = 2;
constexpr int kDefaultMaxAcquired = 1;
constexpr int kAcquireFenceTimeoutMs = 5000;  // a fence still pending after this is logged and not waited for
// Low half of the next queue's id. It starts at 1 and is atomic because queues may be created on
// several threads at once.
std::atomic<uint64_t> gNextQueueId{1};

// One position in the queue. Its state goes free, dequeued, queued, acquired and back to free; a
// cancel goes straight from dequeued to free. The buffer stays in the slot across these rounds, so
// it can be reused without a new allocation.
struct Slot {
    enum State { kFree, kDequeued, kQueued, kAcquired };
    sp<GraphicBuffer> buffer;
    State state = kFree;
    // True once the consumer has been given this slot's current buffer. It must go back to false
    // whenever the buffer is replaced, or the consumer would never receive the new one.
    bool sentToConsumer = false;
    // Number of the frame last queued here. A release must name it, which tells a late release of
    // an earlier frame from the current one.
    uint64_t frameNumber = 0;
    BufferItem item;
};

struct Core : public RefBase {
    std::mutex lock;
    std::condition_variable changed;
    Slot slots[BufferQueue::NUM_BUFFER_SLOTS];
    // Slot indices in the order they were queued; the front is the next to be acquired.
    std::deque<int> queue;
    sp<IConsumerListener> listener;
    String8 name = "unnamed";
    uint32_t defaultWidth = 1, defaultHeight = 1;
    PixelFormat defaultFormat = PIXEL_FORMAT_RGBA_8888;
    android_dataspace defaultDataSpace = HAL_DATASPACE_UNKNOWN;
    uint64_t consumerUsage = 0;
    int maxAcquired = kDefaultMaxAcquired;
    int maxDequeued = kDefaultMaxDequeued;
    int maxBufferCount = 0;  // 0: maxAcquired + maxDequeued
    uint64_t frameCounter = 0;
    // Bit i is set when slot i's buffer was replaced or dropped during a dequeue. The bits gather
    // until getReleasedBuffers reads and clears them.
    uint64_t releasedMask = 0;
    // Negative waits without limit, 0 tries once, and a positive value is the longest wait for a
    // free slot.
    int64_t dequeueTimeoutNs = -1;
    int connectedApi = 0;
    bool abandoned = false;
    // Process id in the upper 32 bits, counter in the lower: process 5's first queue gets (5 <<
    // 32) | 1 = 21474836481. It never changes, so it is read without the lock.
    const uint64_t id = (static_cast<uint64_t>(getpid()) << 32) | gNextQueueId.fetch_add(1);

    // Number of slots dequeue may use, from index 0 up. With the defaults that is 1 + 2 = 3; an
    // explicit maxBufferCount replaces the sum, and the array size caps both. Call with the lock
    // held.
    int slotCount() const {
        int n = maxBufferCount > 0 ? maxBufferCount : maxAcquired + maxDequeued;
        return std::min(n, static_cast<int>(BufferQueue::NUM_BUFFER_SLOTS));
    }
    // Walks the whole array rather than the first slotCount() slots, so slots still in use after
    // the limit was lowered are counted too. Call with the lock held.
    int countIn(Slot::State s) const {
        int n = 0;
        for (const Slot& slot : slots) n += slot.state == s;
        return n;
    }
};

class Producer : public IGraphicBufferProducer {
public:
    explicit Producer(const sp<Core>& core) : mCore(core) {}

    // Hands out the buffer behind a dequeued slot. The producer needs this after dequeueBuffer
    // reports BUFFER_NEEDS_REALLOCATION, as dequeue itself returns just the index.
    status_t requestBuffer(int slot, sp<GraphicBuffer>* buf) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        if (slot < 0 || slot >= BufferQueue::NUM_BUFFER_SLOTS || mCore->slots[slot].state != Slot::kDequeued) {
            return BAD_VALUE;
        }
        *buf = mCore->slots[slot].buffer;
        return OK;
    }

    status_t setMaxDequeuedBufferCount(int count) override {
        if (count < 1 || count > BufferQueue::NUM_BUFFER_SLOTS - 1) return BAD_VALUE;
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->maxDequeued = count;
        // A higher limit can bring a free slot into slotCount(), so a waiting dequeue has to look
        // again.
        mCore->changed.notify_all();
        return OK;
    }

    status_t setAsyncMode(bool) override { return OK; }

    // Waits for a free slot, preferring one whose buffer already fits, and allocates a buffer when
    // the chosen slot has none that does. The result is OK for a reused buffer, otherwise
    // BUFFER_NEEDS_REALLOCATION, with RELEASE_ALL_BUFFERS added when outdated buffers in other
    // slots were dropped.
    status_t dequeueBuffer(int* outSlot, sp<Fence>* fence, uint32_t w, uint32_t h, PixelFormat format,
                           uint64_t usage, uint64_t* outBufferAge, void*) override {
        bool released = false;
        status_t result = OK;
        {
            std::unique_lock<std::mutex> l(mCore->lock);
            Core& c = *mCore;
            // One zero is enough to replace both dimensions: a request for 0 x 720 gets the
            // default width and the default height.
            if (w == 0 || h == 0) {
                w = c.defaultWidth;
                h = c.defaultHeight;
            }
            if (format == 0) format = c.defaultFormat;
            usage |= c.consumerUsage;
            int found = -1;
            // Wait condition, run with the lock held. A free slot of the right size and format
            // ends the search at once; otherwise the first free slot is taken. If slot 0 is free
            // with another size and slot 2 fits, slot 2 wins. Abandonment also ends the wait, with
            // nothing found.
            auto pick = [&] {
                if (c.abandoned) return true;
                for (int i = 0; i < c.slotCount(); ++i) {
                    if (c.slots[i].state != Slot::kFree) continue;
                    const sp<GraphicBuffer>& b = c.slots[i].buffer;
                    if (b != nullptr && b->getWidth() == w && b->getHeight() == h && b->getPixelFormat() == format) {
                        found = i;
                        return true;
                    }
                    if (found < 0) found = i;
                }
                return found >= 0;
            };
            if (c.dequeueTimeoutNs < 0) {
                c.changed.wait(l, pick);
            } else if (!c.changed.wait_for(l, std::chrono::nanoseconds(c.dequeueTimeoutNs), pick)) {
                return WOULD_BLOCK;
            }
            if (c.abandoned) return NO_INIT;
            Slot& s = c.slots[found];
            // Usage is compared here and not in the search: extra bits on the buffer do no harm,
            // but a missing one forces a new buffer. A buffer with usage 0x300 serves a request
            // for 0x100, not one for 0x400.
            if (s.buffer == nullptr || s.buffer->getWidth() != w || s.buffer->getHeight() != h ||
                s.buffer->getPixelFormat() != format || (s.buffer->getUsage() & usage) != usage) {
                sp<GraphicBuffer> b = new GraphicBuffer(w, h, format, 1, usage, std::string(c.name.c_str()));
                // The slot has not been touched yet, so a failed allocation leaves it free with
                // its old buffer.
                if (b->initCheck() != OK) return b->initCheck();
                released = s.buffer != nullptr;
                // 1ULL keeps the shift 64 bits wide, so that slots from 32 up get their own bit.
                if (released) c.releasedMask |= 1ULL << found;
                s.buffer = b;
                s.item = BufferItem();
                s.sentToConsumer = false;
                result = BUFFER_NEEDS_REALLOCATION;
                // The producer has moved to another size or format: free buffers of the old one go now, not
                // one by one as their slots come round.
                for (int i = 0; i < c.slotCount(); ++i) {
                    Slot& other = c.slots[i];
                    if (i == found || other.state != Slot::kFree || other.buffer == nullptr) continue;
                    if (other.buffer->getWidth() == w && other.buffer->getHeight() == h &&
                        other.buffer->getPixelFormat() == format) {
                        continue;
                    }
                    other.buffer.clear();
                    other.item = BufferItem();
                    other.sentToConsumer = false;
                    c.releasedMask |= 1ULL << i;
                    released = true;
                    result |= RELEASE_ALL_BUFFERS;
                }
            }
            s.state = Slot::kDequeued;
            *outSlot = found;
            if (fence) *fence = Fence::NO_FENCE;
            if (outBufferAge) *outBufferAge = 0;
        }
        // notifyReleased takes the lock itself, and std::mutex is not recursive, so this has to
        // come after the scope above has ended.
        if (released) notifyReleased();
        return result;
    }

    // Turns a dequeued slot into the newest queued frame. The item is rebuilt from scratch each
    // time so nothing of the slot's previous frame carries over, and a copy goes to the listener
    // because the slot may change once the lock is dropped.
    status_t queueBuffer(int slot, const QueueBufferInput& input, QueueBufferOutput* output) override {
        sp<IConsumerListener> listener;
        BufferItem item;
        {
            std::lock_guard<std::mutex> l(mCore->lock);
            Core& c = *mCore;
            if (c.abandoned) return NO_INIT;
            if (slot < 0 || slot >= BufferQueue::NUM_BUFFER_SLOTS || c.slots[slot].state != Slot::kDequeued) {
                return BAD_VALUE;
            }
            Slot& s = c.slots[slot];
            s.state = Slot::kQueued;
            // Frame numbers start at 1 and grow by one per queued buffer, which leaves 0 free to
            // mean "no limit" in acquireBuffer.
            s.frameNumber = ++c.frameCounter;
            BufferItem& it = s.item;
            it = BufferItem();
            it.mGraphicBuffer = s.buffer;
            it.mFence = input.fence != nullptr ? input.fence : Fence::NO_FENCE;
            it.mCrop = input.crop;
            it.mTransform = input.transform;
            it.mScalingMode = static_cast<uint32_t>(input.scalingMode);
            it.mIsAutoTimestamp = input.isAutoTimestamp;
            it.mTimestamp = input.isAutoTimestamp ? systemTime(SYSTEM_TIME_MONOTONIC) : input.timestamp;
            it.mDataSpace = input.dataSpace != HAL_DATASPACE_UNKNOWN ? input.dataSpace : c.defaultDataSpace;
            it.mFrameNumber = s.frameNumber;
            it.mSlot = slot;
            c.queue.push_back(slot);
            item = it;
            listener = c.listener;
            if (output) {
                output->width = c.defaultWidth;
                output->height = c.defaultHeight;
                // Counts the buffer just queued, so it is at least 1.
                output->numPendingBuffers = static_cast<uint32_t>(c.queue.size());
                output->nextFrameNumber = c.frameCounter + 1;
            }
            c.changed.notify_all();
        }
        // Outside the lock: the consumer may acquire from inside its listener.
        if (listener != nullptr) listener->onFrameAvailable(item);
        return OK;
    }

    // Gives a dequeued slot back without queueing a frame. The buffer stays in the slot for reuse
    // and the frame counter does not move.
    status_t cancelBuffer(int slot, const sp<Fence>&) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        if (slot < 0 || slot >= BufferQueue::NUM_BUFFER_SLOTS || mCore->slots[slot].state != Slot::kDequeued) {
            return BAD_VALUE;
        }
        mCore->slots[slot].state = Slot::kFree;
        mCore->changed.notify_all();
        return OK;
    }

    int query(int what, int* value) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        switch (what) {
            case NATIVE_WINDOW_WIDTH:
            case NATIVE_WINDOW_DEFAULT_WIDTH: *value = static_cast<int>(mCore->defaultWidth); return OK;
            case NATIVE_WINDOW_HEIGHT:
            case NATIVE_WINDOW_DEFAULT_HEIGHT: *value = static_cast<int>(mCore->defaultHeight); return OK;
            case NATIVE_WINDOW_FORMAT: *value = mCore->defaultFormat; return OK;
            case NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS: *value = mCore->maxAcquired; return OK;
            case NATIVE_WINDOW_CONSUMER_USAGE_BITS: *value = static_cast<int>(mCore->consumerUsage); return OK;
            case NATIVE_WINDOW_QUEUES_TO_WINDOW_COMPOSER:
            case NATIVE_WINDOW_CONSUMER_RUNNING_BEHIND:
            case NATIVE_WINDOW_TRANSFORM_HINT: *value = 0; return OK;
            default: return BAD_VALUE;
        }
    }

    status_t connect(const sp<IProducerListener>&, int api, bool, QueueBufferOutput* output) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        if (mCore->abandoned) return NO_INIT;
        // One producer connection at a time; 0 marks none, and disconnect must name the same api
        // to end it.
        if (mCore->connectedApi != 0) return BAD_VALUE;
        mCore->connectedApi = api;
        if (output) {
            output->width = mCore->defaultWidth;
            output->height = mCore->defaultHeight;
        }
        return OK;
    }

    status_t disconnect(int api) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        if (mCore->connectedApi != api) return BAD_VALUE;
        mCore->connectedApi = 0;
        return OK;
    }

    status_t setDequeueTimeout(int64_t timeoutNs) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->dequeueTimeoutNs = timeoutNs;
        return OK;
    }

    status_t getUniqueId(uint64_t* outId) const override {
        *outId = mCore->id;
        return OK;
    }

    String8 getConsumerName() const override {
        std::lock_guard<std::mutex> l(mCore->lock);
        return mCore->name;
    }

private:
    // Copies the listener under the lock and calls it outside, so that it can fetch the mask
    // through getReleasedBuffers without deadlocking.
    void notifyReleased() {
        sp<IConsumerListener> listener;
        {
            std::lock_guard<std::mutex> l(mCore->lock);
            listener = mCore->listener;
        }
        if (listener != nullptr) listener->onBuffersReleased();
    }

    const sp<Core> mCore;
};

std::atomic<int> gFailingAcquires{0};

// Uses up one of the requested failures, if any is left. A failed exchange reloads the count, so
// two threads cannot both take the last one; the value tested at the end is the one before the
// decrement.
bool takeFailingAcquire() {
    int failing = gFailingAcquires.load();
    while (failing > 0 && !gFailingAcquires.compare_exchange_weak(failing, failing - 1)) {
    }
    return failing > 0;
}

class Consumer : public IGraphicBufferConsumer {
public:
    explicit Consumer(const sp<Core>& core) : mCore(core) {}

    status_t acquireBuffer(BufferItem* buffer, nsecs_t, uint64_t maxFrameNumber) override {
        // A buffer whose contents are still being written (its fence pending) is waited for, outside the lock
        // so that the producer goes on meanwhile; then it is handed out like any other.
        sp<Fence> pending;
        {
            std::lock_guard<std::mutex> l(mCore->lock);
            // Taking a reference under the lock keeps the fence alive during the wait, even if the
            // slot's item is replaced meanwhile.
            if (!mCore->queue.empty()) pending = mCore->slots[mCore->queue.front()].item.mFence;
        }
        if (pending != nullptr && pending->wait(kAcquireFenceTimeoutMs) != OK) {
            ALOGE("acquireBuffer: the buffer's fence did not signal in %d ms", kAcquireFenceTimeoutMs);
        }
        std::lock_guard<std::mutex> l(mCore->lock);
        Core& c = *mCore;
        // The comparison lets the consumer hold one buffer more than maxAcquired, so it can take
        // the next before releasing the last. With a limit of 1, a second acquire succeeds and a
        // third fails.
        if (c.countIn(Slot::kAcquired) > c.maxAcquired) return INVALID_OPERATION;
        // The order matters: an empty queue returns before a requested failure is used up. A
        // forced failure leaves the frame at the front for the next try.
        if (c.queue.empty() || takeFailingAcquire()) return NO_BUFFER_AVAILABLE;
        const int slot = c.queue.front();
        Slot& s = c.slots[slot];
        // The frame stays queued when it is newer than the caller accepts: with a maximum of 5,
        // frame 6 gives PRESENT_LATER.
        if (maxFrameNumber != 0 && s.frameNumber > maxFrameNumber) return PRESENT_LATER;
        c.queue.pop_front();
        s.state = Slot::kAcquired;
        *buffer = s.item;
        buffer->mAcquireCalled = s.sentToConsumer;
        // The consumer gets a slot's buffer just once and must remember it by slot index; later
        // items for the same buffer arrive with a null mGraphicBuffer.
        if (s.sentToConsumer) buffer->mGraphicBuffer.clear();
        s.sentToConsumer = true;
        return OK;
    }

    status_t releaseBuffer(int slot, uint64_t frameNumber, EGLDisplay, EGLSyncKHR, const sp<Fence>&) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        if (slot < 0 || slot >= BufferQueue::NUM_BUFFER_SLOTS) return BAD_VALUE;
        Slot& s = mCore->slots[slot];
        // Both must match: after slot 1 is reused for frame 9, a late release naming frame 6 is
        // turned away and frame 9 stays acquired.
        if (s.state != Slot::kAcquired || s.frameNumber != frameNumber) return STALE_BUFFER_SLOT;
        s.state = Slot::kFree;
        mCore->changed.notify_all();
        return OK;
    }

    status_t consumerConnect(const sp<IConsumerListener>& consumer, bool) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->listener = consumer;
        // Connecting revives a queue that an earlier disconnect had abandoned.
        mCore->abandoned = false;
        return OK;
    }

    status_t consumerDisconnect() override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->listener.clear();
        mCore->abandoned = true;
        mCore->queue.clear();
        // Slots the producer still holds are freed too, so it cannot queue them later, even once a
        // consumer has reconnected.
        for (Slot& s : mCore->slots) {
            s.buffer.clear();
            s.state = Slot::kFree;
        }
        // Wakes a producer blocked in dequeueBuffer, which then sees the abandoned flag and
        // returns NO_INIT.
        mCore->changed.notify_all();
        return OK;
    }

    // Reading clears the mask, so each release is reported once and the caller must act on every
    // bit it gets.
    status_t getReleasedBuffers(uint64_t* slotMask) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        *slotMask = mCore->releasedMask;
        mCore->releasedMask = 0;
        return OK;
    }

    status_t setDefaultBufferSize(uint32_t w, uint32_t h) override {
        if (w == 0 || h == 0) return BAD_VALUE;
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->defaultWidth = w;
        mCore->defaultHeight = h;
        return OK;
    }

    status_t setMaxBufferCount(int count) override {
        if (count < 1 || count > BufferQueue::NUM_BUFFER_SLOTS) return BAD_VALUE;
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->maxBufferCount = count;
        return OK;
    }

    status_t setMaxAcquiredBufferCount(int count) override {
        if (count < 1 || count > BufferQueue::NUM_BUFFER_SLOTS - 2) return BAD_VALUE;
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->maxAcquired = count;
        return OK;
    }

    status_t setConsumerName(const String8& name) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->name = name;
        return OK;
    }

    status_t setDefaultBufferFormat(PixelFormat format) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->defaultFormat = format;
        return OK;
    }

    status_t setDefaultBufferDataSpace(android_dataspace ds) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->defaultDataSpace = ds;
        return OK;
    }

    status_t setConsumerUsageBits(uint64_t usage) override {
        std::lock_guard<std::mutex> l(mCore->lock);
        mCore->consumerUsage = usage;
        return OK;
    }

private:
    const sp<Core> mCore;
};

}  // namespace

// The proxy holds the real listener weakly, so the queue does not keep it alive. Once it is gone,
// promote() yields null and the event is dropped; the other callbacks work the same way.
void BufferQueue::ProxyConsumerListener::onFrameAvailable(const BufferItem& item) {
    if (sp<ConsumerListener> l = mConsumerListener.promote()) l->onFrameAvailable(item);
}
void BufferQueue::ProxyConsumerListener::onFrameReplaced(const BufferItem& item) {
    if (sp<ConsumerListener> l = mConsumerListener.promote()) l->onFrameReplaced(item);
}
void BufferQueue::ProxyConsumerListener::onBuffersReleased() {
    if (sp<ConsumerListener> l = mConsumerListener.promote()) l->onBuffersReleased();
}
void BufferQueue::ProxyConsumerListener::onSidebandStreamChanged() {
    if (sp<ConsumerListener> l = mConsumerListener.promote()) l->onSidebandStreamChanged();
}

void BufferQueue::createBufferQueue(sp<IGraphicBufferProducer>* outProducer, sp<IGraphicBufferConsumer>* outConsumer,
                                    bool) {
    // Producer and consumer each hold a strong reference to the core, so it lives until the last
    // of the two is gone.
    sp<Core> core = new Core;
    *outProducer = new Producer(core);
    *outConsumer = new Consumer(core);
}

}  // namespace android

namespace platform {
// Makes the next `count` acquires that find a queued buffer report NO_BUFFER_AVAILABLE. The count
// is shared by the process's queues, a new call replaces what was left, and zero or less turns it
// off.
void failBufferQueueAcquires(int count) { android::gFailingAcquires.store(count > 0 ? count : 0); }
}  // namespace platform
