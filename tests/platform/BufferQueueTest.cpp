/*
 * Exercises graphic buffers, the queue that passes them from a producer to a consumer, and the
 * fences that travel with them. The first tests allocate buffers or wrap native handles and
 * compare the reported layout with the memory behind it. The queue tests write through a Surface
 * or the raw producer, then check what arrives at the consumer: order, timestamps, contents, and
 * which buffers stay alive. Consumers appear in two forms, a Listener that acquires frames from
 * its callback, and tests that call acquireBuffer themselves. The last test covers fences alone,
 * without a queue.
 */
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <ui/GraphicBuffer.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <ui/Fence.h>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

namespace buffer_queue_test {

using namespace android;

namespace {

// One pixel format and the layout expected from it. For rows with yuv false the test returns
// before it reads chromaStep or bytesPerLumaSample, so those two values matter only for the YUV
// formats.
struct FormatCase {
    PixelFormat format;
    bool yuv;
    size_t chromaStep;
    size_t bytesPerLumaSample;
};

class GraphicBufferLayout : public ::testing::TestWithParam<FormatCase> {};

// Runs once per format. lockYCbCr must succeed for YUV formats and give BAD_VALUE for the others,
// which are then locked through the plain lock call instead.
TEST_P(GraphicBufferLayout, PlanesFitInsideTheBuffer) {
    constexpr uint32_t kW = 100, kH = 37;  // odd height, width off the stride alignment
    sp<GraphicBuffer> b = new GraphicBuffer(kW, kH, GetParam().format, 1, GraphicBuffer::USAGE_SW_WRITE_OFTEN);
    ASSERT_EQ(b->initCheck(), OK);
    EXPECT_GE(b->getStride(), kW);
    EXPECT_EQ(b->getWidth(), kW);
    android_ycbcr ycbcr;
    status_t err = b->lockYCbCr(0x33, Rect(kW, kH), &ycbcr);
    if (!GetParam().yuv) {
        EXPECT_EQ(err, BAD_VALUE);
        void* p = nullptr;
        ASSERT_EQ(b->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &p), OK);
        EXPECT_EQ(p, b->cpuData());
        // Writing all cpuSize() bytes touches the whole claimed range, so a size larger than the
        // real allocation can show up as a bad write in a sanitizer build.
        memset(p, 0xff, b->cpuSize());
        EXPECT_EQ(b->unlock(), OK);
        return;
    }
    ASSERT_EQ(err, OK);
    EXPECT_EQ(ycbcr.chroma_step, GetParam().chromaStep);
    const uint8_t* end = b->cpuData() + b->cpuSize();
    auto* y = static_cast<uint8_t*>(ycbcr.y);
    // Which chroma plane comes first depends on the format, so the end of luma is compared with
    // the lower of the two addresses.
    auto* cb = static_cast<uint8_t*>(ycbcr.cb);
    auto* cr = static_cast<uint8_t*>(ycbcr.cr);
    // The last luma and chroma samples lie inside the allocation.
    EXPECT_LE(y + (kH - 1) * ycbcr.ystride + kW * GetParam().bytesPerLumaSample, cb < cr ? cb : cr);
    // The odd height rounds up: 37 luma rows need (37 + 1) / 2 = 19 chroma rows. Plain division
    // would give 18 and leave the last row unchecked.
    const size_t chromaRows = (kH + 1) / 2;
    // Offset of the last chroma sample from the start of its plane. With height 37, width 100 and
    // a step of 4 this is 18 * cstride + 49 * 4 = 18 * cstride + 196; the sample's own size is
    // added in the checks that follow.
    const size_t lastChroma = (chromaRows - 1) * ycbcr.cstride + (kW / 2 - 1) * ycbcr.chroma_step;
    EXPECT_LE(cb + lastChroma + GetParam().bytesPerLumaSample, end);
    EXPECT_LE(cr + lastChroma + GetParam().bytesPerLumaSample, end);
    // Cb and Cr are interleaved as two-byte samples here, so Cr starts two bytes after Cb and the
    // next Cb is four bytes on, which matches the step of 4 in the table.
    if (GetParam().format == HAL_PIXEL_FORMAT_YCBCR_P010) {
        EXPECT_EQ(ycbcr.cstride, ycbcr.ystride) << "chroma rows advance by the luma stride";
        EXPECT_EQ(cr, cb + 2);
    }
    EXPECT_EQ(b->unlock(), OK);
}

INSTANTIATE_TEST_SUITE_P(Formats, GraphicBufferLayout,
                         ::testing::Values(FormatCase{HAL_PIXEL_FORMAT_RGBA_8888, false, 0, 4},
                                           FormatCase{HAL_PIXEL_FORMAT_RGBA_1010102, false, 0, 4},
                                           FormatCase{HAL_PIXEL_FORMAT_RGBA_FP16, false, 0, 8},
                                           FormatCase{HAL_PIXEL_FORMAT_RGB_565, false, 0, 2},
                                           FormatCase{HAL_PIXEL_FORMAT_YCBCR_420_888, true, 2, 1},
                                           FormatCase{HAL_PIXEL_FORMAT_YCRCB_420_SP, true, 2, 1},
                                           FormatCase{HAL_PIXEL_FORMAT_YV12, true, 1, 1},
                                           FormatCase{HAL_PIXEL_FORMAT_YCBCR_P010, true, 4, 2},
                                           FormatCase{HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS, true, 4, 2}));

// A constructor cannot return a status, so a refused allocation is seen through initCheck(). The
// object still exists afterwards, and locking it must fail too rather than hand out a pointer.
TEST(GraphicBufferLayout, RefusesUnknownFormatsAndEmptySizes) {
    sp<GraphicBuffer> unknown = new GraphicBuffer(16, 16, 0x7777, 1, 0);
    EXPECT_NE(unknown->initCheck(), OK);
    sp<GraphicBuffer> empty = new GraphicBuffer(0, 16, HAL_PIXEL_FORMAT_RGBA_8888, 1, 0);
    EXPECT_NE(empty->initCheck(), OK);
    void* p = nullptr;
    EXPECT_NE(empty->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &p), OK);
}

