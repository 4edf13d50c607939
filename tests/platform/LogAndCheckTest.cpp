#define LOG_TAG "LogTest"
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

TEST(Log, CaptureReceivesExactLinesWithTagAndPriority) {
    platform::ScopedLogCapture capture;
    ALOGW("failed to post message as target looper for handler %d is gone.", 7);
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "%s mime is null", "getHdrCcodecName");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_WARN);
    EXPECT_EQ(lines[0].tag, "LogTest");
    EXPECT_TRUE(capture.contains("LogTest", "failed to post message as target looper for handler 7 is gone."));
    EXPECT_TRUE(capture.contains(nullptr, "getHdrCcodecName mime is null"));
    EXPECT_EQ(lines[1].tag, "");
}

// A sink removed while another thread logs: once removeLogSink has returned, the sink is never called again
// (a call in flight finishes first), so a capture may free its lines right after.
TEST(LogThreads, NoLineReachesASinkAfterItsRemovalReturned) {
    constexpr int kRounds = 200;
    constexpr auto kWait = std::chrono::seconds(5);
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) __android_log_print(ANDROID_LOG_DEBUG, "LogTest", "tick");
    });
    int late = 0;
    int roundsSeen = 0;
    for (int i = 0; i < kRounds; ++i) {
        struct State {
            std::atomic<bool> removed{false};
            std::atomic<int> calls{0};
            std::atomic<int> late{0};
        };
        auto state = std::make_shared<State>();
        const int handle = platform::addLogSink([state](const platform::LogLine&) {
            if (state->removed) ++state->late;
            ++state->calls;
        });
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (state->calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        roundsSeen += state->calls > 0;
        platform::removeLogSink(handle);
        state->removed = true;
        // Lines logged after the removal must not reach the sink.
        const int callsAtRemoval = state->calls;
        __android_log_print(ANDROID_LOG_DEBUG, "LogTest", "after removal");
        late += state->late + (state->calls - callsAtRemoval);
    }
    stop = true;
    logger.join();
    EXPECT_EQ(roundsSeen, kRounds);
    EXPECT_EQ(late, 0);
}

int checkedValue(int v) {
    CHECK(v < 256);
    return v;
}

void unreachable() { TRESPASS(); }

TEST(CheckDeathTest, AbortsWithPathLineAndExpression) {
    EXPECT_EQ(checkedValue(3), 3);
    EXPECT_DEATH(checkedValue(300), "LogAndCheckTest.cpp:[0-9]+ CHECK\\(v < 256\\) failed\\.");
    EXPECT_DEATH(unreachable(), "LogAndCheckTest.cpp:[0-9]+ Should not be here\\.");
}

}  // namespace
