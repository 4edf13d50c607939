/*
 * Drives a tick source with hand-delivered display vsyncs and checks when its ticks reach the
 * owner. Two looper threads take part: the source's, where its vsync and timer work runs, and the
 * owner's, where copies of the notify task arrive. The fixture puts a probe on each, so a test can
 * deliver a vsync, drain the source's looper and then the owner's, and read an exact tick count
 * without guessing at sleeps. A source needs init before it has a looper and start before it
 * ticks. Log lines are checked too, since they show the rate, mode and generation behind the
 * counts.
 */
#include <platform/Display.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/RendererCallback.h"
#include "support/TestSupport.h"

namespace renderer_callback_test {

using VUVurevoruvo::Looper;
using VUVurevoruvo::ReplyToken;
using VUVurevoruvo::Task;
using ZUUtils::RendererCallback;

namespace {

constexpr uint32_t kWhatRender = 100;
constexpr uint32_t kWhatFlush = 101;
constexpr uint32_t kWhatBlock = 102;
constexpr int64_t kUs = 1000;  // nanoseconds per microsecond

// Counts the ticks it receives; answers flush requests; blocks its looper on request.
class Probe : public VUVurevoruvo::TaskHandler {
public:
    int ticks() {
        std::lock_guard<std::mutex> l(mLock);
        return mTicks;
    }
    std::thread::id tickThread() {
        std::lock_guard<std::mutex> l(mLock);
        return mTickThread;
    }
    int32_t lastSeq() {
        std::lock_guard<std::mutex> l(mLock);
        return mLastSeq;
    }
    int64_t lastTickTimeUs() {
        std::lock_guard<std::mutex> l(mLock);
        return mLastTickTimeUs;
    }
    // The release is lasting: mReleased is not set back, so a second kWhatBlock sent to the same
    // probe would pass straight through. The fixture builds new probes for each test.
    void release() {
        std::lock_guard<std::mutex> l(mLock);
        mReleased = true;
        mChanged.notify_all();
    }
    // True means the looper thread is inside the kWhatBlock handler, so tasks posted from then on
    // stay queued until release(). False means the handler was not reached within 30 seconds.
    bool waitBlocked() {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::seconds(30), [this] { return mBlocked; });
    }
    bool delayedFlushSeen() {
        std::lock_guard<std::mutex> l(mLock);
        return mDelayedFlushes > 0;
    }
    // Must run before a new delayed flush is posted; otherwise one counted earlier would satisfy
    // delayedFlushSeen() at once and the wait would end too soon.
    void resetDelayedFlush() {
        std::lock_guard<std::mutex> l(mLock);
        mDelayedFlushes = 0;
    }

protected:
    // Runs on the thread of whichever looper the probe is registered with. The lock is taken
    // before the switch because the test thread reads the same fields through the getters.
    void onTaskReceived(const std::shared_ptr<Task>& task) override {
        std::shared_ptr<ReplyToken> token;
        std::unique_lock<std::mutex> l(mLock);
        switch (task->what()) {
            case kWhatRender:
                ++mTicks;
                mTickThread = std::this_thread::get_id();
                task->findInt("seq", &mLastSeq);
                task->findLong(RendererCallback::kTickTimeUs, &mLastTickTimeUs);
                break;
            case kWhatFlush:
                // One code serves two kinds of flush. A sender that waits gets a reply through its
                // token; a task posted with a delay has no token and is only counted, for
                // flushAfter() to poll.
                if (task->senderAwaitsResponse(&token)) {
                    // The reply wakes the waiting test thread, which goes on to call the locking
                    // getters. No field is touched after this point, so the lock can go first.
                    l.unlock();
                    auto reply = std::make_shared<Task>();
                    reply->setInt("err", 0);
                    reply->postReply(token);
                } else {
                    ++mDelayedFlushes;
                }
                break;
            case kWhatBlock:
                mBlocked = true;
                mChanged.notify_all();
                // Waiting gives up mLock, so release() and the getters still work, but the handler
                // does not return, which keeps the looper from running its next task. The 30
                // second limit keeps a failed test from hanging for good.
                mChanged.wait_for(l, std::chrono::seconds(30), [this] { return mReleased; });
                break;
        }
    }

private:
    // Guards every field below it; handlers write them on a looper thread while the test thread
    // reads.
    std::mutex mLock;
    std::condition_variable mChanged;
    int mTicks = 0;
    std::thread::id mTickThread;
    int32_t mLastSeq = -1;
    int64_t mLastTickTimeUs = -1;
    bool mBlocked = false;
    bool mReleased = false;
    int mDelayedFlushes = 0;
};

// An owner with its own looper, a render-tick source, and a probe on the source's looper.
class RendererCallbackThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mOwnerLooper = std::make_shared<Looper>();
        mOwnerLooper->setName("TickOwner");
        ASSERT_EQ(mOwnerLooper->start(false, false, 0), 0);
        mOwnerLooper->registerHandler(mOwner);
        // This task is the template for the ticks. The value 42 under "seq" lets a test tell that
        // a tick carries the owner's own data, as the probe's field starts at -1.
        auto notify = std::make_shared<Task>(kWhatRender, mOwner);
        notify->setInt("seq", 42);
        mSource = std::make_shared<RendererCallback>(notify);
    }
    // The order matters: the probe leaves the source's looper while that looper is still held,
    // then the source goes, and only then does the looper that receives its ticks stop.
    // mSourceLooper is null when a test never called initSource() or gave the looper up itself.
    void TearDown() override {
        if (mSourceLooper) mSourceLooper->unregisterHandler(mSourceProbe->id());
        mSource.reset();
        mOwnerLooper->stop();
        mOwnerLooper->unregisterHandler(mOwner->id());
    }

    void initSource(float fps) {
        ASSERT_EQ(mSource->init(fps), 0);
        // The source hands out a weak pointer, and the lock succeeds only after a successful init.
        // Keeping the strong pointer here prolongs the looper's life, so a test that expects it to
        // be gone must reset mSourceLooper first.
        mSourceLooper = mSource->getLooper().lock();
        ASSERT_NE(mSourceLooper, nullptr);
        mSourceLooper->registerHandler(mSourceProbe);
    }

    // Every task posted to the source's looper before now has run, and so has every tick it posted.
    void flush() {
        // The source's looper has to be drained first, because its tasks are what post ticks to
        // the owner. The other way round, a tick posted during the second step could still be
        // waiting when the count is read.
        ASSERT_EQ(VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatFlush, mSourceProbe)), 0);
        ASSERT_EQ(VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatFlush, mOwner)), 0);
    }
    // As flush, and also every task due on the source's looper within `delayUs` from now.
    void flushAfter(int64_t delayUs) {
        mSourceProbe->resetDelayedFlush();
        // Takes its place among the timer tasks by due time, so once it is seen, a chain tick due
        // earlier has had its turn. The flush that follows carries the resulting ticks to the
        // owner.
        std::make_shared<Task>(kWhatFlush, mSourceProbe)->post(delayUs);
        ASSERT_TRUE(testsupport::waitUntil([this] { return mSourceProbe->delayedFlushSeen(); }));
        flush();
    }
    // One display vsync with the given interval, handled all the way to the owner.
    void vsync(int64_t intervalUs) {
        // A vsync can only be delivered to a callback that has been requested, and the source
        // makes that request on another thread, hence the wait.
        ASSERT_TRUE(testsupport::waitUntil([] { return platform::pendingVsyncCallbacks() >= 1; }));
        mFrameTimeNs += intervalUs * kUs;
        // The second time lies one interval after the first, so even the very first vsync carries
        // a rate: 8000 us gives 1000000 / 8000 = 125 Hz. The return value is checked to be sure
        // that a callback was really reached.
        ASSERT_GE(platform::deliverVsync(mFrameTimeNs, mFrameTimeNs + intervalUs * kUs), 1);
        flush();
    }
    // Tick counts after each of `count` vsyncs.
    std::vector<int> ticksPerVsync(int count, int64_t intervalUs) {
        std::vector<int> counts;
        for (int i = 0; i < count; ++i) {
            // Each vsync() ends in a flush, so the count read next already includes the tick that
            // this vsync caused, if there was one.
            vsync(intervalUs);
            counts.push_back(mOwner->ticks());
        }
        return counts;
    }

    // Declared first so that it is destroyed last: manual vsync delivery stays in force for as
    // long as the source and the loopers exist.
    platform::ScopedManualVsync mManual;
    std::shared_ptr<Looper> mOwnerLooper;
    std::shared_ptr<Probe> mOwner = std::make_shared<Probe>();
    std::shared_ptr<Probe> mSourceProbe = std::make_shared<Probe>();
    std::shared_ptr<RendererCallback> mSource;
    std::shared_ptr<Looper> mSourceLooper;
    // Starts well above zero, so the test with a negative interval moves the clock back and still
    // has a positive time: 1000000000 - 8000000 = 992000000.
    int64_t mFrameTimeNs = 1000000000;
};

