// The wrapper used from several threads at once, with the frame decoder on its looper and deaths on the
// registry's threads.
#include <gtest/gtest.h>
#include <platform/ServiceRegistry.h>

#include <future>
#include <thread>

#include "FrameDecoderDoubles.h"

namespace thumbdrive_test {
namespace {

// The wait is bounded by kWait, so a call that hangs shows up as a failed assertion. The futures
// here come from std::async, whose destructor still joins the thread.
bool finishes(std::future<void>& f) { return f.wait_for(kWait) == std::future_status::ready; }

TEST(WrapperThreads, ListenerCallsTheWrapperFromNotify) {
    WrapperFixture f;
    // -1 differs from OK, so a handler that never ran cannot pass for a successful call.
    std::atomic<int> startResult{-1};
    std::atomic<int> stopResult{-1};
    // Set before init(), so the handler is in place for the first event. A wrapper that held a
    // non-recursive mutex while notifying would hang on these calls back into it.
    f.mListener->onNotify = [&](int msg, int ext1, int) {
        if (msg == 200 && ext1 == 201) {
            f.mWrapper->setTargetFrameTime(targetParcel({0}));
            startResult = f.mWrapper->start(0, 0);
        } else if (msg == 200 && ext1 == 202) {
            stopResult = f.mWrapper->stop();
        }
    };
    ASSERT_EQ(f.mWrapper->init(kFd, 0, 1000), OK);
    ASSERT_TRUE(f.mComponents->generatorCalls.waitFor([](const Calls& c) { return c.start == 1; }));
    EXPECT_EQ(startResult.load(), OK);
    f.mComponents->frame(0, 0, reinterpret_cast<void*>(1));
    // This turns true only if a 200/202 event reached the listener and stop() returned OK from
    // inside the handler.
    ASSERT_TRUE(eventually([&] { return stopResult.load() == OK; }));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_STOPPED);
}

TEST(WrapperThreads, ResetFromTwoThreads) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    // Both threads block on this gate until set_value(), which makes their reset() calls likely to
    // overlap.
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    auto resetter = [&] {
        ready.wait();
        const status_t result = f.mWrapper->reset();
        // The order of the two calls is not fixed, so either may be refused; what must hold is the
        // idle state after both.
        EXPECT_TRUE(result == OK || result == INVALID_OPERATION) << result;
    };
    std::future<void> a = std::async(std::launch::async, resetter);
    std::future<void> b = std::async(std::launch::async, resetter);
    go.set_value();
    ASSERT_TRUE(finishes(a));
    ASSERT_TRUE(finishes(b));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
}

TEST(WrapperThreads, SettersStopAndResetRace) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    constexpr int kRounds = 50;
    std::vector<std::future<void>> workers;
    workers.push_back(std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i) {
            f.mWrapper->setOutputImageSize(320 + i, 240, i % 2 == 0);
            f.mWrapper->setSeekOption(i % 4);
            // Round 0 sends the duplicate times {0, 0}, round 1 sends {1, 2}.
            f.mWrapper->setTargetFrameTime(targetParcel({i, 2 * i}));
        }
    }));
    workers.push_back(std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Results are ignored, because the resetting thread may have changed the state between
            // any two calls.
            f.mWrapper->stop();
            f.mWrapper->start(0, 0);
        }
    }));
    workers.push_back(std::async(std::launch::async, [&] {
        // 50 / 5 gives 10 cycles of reset and init.
        for (int i = 0; i < kRounds / 5; ++i) {
            f.mWrapper->reset();
            f.mWrapper->init(kFd, 0, 1000);
        }
    }));
    workers.push_back(std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i) {
            f.mWrapper->setPreferredCodec(i % 2);
            f.mWrapper->setOutputColorFormat(1);
            f.mWrapper->notifyListener(200, 202, i, nullptr);
        }
    }));
    // With every worker finished, nothing else here can move the state, so the last reset() must
    // return OK.
    for (auto& worker : workers) ASSERT_TRUE(finishes(worker));
    std::future<void> last = std::async(std::launch::async, [&] { EXPECT_EQ(f.mWrapper->reset(), OK); });
    ASSERT_TRUE(finishes(last));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
}

TEST(WrapperThreads, DeathsDuringARun) {
    WrapperFixture f;
    // Registered before the run, so that both services exist when they are killed below.
    platform::ServiceRegistry::get().addOmxService();
    platform::ServiceRegistry::get().setCodec2Services({{"c2.aidl", false, true}});
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    // Frames keep arriving, at 0 to 99000 in steps of 1000, while services die and stop() runs.
    std::future<void> frames = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) f.mComponents->frame(i * 1000, i * 1000, reinterpret_cast<void*>(1));
    });
    ASSERT_TRUE(platform::ServiceRegistry::get().kill("media.extractor"));
    ASSERT_TRUE(platform::ServiceRegistry::get().kill(platform::kOmxServiceName));
    ASSERT_TRUE(platform::ServiceRegistry::get().kill("c2.aidl"));
    std::future<void> stopper = std::async(std::launch::async, [&] { f.mWrapper->stop(); });
    ASSERT_TRUE(finishes(frames));
    ASSERT_TRUE(finishes(stopper));
    ASSERT_TRUE(f.mListener->waitForEvent({100, 100, 0}));
    // Three kills are expected to give one 100/100 event and two 100/101 events, in no fixed
    // order.
    ASSERT_TRUE(eventually([&] { return f.mListener->count({100, 101, 0}) == 2; }));
    // Deaths are waited for first, so that reset() does not compete with them.
    platform::ServiceRegistry::get().waitForDeaths();
    std::future<void> reset = std::async(std::launch::async, [&] { EXPECT_EQ(f.mWrapper->reset(), OK); });
    ASSERT_TRUE(finishes(reset));
}

}  // namespace
}  // namespace thumbdrive_test
