#include <platform/Display.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "ZUUtils/ChoreographerReceiver.h"
#include "support/TestSupport.h"

namespace choreographer_receiver_test {

using ZUUtils::ChoreographerInfoObserver;
using ZUUtils::ChoreographerReceiver;

namespace {

constexpr int64_t k60HzPeriodUs = 16666;
constexpr int64_t k125HzPeriodNs = 8000000;

struct Vsync {
    int64_t frameTimeUs;
    int64_t intervalUs;
};

class RecordingObserver : public ChoreographerInfoObserver {
public:
    void refreshRateUpdated(int64_t periodUs) override {
        std::lock_guard<std::mutex> l(mLock);
        mPeriods.push_back(periodUs);
    }
    void vsyncUpdated(int64_t frameTimeUs, int64_t intervalUs) override {
        std::lock_guard<std::mutex> l(mLock);
        mVsyncs.push_back({frameTimeUs, intervalUs});
    }
    std::vector<int64_t> periods() {
        std::lock_guard<std::mutex> l(mLock);
        return mPeriods;
    }
    std::vector<Vsync> vsyncs() {
        std::lock_guard<std::mutex> l(mLock);
        return mVsyncs;
    }

private:
    std::mutex mLock;
    std::vector<int64_t> mPeriods;
    std::vector<Vsync> mVsyncs;
};

bool waitForFrameRequest() {
    return testsupport::waitUntil([] { return platform::pendingVsyncCallbacks() == 1; });
}

TEST(ChoreographerReceiverThreads, OneInstanceAndOneThread) {
    android::sp<ChoreographerReceiver> a;
    android::sp<ChoreographerReceiver> b;
    std::thread ta([&] { a = ChoreographerReceiver::getInstance(); });
    std::thread tb([&] { b = ChoreographerReceiver::getInstance(); });
    ta.join();
    tb.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ChoreographerReceiver::getInstance(), a);
    EXPECT_TRUE(testsupport::waitUntil([&] { return a->isRunning(); }));
}

TEST(ChoreographerReceiverThreads, FansOutVsyncsWhileObserversListen) {
    platform::ScopedManualVsync manual;
    platform::ScopedLogCapture log;
    android::sp<ChoreographerReceiver> receiver = ChoreographerReceiver::getInstance();
    platform::deliverVsync(0);  // runs a request left over from an earlier listener, if any
    EXPECT_EQ(platform::pendingVsyncCallbacks(), 0);  // nobody listens: no frame callbacks

    auto first = std::make_shared<RecordingObserver>();
    EXPECT_EQ(receiver->addObserver(first), 0);
    // At once the stored period (0 in a fresh process), then the display's own once the callback
    // is registered.
    ASSERT_FALSE(first->periods().empty());
    EXPECT_TRUE(first->periods()[0] == 0 || first->periods()[0] == k60HzPeriodUs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->periods().size() == 2; }));
    EXPECT_EQ(first->periods()[1], k60HzPeriodUs);
    EXPECT_TRUE(log.contains("ChoreographerReceiver", "addObserver registerRefreshRateCallback") ||
                log.contains("ChoreographerReceiver", "readyToRun : registerRefreshRateCallback"));

    ASSERT_TRUE(waitForFrameRequest());
    EXPECT_EQ(platform::deliverVsync(1000000, 9000000), 1);
    ASSERT_EQ(first->vsyncs().size(), 1u);
    EXPECT_EQ(first->vsyncs()[0].frameTimeUs, 1000);
    EXPECT_EQ(first->vsyncs()[0].intervalUs, 8000);

    // Later observers hear the last known period at once; all of them hear vsyncs in order.
    auto second = std::make_shared<RecordingObserver>();
    receiver->addObserver(second);
    EXPECT_EQ(second->periods(), std::vector<int64_t>{k60HzPeriodUs});
    ASSERT_TRUE(waitForFrameRequest());
    EXPECT_EQ(platform::deliverVsync(2000999, 2009999), 1);  // truncated to whole microseconds
    ASSERT_EQ(second->vsyncs().size(), 1u);
    EXPECT_EQ(second->vsyncs()[0].frameTimeUs, 2000);
    EXPECT_EQ(second->vsyncs()[0].intervalUs, 9);
    EXPECT_EQ(first->vsyncs().size(), 2u);

    // A rate change reaches every observer.
    ASSERT_TRUE(platform::setDisplayVsyncPeriodNs(k125HzPeriodNs));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->periods().size() == 2; }));
    EXPECT_EQ(second->periods()[1], 8000);
    EXPECT_EQ(first->periods().back(), 8000);

    // The same observer added twice is removed with one call.
    receiver->addObserver(first);
    receiver->removeObserver(first);
    ASSERT_TRUE(waitForFrameRequest());
    EXPECT_EQ(platform::deliverVsync(3000000), 1);
    EXPECT_EQ(first->vsyncs().size(), 2u);
    EXPECT_EQ(second->vsyncs().size(), 2u);
    EXPECT_EQ(second->vsyncs().back().intervalUs, 8000);
    receiver->removeObserver(second);
    platform::reloadDisplayConfig();
}