struct InitCase {
    float fps;
    int result;
    const char* log;
};

class RendererCallbackInitThreads : public ::testing::TestWithParam<InitCase> {};

TEST_P(RendererCallbackInitThreads, ChecksTheTargetRange) {
    const InitCase c = GetParam();
    platform::ScopedLogCapture log;
    auto source = std::make_shared<RendererCallback>(std::make_shared<Task>());
    EXPECT_EQ(source->init(c.fps), c.result);
    EXPECT_TRUE(log.contains("RendererCallback", c.log)) << c.log;
    // A looper exists exactly when init succeeded, so a refused rate must leave none behind.
    EXPECT_EQ(source->getLooper().lock() != nullptr, c.result == 0);
    source->stop();
}

// The range is 15 to 120 with both ends included. NaN needs its own case because it compares false
// with any bound, so a check for "below or above" alone would let it in. Periods are cut to whole
// microseconds: 1000000 / 15 = 66666.67 gives 66666.
INSTANTIATE_TEST_SUITE_P(Cases, RendererCallbackInitThreads,
                         ::testing::Values(InitCase{14.9f, -38, "init invalid targetFps 14.900000"},
                                           InitCase{120.5f, -38, "init invalid targetFps 120.500000"},
                                           InitCase{NAN, -38, "init invalid targetFps nan"},
                                           InitCase{15.0f, 0, "init targetFps 15.000000, callback periodUs 66666"},
                                           InitCase{120.0f, 0, "init targetFps 120.000000, callback periodUs 8333"},
                                           InitCase{30.0f, 0, "init targetFps 30.000000, callback periodUs 33333"}));

