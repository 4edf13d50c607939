/*
 * Checks the two buffer pools with the pool calls made from one thread, so that the outcome of
 * every step is fixed. The audio pool tests move buffers through dequeue, queue, acquire and
 * release and check the numeric results, including what a flush does to buffers that are out. The
 * video pool tests check when a waiting task is posted: a producer's task by a pop, a consumer's
 * by an enqueue, and neither more than once. For these PoolFixture runs a looper whose handler
 * records the task numbers, and posted returns them.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace buffer_pool_test {

using ROVivazevazo::AudioBufferPool;
using ROVivazevazo::GraphicBufferInfo;
using ROVivazevazo::VideoBufferPool;
using testsupport::RecordingHandler;
using VUVurevoruvo::Looper;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {

using Buffer = AudioBufferPool::Buffer;

// Takes a free buffer and gives it 16 bytes of the value; the buffer still has to be queued.
// EXPECT is used because ASSERT cannot appear in a function that returns a value.
Buffer filled(AudioBufferPool& pool, uint8_t value) {
    Buffer buffer;
    EXPECT_EQ(pool.dequeueBuffer(&buffer), 0);
    std::vector<uint8_t> bytes(16, value);
    buffer->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

void markEos(const Buffer& buffer) { buffer->setEOS(true, static_cast<int>(buffer->segmentCount() - 1)); }

TEST(AudioBufferPool, FiveBuffersOf4096ThenWouldBlock) {
    AudioBufferPool pool;
    pool.init();
    std::vector<Buffer> out(5);
    for (Buffer& b : out) {
        ASSERT_EQ(pool.dequeueBuffer(&b), 0);
        EXPECT_EQ(b->capacity(), 4096u);
    }
    Buffer none;
    // The vector keeps all five out, so the sixth request finds none free: -11 means try again
    // later, and the output stays null.
    EXPECT_EQ(pool.dequeueBuffer(&none), -11);
    EXPECT_EQ(none, nullptr);
}

TEST(AudioBufferPool, FilledBuffersComeOutInQueueOrderAndReturnEmpty) {
    AudioBufferPool pool;
    pool.init();
    Buffer got;
    EXPECT_EQ(pool.acquireBuffer(&got), -11);
    Buffer a = filled(pool, 1);
    Buffer b = filled(pool, 2);
    ASSERT_EQ(pool.queueBuffer(a), 0);
    ASSERT_EQ(pool.queueBuffer(b), 0);
    ASSERT_EQ(pool.acquireBuffer(&got), 0);
    EXPECT_EQ(got, a);
    ASSERT_EQ(pool.releaseBuffer(got), 0);
    EXPECT_EQ(a->rangeLength(), 0u);
    ASSERT_EQ(pool.acquireBuffer(&got), 0);
    EXPECT_EQ(got, b);
}

TEST(AudioBufferPool, EndOfStreamMarkerIsNotHandedToTheConsumer) {
    AudioBufferPool pool;
    pool.init();
    Buffer a = filled(pool, 1);
    ASSERT_EQ(pool.queueBuffer(a), 0);
    Buffer marker = filled(pool, 0);
    markEos(marker);
    platform::ScopedLogCapture logs;
    ASSERT_EQ(pool.queueBuffer(marker), 0);
    EXPECT_TRUE(logs.contains("AudioBufferPool", "[ZU M/M] queueBuffer, producer reached eos"));
    EXPECT_TRUE(pool.isProducerEOS());
    EXPECT_TRUE(pool.hasAcquirableBuffer());
    Buffer got;
    ASSERT_EQ(pool.acquireBuffer(&got), 0);
    EXPECT_EQ(got, a);
    // -1011 reports the end of the stream, as opposed to -11 for a queue that is merely empty; it
    // comes after the queued data has been taken.
    EXPECT_EQ(pool.acquireBuffer(&got), -1011);

    pool.flush();
    EXPECT_FALSE(pool.isProducerEOS());
    EXPECT_EQ(pool.acquireBuffer(&got), -11);
    Buffer b;
    // Overwriting b gives nothing back, so the loop takes the whole set; a and the marker, which
    // were out or queued at the flush, do not reduce it.
    for (int i = 0; i < pool.getBufferCount(); ++i)
        ASSERT_EQ(pool.dequeueBuffer(&b), 0);
    EXPECT_EQ(pool.dequeueBuffer(&b), -11);
}

// Buffers out at a flush belong to the old set: giving them back later adds nothing, so the pool stays at its
// own count over many flushes.
TEST(AudioBufferPool, BuffersOutAtAFlushAreDroppedWhenGivenBack) {
    AudioBufferPool pool;
    pool.init();
    // Each round leaves two buffers out. If they were not replaced, five buffers would run out in
    // the third round; if late returns were accepted, the pool would grow by two a round.
    for (int round = 0; round < 1000; ++round) {
        Buffer produced = filled(pool, 1);
        Buffer consumed = filled(pool, 2);
        ASSERT_EQ(pool.queueBuffer(consumed), 0);
        ASSERT_EQ(pool.acquireBuffer(&consumed), 0);
        pool.flush();
        EXPECT_EQ(pool.queueBuffer(produced), -22);
        EXPECT_EQ(pool.releaseBuffer(consumed), -22);
    }
    Buffer b;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(pool.dequeueBuffer(&b), 0);
    EXPECT_EQ(pool.dequeueBuffer(&b), -11);
    // The failed dequeue left b untouched, so it still holds the fifth buffer, which is accepted
    // once.
    EXPECT_EQ(pool.releaseBuffer(b), 0);
    EXPECT_EQ(pool.releaseBuffer(b), -22) << "a buffer is given back once";
    EXPECT_EQ(pool.releaseBuffer(std::make_shared<TaskBuffer>(4096u)), -22);
}

TEST(AudioBufferPool, AttachedBufferJoinsTheFreeBuffers) {
    AudioBufferPool pool;
    pool.setBufferCount(1);
    pool.init();
    auto mine = std::make_shared<TaskBuffer>(100u);
    ASSERT_EQ(pool.attachBuffer(mine), 0);
    Buffer b;
    ASSERT_EQ(pool.dequeueBuffer(&b), 0);
    // The pool's own single buffer comes first, the attached one after it, and then nothing is
    // left.
    ASSERT_EQ(pool.dequeueBuffer(&b), 0);
    EXPECT_EQ(b, mine);
    EXPECT_EQ(pool.dequeueBuffer(&b), -11);
}

// ---- video pool

struct PoolFixture {
    std::shared_ptr<Looper> looper = std::make_shared<Looper>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    VideoBufferPool pool;
    PoolFixture() {
        looper->setName("VideoPoolTest");
        looper->registerHandler(handler);
        looper->start(false, false, 0);
    }
    ~PoolFixture() {
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
    std::shared_ptr<Task> task(int32_t seq) {
        auto t = std::make_shared<Task>(1, handler);
        t->setInt("seq", seq);
        return t;
    }
    static std::shared_ptr<GraphicBufferInfo> info(int index) {
        auto i = std::make_shared<GraphicBufferInfo>();
        i->graphicBufferIndex = index;
        return i;
    }
    // Everything posted so far, fenced by a marker task.
    static constexpr int32_t kFirstMarker = -1000;
    int32_t lastMarker = kFirstMarker + 1;
    // Markers count down from -1000, since lastMarker starts at -999 and is decremented first;
    // removing values up to -1000 leaves just the tests' own positive numbers.
    std::vector<int32_t> posted() {
        // A fresh marker is posted after every earlier task, so once it is in, they all are.
        const int32_t marker = --lastMarker;
        task(marker)->post();
        EXPECT_TRUE(handler->waitForSeq(marker));
        std::vector<int32_t> seen = handler->seen();
        seen.erase(std::remove_if(seen.begin(), seen.end(), [](int32_t v) { return v <= kFirstMarker; }),
                   seen.end());
        return seen;
    }
};

TEST(VideoBufferPool, FullProducerIsWokenOnceByPop) {
    PoolFixture f;
    f.pool.enqueue(f.info(1));
    f.pool.enqueue(f.info(2));
    EXPECT_FALSE(f.pool.isBufferAvailable(f.task(7), 2));
    // The first pop makes room and posts task 7; the second finds no task waiting.
    f.pool.pop();
    f.pool.pop();
    EXPECT_EQ(f.posted(), std::vector<int32_t>{7});
}

TEST(VideoBufferPool, WaitingConsumerIsWokenOnceByEnqueue) {
    PoolFixture f;
    EXPECT_EQ(f.pool.front(f.task(3)), nullptr);
    f.pool.enqueue(f.info(1));
    f.pool.enqueue(f.info(2));
    EXPECT_EQ(f.posted(), std::vector<int32_t>{3});
    EXPECT_EQ(f.pool.front()->graphicBufferIndex, 1);
    EXPECT_EQ(f.pool.size(), 2);
}

TEST(VideoBufferPool, ConditionFoundTrueClearsTheWaitingTask) {
    PoolFixture f;
    f.pool.enqueue(f.info(1));
    EXPECT_FALSE(f.pool.isBufferAvailable(f.task(4), 1));
    f.pool.pop();
    EXPECT_FALSE(f.pool.front(f.task(5)));
    f.pool.enqueue(f.info(2));
    // One frame is below the limit of 2, so task 6 is not kept; task 8 is not either, as a frame
    // is there. The later pop and enqueue thus have nobody to wake.
    EXPECT_TRUE(f.pool.isBufferAvailable(f.task(6), 2));
    EXPECT_TRUE(f.pool.front(f.task(8)));
    f.pool.pop();
    f.pool.enqueue(f.info(3));
    EXPECT_EQ(f.posted(), (std::vector<int32_t>{4, 5}));
}

TEST(VideoBufferPool, FlushDropsWaitingTasksAndTransitionFrames) {
    PoolFixture f;
    f.pool.setStartTransitionBufferInfo(f.info(10));
    f.pool.setEndTransitionBufferInfo(f.info(11));
    f.pool.enqueue(f.info(1));
    EXPECT_FALSE(f.pool.isBufferAvailable(f.task(1), 1));
    f.pool.pop();
    f.pool.enqueue(f.info(2));
    EXPECT_EQ(f.pool.getStartTransitionBufferInfo()->graphicBufferIndex, 10) << "kept across pop and enqueue";
    EXPECT_FALSE(f.pool.isBufferAvailable(f.task(2), 1));
    f.pool.flush();
    EXPECT_EQ(f.pool.size(), 0);
    EXPECT_EQ(f.pool.getStartTransitionBufferInfo(), nullptr);
    EXPECT_EQ(f.pool.getEndTransitionBufferInfo(), nullptr);
    // Would wake task 2 with the following pop if the flush had kept it; task 1 was posted by the
    // pop before.
    f.pool.enqueue(f.info(3));
    f.pool.pop();
    EXPECT_EQ(f.posted(), std::vector<int32_t>{1});
}

TEST(VideoBufferPool, PopOnEmptyLogsAndChangesNothing) {
    PoolFixture f;
    platform::ScopedLogCapture logs;
    f.pool.pop();
    EXPECT_TRUE(logs.contains("VideoBufferPool", "[ZU M/M] pop queue is empty."));
    EXPECT_EQ(f.pool.size(), 0);
}

}  // namespace

}  // namespace buffer_pool_test
