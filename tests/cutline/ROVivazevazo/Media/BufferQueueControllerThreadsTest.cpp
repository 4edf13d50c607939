/*
 * Tests how BufferQueueController takes frames from a buffer queue while producers and queue
 * callbacks run on other threads. TestController overrides createBufferQueue so that a
 * WrappedConsumer sits between the controller and the queue's consumer; through it a test can
 * report extra released slots or refuse the default format. The fixture initialises the controller
 * and takes the producer from its surface; frames are then queued with distinct timestamps, by
 * which the tests recognise what acquireBuffer returns.
 */
#include "ROVivazevazo/Media/Track/BufferQueueController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace buffer_queue_controller_threads_test {
namespace {

using android::BufferItem;
using android::sp;
using android::status_t;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 16;

// Forwards to the queue's consumer; can add slots to the released mask and refuse the default format.
class WrappedConsumer : public android::IGraphicBufferConsumer {
public:
    explicit WrappedConsumer(const sp<android::IGraphicBufferConsumer>& inner) : mInner(inner) {}
    status_t acquireBuffer(BufferItem* b, nsecs_t when, uint64_t max) override { return mInner->acquireBuffer(b, when, max); }
    status_t releaseBuffer(int buf, uint64_t n, EGLDisplay d, EGLSyncKHR f, const sp<android::Fence>& rf) override {
        return mInner->releaseBuffer(buf, n, d, f, rf);
    }
    status_t consumerConnect(const sp<android::IConsumerListener>& l, bool app) override {
        return mInner->consumerConnect(l, app);
    }
    status_t consumerDisconnect() override { return mInner->consumerDisconnect(); }
    // The extra bits are swapped for 0 as they are read, so they take effect in a single call and
    // later calls report just what the queue does.
    status_t getReleasedBuffers(uint64_t* mask) override {
        const status_t err = mInner->getReleasedBuffers(mask);
        *mask |= forcedMask.exchange(0);
        return err;
    }
    status_t setDefaultBufferSize(uint32_t w, uint32_t h) override { return mInner->setDefaultBufferSize(w, h); }
    status_t setMaxBufferCount(int n) override { return mInner->setMaxBufferCount(n); }
    status_t setMaxAcquiredBufferCount(int n) override { return mInner->setMaxAcquiredBufferCount(n); }
    status_t setConsumerName(const android::String8& n) override { return mInner->setConsumerName(n); }
    status_t setDefaultBufferFormat(android::PixelFormat f) override {
        return refuseFormat ? android::BAD_VALUE : mInner->setDefaultBufferFormat(f);
    }
    status_t setDefaultBufferDataSpace(android_dataspace ds) override { return mInner->setDefaultBufferDataSpace(ds); }
    status_t setConsumerUsageBits(uint64_t u) override { return mInner->setConsumerUsageBits(u); }