TEST_F(RendererCallbackThreads, VsyncModeTicksOnEveryFifthVsyncAtTarget25) {
    platform::ScopedLogCapture log;
    initSource(25);
    EXPECT_EQ(mSource->start(), 0);
    // 125 / 25 = 5, so one tick is followed by four skipped vsyncs. The first vsync ticks at once,
    // which puts the ticks on vsyncs 1, 6 and 11.
    EXPECT_EQ(ticksPerVsync(11, 8000), (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
    EXPECT_TRUE(log.contains("RendererCallback", "onVsyncUpdated use vsync callback vsyncFps 125.000000, targetFps "
                                                 "25.000000, skipCount 0, mPaused 0"));
    EXPECT_TRUE(log.contains("RendererCallback", "onVsyncUpdated vsync period is changed 0.000000 -> 125.000000, "
                                                 "mPaused 0, mCurrentSkipCount 0"));
    // Ticks are copies of the owner's task, handled on the owner's looper, stamped with the time they were posted.
    EXPECT_EQ(mOwner->lastSeq(), 42);
    EXPECT_GT(mOwner->lastTickTimeUs(), 0);
    EXPECT_LE(mOwner->lastTickTimeUs(), Looper::GetNowUs());
    EXPECT_NE(mOwner->tickThread(), std::this_thread::get_id());
}

// The sixth vsync after start ticks and leaves four to skip. Ten paused vsyncs use up none of
// them, so after the second start the tick comes on the fifth vsync, not on the first.
TEST_F(RendererCallbackThreads, NoTicksBeforeStartOrAfterPause) {
    initSource(25);
    EXPECT_EQ(ticksPerVsync(6, 8000), (std::vector<int>(6, 0)));
    EXPECT_EQ(mSource->start(), 0);
    EXPECT_EQ(ticksPerVsync(6, 8000), (std::vector<int>{1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(mSource->pause(), 0);
    EXPECT_EQ(ticksPerVsync(10, 8000), (std::vector<int>(10, 2)));
    EXPECT_EQ(mSource->start(), 0);
    // The countdown stood still while paused.
    EXPECT_EQ(ticksPerVsync(5, 8000), (std::vector<int>{2, 2, 2, 2, 3}));
}

TEST_F(RendererCallbackThreads, VsyncRateChangeAdjustsTheCountdown) {
    platform::ScopedLogCapture log;
    initSource(25);
    mSource->start();
    // 125 Hz: a tick, then three of four skipped vsyncs; at 250 Hz the countdown grows by one.
    EXPECT_EQ(ticksPerVsync(3, 8000), (std::vector<int>{1, 1, 1}));
    // Two skips are left when the rate doubles, and the growth makes them three: vsyncs 1 to 3 at
    // 4000 us are skipped and the fourth ticks. From there 250 / 25 = 10 sets the pace.
    EXPECT_EQ(ticksPerVsync(4, 4000), (std::vector<int>{1, 1, 1, 2}));
    EXPECT_TRUE(log.contains("RendererCallback", "onVsyncUpdated vsync period is changed 125.000000 -> 250.000000, "
                                                 "mPaused 0, mCurrentSkipCount 2"));
    // Then every tenth vsync.
    const std::vector<int> next = ticksPerVsync(10, 4000);
    EXPECT_EQ(next, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 3}));
}

TEST_F(RendererCallbackThreads, NewTargetAtTheSameDisplayRateTakesItsSkipCount) {
    initSource(25);
    mSource->start();
    EXPECT_EQ(ticksPerVsync(1, 8000), (std::vector<int>{1}));
    EXPECT_EQ(mSource->updateTargetFps(62.5f), 0);
    // 125 / 62.5 = 2, so ticks now come on every second vsync. The four skips left from the old
    // target are dropped; had they been kept, the next tick would have come on the fifth vsync.
    EXPECT_EQ(ticksPerVsync(6, 8000), (std::vector<int>{1, 2, 2, 3, 3, 4}));
}

TEST_F(RendererCallbackThreads, TimerModeWhenTheRateIsNoMultiple) {
    platform::ScopedLogCapture log;
    initSource(30);
    EXPECT_EQ(mSource->start(), 0);
    vsync(8000);  // 125 Hz is no multiple of 30: a timer chain starts
    // Only one vsync was delivered, so three ticks can only come from a timer that rearms itself.
    ASSERT_TRUE(testsupport::waitUntil([this] { return mOwner->ticks() >= 3; }));
    EXPECT_FALSE(log.containsSubstring("RendererCallback", "use vsync callback"));
    // Later vsyncs start no second chain.
    for (int i = 0; i < 5; ++i) vsync(8000);
    EXPECT_FALSE(log.containsSubstring("RendererCallback", "generation is mismatched"));

    // After pause the chain ends at its next tick: nothing follows.
    EXPECT_EQ(mSource->pause(), 0);
    // One period of 33333 us plus a millisecond of slack: the chain task already queued at pause
    // has come due by then, and the count read next is final.
    flushAfter(33333 + 1000);
    const int paused = mOwner->ticks();
    vsync(8000);
    flushAfter(2 * 33333);
    EXPECT_EQ(mOwner->ticks(), paused);
}

TEST_F(RendererCallbackThreads, NoTimerTicksBeforeStart) {
    initSource(30);
    vsync(8000);
    vsync(8000);
    flushAfter(2 * 33333);
    EXPECT_EQ(mOwner->ticks(), 0);
}

TEST_F(RendererCallbackThreads, QuickPauseAndStartDropsTheOldChain) {
    platform::ScopedLogCapture log;
    initSource(30);
    mSource->start();
    vsync(8000);
    // Waits for the chain to be running, so that a tick of generation 0 is queued before the
    // looper is held.
    ASSERT_TRUE(testsupport::waitUntil([this] { return mOwner->ticks() >= 1; }));
    // Hold the source's looper so the chain's next tick arrives only after pause and start.
    std::make_shared<Task>(kWhatBlock, mSourceProbe)->post();
    ASSERT_TRUE(mSourceProbe->waitBlocked());
    EXPECT_EQ(mSource->pause(), 0);
    EXPECT_EQ(mSource->start(), 0);
    mSourceProbe->release();
    // The queued tick still carries generation 0 while pause and start have moved the source on to
    // 1. Comparing the two is what keeps an old chain from living on beside a new one.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return log.containsSubstring("RendererCallback", "onTaskReceived generation is mismatched (0 vs 1)");
    }));
    flush();
    const int dropped = mOwner->ticks();
    flushAfter(2 * 33333);
    EXPECT_EQ(mOwner->ticks(), dropped);  // the chain ended
    vsync(8000);  // a new chain starts at the next notification
    // Two more ticks are needed as proof; a single one would not show that the new chain rearms
    // itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return mOwner->ticks() >= dropped + 2; }));
}

