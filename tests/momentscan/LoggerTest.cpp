/*
 * Checks the process-wide logger and the running statistics helper. The logger cases set a minimum
 * level, log while a scoped capture is active, then inspect the captured lines; the level is
 * shared state, so their fixture saves and restores it. The statistics cases feed known samples
 * and compare totals, merged results and timer samples.
 */
#include "kp/log/Logger.h"
#include "kp/utils/Statistics.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace logger_test {

namespace {

using kp::log::Logger;

// Captured lines are matched against this tag, so output under other tags does not affect the
// level mask.
constexpr const char* kTag = "logger-test";

// Restores the process-wide level after each case.
class LoggerLevel : public ::testing::Test {
protected:
    void SetUp() override { saved = Logger::get_logger().get_level(); }
    void TearDown() override { Logger::get_logger().set_level(saved); }

    // Logs once at every level 2..7 and returns which ones printed, as a bit mask.
    static unsigned printed_levels() {
        // The capture has to exist before the first log call, or the messages would not be
        // recorded.
        platform::ScopedLogCapture capture;
        kp::log::log_verbose(kTag, "%s", "2");
        kp::log::log_debug(kTag, "%s", "3");
        kp::log::log_info(kTag, "%s", "4");
        kp::log::log_warn(kTag, "%s", "5");
        kp::log::log_error(kTag, "%s", "6");
        kp::log::log_fatal(kTag, "%s", "7");
        unsigned mask = 0;
        for (const auto& line : capture.lines()) {
            // The bit position is the line's priority: warn, error and fatal alone give bits 5, 6
            // and 7, which is 0xE0.
            if (line.tag == kTag) mask |= 1u << line.priority;
        }
        return mask;
    }

    int32_t saved = 0;
};

// Builds the mask that printed_levels() should return for a minimum level. Level 5 gives 32 + 64 +
// 128 = 224; level 8 skips the loop and gives 0, meaning that nothing prints.
constexpr unsigned kLevelsFrom(int level) {
    unsigned mask = 0;
    for (int l = level; l <= 7; ++l) mask |= 1u << l;
    return mask;
}

struct FlagCase {
    unsigned flags;
    int32_t level;  // expected minimum level, starting from the default 4
};

// WithParamInterface adds only the parameter, because LoggerLevel already derives from Test;
// TestWithParam would bring in a second Test base.
class LoggerDebugFlags : public LoggerLevel, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(LoggerDebugFlags, SelectLevelAndFilterMessages) {
    // Flags 0 and 0x10 expect level 4 to remain, so each row must start from it whatever ran
    // before.
    Logger::get_logger().set_level(kp::log::LOG_LEVEL_INFO);
    kp::log::apply_debug_flags(GetParam().flags);
    EXPECT_EQ(Logger::get_logger().get_level(), GetParam().level);
    EXPECT_EQ(printed_levels(), kLevelsFrom(GetParam().level));
}

// The low four bits choose the level: 1 is raised to 2, 9 and 15 are lowered to 8, and 0 leaves
// the level alone. Higher bits do not matter here, so 0x13 acts like 3 and 0x10 like 0.
INSTANTIATE_TEST_SUITE_P(Table, LoggerDebugFlags,
                         ::testing::Values(FlagCase{0, 4}, FlagCase{1, 2}, FlagCase{2, 2}, FlagCase{3, 3},
                                           FlagCase{5, 5}, FlagCase{7, 7}, FlagCase{8, 8}, FlagCase{9, 8},
                                           FlagCase{15, 8}, FlagCase{0x13, 3}, FlagCase{0x10, 4}));

TEST_F(LoggerLevel, FlagConstantsAreThePlatformPriorities) {
    EXPECT_EQ(kp::VIDEO_HIGHLIGHT_DEBUG_FLAG::ENABLE_LOG_VERBOSE, 2);
    EXPECT_EQ(kp::VIDEO_HIGHLIGHT_DEBUG_FLAG::ENABLE_LOG_SILENT, 8);
}

TEST_F(LoggerLevel, BuilderRunsOnlyWhenPrinted) {
    Logger::get_logger().set_level(kp::log::LOG_LEVEL_INFO);
    platform::ScopedLogCapture capture;
    int built = 0;
    auto build = [&built]() {
        ++built;
        return std::string("built");
    };
    kp::log::log_verbose(kTag, build);
    kp::log::log_debug(kTag, build);
    // Building a message can be costly, so filtered calls must not invoke the callable at all.
    EXPECT_EQ(built, 0);
    kp::log::log_info(kTag, build);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(capture.contains(kTag, "built"));
}

TEST_F(LoggerLevel, PrintfFormCutsLongMessagesBuilderDoesNot) {
    Logger::get_logger().set_level(kp::log::LOG_LEVEL_INFO);
    const std::string long_text(3000, 'x');
    platform::ScopedLogCapture capture;
    kp::log::log_info(kTag, "%s", long_text.c_str());
    kp::log::log_warn(kTag, [&long_text]() { return long_text; });
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The printf form keeps the first 2047 characters, while the callable form passes all 3000
    // through.
    EXPECT_EQ(lines[0].message, long_text.substr(0, 2047));
    EXPECT_EQ(lines[1].message, long_text);
}

TEST_F(LoggerLevel, MessagesPrintLiterallyAndNullTagUsesEmptyDefault) {
    Logger::get_logger().set_level(kp::log::LOG_LEVEL_INFO);
    platform::ScopedLogCapture capture;
    // This member takes finished text rather than a format, so "%d" and the trailing "%" must come
    // out unchanged.
    Logger::get_logger().log_info(kTag, "value %d and 100%");
    Logger::get_logger().log_error(nullptr, "untagged");
    EXPECT_TRUE(capture.contains(kTag, "value %d and 100%"));
    EXPECT_TRUE(capture.contains("", "untagged"));
}

TEST(Statistics, UpdateKeepsPopulationValues) {
    kp::utils::Statistics s;
    EXPECT_EQ(s.count, 0);
    // Starting at the largest double lets the first sample become the minimum without a special
    // case.
    EXPECT_EQ(s.min, DBL_MAX);
    EXPECT_EQ(s.max, DBL_MIN);
    for (double x : {1.0, 2.0, 3.0}) s.update(x);
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.min, 1.0);
    EXPECT_DOUBLE_EQ(s.max, 3.0);
    EXPECT_DOUBLE_EQ(s.sum, 6.0);
    EXPECT_DOUBLE_EQ(s.sum_sq, 14.0);
    EXPECT_DOUBLE_EQ(s.mean, 2.0);
    // The squared deviation is divided by the count: 14 / 3 - 2 * 2 = 0.667, whose root is 0.816.
    // Dividing by count - 1 would give 1.
    EXPECT_NEAR(s.stddev, 0.816496580927726, 1e-15);
}