// A layout to lay over the memory of an existing 64x48 P010 buffer, and the initCheck() result it
// should give. keepOriginal false drops that buffer before its handle is wrapped.
struct HandleCase {
    const char* name;
    uint32_t width, height, stride;
    PixelFormat format;
    bool keepOriginal;
    status_t expected;
};

class GraphicBufferHandle : public ::testing::TestWithParam<HandleCase> {};

// Clones the handle of a live buffer, builds a second buffer from the clone, and checks that both
// see the same memory. The refused cases end after the status check, since no usable memory stands
// behind them.
TEST_P(GraphicBufferHandle, WrapsTheMemoryOfALivingBuffer) {
    const HandleCase& c = GetParam();
    sp<GraphicBuffer> original = new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_YCBCR_P010, 1, 0x33);
    ASSERT_EQ(original->initCheck(), OK);
    // A marker byte: reading it back through the wrapping buffer shows that the memory is shared
    // and was not cleared or copied.
    original->cpuData()[100] = 0x5a;
    native_handle_t* handle = native_handle_clone(original->getNativeHandle());
    ASSERT_NE(handle, nullptr);
    const uint8_t* memory = original->cpuData();
    // This drops the test's only strong reference, so in that case the cloned handle outlives the
    // buffer it names and wrapping must give BAD_VALUE. The saved address is not used after that.
    if (!c.keepOriginal) original.clear();
    sp<GraphicBuffer> wrapped =
        new GraphicBuffer(handle, GraphicBuffer::CLONE_HANDLE, c.width, c.height, c.format, 1, 0x33, c.stride);
    // CLONE_HANDLE leaves the passed handle with the caller, who deletes it here. The checks below
    // therefore also show that the wrapping buffer does not lean on the caller's copy.
    native_handle_delete(handle);
    ASSERT_EQ(wrapped->initCheck(), c.expected);
    if (c.expected != OK) return;
    EXPECT_EQ(wrapped->cpuData(), memory);
    EXPECT_EQ(wrapped->getStride(), c.stride);
    EXPECT_EQ(wrapped->cpuData()[100], 0x5a);
    // The memory stays while the wrapping buffer lives, and its own handle names it.
    original.clear();
    // WRAP_HANDLE borrows the handle, which still belongs to the first wrapping buffer. Locals are
    // destroyed in reverse order, so the borrower goes before the owner.
    sp<GraphicBuffer> again = new GraphicBuffer(wrapped->getNativeHandle(), GraphicBuffer::WRAP_HANDLE, c.width,
                                                c.height, c.format, 1, 0x33, c.stride);
    EXPECT_EQ(again->initCheck(), OK);
    EXPECT_EQ(again->cpuData(), memory);
}