TEST_F(RendererCallbackThreads, SwitchesBetweenVsyncAndTimerMode) {
    platform::ScopedLogCapture log;
    initSource(25);
    mSource->start();
    EXPECT_EQ(ticksPerVsync(5, 8000), (std::vector<int>{1, 1, 1, 1, 1}));
    // 8001 us is no multiple: the timer takes over.
    vsync(8001);
    EXPECT_TRUE(log.containsSubstring("RendererCallback", "onVsyncUpdated use internal callback vsyncFps 124.984375, "
                                                          "targetFps 25.000000, skipCount 3, remainder"));
    const int before = mOwner->ticks();
    ASSERT_TRUE(testsupport::waitUntil([&] { return mOwner->ticks() >= before + 2; }));
    // Back to an exact multiple: vsync ticks again, and the timer chain ends at its next tick.
    log.clear();
    vsync(8000);
    EXPECT_TRUE(log.contains("RendererCallback", "onVsyncUpdated use vsync callback vsyncFps 125.000000, targetFps "
                                                 "25.000000, skipCount 4, mPaused 0"));
    // One period at 25 fps is 40000 us. The old chain's last task must be over before base is
    // read, or its tick could fall into the counts below.
    flushAfter(40000 + 1000);
    const int base = mOwner->ticks();
    const std::vector<int> counts = ticksPerVsync(5, 8000);
    EXPECT_EQ(counts, (std::vector<int>{base, base, base, base, base + 1}));
}

