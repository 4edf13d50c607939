/*
 * Checks that vsync and refresh-rate callbacks reach a thread through its own message loop.
 * ChoreographerThread starts such a thread, posts requests to it as messages, and collects what
 * arrives in lists that the tests copy out under a lock. Most tests drive the display by hand,
 * delivering vsyncs or changing the period, while the last one relies on the display's timer.
 * Requests are asynchronous, so tests wait for an observable effect before they take the next
 * step.
 */
#include <android/choreographer.h>
#include <android/trace.h>
#include <platform/Display.h>
#include <platform/PropertyStore.h>
#include <utils/Looper.h>

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace choreographer_test {

using android::Looper;
using android::Message;
using android::MessageHandler;
using android::sp;

namespace {

// Nanoseconds per frame: 1e9 / 60 = 16666666.67, rounded up here, while 1e9 / 125 is exactly
// 8000000.
constexpr int64_t k60HzPeriodNs = 16666667;
constexpr int64_t k125HzPeriodNs = 8000000;

// Turns a closure into a looper message. The handler is reference counted and the queued message
// holds a reference, so the closure lives until it has run.
class RunHandler : public MessageHandler {
public:
    explicit RunHandler(std::function<void()> fn) : mFn(std::move(fn)) {}
    void handleMessage(const Message&) override { mFn(); }

private:
    std::function<void()> mFn;
};

// What one vsync callback reported. The deadline belongs to the timeline at index, the preferred
// one, and thread shows where the callback ran.
struct Frame {
    int64_t frameTimeNs;
    int64_t deadlineNs;
    size_t index;
    std::thread::id thread;
};

// A thread that polls its native message loop, with a choreographer, recording what arrives.
class ChoreographerThread {
public:
    // Returns only after the new thread has stored its looper, choreographer and id, so these can
    // be read later without the lock. The thread starts in the body, when all members are already
    // initialised.
    ChoreographerThread() {
        std::promise<void> ready;
        mThread = std::thread([this, &ready] {
            mLooper = Looper::prepare(Looper::PREPARE_ALLOW_NON_CALLBACKS);
            // Has to come after Looper::prepare, because a thread without a looper gets null.
            mChoreographer = AChoreographer_getInstance();
            mId = std::this_thread::get_id();
            ready.set_value();
            while (!mQuit) mLooper->pollOnce(-1);
        });
        ready.get_future().wait();
    }
    // The flag is set before the wake: pollOnce(-1) sleeps without limit, and once woken the loop
    // must find mQuit true or it would sleep again. Joining here keeps the members alive until the
    // thread is done with them.
    ~ChoreographerThread() {
        mQuit = true;
        mLooper->wake();
        mThread.join();
    }

    // Runs fn on the thread, inside its message loop.
    void run(std::function<void()> fn) { mLooper->sendMessage(new RunHandler(std::move(fn)), Message(0)); }
    // Only queues the request, so on return the callback may not be posted yet. Tests that deliver
    // vsyncs by hand first wait for pendingVsyncCallbacks().
    void requestFrame() {
        run([this] { AChoreographer_postVsyncCallback(mChoreographer, &ChoreographerThread::onFrame, this); });
    }
    void registerRefresh() {
        run([this] { AChoreographer_registerRefreshRateCallback(mChoreographer, &ChoreographerThread::onRefresh, this); });
    }
    // Passes the same function and user pointer as the registration, since that pair identifies
    // the callback to remove.
    void unregisterRefresh() {
        run([this] {
            AChoreographer_unregisterRefreshRateCallback(mChoreographer, &ChoreographerThread::onRefresh, this);
        });
    }

    // Returns a copy, so the caller can go through it while the thread adds more frames.
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> l(mLock);
        return mFrames;
    }
    std::vector<int64_t> periods() {
        std::lock_guard<std::mutex> l(mLock);
        return mPeriods;
    }
    AChoreographer* choreographer() const { return mChoreographer; }
    std::thread::id id() const { return mId; }

private:
    // Static to fit the C callback type; the user pointer carries the object. Runs on the looper
    // thread, hence the lock around the list.
    static void onFrame(const AChoreographerFrameCallbackData* data, void* user) {
        auto* self = static_cast<ChoreographerThread*>(user);
        const size_t index = AChoreographerFrameCallbackData_getPreferredFrameTimelineIndex(data);
        std::lock_guard<std::mutex> l(self->mLock);
        self->mFrames.push_back({AChoreographerFrameCallbackData_getFrameTimeNanos(data),
                                 AChoreographerFrameCallbackData_getFrameTimelineDeadlineNanos(data, index), index,
                                 std::this_thread::get_id()});
    }
    static void onRefresh(int64_t periodNs, void* user) {
        auto* self = static_cast<ChoreographerThread*>(user);
        std::lock_guard<std::mutex> l(self->mLock);
        self->mPeriods.push_back(periodNs);
    }

    std::thread mThread;
    sp<Looper> mLooper;
    AChoreographer* mChoreographer = nullptr;
    std::thread::id mId;
    std::atomic<bool> mQuit{false};
    // Guards mFrames and mPeriods, which the looper thread appends to while the test thread reads.
    std::mutex mLock;
    std::vector<Frame> mFrames;
    std::vector<int64_t> mPeriods;
};

// Uses a fresh thread, which is sure to have no looper at first. Once one is prepared, repeated
// calls give the same instance, and a null callback is refused with -EINVAL with or without a
// choreographer.
TEST(ChoreographerThreads, NeedsTheThreadsMessageLoop) {
    std::thread([] {
        EXPECT_EQ(AChoreographer_getInstance(), nullptr);
        Looper::prepare(0);
        AChoreographer* c = AChoreographer_getInstance();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(AChoreographer_getInstance(), c);
        EXPECT_EQ(AChoreographer_postVsyncCallback(c, nullptr, nullptr), -EINVAL);
        EXPECT_EQ(AChoreographer_postVsyncCallback(nullptr, nullptr, nullptr), -EINVAL);
    }).join();
    ATrace_setCounter("vsync_period(ms)", 16);  // no trace is recorded
}

TEST(ChoreographerThreads, ManualVsyncRunsEachRequestOnce) {
    // Declared before the thread, so it is in force from the first request until after the thread
    // has been joined.
    platform::ScopedManualVsync manual;
    ChoreographerThread t;
    EXPECT_NE(t.choreographer(), nullptr);
    EXPECT_EQ(platform::deliverVsync(1000), 0);  // nobody asked

    t.requestFrame();
    t.requestFrame();
    ASSERT_TRUE(testsupport::waitUntil([] { return platform::pendingVsyncCallbacks() == 2; }));
    // Two callbacks run yet the result is 1: both requests came from one choreographer, so the
    // count is not one of callbacks.
    EXPECT_EQ(platform::deliverVsync(5000, 13000), 1);
    // Delivery waits for the callbacks.
    const std::vector<Frame> frames = t.frames();
    ASSERT_EQ(frames.size(), 2u);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.frameTimeNs, 5000);
        EXPECT_EQ(f.deadlineNs, 13000);
        EXPECT_EQ(f.index, 0u);
        EXPECT_EQ(f.thread, t.id());
    }
    EXPECT_EQ(platform::pendingVsyncCallbacks(), 0);
    // A request is used up by the vsync that serves it, so this one finds nobody waiting and the
    // list stays at two frames.
    EXPECT_EQ(platform::deliverVsync(6000), 0);
    EXPECT_EQ(t.frames().size(), 2u);

    // The default deadline is one period after the frame time.
    t.requestFrame();
    ASSERT_TRUE(testsupport::waitUntil([] { return platform::pendingVsyncCallbacks() == 1; }));
    EXPECT_EQ(platform::deliverVsync(7000), 1);
    ASSERT_EQ(t.frames().size(), 3u);
    // With a period of 16666667 ns the expected deadline is 7000 + 16666667 = 16673667.
    EXPECT_EQ(t.frames()[2].deadlineNs, 7000 + platform::displayVsyncPeriodNs());
}

