/*
 * Runs the audio and the video buffer pool with a producer and a consumer on separate loopers and
 * checks that 2000 numbered items arrive complete and in order. Thread owns a looper and a
 * Stepper, which runs a step function per task and decides by its result whether to repost. The
 * audio steps poll with a short delay, whereas the video steps park and depend on the pool to post
 * a copy of their task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "cutline/MessageTestUtil.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace buffer_pool_threads_test {

using ROVivazevazo::AudioBufferPool;
using ROVivazevazo::GraphicBufferInfo;
using ROVivazevazo::VideoBufferPool;
using VUVurevoruvo::Looper;
using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {

constexpr int kBlocks = 2000;
constexpr int64_t kRetryUs = 200;
constexpr int kParked = 2;

// Runs a step function on its looper until it returns false, reposting itself (with a short delay when it
// could not proceed).
class Stepper : public VUVurevoruvo::TaskHandler {
public:
    // Returns -1 when done, 0 to continue at once, 1 to retry later, 2 when parked with a pool (which posts a
    // copy of the task later).
    using Step = std::function<int(const std::shared_ptr<Task>& self)>;
    explicit Stepper(Step step) : mStep(std::move(step)) {}
    testsupport::Latch done;

    void onTaskReceived(const std::shared_ptr<Task>& task) override {
        const int next = mStep(task);
        if (next < 0) {
            done.open();
            return;
        }
        // No repost here: the pool holds a copy of the task and posts it, and a second post would
        // run two chains of steps at once.
        if (next == kParked) return;
        task->post(next == 0 ? 0 : kRetryUs);
    }

private:
    Step mStep;
};

struct Thread {
    std::shared_ptr<Looper> looper = std::make_shared<Looper>();
    std::shared_ptr<Stepper> stepper;
    Thread(const char* name, Stepper::Step step) : stepper(std::make_shared<Stepper>(std::move(step))) {
        looper->setName(name);
        looper->registerHandler(stepper);
        looper->start(false, false, 0);
    }
    // Stops the looper before anything the step captured by reference goes away; the pool and the
    // result vectors are therefore declared ahead of the Thread objects.
    ~Thread() {
        looper->stop();
        looper->unregisterHandler(stepper->id());
    }
    std::shared_ptr<Task> kick() {
        auto task = std::make_shared<Task>(1, stepper);
        task->post();
        return task;
    }
};

// Producer and consumer on their own loopers pass numbered blocks through the audio pool in order, then the
// end of stream.
TEST(AudioBufferPoolThreads, ProducerAndConsumerLoopersPassEveryBlockInOrder) {
    auto pool = std::make_shared<AudioBufferPool>();
    pool->init();
    int produced = 0;
    Thread producer("PoolProducer", [&](const std::shared_ptr<Task>&) {
        AudioBufferPool::Buffer b;
        if (pool->dequeueBuffer(&b) != 0) return 1;
        // The end marker needs a buffer of its own, so this check comes after the dequeue; a
        // failed dequeue returns before produced changes and no number is skipped.
        if (produced == kBlocks) {
            b->setEOS(true, static_cast<int>(b->segmentCount() - 1));
            pool->queueBuffer(b);
            return -1;
        }
        int32_t value = produced++;
        b->setData(&value, sizeof(value));
        pool->queueBuffer(b);
        return 0;
    });
    std::vector<int32_t> consumed;
    Thread consumer("PoolConsumer", [&](const std::shared_ptr<Task>&) {
        AudioBufferPool::Buffer b;
        const int err = pool->acquireBuffer(&b);
        if (err == AudioBufferPool::kEndOfStream) return -1;
        if (err != 0) return 1;
        int32_t value = -1;
        std::memcpy(&value, b->data() + b->offset(), sizeof(value));
        consumed.push_back(value);
        pool->releaseBuffer(b);
        return 0;
    });
    producer.kick();
    consumer.kick();
    ASSERT_TRUE(producer.stepper->done.wait());
    // The latch opens after the last step, so the vector is complete and no longer written when it
    // is read below.
    ASSERT_TRUE(consumer.stepper->done.wait());
    ASSERT_EQ(consumed.size(), static_cast<size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(consumed[i], i);
}

// A dispatcher that waits for room and a renderer that waits for frames, each woken only by the pool's posts.
TEST(VideoBufferPoolThreads, WakeTasksKeepProducerAndConsumerGoing) {
    constexpr int kCapacity = 3;
    auto pool = std::make_shared<VideoBufferPool>();
    int produced = 0;
    Thread dispatcher("PoolDispatcher", [&](const std::shared_ptr<Task>& self) {
        while (produced < kBlocks) {
            // Passing the task with the question lets the pool keep it when the answer is no; with
            // a separate registration a pop could come in between and wake nobody.
            if (!pool->isBufferAvailable(self->dup(), kCapacity)) return kParked;
            auto info = std::make_shared<GraphicBufferInfo>();
            info->graphicBufferIndex = produced++;
            pool->enqueue(info);
        }
        return -1;
    });
    std::vector<int> seen;
    Thread renderer("PoolRenderer", [&](const std::shared_ptr<Task>& self) {
        while (seen.size() < static_cast<size_t>(kBlocks)) {
            // On an empty pool the copy is kept and the next enqueue posts it; otherwise it is
            // dropped.
            auto front = pool->front(self->dup());
            if (!front) return kParked;
            // The index is read before the pop, which frees a place and may wake the dispatcher.
            seen.push_back(front->graphicBufferIndex);
            pool->pop();
        }
        return -1;
    });
    dispatcher.kick();
    renderer.kick();
    ASSERT_TRUE(dispatcher.stepper->done.wait());
    ASSERT_TRUE(renderer.stepper->done.wait());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(seen[i], i);
}

}  // namespace

}  // namespace buffer_pool_threads_test