// Intervals of 0 or less carry no rate and are ignored.
TEST_F(RendererCallbackThreads, NonPositiveIntervalsAreIgnored) {
    platform::ScopedLogCapture log;
    initSource(25);
    mSource->start();
    vsync(0);
    vsync(-8000);
    flushAfter(2 * 40000);
    EXPECT_EQ(mOwner->ticks(), 0);
    EXPECT_FALSE(log.containsSubstring("RendererCallback", "onVsyncUpdated"));
    // The first usable vsync ticks at once, so the ignored ones neither set a rate nor started a
    // countdown.
    EXPECT_EQ(ticksPerVsync(1, 8000), (std::vector<int>{1}));
}

TEST_F(RendererCallbackThreads, RefreshRateNotificationsAreLogged) {
    platform::ScopedLogCapture log;
    initSource(25);
    // Whole microseconds, and different from the current period, so the change is a real one and
    // the logged number matches the expected text exactly. The source is not started: init alone
    // is enough to get these notifications.
    const int64_t periodUs = platform::displayVsyncPeriodNs() / kUs + 1000;  // a new period
    ASSERT_TRUE(platform::setDisplayVsyncPeriodNs(periodUs * kUs));
    const std::string expected = "RefreshRateUpdated interval " + std::to_string(periodUs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.contains("RendererCallback", expected); }));
    platform::reloadDisplayConfig();
}

