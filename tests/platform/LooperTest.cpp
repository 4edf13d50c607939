/*
 * Checks the platform Looper: how it is bound to a thread, what pollOnce returns, the order in
 * which messages run, and wake-ups from another thread. Messages are queued with a handler and run
 * inside pollOnce on the polling thread, so the tests poll first and then look at what the
 * handlers recorded. RecordingHandler locks its record because one test polls on one thread and
 * reads on another; ChainHandler has no lock and is used on a single thread.
 */
#include <utils/Looper.h>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace platform_looper_test {

using android::Looper;
using android::Message;
using android::MessageHandler;
using android::sp;

namespace {

// Records the what codes it handles and the thread that handled them.
class RecordingHandler : public MessageHandler {
public:
    void handleMessage(const Message& message) override {
        std::lock_guard<std::mutex> l(mLock);
        mWhats.push_back(message.what);
        mThread = std::this_thread::get_id();
    }
    // Returns a copy, so the caller can inspect it without the lock while further messages arrive.
    std::vector<int> whats() {
        std::lock_guard<std::mutex> l(mLock);
        return mWhats;
    }
    std::thread::id thread() {
        std::lock_guard<std::mutex> l(mLock);
        return mThread;
    }

private:
    std::mutex mLock;
    std::vector<int> mWhats;
    std::thread::id mThread;
};

// Sends one more message to its own looper from inside the handler.
class ChainHandler : public MessageHandler {
public:
    explicit ChainHandler(const sp<Looper>& looper) : mLooper(looper) {}
    void handleMessage(const Message& message) override {
        handled.push_back(message.what);
        // Message 1 queues 2 and 2 queues 3, where the chain ends. The send happens while the
        // looper is dispatching, so it would hang if the looper held a non-recursive lock around
        // the handler call.
        if (message.what < 3) mLooper->sendMessage(this, Message(message.what + 1));
    }
    std::vector<int> handled;

private:
    sp<Looper> mLooper;
};

TEST(LooperThreads, PrepareBindsOneLooperToTheThread) {
    // Runs on a fresh thread because the binding is per thread: the test runner's thread may
    // already have a looper.
    std::thread([] {
        EXPECT_EQ(Looper::getForThread(), nullptr);
        sp<Looper> a = Looper::prepare(Looper::PREPARE_ALLOW_NON_CALLBACKS);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->getAllowNonCallbacks());
        // A second prepare hands back the bound looper, and its differing option does not replace
        // it. Once the binding is cleared, prepare makes a new looper that does take the option 0.
        EXPECT_EQ(Looper::prepare(0), a);
        EXPECT_EQ(Looper::getForThread(), a);
        Looper::setForThread(nullptr);
        EXPECT_EQ(Looper::getForThread(), nullptr);
        EXPECT_FALSE(Looper::prepare(0)->getAllowNonCallbacks());
    }).join();
}

TEST(Looper, PollResults) {
    sp<Looper> looper = new Looper(true);
    sp<RecordingHandler> handler = new RecordingHandler();
    EXPECT_EQ(looper->pollOnce(0), Looper::POLL_TIMEOUT);
    EXPECT_EQ(looper->pollOnce(1), Looper::POLL_TIMEOUT);

    // A wake-up is kept until the next poll.
    looper->wake();
    EXPECT_EQ(looper->pollOnce(-1), Looper::POLL_WAKE);
    EXPECT_EQ(looper->pollOnce(0), Looper::POLL_TIMEOUT);

    looper->sendMessage(handler, Message(7));
    EXPECT_EQ(looper->pollOnce(-1), Looper::POLL_CALLBACK);
    EXPECT_EQ(handler->whats(), std::vector<int>{7});
    EXPECT_EQ(handler->thread(), std::this_thread::get_id());
}

TEST(Looper, MessagesRunInTimeOrderAndCanBeRemoved) {
    sp<Looper> looper = new Looper(true);
    sp<RecordingHandler> handler = new RecordingHandler();
    sp<RecordingHandler> other = new RecordingHandler();
    const nsecs_t now = systemTime(SYSTEM_TIME_MONOTONIC);
    // The times lie in the past, so the messages are due at once and a single poll with timeout 0
    // runs them by time, not by sending order: -30, -20, -20, -10 gives 1, 2, 22, 3.
    looper->sendMessageAtTime(now - 10, handler, Message(3));
    looper->sendMessageAtTime(now - 30, handler, Message(1));
    looper->sendMessageAtTime(now - 20, handler, Message(2));
    looper->sendMessageAtTime(now - 20, handler, Message(22));  // equal times keep their sending order
    looper->sendMessageAtTime(now - 20, other, Message(5));
    looper->sendMessageAtTime(now - 20, handler, Message(9));
    looper->sendMessageDelayed(seconds_to_nanoseconds(3600), handler, Message(99));
    // Removal by code drops 9 and leaves the handler's other messages; without a code it drops
    // whatever is queued for that handler.
    looper->removeMessages(handler, 9);
    looper->removeMessages(other);
    EXPECT_EQ(looper->pollOnce(0), Looper::POLL_CALLBACK);
    EXPECT_EQ(handler->whats(), (std::vector<int>{1, 2, 22, 3}));
    EXPECT_TRUE(other->whats().empty());
    // The delayed message is not due.
    EXPECT_EQ(looper->pollOnce(0), Looper::POLL_TIMEOUT);
    looper->removeMessages(handler);
    EXPECT_EQ(handler->whats().size(), 4u);
}

TEST(Looper, HandlerMaySendToItsOwnLooper) {
    sp<Looper> looper = new Looper(true);
    sp<ChainHandler> handler = new ChainHandler(looper);
    looper->sendMessage(handler, Message(1));
    // Up to three polls are allowed, so the test holds whether a message sent from a handler runs
    // in the same poll or in the next one.
    for (int i = 0; i < 3 && handler->handled.size() < 3; ++i) looper->pollOnce(0);
    EXPECT_EQ(handler->handled, (std::vector<int>{1, 2, 3}));
}

TEST(LooperThreads, WakeAndMessagesFromOtherThreads) {
    std::atomic<sp<Looper>*> published{nullptr};
    sp<Looper> looper;
    std::atomic<int> wakes{0};
    std::atomic<bool> quit{false};
    sp<RecordingHandler> handler = new RecordingHandler();
    std::thread::id pollerId;
    std::thread poller([&] {
        looper = Looper::prepare(0);
        pollerId = std::this_thread::get_id();
        // Storing the atomic pointer last publishes both looper and pollerId: the main thread
        // touches them after it has seen the pointer.
        published = &looper;
        while (!quit) {
            if (looper->pollOnce(-1) == Looper::POLL_WAKE) ++wakes;
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return published.load() != nullptr; }));
    looper->wake();
    ASSERT_TRUE(testsupport::waitUntil([&] { return wakes >= 1; }));
    looper->sendMessage(handler, Message(4));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !handler->whats().empty(); }));
    EXPECT_EQ(handler->thread(), pollerId);
    // The flag has to be set before the wake. The poller waits without a time limit, and if it
    // woke first it could see quit still false and block again, so join would never return.
    quit = true;
    looper->wake();
    poller.join();
}

}  // namespace

}  // namespace platform_looper_test
