/*
 * Exercises a message loop that delivers queued tasks to handlers by due time, either on a thread
 * of its own or on the caller's. A task is posted to a handler, which leads to the looper it was
 * registered with; the handler records the task's number and then the tests compare the order
 * seen. The roster that hands out handler ids is shared by all loopers in the process, so tests
 * unregister what they register. The remaining tests cover starting, stopping, restarting and
 * destroying a looper, and misuse that aborts the process.
 */
#include "VUVurevoruvo/Looper.h"

#include <gtest/gtest.h>
#include <media/stagefright/foundation/ADebug.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <climits>
#include <future>
#include <thread>

#include "MessageTestUtil.h"
#include "support/TestSupport.h"
#include "VUVurevoruvo/LooperRoster.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace cutline_looper_test {

using testsupport::kWaitTimeout;
using testsupport::Latch;
using testsupport::RecordingHandler;
using VUVurevoruvo::Looper;
using VUVurevoruvo::ReplyToken;
using VUVurevoruvo::Task;

namespace {

constexpr int32_t kForeground = -2;

// A looper with one registered handler, not yet started, so that a test can queue tasks first.
// Variables that a callback captures by reference must be declared before the Fixture: locals are
// destroyed in reverse order, and the looper is then stopped while they still exist.
struct Fixture {
    std::shared_ptr<Looper> looper = std::make_shared<Looper>();
    std::shared_ptr<RecordingHandler> handler;
    explicit Fixture(RecordingHandler::Callback callback = nullptr)
        : handler(std::make_shared<RecordingHandler>(std::move(callback))) {
        looper->setName("LooperTest");
        looper->registerHandler(handler);
    }
    ~Fixture() {
        // Stopping comes before unregistering so that no delivery is under way when the handler
        // loses its id. The result is ignored, because a test may have stopped the looper already.
        looper->stop();
        looper->unregisterHandler(handler->id());
    }
    // The number under "seq" identifies the task in the handler's seen() list.
    std::shared_ptr<Task> task(int32_t seq) {
        auto t = std::make_shared<Task>(1, handler);
        t->setInt("seq", seq);
        return t;
    }
};

// ---- due-time order

struct OrderCase {
    // Delays in microseconds in posting order; the index of a delay is the number of its task, and
    // expected lists those numbers in delivery order.
    std::vector<int64_t> delaysUs;
    std::vector<int32_t> expected;
};

// Lets gtest print the delays of a failing case instead of its raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << "delays";
    for (int64_t d : c.delaysUs) *os << " " << d;
}

class LooperOrderThreads : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LooperOrderThreads, DeliversByDueTimeThenPostingOrder) {
    Fixture f;
    // Queued before the looper starts: every due time is fixed before anything is delivered.
    for (size_t i = 0; i < GetParam().delaysUs.size(); i++) {
        ASSERT_EQ(f.task(static_cast<int32_t>(i))->post(GetParam().delaysUs[i]), 0);
    }
    ASSERT_EQ(f.looper->start(false, false, kForeground), 0);
    ASSERT_TRUE(f.handler->waitForCount(GetParam().expected.size()));
    EXPECT_EQ(f.handler->seen(), GetParam().expected);
}

// Equal due times keep posting order: with 30000, 10000, 20000, 10000, tasks 1 and 3 tie and run
// first, then 2, then 0. Negative delays count as due now; if -5 or INT64_MIN moved a task into
// the past, it would overtake task 0.
INSTANTIATE_TEST_SUITE_P(Cases, LooperOrderThreads,
                         ::testing::Values(OrderCase{{20000, 20000, 20000}, {0, 1, 2}},
                                           OrderCase{{100000, 0}, {1, 0}},
                                           OrderCase{{0, -5, INT64_MIN, 0}, {0, 1, 2, 3}},
                                           OrderCase{{30000, 10000, 20000, 10000}, {1, 3, 2, 0}}));

TEST(LooperThreads, HugeDelaySaturatesInsteadOfWrapping) {
    Fixture f;
    ASSERT_EQ(f.looper->start(false, false, kForeground), 0);
    // A wrapped due time would be in the past and be delivered before the second task.
    ASSERT_EQ(f.task(0)->post(INT64_MAX - 1), 0);
    ASSERT_EQ(f.task(1)->post(0), 0);
    ASSERT_TRUE(f.handler->waitForCount(1));
    // A second round after the first delivery: task 0 is still waiting although the looper has
    // gone on working, so only 1 and 2 are seen.
    ASSERT_EQ(f.task(2)->post(0), 0);
    ASSERT_TRUE(f.handler->waitForCount(2));
    EXPECT_EQ(f.handler->seen(), (std::vector<int32_t>{1, 2}));
}

