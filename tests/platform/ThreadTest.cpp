/*
 * Drives a small Thread subclass through a normal end, a failing start and a requested exit. run()
 * leads to one readyToRun() on the new thread, then to threadLoop() for as long as it returns
 * true. The loop counter is atomic because a test polls it while the thread runs; the plain name
 * buffer is read only after join().
 */
#include <utils/Thread.h>

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>

#include "support/TestSupport.h"

namespace thread_test {

using android::sp;
using android::Thread;

namespace {

class CountingThread : public Thread {
public:
    CountingThread(int stopAfter, android::status_t ready = android::OK)
        : Thread(false), mStopAfter(stopAfter), mReady(ready) {}
    std::atomic<int> loops{0};
    std::atomic<bool> readyCalled{false};
    char name[16] = {0};

private:
    android::status_t readyToRun() override {
        readyCalled = true;
        pthread_getname_np(pthread_self(), name, sizeof(name));
        return mReady;
    }
    // With a limit of 5, four calls return true and the fifth false, so `loops` ends at 5.
    bool threadLoop() override { return ++loops < mStopAfter; }
    int mStopAfter;
    android::status_t mReady;
};

TEST(ThreadThreads, LoopsUntilThreadLoopReturnsFalse) {
    sp<CountingThread> t = new CountingThread(5);
    ASSERT_EQ(t->run("a-very-long-thread-name-here"), android::OK);
    EXPECT_EQ(t->join(), android::OK);
    EXPECT_EQ(t->loops, 5);
    EXPECT_STREQ(t->name, "a-very-long-thr");  // cut to 15 characters
    EXPECT_FALSE(t->isRunning());
}

TEST(ThreadThreads, FailingReadyToRunSkipsTheLoop) {
    sp<CountingThread> t = new CountingThread(1000, -19);
    ASSERT_EQ(t->run("ready-fails"), android::OK);
    EXPECT_EQ(t->join(), -19);
    EXPECT_TRUE(t->readyCalled);
    EXPECT_EQ(t->loops, 0);
}

TEST(ThreadThreads, RequestExitAndWaitStopsAnEndlessLoopAndRunTwiceIsRefused) {
    sp<CountingThread> t = new CountingThread(INT32_MAX);
    ASSERT_EQ(t->run("endless"), android::OK);
    // Waits for a first pass, so the second run() surely meets a running thread.
    ASSERT_TRUE(testsupport::waitUntil([&] { return t->loops > 0; }));
    EXPECT_EQ(t->run("again"), android::INVALID_OPERATION);
    EXPECT_EQ(t->requestExitAndWait(), android::OK);
    EXPECT_FALSE(t->isRunning());
    // A stopped thread can run again.
    ASSERT_EQ(t->run("again"), android::OK);
    EXPECT_EQ(t->requestExitAndWait(), android::OK);
}

}  // namespace

}  // namespace thread_test
