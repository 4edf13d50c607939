/*
 * Exercises ALooper's delivery, replies, stopping and registration with messages posted to a
 * recording handler. In most tests LooperFixture registers a Recorder and starts the looper on its
 * own thread, while the test body posts from another. The Recorder stores each message's value,
 * answers or holds back a reply when the message asks for it, then runs the test's callback. The
 * two sides therefore share data through a mutex or atomics, and the tests poll with waitUntil
 * before they check results.
 */
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/AReplyToken.h>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace a_looper_test {

using namespace android;

namespace {

// Records what arrives; replies to messages that carry "reply" with "err" set to its value.
struct Recorder : public AHandler {
    // Guards order, heldToken and threadName, which the looper thread writes and test threads
    // read. It does not cover onMessage.
    std::mutex lock;
    std::vector<int32_t> order;
    sp<AReplyToken> heldToken;
    std::string threadName;
    std::function<void(const sp<AMessage>&)> onMessage;

    std::vector<int32_t> received() {
        std::lock_guard<std::mutex> l(lock);
        return order;
    }

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        char name[16] = {0};
        // Linux thread names hold at most 15 characters and a terminating zero, so 16 bytes are
        // enough.
        pthread_getname_np(pthread_self(), name, sizeof(name));
        // Stays 0 for messages without a value, such as those built directly from the handler.
        int32_t value = 0;
        msg->findInt32("value", &value);
        {
            std::lock_guard<std::mutex> l(lock);
            order.push_back(value);
            threadName = name;
        }
        int32_t reply = 0;
        if (msg->findInt32("reply", &reply)) {
            sp<AReplyToken> token;
            EXPECT_TRUE(msg->senderAwaitsResponse(&token));
            EXPECT_FALSE(msg->senderAwaitsResponse(&token)) << "the token is handed out once";
            sp<AMessage> response = new AMessage;
            response->setInt32("err", reply);
            // A token serves for one reply; the second attempt with it must be refused with
            // -EBUSY.
            EXPECT_EQ(response->postReply(token), OK);
            EXPECT_EQ(response->postReply(token), -EBUSY);
        } else if (msg->contains("hold")) {
            std::lock_guard<std::mutex> l(lock);
            // Keeping the token without replying leaves the sender blocked until the looper stops.
            EXPECT_TRUE(msg->senderAwaitsResponse(&heldToken));
        }
        // Runs after the value is recorded and with the lock released, so a callback can block or
        // stop the looper while received() still works.
        if (onMessage) onMessage(msg);
    }
};

struct LooperFixture {
    sp<ALooper> looper = new ALooper;
    sp<Recorder> handler = new Recorder;
    explicit LooperFixture(const char* name = "ALooperTest") {
        looper->setName(name);
        looper->registerHandler(handler);
        EXPECT_EQ(looper->start(false, false, PRIORITY_DEFAULT), OK);
    }
    // Some tests have already unregistered the handler or stopped the looper, so the results of
    // these calls are not checked.
    ~LooperFixture() {
        looper->unregisterHandler(handler->id());
        looper->stop();
    }
    sp<AMessage> message(int32_t value) {
        sp<AMessage> msg = new AMessage('test', handler);
        msg->setInt32("value", value);
        return msg;
    }
};

TEST(ALooperThreads, DeliversByDueTimeAndFifoAmongEqualTimes) {
    LooperFixture f;
    // Hold the looper busy so every message below is queued before any is delivered.
    std::atomic<bool> release{false};
    f.handler->onMessage = [&](const sp<AMessage>& msg) {
        if (msg->contains("gate")) {
            testsupport::waitUntil([&] { return release.load(); });
        }
    };
    sp<AMessage> gate = f.message(0);
    gate->setInt32("gate", 1);
    gate->post();
    // Delays are in microseconds. Message 5 is due at once, 2, 3 and 4 after about 50 ms in the
    // order posted, and 1 after 100 ms, which gives 0, 5, 2, 3, 4, 1.
    f.message(1)->post(100000);
    f.message(2)->post(50000);
    f.message(3)->post(50000);
    f.message(4)->post(50000);
    f.message(5)->post(0);
    release = true;
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.handler->received().size() == 6; }));
    EXPECT_EQ(f.handler->received(), (std::vector<int32_t>{0, 5, 2, 3, 4, 1}));
    EXPECT_EQ(f.handler->threadName, "ALooperTest");
}

TEST(ALooperThreads, HugeDelayIsQueuedNotDeliveredAndNegativeDelayIsImmediate) {
    LooperFixture f;
    // Adding the current time to INT64_MAX would overflow. If the sum wrapped to a negative time,
    // message 1 would be due first and the check for {2} would fail.
    f.message(1)->post(INT64_MAX);
    f.message(2)->post(-5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.handler->received().size() == 1; }));
    EXPECT_EQ(f.handler->received(), (std::vector<int32_t>{2}));
}

TEST(ALooperThreads, PostAndAwaitResponseReturnsTheReply) {
    LooperFixture f;
    sp<AMessage> msg = f.message(1);
    msg->setInt32("reply", -22);
    sp<AMessage> response;
    ASSERT_EQ(msg->postAndAwaitResponse(&response), OK);
    ASSERT_NE(response, nullptr);
    int32_t err = 0;
    EXPECT_TRUE(response->findInt32("err", &err));
    EXPECT_EQ(err, -22);
}