// ---- start and stop

TEST(LooperThreads, StartAndStopTwiceAreRefused) {
    Fixture f;
    // Stopping a looper that never started gives the same refusal as stopping it twice.
    EXPECT_EQ(f.looper->stop(), -38);
    EXPECT_EQ(f.looper->start(false, false, kForeground), 0);
    EXPECT_EQ(f.looper->start(false, false, kForeground), -38);
    // The refusal holds for running on the calling thread too, since the looper already has a
    // thread.
    EXPECT_EQ(f.looper->start(true, false, kForeground), -38);
    EXPECT_EQ(f.looper->stop(), 0);
    EXPECT_EQ(f.looper->stop(), -38);
}

TEST(LooperThreads, StopFromOwnHandlerReturnsAtOnceAndTheLooperRestarts) {
    std::shared_ptr<Looper> looper;
    // Starts at 1, a value that a successful stop does not give, so the check for 0 proves that
    // the handler really made the call.
    std::atomic<int> stopResult{1};
    Fixture f([&](const std::shared_ptr<Task>& task) {
        int32_t seq = -1;
        task->findInt("seq", &seq);
        if (seq == 0) stopResult = looper->stop();
    });
    // Set before the looper starts, because the callback uses this pointer on the looper's thread.
    // The callback cannot take it from the Fixture, which is still being constructed when the
    // lambda is made.
    looper = f.looper;
    ASSERT_EQ(f.task(0)->post(0), 0);
    ASSERT_EQ(f.task(1)->post(0), 0);
    ASSERT_EQ(f.looper->start(false, false, kForeground), 0);
    ASSERT_TRUE(f.handler->waitForCount(1));
    EXPECT_EQ(stopResult, 0);
    // The second task stays queued on the stopped looper and arrives after a restart.
    ASSERT_EQ(f.looper->start(false, false, kForeground), 0);
    ASSERT_TRUE(f.handler->waitForCount(2));
    EXPECT_EQ(f.handler->seen(), (std::vector<int32_t>{0, 1}));
    looper.reset();
}

TEST(LooperThreads, StopFromAnotherThreadWaitsForTheRunningTask) {
    Latch entered, release;
    std::atomic<bool> handlerDone{false};
    Fixture f([&](const std::shared_ptr<Task>&) {
        entered.open();
        release.wait();
        handlerDone = true;
    });
    ASSERT_EQ(f.looper->start(false, false, kForeground), 0);
    ASSERT_EQ(f.task(0)->post(0), 0);
    // Waits until the handler is inside its callback, so that the stop below meets a task that has
    // already begun.
    ASSERT_TRUE(entered.wait());
    auto stopped = std::async(std::launch::async, [&] { return f.looper->stop(); });
    release.open();
    ASSERT_EQ(stopped.wait_for(kWaitTimeout), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 0);
    // The flag is set at the end of the callback, so finding it true after stop has returned shows
    // that stop waited for the task to finish.
    EXPECT_TRUE(handlerDone);
}

TEST(LooperThreads, RunsOnTheCallingThreadUntilStopped) {
    std::shared_ptr<Looper> looper;
    std::thread::id deliveredOn;
    Fixture f([&](const std::shared_ptr<Task>&) {
        deliveredOn = std::this_thread::get_id();
        // A looper running locally has no thread: a wait on it cannot succeed.
        std::shared_ptr<Task> reply;
        EXPECT_EQ(looper->awaitResponse(looper->createReplyToken(), &reply), -2);
        looper->stop();
    });
    looper = f.looper;
    ASSERT_EQ(f.task(0)->post(0), 0);
    // With the first argument true, start blocks until the handler calls stop, so it runs in a
    // helper thread and a hang becomes a timeout of the wait below. The thread ids are compared
    // inside that same thread.
    auto local = std::async(std::launch::async, [&] {
        int err = looper->start(true, false, kForeground);
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
        return err;
    });
    ASSERT_EQ(local.wait_for(kWaitTimeout), std::future_status::ready);
    EXPECT_EQ(local.get(), 0);
    looper.reset();
}