// The accepted rows need no more memory than the original has: the same layout, or a narrower one
// with one-byte samples. The refused rows ask for rows twice as long (stride 128 against 64), a
// stride of 32 that cannot hold 64 pixels, or a buffer that is already gone.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GraphicBufferHandle,
    ::testing::Values(HandleCase{"same", 64, 48, 64, HAL_PIXEL_FORMAT_YCBCR_P010, true, OK},
                      HandleCase{"smallerLayout", 32, 48, 64, HAL_PIXEL_FORMAT_YCBCR_420_888, true, OK},
                      HandleCase{"largerThanTheMemory", 64, 48, 128, HAL_PIXEL_FORMAT_YCBCR_P010, true, BAD_VALUE},
                      HandleCase{"strideBelowWidth", 64, 48, 32, HAL_PIXEL_FORMAT_YCBCR_420_888, true, BAD_VALUE},
                      HandleCase{"bufferGone", 64, 48, 64, HAL_PIXEL_FORMAT_YCBCR_P010, false, BAD_VALUE}),
    [](const ::testing::TestParamInfo<HandleCase>& p) { return std::string(p.param.name); });

// A handle that no GraphicBuffer made, and a null one, must both be refused with BAD_VALUE. The
// test never deletes the first handle, because TAKE_HANDLE passes ownership even when the buffer
// is refused.
TEST(GraphicBufferHandle, RefusesForeignHandlesAndTakesOwnedOnes) {
    native_handle_t* foreign = native_handle_create(0, 3);
    ASSERT_NE(foreign, nullptr);
    // Taken: freed by the buffer (the sanitizer build reports a leak otherwise).
    sp<GraphicBuffer> b = new GraphicBuffer(foreign, GraphicBuffer::TAKE_HANDLE, 16, 16, HAL_PIXEL_FORMAT_RGBA_8888, 1,
                                            0, 16);
    EXPECT_EQ(b->initCheck(), BAD_VALUE);
    sp<GraphicBuffer> none = new GraphicBuffer(nullptr, GraphicBuffer::WRAP_HANDLE, 16, 16,
                                               HAL_PIXEL_FORMAT_RGBA_8888, 1, 0, 16);
    EXPECT_EQ(none->initCheck(), BAD_VALUE);
}

// Acquires every frame on the producer's thread, as the engine's queue controller does.
struct Listener : public ConsumerListener {
    // Must be set before the listener is connected, because both callbacks use it without a null
    // check.
    sp<IGraphicBufferConsumer> consumer;
    // Guards the vectors, the null count and the cache; the test takes it as well before reading
    // the results.
    std::mutex lock;
    std::vector<int64_t> timestamps;
    std::vector<uint8_t> firstBytes;
    int nullBuffers = 0;
    std::atomic<int> released{0};
    // Last buffer seen in each slot. An item carries its buffer only when the slot's buffer is new
    // to the consumer, so later frames in the same slot are looked up here.
    sp<GraphicBuffer> cache[BufferQueue::NUM_BUFFER_SLOTS];

    // Acquires one frame, records its timestamp and first byte, and releases it at once. A failed
    // ASSERT leaves only this callback, so a lost frame shows up later as a short timestamps list.
    void onFrameAvailable(const BufferItem&) override {
        BufferItem item;
        ASSERT_EQ(consumer->acquireBuffer(&item, 0), OK);
        std::lock_guard<std::mutex> l(lock);
        if (item.mGraphicBuffer != nullptr) {
            cache[item.mSlot] = item.mGraphicBuffer;
        } else {
            ++nullBuffers;
        }
        // An item without a buffer is valid only if an earlier one filled this slot. A null entry
        // here means the queue and the cache disagree about what the consumer knows.
        ASSERT_NE(cache[item.mSlot], nullptr);
        timestamps.push_back(item.mTimestamp);
        firstBytes.push_back(cache[item.mSlot]->cpuData()[0]);
        // The frame number goes along with the slot so that the release applies to this very
        // frame. NO_FENCE fits because the byte has already been read.
        EXPECT_EQ(consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE),
                  OK);
    }
    // Bit i of the mask stands for slot i, so a mask of binary 101 clears slots 0 and 2. Without
    // this the cache would keep replaced buffers alive. The 1ULL keeps the shift in 64 bits for
    // slots above 31.
    void onBuffersReleased() override {
        uint64_t mask = 0;
        consumer->getReleasedBuffers(&mask);
        std::lock_guard<std::mutex> l(lock);
        for (int i = 0; i < BufferQueue::NUM_BUFFER_SLOTS; ++i) {
            if (mask & (1ULL << i)) cache[i].clear();
        }
        ++released;
    }
    void onSidebandStreamChanged() override {}
};