// An observer destroyed without being removed stays in the process-wide list for good, so this
// runs in a child process of its own.
TEST(ChoreographerReceiverDeathTest, ExpiredObserverIsSkippedAndKeepsFramesFlowing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::ScopedManualVsync manual;
            android::sp<ChoreographerReceiver> receiver = ChoreographerReceiver::getInstance();
            auto gone = std::make_shared<RecordingObserver>();
            auto live = std::make_shared<RecordingObserver>();
            receiver->addObserver(gone);
            receiver->addObserver(live);
            bool ok = !gone->periods().empty() && gone->periods()[0] == 0;  // nothing reported yet
            ok = ok && waitForFrameRequest() && platform::deliverVsync(1000000) == 1 && live->vsyncs().size() == 1;
            gone.reset();
            ok = ok && waitForFrameRequest() && platform::deliverVsync(2000000) == 1 && live->vsyncs().size() == 2;
            // With only the expired entry left, frame callbacks are still requested and nobody hears them.
            platform::ScopedLogCapture log;
            receiver->removeObserver(live);
            ok = ok && !log.contains("ChoreographerReceiver", "removeObserver unregisterRefreshRateCallback");
            for (int64_t t = 3000000; ok && t < 6000000; t += 1000000) {
                ok = waitForFrameRequest() && platform::deliverVsync(t) == 1;
            }
            ok = ok && live->vsyncs().size() == 2;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ChoreographerReceiverThreads, RemovingTheLastObserverStopsEverything) {
    platform::ScopedManualVsync manual;
    android::sp<ChoreographerReceiver> receiver = ChoreographerReceiver::getInstance();
    auto observer = std::make_shared<RecordingObserver>();
    receiver->addObserver(observer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return observer->periods().size() == 2; }));
    ASSERT_TRUE(waitForFrameRequest());

    platform::ScopedLogCapture log;
    EXPECT_EQ(receiver->removeObserver(observer), 0);
    EXPECT_TRUE(log.contains("ChoreographerReceiver", "removeObserver unregisterRefreshRateCallback"));
    // The frame callback already requested arrives once and notifies nobody.
    EXPECT_EQ(platform::deliverVsync(1000000), 1);
    EXPECT_TRUE(observer->vsyncs().empty());
    EXPECT_EQ(platform::deliverVsync(2000000), 0);
    EXPECT_EQ(platform::pendingVsyncCallbacks(), 0);

    // An observer added while the last request is still outstanding hears that vsync once.
    auto again = std::make_shared<RecordingObserver>();
    receiver->addObserver(again);
    ASSERT_TRUE(waitForFrameRequest());
    receiver->removeObserver(again);
    auto quick = std::make_shared<RecordingObserver>();
    receiver->addObserver(quick);
    EXPECT_EQ(platform::pendingVsyncCallbacks(), 1);
    EXPECT_EQ(platform::deliverVsync(3000000), 1);
    EXPECT_EQ(quick->vsyncs().size(), 1u);
    receiver->removeObserver(quick);
    platform::deliverVsync(4000000);

    // The refresh-rate callback is gone too.
    ASSERT_TRUE(platform::setDisplayVsyncPeriodNs(k125HzPeriodNs));
    auto probe = std::make_shared<RecordingObserver>();
    receiver->addObserver(probe);  // registers again: its report arrives after any earlier change
    ASSERT_TRUE(testsupport::waitUntil([&] { return probe->periods().size() == 2; }));
    EXPECT_EQ(probe->periods()[1], 8000);
    EXPECT_EQ(observer->periods().size(), 2u);
    receiver->removeObserver(probe);
    platform::reloadDisplayConfig();
}

}  // namespace

}  // namespace choreographer_receiver_test
