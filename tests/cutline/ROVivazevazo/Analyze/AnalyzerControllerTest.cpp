// The analyzer controller's diagnostic output of the audio scanner's timelines.
#include "ROVivazevazo/Analyze/AnalyzerController.h"

#include <gtest/gtest.h>
#include <hushkit/Hushkit.h>
#include <platform/LogCapture.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "VUVurevoruvo/Task.h"

namespace analyzer_controller_test {

namespace {

using namespace ROVivazevazo;

// The controller's lines.
std::vector<platform::LogLine> controllerLines(const platform::ScopedLogCapture& logs) {
    // The capture can hold lines from other tags, which would upset the exact counts below. The
    // logged order is kept, as the tests index relative to a line they have found.
    std::vector<platform::LogLine> lines;
    for (const auto& line : logs.lines()) {
        if (line.tag == "AnalyzerController") lines.push_back(line);
    }
    return lines;
}

// Index of the line with exactly this message, or the line count.
size_t lineOf(const std::vector<platform::LogLine>& lines, const std::string& message) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].message == message) return i;
    }
    // Doubles as "not found", so callers compare the result with size() before indexing.
    return lines.size();
}

TEST(AnalyzerController, GenerateOutputLogsEachSourcesTimeline) {
    auto controller = std::make_shared<AnalyzerController>(1000, std::weak_ptr<MultimediaContext>{}, nullptr);
    // The audio scanner's map of separated source to timeline entries.
    auto map = std::make_shared<std::unordered_map<int32_t, std::shared_ptr<std::vector<TimeLine>>>>();
    (*map)[2] = std::make_shared<std::vector<TimeLine>>(
        std::vector<TimeLine>{{"voice", 0.5f, 1.25f, 0}, {"voice", 2.0f, 3.5f, 0}});
    (*map)[5] = std::make_shared<std::vector<TimeLine>>();
    auto task = std::make_shared<VUVurevoruvo::Task>();
    task->setSharedPtr("timeLineMap", map);
    // Opened after the controller is built, so that anything logged by construction stays out of
    // the count.
    platform::ScopedLogCapture logs;
    controller->generateOutput(task);
    const auto lines = controllerLines(logs);
    const size_t voice = lineOf(lines, "[ZU M/M] generateOutput timeline eraserContent = 2 timeline length 2");
    // An unordered_map gives no order between sources 2 and 5. The header is therefore searched
    // for, and its entries are checked relative to it.
    ASSERT_LT(voice, lines.size());
    ASSERT_LT(voice + 2, lines.size());
    // The times are exact in binary, so six decimals print them without rounding.
    EXPECT_EQ(lines[voice + 1].message, "[ZU M/M] generateOutput timeline[0.500000 : 1.250000]");
    EXPECT_EQ(lines[voice + 2].message, "[ZU M/M] generateOutput timeline[2.000000 : 3.500000]");
    EXPECT_LT(lineOf(lines, "[ZU M/M] generateOutput timeline eraserContent = 5 timeline length 0"), lines.size());
    // Source 2 gives a header and two entries, and source 5 just a header, since its list is
    // empty: 3 + 1 = 4.
    EXPECT_EQ(lines.size(), 4u) << "one line per source and per entry";
}

TEST(AnalyzerController, GenerateOutputWithoutAMapLogsNothing) {
    auto controller = std::make_shared<AnalyzerController>(1000, std::weak_ptr<MultimediaContext>{}, nullptr);
    platform::ScopedLogCapture logs;
    // The task has no "timeLineMap" entry, which is accepted silently.
    controller->generateOutput(std::make_shared<VUVurevoruvo::Task>());
    EXPECT_TRUE(controllerLines(logs).empty());
}

}  // namespace

}  // namespace analyzer_controller_test