// Sends twelve frames from a writer thread through a Surface and checks that each reaches the
// listener in order with its own timestamp and contents, across a size change in the middle.
TEST(BufferQueueThreads, FramesFlowFromASurfaceToTheConsumer) {
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer, false);
    sp<Listener> listener = new Listener;
    listener->consumer = consumer;
    ASSERT_EQ(consumer->setConsumerUsageBits(0x133), OK);
    ASSERT_EQ(consumer->setConsumerName(String8("test-queue")), OK);
    ASSERT_EQ(consumer->setMaxAcquiredBufferCount(2), OK);
    // Differs on purpose from the format the writer sets for its frames, so the producer's own
    // choice has to override this default.
    ASSERT_EQ(consumer->setDefaultBufferFormat(HAL_PIXEL_FORMAT_YCRCB_420_SP), OK);
    // The proxy holds the listener only weakly, so the local strong pointer has to stay alive for
    // as long as frames are delivered.
    ASSERT_EQ(consumer->consumerConnect(new BufferQueue::ProxyConsumerListener(listener), false), OK);
    sp<Surface> surface = new Surface(producer);
    ANativeWindow* window = surface.get();
    uint64_t id1 = 0, id2 = 0;
    producer->getUniqueId(&id1);
    EXPECT_NE(id1, 0u);

    constexpr int kFrames = 12;
    // ASSERT inside the lambda ends only the lambda, not the test. The count check after the join
    // catches a writer that stopped early.
    std::thread writer([&] {
        ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_MEDIA), OK);
        int minUndequeued = 0;
        EXPECT_EQ(window->query(window, NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeued), OK);
        // Equals the maximum acquired count of 2 set on the consumer above, and the usage bits
        // queried next are likewise the consumer's own. The buffer count then becomes 2 + 3 = 5.
        EXPECT_EQ(minUndequeued, 2);
        int usage = 0;
        EXPECT_EQ(window->query(window, NATIVE_WINDOW_CONSUMER_USAGE_BITS, &usage), OK);
        EXPECT_EQ(usage, 0x133);
        EXPECT_EQ(native_window_set_buffer_count(window, static_cast<size_t>(minUndequeued) + 3), OK);
        EXPECT_EQ(native_window_set_usage(window, static_cast<uint64_t>(usage) | 0x33), OK);
        for (int i = 0; i < kFrames; ++i) {
            // The size changes half-way: the queue replaces its buffers.
            const int w = i < kFrames / 2 ? 64 : 96;
            ASSERT_EQ(native_window_set_buffers_dimensions(window, w, 48), OK);
            ASSERT_EQ(native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_YCBCR_P010), OK);
            ANativeWindowBuffer* anb = nullptr;
            // Starts at 0 rather than -1, so that finding -1 afterwards proves dequeueBuffer wrote
            // it.
            int fence = 0;
            ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), OK);
            EXPECT_EQ(fence, -1);
            sp<GraphicBuffer> gb = GraphicBuffer::from(anb);
            EXPECT_EQ(gb->getWidth(), static_cast<uint32_t>(w));
            android_ycbcr ycbcr;
            ASSERT_EQ(gb->lockYCbCr(0x30, Rect(w, 48), &ycbcr), OK);
            // The frame's index becomes its first luma byte, which the listener records and the
            // final loop compares, so swapped or repeated buffers are noticed.
            static_cast<uint8_t*>(ycbcr.y)[0] = static_cast<uint8_t>(i);
            gb->unlock();
            ASSERT_EQ(native_window_set_buffers_timestamp(window, (i + 1) * 1000LL), OK);
            ASSERT_EQ(window->queueBuffer(window, anb, -1), OK);
        }
        native_window_api_disconnect(window, NATIVE_WINDOW_API_MEDIA);
    });
    // Frames are acquired on the writer's thread, so once it has been joined every callback made
    // from queueBuffer has finished.
    writer.join();
    std::lock_guard<std::mutex> l(listener->lock);
    ASSERT_EQ(listener->timestamps.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(listener->timestamps[static_cast<size_t>(i)], (i + 1) * 1000LL);
        EXPECT_EQ(listener->firstBytes[static_cast<size_t>(i)], i);
    }
    EXPECT_GT(listener->nullBuffers, 0) << "a slot's buffer is sent once";
    // Buffers of the first size were given up on the way, so the listener must have been told at
    // least once.
    EXPECT_GT(listener->released.load(), 0);
    producer->getUniqueId(&id2);
    EXPECT_EQ(id1, id2);
}

