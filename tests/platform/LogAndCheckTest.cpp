#define LOG_TAG "LogTest"
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <platform/LogCapture.h>

#include <atomic>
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

// A capture going away while another thread logs: no line may reach it after its destructor returned.
TEST(LogThreads, CaptureRemovedWhileAnotherThreadLogs) {
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) __android_log_print(ANDROID_LOG_DEBUG, "LogTest", "tick");
    });
    for (int i = 0; i < 200; ++i) {
        auto capture = std::make_unique<platform::ScopedLogCapture>();
        while (capture->lines().empty()) std::this_thread::yield();
        capture.reset();  // its lines vector is freed here
    }
    stop = true;
    logger.join();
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