TEST(Statistics, MergeCombinesTotals) {
    kp::utils::Statistics a;
    a.update(1.0);
    a.update(5.0);
    kp::utils::Statistics fresh;
    // Merging into an empty object must take over the other's minimum and maximum as well as its
    // totals. For 1 and 5 the deviation is sqrt(26 / 2 - 9) = 2.
    fresh += a;
    EXPECT_EQ(fresh.count, 2);
    EXPECT_DOUBLE_EQ(fresh.min, 1.0);
    EXPECT_DOUBLE_EQ(fresh.max, 5.0);
    EXPECT_DOUBLE_EQ(fresh.mean, 3.0);
    EXPECT_DOUBLE_EQ(fresh.stddev, 2.0);

    kp::utils::Statistics b;
    b.update(9.0);
    fresh += b;
    EXPECT_EQ(fresh.count, 3);
    EXPECT_DOUBLE_EQ(fresh.max, 9.0);
    // The mean is recomputed from the merged totals, 15 / 3 = 5; averaging the two means 3 and 9
    // would give 6.
    EXPECT_DOUBLE_EQ(fresh.mean, 5.0);
}

TEST(Statistics, TimerFeedsItsTargetOnly) {
    kp::utils::Statistics s;
    { kp::utils::TimerContext timer(&s); }
    // The inner block ends the timer's lifetime before the count is read, so its one sample must
    // be recorded by then.
    EXPECT_EQ(s.count, 1);
    EXPECT_GE(s.min, 0.0);
    { kp::utils::TimerContext timer(nullptr); }
    // A timer with a null target runs without recording anything, so the count stays at 1.
    EXPECT_EQ(s.count, 1);
}

}  // namespace

}  // namespace logger_test