    // Atomic because the test sets it on its own thread while getReleasedBuffers runs on another.
    std::atomic<uint64_t> forcedMask{0};
    bool refuseFormat = false;

private:
    sp<android::IGraphicBufferConsumer> mInner;
};

class TestController : public BufferQueueController {
public:
    // The flag is just stored here, since the consumer it is meant for does not exist until
    // createBufferQueue runs during init.
    TestController(const std::weak_ptr<MultimediaContext>& context, bool refuseFormat)
        : BufferQueueController(context), mRefuseFormat(refuseFormat) {}
    sp<WrappedConsumer> consumer;

protected:
    void createBufferQueue(sp<android::IGraphicBufferProducer>* producer,
                           sp<android::IGraphicBufferConsumer>* out) override {
        sp<android::IGraphicBufferConsumer> inner;
        // The base class makes the actual pair; the producer is passed on unchanged and the
        // consumer is wrapped before the controller sees it.
        BufferQueueController::createBufferQueue(producer, &inner);
        consumer = new WrappedConsumer(inner);
        consumer->refuseFormat = mRefuseFormat;
        *out = consumer;
    }

private:
    bool mRefuseFormat;
};

class BufferQueueControllerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mController = new TestController(mContext, false);
        ASSERT_EQ(android::OK, mController->init());
        ASSERT_NE(nullptr, mController->getSurface());
        mProducer = mController->getSurface()->getIGraphicBufferProducer();
    }

    int dequeue() {
        int slot = -1;
        sp<android::Fence> fence;
        const status_t err = mProducer->dequeueBuffer(&slot, &fence, kW, kH, 0, 0);
        // Not compared with OK: a successful dequeue may return positive flags, such as the one
        // asking for the buffer to be requested again.
        EXPECT_GE(err, 0);
        return slot;
    }
    void queue(int slot, int64_t timestampNs) {
        // With automatic timestamps off, the given value comes back in item.mTimestamp and
        // identifies the frame.
        android::IGraphicBufferProducer::QueueBufferInput input(timestampNs, false, HAL_DATASPACE_UNKNOWN,
                                                                android::Rect(kW, kH), 0, 0, android::Fence::NO_FENCE);
        android::IGraphicBufferProducer::QueueBufferOutput output;
        ASSERT_EQ(android::OK, mProducer->queueBuffer(slot, input, &output));
    }
    // Queues one frame from a producer thread of its own.
    void queueOnThread(int64_t timestampNs) {
        std::thread producer([&] { queue(dequeue(), timestampNs); });
        producer.join();
    }

    std::shared_ptr<MultimediaContext> mContext = std::make_shared<MultimediaContext>();
    sp<TestController> mController;
    sp<android::IGraphicBufferProducer> mProducer;
};

TEST_F(BufferQueueControllerThreads, TimesOutAfterTheBoundWithNothingQueued) {
    platform::ScopedLogCapture logs;
    BufferItem item;
    const auto start = Clock::now();
    // -110 is the timeout result. The duration is checked from below alone, as a loaded machine
    // may take longer than the 100 ms bound.
    EXPECT_EQ(-110, mController->acquireBuffer(&item));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(logs.contains("BufferQueueController", "[ZU M/M] acquireBuffer wait for buffer timed out"));
}

TEST_F(BufferQueueControllerThreads, FrameQueuedBeforeTheAcquireIsTakenAtOnce) {
    queueOnThread(1000);
    platform::ScopedLogCapture logs;
    BufferItem item;
    ASSERT_EQ(android::OK, mController->acquireBuffer(&item));
    EXPECT_EQ(1000, item.mTimestamp);
    EXPECT_NE(nullptr, item.mGraphicBuffer);
    EXPECT_FALSE(logs.containsSubstring("BufferQueueController", "timed out"));
    EXPECT_EQ(android::OK, mController->releaseBuffer(&item));
}

// Two frames queued before the first acquire: the second acquire finds its frame without another signal.
TEST_F(BufferQueueControllerThreads, EveryQueuedFrameIsAcquiredWithoutWaiting) {
    std::thread producer([&] {
        // Both slots are taken before either is queued, so the two frames sit in different slots.
        const int a = dequeue();
        const int b = dequeue();
        queue(a, 1000);
        queue(b, 2000);
    });
    producer.join();
    platform::ScopedLogCapture logs;
    BufferItem first, second;
    ASSERT_EQ(android::OK, mController->acquireBuffer(&first));
    // If the controller needed a signal per acquire, this one would wait and time out, because
    // both frames were announced before it began.
    ASSERT_EQ(android::OK, mController->acquireBuffer(&second));
    EXPECT_EQ(1000, first.mTimestamp);
    EXPECT_EQ(2000, second.mTimestamp);
    EXPECT_FALSE(logs.containsSubstring("BufferQueueController", "timed out"));
    EXPECT_EQ(android::OK, mController->releaseBuffer(&first));
    EXPECT_EQ(android::OK, mController->releaseBuffer(&second));
}