// Once the producer asks for another size, the free buffers of the old one go at once, on both sides of the
// queue; one still in the producer's hands stays and can be queued.
TEST(BufferQueueThreads, ASizeChangeFreesTheFreeBuffersOfTheOldSize) {
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    // Room for the three old buffers and the one of the new size.
    ASSERT_EQ(consumer->setMaxBufferCount(4), OK);
    sp<Surface> surface = new Surface(producer);
    ANativeWindow* window = surface.get();
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), OK);
    ASSERT_EQ(native_window_set_buffers_dimensions(window, 16, 16), OK);
    ANativeWindowBuffer* old[3] = {};
    // Weak pointers, so the test itself keeps no buffer alive; promote() gives null once the last
    // owner has let go.
    std::vector<wp<GraphicBuffer>> freed;
    for (ANativeWindowBuffer*& anb : old) {
        int fence = -1;
        ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), OK);
    }
    // Cancelling returns two buffers to the free state, while old[2] remains dequeued. That gives
    // one example of each state before the size changes.
    for (int i = 0; i < 2; ++i) {
        freed.emplace_back(GraphicBuffer::from(old[i]));
        ASSERT_EQ(window->cancelBuffer(window, old[i], -1), OK);
    }
    const wp<GraphicBuffer> inHand(GraphicBuffer::from(old[2]));
    ASSERT_EQ(native_window_set_buffers_dimensions(window, 32, 16), OK);
    ANativeWindowBuffer* anb = nullptr;
    int fence = -1;
    ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), OK);
    EXPECT_EQ(anb->width, 32);
    for (const auto& b : freed) EXPECT_EQ(b.promote(), nullptr) << "a free buffer of the old size kept";
    EXPECT_NE(inHand.promote(), nullptr);
    // A buffer dequeued before the size change is still accepted, even though its 16x16 size no
    // longer matches the request.
    EXPECT_EQ(window->queueBuffer(window, old[2], -1), OK);
    EXPECT_EQ(window->cancelBuffer(window, anb, -1), OK);
    native_window_api_disconnect(window, NATIVE_WINDOW_API_EGL);
}

// Edge cases on the raw interfaces: acquiring from an empty queue, releasing a slot that was never
// acquired, cancelling twice, and dequeuing until no slot is left.
TEST(BufferQueueThreads, AcquireWithNothingQueuedAndStaleRelease) {
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    BufferItem item;
    EXPECT_EQ(consumer->acquireBuffer(&item, 0), BufferQueue::NO_BUFFER_AVAILABLE);
    EXPECT_EQ(consumer->releaseBuffer(0, 1, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE),
              IGraphicBufferConsumer::STALE_BUFFER_SLOT);
    int slot = -1;
    sp<Fence> fence;
    // Success may carry flag bits as a positive value, so the result is compared with >= 0 and not
    // with OK.
    ASSERT_GE(producer->dequeueBuffer(&slot, &fence, 16, 16, HAL_PIXEL_FORMAT_RGBA_8888, 0), 0);
    EXPECT_EQ(producer->cancelBuffer(slot, fence), OK);
    // The first cancel already gave the slot back, so it no longer counts as dequeued and the
    // second is refused.
    EXPECT_EQ(producer->cancelBuffer(slot, fence), BAD_VALUE);
    // With every slot dequeued, a bounded dequeue gives up.
    producer->setDequeueTimeout(1000000);
    std::vector<int> slots;
    status_t err = OK;
    // Stops at the first negative status. Nothing is cancelled inside the loop, so each success
    // uses up another slot.
    for (int i = 0; i < BufferQueue::NUM_BUFFER_SLOTS && err >= 0; ++i) {
        err = producer->dequeueBuffer(&slot, &fence, 16, 16, HAL_PIXEL_FORMAT_RGBA_8888, 0);
        if (err >= 0) slots.push_back(slot);
    }
    EXPECT_EQ(err, WOULD_BLOCK);
    EXPECT_GE(slots.size(), 2u);
}