TEST_F(RendererCallbackThreads, InvalidCallsReturnMinus38) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(mSource->start(), -38);  // before init
    EXPECT_TRUE(log.contains("RendererCallback", "start Looper is not created"));
    initSource(30);
    log.clear();
    EXPECT_EQ(mSource->updateTargetFps(30.0f), 0);  // the same target: nothing happens
    EXPECT_FALSE(log.containsSubstring("RendererCallback", "updateTargetFps"));
    EXPECT_EQ(mSource->updateTargetFps(121.0f), -38);
    EXPECT_TRUE(log.contains("RendererCallback", "updateTargetFps invalid targetFps 121.000000, use kInitialFps fps"));
    EXPECT_EQ(mSource->updateTargetFps(NAN), -38);
    EXPECT_EQ(mSource->updateTargetFps(60.0f), 0);
    EXPECT_TRUE(log.contains("RendererCallback", "updateTargetFps targetFps 60.000000, callback periodUs 16666"));

    // The probe and the strong looper pointer must both go before stop(); the check below that the
    // weak pointer has expired would fail while the fixture still held the looper.
    mSourceLooper->unregisterHandler(mSourceProbe->id());
    mSourceLooper.reset();
    log.clear();
    mSource->stop();
    EXPECT_TRUE(log.contains("RendererCallback", "stop"));
    EXPECT_EQ(mSource->start(), -38);
    EXPECT_TRUE(log.contains("RendererCallback", "start Looper is not created"));
    EXPECT_EQ(mSource->pause(), -38);
    EXPECT_TRUE(log.contains("RendererCallback", "pause Looper is not created"));
    // No more notifications reach a stopped source.
    EXPECT_EQ(mSource->getLooper().lock(), nullptr);

    log.clear();
    mSource.reset();
    std::vector<std::string> lines;
    // Filtered by tag, as other components may log too. The destructor runs stop() again even
    // though the source was stopped above, so stopping twice has to stay harmless.
    for (const auto& line : log.lines()) {
        if (line.tag == "RendererCallback") lines.push_back(line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"~RendererCallback", "stop", "~RendererCallback out"}));
}

TEST(RendererCallbackDeathTest, BrokenInvariantsAbort) {
    // The source runs looper threads. This style starts the test program afresh for each death
    // check instead of going on from a bare fork of a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::make_shared<RendererCallback>(nullptr), "CHECK\\(notify != nullptr\\) failed\\.");
    // Runs in the child process. A null type leaves the entry out of the task, which is how the
    // missing-field case is made. The local source stays alive through the wait, so the handler is
    // still there when the task arrives.
    auto post = [](uint32_t what, const char* type, int32_t value) {
        platform::ScopedManualVsync manual;
        auto source = std::make_shared<RendererCallback>(std::make_shared<Task>());
        source->init(30);
        auto task = std::make_shared<Task>(what, source);
        if (type) task->setInt(type, value);
        task->post();
        // The source's looper thread aborts the process; this wait only bounds the child's life.
        std::mutex lock;
        std::condition_variable never;
        std::unique_lock<std::mutex> l(lock);
        never.wait_for(l, std::chrono::seconds(10));
    };
    // The four cases go one step deeper each time: an unknown task code, a known code with an
    // unknown type, a known code with no type, and a valid type without its time. The patterns are
    // regular expressions, hence the escaped brackets.
    EXPECT_DEATH(post(5, nullptr, 0), "Should not be here\\.");
    EXPECT_DEATH(post(1, "type", 7), "Should not be here\\.");
    EXPECT_DEATH(post(1, nullptr, 0), "CHECK\\(task->findInt\\(\"type\", &type\\)\\) failed\\.");
    EXPECT_DEATH(post(1, "type", 1), "CHECK\\(task->findLong\\(\"vsyncTimeUs\", &vsyncTimeUs\\)\\) failed\\.");
}

}  // namespace

}  // namespace renderer_callback_test