TEST(ALooperThreads, AwaitedMessageToAnUnregisteredHandlerFailsInsteadOfHanging) {
    LooperFixture f;
    sp<AMessage> msg = f.message(1);
    msg->setInt32("reply", 0);
    // The message is built while the handler is still registered and posted after it has gone. The
    // sender must get an error, as no handler is left to reply.
    f.looper->unregisterHandler(f.handler->id());
    sp<AMessage> response;
    EXPECT_EQ(msg->postAndAwaitResponse(&response), NAME_NOT_FOUND);
    EXPECT_EQ(response, nullptr);
    EXPECT_TRUE(f.handler->received().empty());
}

TEST(ALooperThreads, StopWakesASenderWaitingForAReply) {
    LooperFixture f;
    sp<AMessage> msg = f.message(1);
    msg->setInt32("hold", 1);
    // Starts at 1, a value that is neither OK nor NAME_NOT_FOUND, so the final check proves that
    // the sender stored a result.
    std::atomic<status_t> result{1};
    std::thread sender([&] {
        sp<AMessage> response;
        result = msg->postAndAwaitResponse(&response);
    });
    // Once the handler holds the token, the message has been delivered and its reply is
    // outstanding, so stop meets a sender that depends on it.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> l(f.handler->lock);
        return f.handler->heldToken != nullptr;
    }));
    EXPECT_EQ(f.looper->stop(), OK);
    sender.join();
    EXPECT_EQ(result.load(), NAME_NOT_FOUND);
    // A reply after the sender gave up goes nowhere and harms nothing.
    sp<AMessage> late = new AMessage;
    late->postReply(f.handler->heldToken);
}

TEST(ALooperThreads, HandlerStopsItsOwnLooperWithoutDeadlock) {
    LooperFixture f;
    std::atomic<int> stopResult{1};
    f.handler->onMessage = [&](const sp<AMessage>& msg) {
        if (msg->contains("stop")) {
            f.looper->unregisterHandler(f.handler->id());
            // This runs on the looper's own thread, which cannot wait for itself to finish; stop
            // must return OK without joining it.
            stopResult = f.looper->stop();
        }
    };
    sp<AMessage> stop = f.message(1);
    stop->setInt32("stop", 1);
    stop->post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return stopResult.load() != 1; }));
    EXPECT_EQ(stopResult.load(), OK);
    EXPECT_EQ(f.handler->id(), 0);
    // The looper can start again, and serves a newly registered handler.
    ASSERT_EQ(f.looper->start(), OK);
    f.looper->registerHandler(f.handler);
    f.handler->onMessage = nullptr;
    f.message(2)->post();
    // The earlier stop message counts as the first of the two.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.handler->received().size() == 2; }));
}

TEST(ALooperThreads, LastReferenceDroppedOnTheLooperThread) {
    sp<ALooper> looper = new ALooper;
    sp<Recorder> handler = new Recorder;
    looper->registerHandler(handler);
    ASSERT_EQ(looper->start(), OK);
    std::atomic<bool> done{false};
    // The handler owns the only reference to the looper and drops it while running on it.
    sp<ALooper>* owned = new sp<ALooper>(looper);
    looper.clear();
    handler->onMessage = [&](const sp<AMessage>&) {
        delete owned;
        done = true;
    };
    (new AMessage(1, handler))->post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    // Polled because done turns true while the callback is still running on the looper thread. The
    // id returns to 0 when the handler no longer has a looper.
    EXPECT_TRUE(testsupport::waitUntil([&] { return handler->id() == 0; }));
}

TEST(ALooperThreads, RunsOnTheCallingThreadUntilStopped) {
    sp<ALooper> looper = new ALooper;
    sp<Recorder> handler = new Recorder;
    looper->registerHandler(handler);
    // The message below is posted before the looper runs, so it waits in the queue until
    // start(true) processes it and this callback ends the loop.
    handler->onMessage = [&](const sp<AMessage>&) { looper->stop(); };
    (new AMessage(1, handler))->post();
    std::atomic<bool> returned{false};
    // start(true) blocks until the looper is stopped, so a separate thread makes the call and the
    // flag shows that it returned.
    std::thread caller([&] {
        EXPECT_EQ(looper->start(true), OK);
        returned = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_EQ(handler->received().size(), 1u);
    looper->unregisterHandler(handler->id());
}

// A handler belongs to one looper at a time, and a running looper cannot be started again. After
// unregistering, another looper may take the handler; it is handed back at the end for the
// fixture's cleanup.
TEST(ALooperThreads, RegistrationRules) {
    LooperFixture f;
    EXPECT_EQ(f.looper->registerHandler(f.handler), INVALID_OPERATION);
    EXPECT_EQ(f.looper->start(), INVALID_OPERATION);
    sp<ALooper> other = new ALooper;
    f.looper->unregisterHandler(f.handler->id());
    ALooper::handler_id id = other->registerHandler(f.handler);
    EXPECT_GT(id, 0);
    EXPECT_EQ(f.handler->looper(), other);
    other->unregisterHandler(id);
    f.looper->registerHandler(f.handler);
}

TEST(ALooperThreads, ManySendersAwaitRepliesConcurrently) {
    LooperFixture f;
    constexpr int kSenders = 4;
    constexpr int kRequestsEach = 50;
    std::atomic<int> good{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kRequestsEach; ++i) {
                sp<AMessage> msg = f.message(i);
                // Every request has its own number: sender 3 with i = 7 expects 3007. A reply
                // delivered to the wrong sender would not match and good would stay below 200.
                msg->setInt32("reply", s * 1000 + i);
                sp<AMessage> response;
                int32_t err = -1;
                if (msg->postAndAwaitResponse(&response) == OK && response->findInt32("err", &err) &&
                    err == s * 1000 + i) {
                    ++good;
                }
            }
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(good.load(), kSenders * kRequestsEach);
}

}  // namespace

}  // namespace a_looper_test