// A buffer queued with a pending fence (its contents still being written) is handed to the consumer only once the
// fence signals, and in its place in the queue: the frame behind it waits too.
TEST(BufferQueueThreads, AcquireWaitsForTheFenceOfTheBufferQueuedFirst) {
    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    ASSERT_EQ(consumer->setMaxBufferCount(3), OK);
    ASSERT_EQ(consumer->setDefaultBufferSize(8, 8), OK);
    sp<Surface> surface = new Surface(producer);
    ANativeWindow* window = surface.get();
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), OK);
    const int fenceFd = platform::createFenceFd();
    ASSERT_GE(fenceFd, 0);
    // queueBuffer takes ownership of the descriptor it is given, so the writer signals and closes
    // a duplicate of its own.
    const int signalFd = fcntl(fenceFd, F_DUPFD_CLOEXEC, 0);
    std::atomic<bool> written{false};
    std::thread writer;
    for (int i = 0; i < 2; ++i) {
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), OK);
        GraphicBuffer::from(anb)->cpuData()[0] = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(native_window_set_buffers_timestamp(window, (i + 1) * 1000LL), OK);
        // Only the first frame has a pending fence. The second is ready at once, which would let
        // it overtake if the queue did not keep order.
        ASSERT_EQ(window->queueBuffer(window, anb, i == 0 ? fenceFd : -1), OK);
        if (i == 0) {
            // The writer finishes the first frame later, on a thread of its own, then signals.
            writer = std::thread([anb, signalFd, &written] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the consumer is likely waiting
                GraphicBuffer::from(anb)->cpuData()[0] = 7;
                // Set before the signal, so an acquire that returns because of the signal is bound
                // to see it as true.
                written = true;
                platform::signalFenceFd(signalFd);
                close(signalFd);
            });
        }
    }
    BufferItem item;
    const status_t acquired = consumer->acquireBuffer(&item, 0);
    // Read before the join, since after it the flag would be true in any case. The join in turn
    // precedes the ASSERT, because leaving the test with a joinable thread would terminate the
    // process.
    const bool writtenFirst = written.load();
    writer.join();
    ASSERT_EQ(acquired, OK);
    EXPECT_TRUE(writtenFirst) << "acquired before its fence signalled";
    EXPECT_EQ(item.mTimestamp, 1000);
    // The loop stored 1 in this byte and the writer replaced it with 7, so 7 shows that the
    // finished contents were acquired.
    EXPECT_EQ(item.mGraphicBuffer->cpuData()[0], 7);
    EXPECT_EQ(item.mFence->wait(0), OK);
    ASSERT_EQ(consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE),
              OK);
    ASSERT_EQ(consumer->acquireBuffer(&item, 0), OK);
    EXPECT_EQ(item.mTimestamp, 2000);
    native_window_api_disconnect(window, NATIVE_WINDOW_API_EGL);
}

// A Fence owns its descriptor, so the copy is built on a duplicate. Signalling through one
// descriptor must complete both, as they refer to the same underlying object. NO_FENCE is not
// valid but counts as already signalled.
TEST(Fence, PendingUntilSignalledForEveryDuplicate) {
    sp<Fence> none = Fence::NO_FENCE;
    EXPECT_FALSE(none->isValid());
    EXPECT_EQ(none->wait(0), OK);
    sp<Fence> pending = new Fence(platform::createFenceFd());
    ASSERT_TRUE(pending->isValid());
    sp<Fence> copy = new Fence(pending->dup());
    EXPECT_EQ(pending->wait(0), TIMED_OUT);
    EXPECT_EQ(copy->wait(1), TIMED_OUT);
    platform::signalFenceFd(pending->get());
    EXPECT_EQ(copy->wait(0), OK);
    EXPECT_EQ(pending->waitForever("test"), OK);
}

}  // namespace

}  // namespace buffer_queue_test
