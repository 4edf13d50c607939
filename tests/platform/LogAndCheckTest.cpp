#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestSupport.h"

extern "C" {
#include <libavutil/log.h>
}

// This file's tag, set after the log header's default so that the tag of the sources compiled after this one in
// the same batch comes back at the end.
#pragma push_macro("LOG_TAG")
#undef LOG_TAG
#define LOG_TAG "LogTest"

namespace log_and_check_test {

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

// The macros skip a line below every reader's priority without a call; a sink installed, removed and installed again
// after the stderr threshold changed still gets every line, and each threshold change counts at once.
TEST(Log, MacroLinesFollowTheThresholdAndTheSinks) {
    const char* env = getenv("CUTLINE_LOG_PRIORITY");
    const int restore = env ? atoi(env) : ANDROID_LOG_INFO;
    platform::setStderrLogPriority(ANDROID_LOG_FATAL);
    ALOGD("before any sink");
    for (int round = 0; round < 2; ++round) {
        platform::ScopedLogCapture capture;
        ALOGD("debug %d", round);
        ALOGI("info %d", round);
        platform::setStderrLogPriority(ANDROID_LOG_SILENT);
        ALOGD("debug again %d", round);
        platform::setStderrLogPriority(ANDROID_LOG_FATAL);
        const auto lines = capture.lines();
        ASSERT_EQ(3u, lines.size()) << round;
        EXPECT_EQ(ANDROID_LOG_DEBUG, lines[0].priority);
        EXPECT_EQ("debug " + std::to_string(round), lines[0].message);
        EXPECT_EQ("info " + std::to_string(round), lines[1].message);
        EXPECT_EQ("debug again " + std::to_string(round), lines[2].message);
    }
    // Without a sink a line of the threshold's priority goes to stderr, one below it goes nowhere.
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    testing::internal::CaptureStderr();
    ALOGW("dropped warning");
    ALOGE("kept error");
    const std::string err = testing::internal::GetCapturedStderr();
    platform::setStderrLogPriority(restore);
    EXPECT_EQ(std::string::npos, err.find("dropped warning"));
    EXPECT_NE(std::string::npos, err.find("kept error"));
}

// FFmpeg's messages reach the platform log as lines of the tag "FFmpeg", at the matching priority.
TEST(Log, FFmpegMessagesAreLinesOfThePlatformLog) {
    platform::ScopedLogCapture capture;
    av_log(nullptr, AV_LOG_ERROR, "decoding failed: %d\n", -11);
    av_log(nullptr, AV_LOG_WARNING, "odd stream\n");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "FFmpeg");
    EXPECT_EQ(lines[0].message, "decoding failed: -11");
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_WARN);
    EXPECT_EQ(lines[1].message, "odd stream");
}

// Run by the test below in a process of its own: one line of each priority.
TEST(LogFile, ChildLogsOneLineOfEachPriority) {
    ALOGI("info line");
    ALOGE("error line");
}

// With CUTLINE_LOG_FILE the lines go to that file instead of stderr, filtered by CUTLINE_LOG_PRIORITY.
TEST(LogFile, LinesGoToTheNamedFile) {
    const std::string file = testsupport::tempDir() + "/named.log";
    std::remove(file.c_str());
    const std::string command = "CUTLINE_LOG_FILE=" + file +
                                " CUTLINE_LOG_PRIORITY=6 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=LogFile.ChildLogsOneLineOfEachPriority 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string terminal;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), child) != nullptr) terminal += buffer;
    ASSERT_EQ(pclose(child), 0) << terminal;
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_NE(written.str().find("E LogTest: error line"), std::string::npos) << written.str();
    EXPECT_EQ(written.str().find("info line"), std::string::npos) << written.str();
    EXPECT_EQ(terminal.find("error line"), std::string::npos) << terminal;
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

#undef LOG_TAG
#pragma pop_macro("LOG_TAG")

}  // namespace log_and_check_test