TEST(ChoreographerThreads, RefreshRateCallbacks) {
    platform::ScopedManualVsync manual;
    ChoreographerThread t;
    const int64_t initial = platform::displayVsyncPeriodNs();
    EXPECT_EQ(initial, k60HzPeriodNs);

    t.registerRefresh();
    t.registerRefresh();  // registered once only
    // Registering reports the current period once, without waiting for a change.
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.periods().size() == 1; }));
    EXPECT_EQ(t.periods()[0], initial);

    EXPECT_TRUE(platform::setDisplayVsyncPeriodNs(initial));  // no change, no callback
    // A zero period is refused, and the list checked below shows that it caused no callback
    // either.
    EXPECT_FALSE(platform::setDisplayVsyncPeriodNs(0));
    EXPECT_TRUE(platform::setDisplayVsyncPeriodNs(k125HzPeriodNs));
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.periods().size() == 2; }));
    EXPECT_EQ(t.periods(), (std::vector<int64_t>{initial, k125HzPeriodNs}));
    EXPECT_EQ(platform::displayVsyncPeriodNs(), k125HzPeriodNs);

    t.unregisterRefresh();
    // unregisterRefresh() only queues a message. Messages run in order, so once this later one has
    // run the callback is gone and the period can be changed.
    std::atomic<bool> unregistered{false};
    t.run([&] { unregistered = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return unregistered.load(); }));
    platform::setDisplayVsyncPeriodNs(initial);
    // A message sent after the change runs after any callback it would have caused.
    std::atomic<bool> flushed{false};
    t.run([&] { flushed = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return flushed.load(); }));
    EXPECT_EQ(t.periods().size(), 2u);
}