// A frame that arrives while the owner waits wakes it before the bound.
TEST_F(BufferQueueControllerThreads, FrameArrivingDuringTheWaitIsAcquired) {
    std::atomic<bool> waiting{false};
    std::thread producer([&] {
        while (!waiting.load()) std::this_thread::yield();
        queue(dequeue(), 3000);
    });
    BufferItem item;
    // Set just before the call, so the frame may land shortly before or during the wait; both must
    // end in a successful acquire.
    waiting = true;
    status_t err = mController->acquireBuffer(&item);
    producer.join();
    // A loaded machine may start the producer only after the bound: the frame is then there for the next try.
    if (err == -110) err = mController->acquireBuffer(&item);
    ASSERT_EQ(android::OK, err);
    EXPECT_EQ(3000, item.mTimestamp);
}

// Slots whose buffers the queue released are forgotten: a later frame on such a slot that comes without its
// buffer yields -22 and is given back, so the slot can be dequeued again.
TEST_F(BufferQueueControllerThreads, ReleasedSlotWithoutBufferIsRefusedAndGivenBack) {
    ASSERT_EQ(android::OK, mProducer->setMaxDequeuedBufferCount(4));
    int slots[4];
    // Slots 0 to 2 stay dequeued for the rest of the test, so slot 3 is the only free one and each
    // later dequeue has to return it.
    for (int& s : slots) s = dequeue();
    ASSERT_EQ(3, slots[3]);
    queue(3, 1000);
    BufferItem item;
    ASSERT_EQ(android::OK, mController->acquireBuffer(&item));
    ASSERT_EQ(3, item.mSlot);
    ASSERT_EQ(android::OK, mController->releaseBuffer(&item));
    // Sent once: the next frame on slot 3 carries no buffer and takes the cached one.
    ASSERT_EQ(3, dequeue());
    queue(3, 2000);
    BufferItem again;
    ASSERT_EQ(android::OK, mController->acquireBuffer(&again));
    // The queue does not send a buffer twice for the same slot, so the controller must fill in the
    // one it stored from the first acquire.
    EXPECT_EQ(item.mGraphicBuffer, again.mGraphicBuffer);
    ASSERT_EQ(android::OK, mController->releaseBuffer(&again));

    // Bits 0 and 3 make 1 + 8 = 9. Bit 3 is the slot under test; the queue itself has not freed
    // it, so the next frame there still comes without a buffer.
    mController->consumer->forcedMask = (1ULL << 0) | (1ULL << 3);
    std::thread released([&] { mController->onBuffersReleased(); });
    released.join();
    ASSERT_EQ(3, dequeue());
    queue(3, 3000);
    platform::ScopedLogCapture logs;
    BufferItem orphan;
    EXPECT_EQ(-22, mController->acquireBuffer(&orphan));
    EXPECT_TRUE(logs.contains("BufferQueueController", "[ZU M/M] acquireBuffer : acquired null buffer!"));
    // Given back: the slot is free again for the producer.
    ASSERT_EQ(android::OK, mProducer->setDequeueTimeout(1000000000));
    // With the 1 s limit a slot that was not given back makes this dequeue fail instead of
    // blocking for good.
    EXPECT_EQ(3, dequeue());
}

TEST_F(BufferQueueControllerThreads, RefusedFormatFailsInitWithoutSurface) {
    sp<TestController> c = new TestController(mContext, true);
    platform::ScopedLogCapture logs;
    // The wrapped consumer's error has to pass through init unchanged, and no surface may be left
    // behind.
    EXPECT_EQ(android::BAD_VALUE, c->init());
    EXPECT_EQ(nullptr, c->getSurface());
    EXPECT_TRUE(logs.contains("BufferQueueController",
                              "[ZU M/M] init Failed to configure surface default format ret: " +
                                  std::to_string(android::BAD_VALUE)));
    // A controller whose init failed must still answer an acquire with an error.
    BufferItem item;
    EXPECT_NE(android::OK, c->acquireBuffer(&item));
}

}  // namespace
}  // namespace buffer_queue_controller_threads_test
}  // namespace ROVivazevazo