TEST(LooperThreads, DestroyingALooperDropsItsQueue) {
    auto handler = std::make_shared<RecordingHandler>();
    auto task = std::make_shared<Task>();
    {
        auto looper = std::make_shared<Looper>();
        looper->registerHandler(handler);
        task->setTarget(handler);
        ASSERT_EQ(task->post(0), 0);
        // One reference is the local variable and the other is the queue's. The looper is never
        // started, so the drop to 1 after the block comes from the destroyed queue, not from a
        // delivery.
        EXPECT_EQ(task.use_count(), 2);
    }
    EXPECT_EQ(task.use_count(), 1);
    EXPECT_TRUE(handler->seen().empty());
    // Its looper is gone: posting is refused.
    platform::ScopedLogCapture log;
    EXPECT_EQ(task->post(0), -2);
    EXPECT_TRUE(log.contains("Task", "failed to post message as target looper for handler " +
                                         std::to_string(handler->id()) + " is gone."));
}

TEST(Looper, GetNowUsIsMonotonicMicroseconds) {
    int64_t a = Looper::GetNowUs();
    int64_t b = Looper::GetNowUs();
    // Two readings can fall in the same microsecond, so equality is allowed and only going
    // backwards fails.
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

// ---- registry

TEST(LooperRoster, IdsCountUpAcrossLoopersAndAreNeverReused) {
    auto a = std::make_shared<Looper>();
    auto b = std::make_shared<Looper>();
    auto h1 = std::make_shared<RecordingHandler>();
    auto h2 = std::make_shared<RecordingHandler>();
    auto h3 = std::make_shared<RecordingHandler>();
    int32_t id1 = a->registerHandler(h1);
    int32_t id2 = b->registerHandler(h2);
    // The counter is shared by the whole process and earlier tests may have advanced it, so only
    // the steps are exact. If id1 is 1, h2 gets 2, h3 gets 3, and h2 gets 4 when it registers
    // again.
    EXPECT_GE(id1, 1);
    EXPECT_EQ(id2, id1 + 1);
    EXPECT_EQ(h2->getLooper().lock(), b);
    b->unregisterHandler(id2);
    EXPECT_EQ(h2->id(), 0);
    EXPECT_EQ(h2->getLooper().lock(), nullptr);
    b->unregisterHandler(id2);  // unknown ids are ignored
    EXPECT_EQ(a->registerHandler(h3), id2 + 1);
    EXPECT_EQ(b->registerHandler(h2), id2 + 2);  // registered again after unregistering: a new id
    a->unregisterHandler(id1);
    a->unregisterHandler(id2 + 1);
    b->unregisterHandler(id2 + 2);
}

TEST(LooperRoster, ANewLooperSweepsEntriesOfDestroyedLoopers) {
    auto swept = std::make_shared<RecordingHandler>();
    auto kept = std::make_shared<RecordingHandler>();
    auto live = std::make_shared<Looper>();
    int32_t keptId = live->registerHandler(kept);
    int32_t sweptId;
    {
        auto gone = std::make_shared<Looper>();
        sweptId = gone->registerHandler(swept);
    }
    auto next = std::make_shared<Looper>();  // runs the sweep
    // The entry of the destroyed looper is gone, so unregistering no longer reaches the handler.
    VUVurevoruvo::gLooperRoster.unregisterHandler(sweptId);
    // The handler still carries its old id because the roster no longer has an entry leading to
    // it. The live looper's handler is the counterpart: its entry survived the sweep, so
    // unregistering resets its id to 0.
    EXPECT_EQ(swept->id(), sweptId);
    VUVurevoruvo::gLooperRoster.unregisterHandler(keptId);
    EXPECT_EQ(kept->id(), 0);
}

TEST(LooperRosterDeathTest, RegisteringTwiceAborts) {
    auto looper = std::make_shared<Looper>();
    auto handler = std::make_shared<RecordingHandler>();
    looper->registerHandler(handler);
    // The statement runs in a child process, so the abort does not touch the parent, where the
    // first registration is intact and can be undone below.
    EXPECT_DEATH(looper->registerHandler(handler),
                 "LooperRoster.cpp:[0-9]+ CHECK\\(!\"A handler must only be registered once.\"\\) failed\\.");
    looper->unregisterHandler(handler->id());
}

TEST(LooperDeathTest, AwaitingANullTokenAborts) {
    auto looper = std::make_shared<Looper>();
    std::shared_ptr<Task> reply;
    // The reply pointer is valid, which leaves the null token as the cause of the abort, and the
    // pattern names that very check.
    EXPECT_DEATH(looper->awaitResponse(nullptr, &reply), "Looper.cpp:[0-9]+ CHECK\\(replyToken != nullptr\\) failed\\.");
}

}  // namespace

}  // namespace cutline_looper_test