// The period is computed from the property when the configuration is reloaded, so each change
// needs a reload to show: "125" gives 8000000 ns, and text that is not a number falls back to 60
// Hz.
TEST(ChoreographerThreads, RateFromThePropertyStore) {
    {
        platform::ScopedProperty rate(platform::kDisplayRefreshRateProperty, "125");
        platform::reloadDisplayConfig();
        EXPECT_EQ(platform::displayVsyncPeriodNs(), k125HzPeriodNs);
    }
    {
        platform::ScopedProperty rate(platform::kDisplayRefreshRateProperty, "fast");
        platform::reloadDisplayConfig();
        EXPECT_EQ(platform::displayVsyncPeriodNs(), k60HzPeriodNs);
    }
    // Reloads once more after the scoped property has ended, so that later tests do not inherit
    // its value.
    platform::reloadDisplayConfig();
    EXPECT_EQ(platform::displayVsyncPeriodNs(), k60HzPeriodNs);
}

// The display's own timer: vsyncs arrive unasked for, on whole-period spacing.
TEST(ChoreographerThreads, TimerDeliversVsyncs) {
    // Under manual control no vsync would come by itself and the waits below would run out.
    ASSERT_FALSE(platform::isManualVsync());
    ChoreographerThread t;
    // Each frame is awaited before the next request, because two outstanding requests could be
    // served by the same vsync and give a gap of 0.
    for (size_t n = 1; n <= 3; ++n) {
        t.requestFrame();
        ASSERT_TRUE(testsupport::waitUntil([&] { return t.frames().size() == n; })) << n;
    }
    const std::vector<Frame> frames = t.frames();
    const int64_t period = platform::displayVsyncPeriodNs();
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t gap = frames[i].frameTimeNs - frames[i - 1].frameTimeNs;
        EXPECT_GT(gap, 0);
        // A slow thread may miss vsyncs, so the gap can be several periods but must be a whole
        // number of them: 33333334 % 16666667 is 0.
        EXPECT_EQ(gap % period, 0);
        EXPECT_EQ(frames[i].deadlineNs - frames[i].frameTimeNs, period);
    }
}

}  // namespace

}  // namespace choreographer_test
