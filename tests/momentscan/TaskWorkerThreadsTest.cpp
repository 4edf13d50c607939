/*
 * Checks a worker that runs queued tasks on one thread: their order, draining on destruction,
 * waiting at a full ring and exceptions kept in futures. Tasks append to plain vectors without a
 * lock; this works because one thread runs them, and the tests read the vectors only after the
 * worker is gone or the futures are ready.
 */
#include "kp/utils/TaskWorker.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace task_worker_threads_test {

namespace {

using kp::utils::Worker;

struct Recorder {
    std::vector<int> seen;  // touched by the worker thread only
    void record(int value) { seen.push_back(value); }
    void record_into(std::vector<int>& out, int value) { out.push_back(value); }
};

TEST(TaskWorkerThreads, RunsTasksInPushOrderAndDrainsOnDestruction) {
    // Declared outside the worker's scope, because pending tasks keep its address until the
    // destructor has drained them.
    Recorder recorder;
    {
        Worker worker("worker.test", kp::utils::kWorkerPollMs);
        for (int i = 0; i < 40; ++i) worker.add_task(&Recorder::record, &recorder, i);
    }
    ASSERT_EQ(recorder.seen.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(recorder.seen[i], i);
}

TEST(TaskWorkerThreads, ReferenceArgumentsNeedStdRef) {
    Recorder recorder;
    std::vector<int> out;
    Worker worker("worker.test", kp::utils::kWorkerPollMs);
    // Without std::ref the task would not write to this vector. Waiting on the returned future
    // orders that write before the comparison.
    worker.add_task(&Recorder::record_into, &recorder, std::ref(out), 7).wait();
    EXPECT_EQ(out, std::vector<int>{7});
}

TEST(TaskWorkerThreads, PushOntoFullRingWaitsInsteadOfOverwriting) {
    constexpr int kTasks = 150;  // well over the 63 pending tasks the ring holds
    std::promise<void> gate;
    // Shared, because a plain future cannot be copied into the task lambdas.
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<int> order;
    std::atomic<int> pushed{0};
    std::vector<std::future<void>> futures(kTasks);

    Worker worker("worker.test", kp::utils::kWorkerPollMs);
    std::thread producer([&] {
        for (int i = 0; i < kTasks; ++i) {
            futures[i] = worker.add_task([&order, opened, i] {
                if (i == 0) opened.wait();
                order.push_back(i);
            });
            pushed.fetch_add(1);
        }
    });
    // The first task holds the worker; the producer fills the ring and then has to wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pushed.load() >= 64; }));
    EXPECT_LT(pushed.load(), kTasks);
    // The gate opens before the join: the producer waits for the worker and the worker for the
    // gate, so joining first would never return.
    gate.set_value();
    producer.join();
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        f.get();  // an overwritten task would leave a broken promise here
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskWorkerThreads, ConcurrentProducersKeepTheirOwnOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 60;
    std::vector<int> seen;
    {
        Worker worker("worker.test", kp::utils::kWorkerPollMs);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&worker, &seen, p] {
                // Packs producer and position into one number, so 2017 is item 17 of producer 2.
                // This needs kPerProducer to stay at or below 1000.
                for (int i = 0; i < kPerProducer; ++i) worker.add_task([&seen, p, i] { seen.push_back(p * 1000 + i); });
            });
        }
        // The producers push through a reference to the worker, so they must finish before the
        // scope ends and destroys it.
        for (auto& t : producers) t.join();
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    for (int v : seen) {
        const int p = v / 1000;
        // Producers may interleave, but each one's items must arrive as 0, 1, 2 and so on.
        EXPECT_EQ(v % 1000, next[p]++);
    }
}

TEST(TaskWorkerThreads, ThrowingTaskStoresItsExceptionAndWorkerGoesOn) {
    Worker worker("worker.test", kp::utils::kWorkerPollMs);
    auto failing = worker.add_task([] { throw std::runtime_error("task failed"); });
    std::atomic<bool> ran{false};
    auto next = worker.add_task([&ran] { ran = true; });
    // Tasks run in push order, so once this one is done the failing task has finished too.
    next.wait();
    EXPECT_TRUE(ran.load());
    EXPECT_THROW(failing.get(), std::runtime_error);
}

}  // namespace

}  // namespace task_worker_threads_test
