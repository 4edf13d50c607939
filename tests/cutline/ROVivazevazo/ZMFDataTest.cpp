/*
 * Checks how ZMFData turns a recording mode and a captured frame rate into the values it stores,
 * and which error lines it logs on the way. A table drives the constructor cases, while a separate
 * test covers the setters.
 */
#include "ROVivazevazo/Storage/ZMFData.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <string>
#include <vector>

namespace zmf_data_test {

namespace {

using ROVivazevazo::ZMFData;

constexpr int kError = 6;

struct ZmfCase {
    int svc, captured, frameRate, mode;
    int storedMode, storedCaptured;
    std::vector<std::string> errors;  // exact error lines, in order
};

class ZMFDataCases : public ::testing::TestWithParam<ZmfCase> {};

TEST_P(ZMFDataCases, NormalisesModeAndCapturedRate) {
    const ZmfCase& c = GetParam();
    platform::ScopedLogCapture logs;
    ZMFData data(c.svc, c.captured, c.frameRate, c.mode);
    EXPECT_EQ(data.getRecordingMode(), c.storedMode);
    EXPECT_EQ(data.getCapturedFrameRate(), c.storedCaptured);
    EXPECT_EQ(data.getFrameRate(), c.frameRate);
    EXPECT_EQ(data.getNumOfSvcLayer(), c.svc);
    EXPECT_EQ(data.getSuperSlowStartTimeMs(), 0);
    EXPECT_EQ(data.getSuperSlowEndTimeMs(), 0);
    std::vector<std::string> errors;
    // Only error lines under the ZMFData tag are kept, so other logging cannot break the exact,
    // ordered comparison below.
    for (const auto& line : logs.lines()) {
        if (line.priority == kError && line.tag == "ZMFData") errors.push_back(line.message);
    }
    EXPECT_EQ(errors, c.errors);
}

// Modes 8, 9 and 22 are stored as 7. A captured rate of 0 is filled in from the mode, such as 960
// for 7 or 240 for 19, while a given 480 or 120 is kept. Mode 5 is unknown: it becomes 0, which
// has no rate either, so two errors are logged and the captured rate falls back to the frame rate,
// 30.
INSTANTIATE_TEST_SUITE_P(
    Table, ZMFDataCases,
    ::testing::Values(
        ZmfCase{4, 0, 30, 8, 7, 960, {}}, ZmfCase{1, 0, 30, 9, 7, 960, {}}, ZmfCase{1, 0, 30, 22, 7, 960, {}},
        ZmfCase{1, 0, 30, 7, 7, 960, {}}, ZmfCase{1, 0, 30, 19, 19, 240, {}}, ZmfCase{1, 0, 30, 12, 12, 240, {}},
        ZmfCase{1, 0, 30, 15, 15, 120, {}}, ZmfCase{1, 0, 30, 13, 13, 120, {}},
        ZmfCase{1, 480, 30, 13, 13, 480, {}},
        ZmfCase{1, 0, 30, 5, 0, 30,
                {"[ZU M/M] ZMFData ERROR Recording Mode unknown set default normal :5",
                 "[ZU M/M] ZMFData ERROR Could not find frame rate for RecordingMode 0"}},
        ZmfCase{1, 0, 60, 21, 21, 60, {"[ZU M/M] ZMFData ERROR Could not find frame rate for RecordingMode 21"}},
        ZmfCase{1, 0, 30, 18, 18, 30, {"[ZU M/M] ZMFData ERROR Could not find frame rate for RecordingMode 18"}},
        ZmfCase{2, 120, 30, 2, 2, 120, {}}));

TEST(ZMFData, SuperSlowWindowAndSharedFrameRate) {
    platform::ScopedLogCapture logs;
    auto data = std::make_shared<ZMFData>(1, 0, 30, 7);
    data->setSuperSlowTime(1200, 3400);
    EXPECT_EQ(data->getSuperSlowStartTimeMs(), 1200);
    EXPECT_EQ(data->getSuperSlowEndTimeMs(), 3400);
    EXPECT_TRUE(logs.contains("ZMFData", "[ZU M/M] setSuperSlowTime start 1200, end 3400"));
    // The second pointer shares the object, so a rate set through it must be visible through the
    // first.
    std::shared_ptr<ZMFData> holder = data;
    holder->setFrameRate(15);
    EXPECT_EQ(data->getFrameRate(), 15);
}

}  // namespace

}  // namespace zmf_data_test
