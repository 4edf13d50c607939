/*
 * Runs a context analyzer from initialization to its written JSON report. The fixture supplies a
 * sink on its own looper for the notifications, and an analyze info holding the time range, the
 * interval and the report path. Frame tasks go through process, which moves the position, and an
 * end-of-stream flag triggers a completion event to the sink. A full run goes through initialize,
 * start, process, getAnalysisReport and stop in that order, and the file is then compared as text
 * or parsed. Parameterized suites cover ignored inputs, position rounding, decoder formats and the
 * text form of raw bytes.
 */
#include "ROVivazevazo/Analyze/Module/ContextAnalyzer.h"

#include <MediaAnalysisManager.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/LogCapture.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"
#include "support/TestSupport.h"

namespace context_analyzer_test {

namespace {

using MediaContextAnalyzer::RawData;
using ROVivazevazo::AnalyzeInfo;
using ROVivazevazo::ContextAnalyzer;
using VUVurevoruvo::Task;

constexpr int32_t kIndex = 7001;  // item 7, context analysis
constexpr int32_t kProcessTypeFrame = 2;
constexpr int32_t kFlagEndOfStream = 4;
// The value of Android's COLOR_FormatYUV420SemiPlanar.
constexpr int32_t kColorFormatNV12 = 21;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A file that cannot be opened also reads as an empty string, so tests compare with "" to show
// that no report was written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Receives the solution's notifications on a looper of its own.
class NotifySink : public VUVurevoruvo::TaskHandler {
public:
    // Waits at most ten seconds for the first event record.
    std::shared_ptr<Task> awaitEvent() {
        std::unique_lock<std::mutex> lock(mLock);
        // The predicate covers an event that arrived before the wait began as well as spurious
        // wakeups.
        mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return !mEvents.empty(); });
        // The event stays in the list, so a second call returns the same one. Null means a
        // timeout, or a first notification that carried no data.
        return mEvents.empty() ? nullptr : mEvents.front();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEvents.size();
    }

protected:
    // Called for tasks delivered through the looper while the test thread reads the list, so both
    // sides take mLock.
    void onTaskReceived(const std::shared_ptr<Task>& task) override {
        std::shared_ptr<void> any;
        std::shared_ptr<Task> data;
        // The cast is unchecked: the sender must have stored a Task under "data". Without that key
        // a null record is still added, so count() includes it.
        if (task->findSharedPtr("data", &any)) data = std::static_pointer_cast<Task>(any);
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(data);
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::shared_ptr<Task>> mEvents;
};

class ContextAnalyzerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper = std::make_shared<VUVurevoruvo::Looper>();
        mLooper->setName("ContextAnalyzerTest");
        mLooper->start(false, false, 0);
        mSink = std::make_shared<NotifySink>();
        mLooper->registerHandler(mSink);
        mInfo = std::make_shared<AnalyzeInfo>();
        auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
        // The range is set in milliseconds, while the report gives microseconds: 1000 becomes
        // "1000000" and 4500 becomes "4500000".
        item->setStartContentTimeMs(1000);
        item->setEndContentTimeMs(4500);
        mInfo->setItem(item);
        // Naming the report after the running test keeps tests from reading one another's results.
        mInfo->setAnalyzedDataPath(testsupport::tempDir() + "/" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    }
    void TearDown() override {
        // The analyzer goes first because its notifications are addressed to the sink on this
        // looper. It is null in tests that build a local analyzer.
        if (mAnalyzer != nullptr) mAnalyzer->finalize();
        mAnalyzer.reset();
        mLooper->stop();
        mLooper->unregisterHandler(mSink->id());
    }

    // Leaving out the analyze info produces the request that initialize refuses with -2.
    std::shared_ptr<Task> initParams(bool withInfo = true) {
        auto params = std::make_shared<Task>();
        params->setInt("index", kIndex);
        if (withInfo) params->setSharedPtr("analyzeInfo", mInfo);
        return params;
    }
    // The task is addressed to the sink, so what the analyzer sends with it ends up in
    // onTaskReceived.
    std::shared_ptr<Task> notifyTask() { return std::make_shared<Task>(0, mSink); }

    // initialize and start with the test's NV12 geometry.
    void startAnalyzer() {
        mAnalyzer = std::make_shared<ContextAnalyzer>();
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
        android::sp<android::AMessage> format = new android::AMessage;
        format->setInt32("width", kWidth);
        format->setInt32("height", kHeight);
        // Stride and slice height equal to the picture size mean rows without padding, so a frame
        // takes 64 * 48 * 3 / 2 = 4608 bytes.
        format->setInt32("stride", kWidth);
        format->setInt32("slice-height", kHeight);
        format->setInt32("color-format", kColorFormatNV12);
        auto trackInfo = std::make_shared<ROVivazevazo::VideoTrackInfo>();
        auto start = std::make_shared<Task>();
        start->setObject("format", format);
        start->setSharedPtr("trackInfo", trackInfo);
        ASSERT_EQ(mAnalyzer->start(start), 0);
    }

    // The buffer travels as a raw pointer, so the caller must keep the bytes alive until process
    // returns. A null buffer leaves the key out altogether.
    static std::shared_ptr<Task> frameTask(int64_t timeUs, int32_t size, int32_t flags, void* buffer) {
        auto input = std::make_shared<Task>();
        input->setInt("processType", kProcessTypeFrame);
        input->setInt("size", size);
        input->setLong("presentationTimeUs", timeUs);
        input->setInt("flags", flags);
        if (buffer != nullptr) input->setPointer("buffer", buffer);
        return input;
    }

    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<NotifySink> mSink;
    std::shared_ptr<AnalyzeInfo> mInfo;
    std::shared_ptr<ContextAnalyzer> mAnalyzer;
};

TEST_F(ContextAnalyzerThreads, NewSolutionHasNoInputKindAndNoPosition) {
    ContextAnalyzer analyzer;
    EXPECT_EQ(analyzer.getState(), ContextAnalyzer::kStateCreated);
    EXPECT_EQ(analyzer.getInputType(), ContextAnalyzer::kInputNone);
    // -1 stands for no position yet.
    EXPECT_EQ(analyzer.getCurrentPosition(), -1);
}

TEST_F(ContextAnalyzerThreads, InitializeWithoutRequestFails) {
    platform::ScopedLogCapture logs;
    ContextAnalyzer analyzer;
    // The missing analyze info is found before an input kind is chosen, so the analyzer still
    // reports kInputNone afterwards.
    EXPECT_EQ(analyzer.initialize(initParams(false), notifyTask()), -2);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] initialize analyze Info is nullptr"));
    EXPECT_EQ(analyzer.getInputType(), ContextAnalyzer::kInputNone);
    // Without a manager the report still completes and writes nothing.
    EXPECT_EQ(analyzer.getAnalysisReport(std::make_shared<Task>()), 0);
    EXPECT_EQ(readFile(mInfo->getAnalyzedDataPath()), "");
}

TEST_F(ContextAnalyzerThreads, InitializeTakesVideoFramesAndAsksTheManagerForTheInterval) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    EXPECT_EQ(mAnalyzer->getInputType(), ContextAnalyzer::kInputVideo);
    EXPECT_EQ(mAnalyzer->getState(), ContextAnalyzer::kStateCreated);
    // 1000000 / 30 truncates to 33333 us. The longer case gives exactly three of these, 99999, and
    // not the 100000 that dividing 3000000 by 30 would give.
    EXPECT_EQ(mAnalyzer->getVideoFrameInterval(10000000, 30), 33333);
    EXPECT_EQ(mAnalyzer->getVideoFrameInterval(60000000, 30), 99999);
}

struct IgnoredInput {
    const char* name;
    // False leaves the key out of the task, which is a different case from a type of zero.
    bool hasType;
    int32_t type;
};

// TEST_P needs a fixture that also carries a parameter, so the common fixture is combined with
// WithParamInterface here.
class ContextAnalyzerIgnoredInputThreads : public ContextAnalyzerThreads, public ::testing::WithParamInterface<IgnoredInput> {};

TEST_P(ContextAnalyzerIgnoredInputThreads, ReturnsZeroAndChangesNothing) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    auto input = std::make_shared<Task>();
    if (GetParam().hasType) input->setInt("processType", GetParam().type);
    // Even an end-of-stream buffer is ignored before frames are prepared.
    input->setInt("flags", kFlagEndOfStream);
    EXPECT_EQ(mAnalyzer->process(input, nullptr), 0);
    EXPECT_EQ(mAnalyzer->getCurrentPosition(), -1);
    // The end-of-stream flag had no effect either, or a completion event would have been sent.
    EXPECT_EQ(mSink->count(), 0u);
}

// The generator puts the case name into the test name. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Types, ContextAnalyzerIgnoredInputThreads,
                         ::testing::Values(IgnoredInput{"absent", false, 0}, IgnoredInput{"zero", true, 0},
                                           IgnoredInput{"one", true, 1}),
                         [](const ::testing::TestParamInfo<IgnoredInput>& info) { return std::string(info.param.name); });

TEST_F(ContextAnalyzerThreads, EndOfStreamWithFrameIsNotAnalysedAndReportsCompletion) {
    startAnalyzer();
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 128);
    EXPECT_EQ(mAnalyzer->process(frameTask(500000, static_cast<int32_t>(frame.size()), kFlagEndOfStream,
                                           frame.data()),
                                 nullptr),
              ContextAnalyzer::kEndOfStream);
    // The time of 500000 us would have given position 500, so -1 shows that the frame was not
    // taken.
    EXPECT_EQ(mAnalyzer->getCurrentPosition(), -1);
    // The event is delivered on the looper's thread, so it has to be waited for.
    const std::shared_ptr<Task> event = mSink->awaitEvent();
    ASSERT_NE(event, nullptr);
    int32_t type = 0;
    int32_t detail = 0;
    int32_t extension = 0;
    int64_t extension2 = 0;
    EXPECT_TRUE(event->findInt("type", &type));
    EXPECT_TRUE(event->findInt("detail", &detail));
    EXPECT_TRUE(event->findInt("extension", &extension));
    EXPECT_TRUE(event->findLong("extension2", &extension2));
    // Type 4 announces the completion. The index of the request comes back in extension, which
    // lets a receiver tell which analyzer finished; the other two fields stay at -1.
    EXPECT_EQ(type, 4);
    EXPECT_EQ(detail, -1);
    EXPECT_EQ(extension, kIndex);
    EXPECT_EQ(extension2, -1);
}

TEST_F(ContextAnalyzerThreads, EndOfStreamWithoutNotificationTaskOnlyLogs) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    // Without a notification task there is nobody to tell, yet the end of stream must still be
    // returned and logged.
    ASSERT_EQ(mAnalyzer->initialize(initParams(), nullptr), 0);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(mAnalyzer->process(frameTask(0, 0, kFlagEndOfStream, nullptr), nullptr), ContextAnalyzer::kEndOfStream);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] notifyToAnalyzer enter type 4, detail -1, extension2 -1, isAsync 1"));
    EXPECT_EQ(mSink->count(), 0u);
}

TEST_F(ContextAnalyzerThreads, EmptyBufferKeepsThePosition) {
    startAnalyzer();
    platform::ScopedLogCapture logs;
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 16);
    // The buffer pointer is valid here and the size alone is zero; an accepted frame would have
    // moved the position to 2.
    EXPECT_EQ(mAnalyzer->process(frameTask(2000, 0, 0, frame.data()), nullptr), 0);
    EXPECT_EQ(mAnalyzer->getCurrentPosition(), -1);
    EXPECT_TRUE(logs.contains(nullptr,
                              "[ZU Analyzer] process buffer at 2000 has size 0. Do Not call solution processing method."));
    // A frame without bytes is skipped as well.
    EXPECT_EQ(mAnalyzer->process(frameTask(3000, static_cast<int32_t>(frame.size()), 0, nullptr), nullptr), 0);
    EXPECT_EQ(mAnalyzer->getCurrentPosition(), -1);
}

// Pairs a frame time in microseconds with the position in milliseconds expected from it.
struct PositionCase {
    const char* name;
    int64_t timeUs;
    int64_t positionMs;
};

class ContextAnalyzerPositionThreads : public ContextAnalyzerThreads, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ContextAnalyzerPositionThreads, TruncatesTowardZero) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    // Not started: the manager refuses the frame, the position still follows it.
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 16);
    EXPECT_EQ(mAnalyzer->process(frameTask(GetParam().timeUs, static_cast<int32_t>(frame.size()), 0, frame.data()),
                                 nullptr),
              0);
    EXPECT_EQ(mAnalyzer->getCurrentPosition(), GetParam().positionMs);
    // A start value that no case expects, so the checks below prove that pause really writes its
    // argument.
    int64_t paused = 12345;
    EXPECT_EQ(mAnalyzer->pause(paused), 0);
    EXPECT_EQ(paused, GetParam().positionMs);
    EXPECT_EQ(mAnalyzer->resume(0), 0);
    EXPECT_EQ(mAnalyzer->stop(), 0);
    EXPECT_EQ(mAnalyzer->pause(paused), 0);
    // Stopping has reset the position, so pause now reports the value of an analyzer that has seen
    // no frame.
    EXPECT_EQ(paused, -1);
}

// -1500 us becomes -1 ms, where rounding down would give -2, and 1999 us becomes 1 ms, where
// rounding to nearest would give 2.
INSTANTIATE_TEST_SUITE_P(Times, ContextAnalyzerPositionThreads,
                         ::testing::Values(PositionCase{"negative", -1500, -1}, PositionCase{"belowTwoMs", 1999, 1},
                                           PositionCase{"zero", 0, 0}, PositionCase{"seconds", 7250000, 7250}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// The decoder format can reach start as a reference-counted object, as a raw pointer, or not at
// all.
enum class FormatForm { kObject, kPointer, kAbsent };

struct StartCase {
    const char* name;
    FormatForm form;
    bool withStride;
    bool withTrack;
    // The tail of the log line that start is expected to write, which shows the values it read.
    std::string line;
};

class ContextAnalyzerStartThreads : public ContextAnalyzerThreads, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ContextAnalyzerStartThreads, InitialisesTheManagerFromTheDecoderFormat) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    android::sp<android::AMessage> format = new android::AMessage;
    format->setInt32("width", kWidth);
    format->setInt32("height", kHeight);
    if (GetParam().withStride) {
        // Stride and slice height differ from the 64 by 48 picture, so a value taken from the
        // wrong key shows in the log.
        format->setInt32("stride", 80);
        format->setInt32("slice-height", 56);
    }
    format->setInt32("color-format", kColorFormatNV12);
    auto start = std::make_shared<Task>();
    if (GetParam().form == FormatForm::kObject) start->setObject("format", format);
    // Only the address is handed over; the local sp keeps the message alive during the call.
    if (GetParam().form == FormatForm::kPointer) start->setPointer("format", format.get());
    if (GetParam().withTrack) {
        auto trackInfo = std::make_shared<ROVivazevazo::VideoTrackInfo>();
        // Without track info the orientation is logged as 0, so 90 proves that this value was
        // read.
        trackInfo->mOrientation = 90;
        start->setSharedPtr("trackInfo", trackInfo);
    }
    platform::ScopedLogCapture logs;
    EXPECT_EQ(mAnalyzer->start(start), 0);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] start success to init solution = 0 " + GetParam().line));
    EXPECT_EQ(mAnalyzer->stop(), 0);
}

// Keys that are missing count as zero and do not make start fail. Even without a format it returns
// 0 and logs zeros for the geometry.
INSTANTIATE_TEST_SUITE_P(
    Formats, ContextAnalyzerStartThreads,
    ::testing::Values(
        StartCase{"object", FormatForm::kObject, true, true,
                  "width : 64, height : 48, stride : 80, sliceHeight 56 colorFormat : 21 orientation 90"},
        StartCase{"pointer", FormatForm::kPointer, true, false,
                  "width : 64, height : 48, stride : 80, sliceHeight 56 colorFormat : 21 orientation 0"},
        StartCase{"noStride", FormatForm::kObject, false, true,
                  "width : 64, height : 48, stride : 0, sliceHeight 0 colorFormat : 21 orientation 90"},
        StartCase{"noFormat", FormatForm::kAbsent, true, true,
                  "width : 0, height : 0, stride : 0, sliceHeight 0 colorFormat : 0 orientation 90"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

struct RawTextCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Kept apart from the byte vector so that a case can claim fewer bytes than there are, none,
    // or a negative number.
    int32_t size;
    std::string text;
};

class ContextAnalyzerRawText : public ::testing::TestWithParam<RawTextCase> {};

TEST_P(ContextAnalyzerRawText, WritesDecimalBytesWithSingleSpaces) {
    ContextAnalyzer analyzer;
    // GetParam() is const, so the block points into a copy that can be modified.
    std::vector<uint8_t> bytes = GetParam().bytes;
    RawData block{bytes.empty() ? nullptr : bytes.data(), GetParam().size, 0, 1000};
    // The text already present must survive, which shows that the method appends instead of
    // replacing.
    std::string out = "x";
    analyzer.generateRawDataOutStr(block, out);
    EXPECT_EQ(out, "x" + GetParam().text);
}

// Separators stand between numbers only, so one byte gives "7" without a space. A size of zero or
// less adds nothing, and neither does a null pointer with size 5.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ContextAnalyzerRawText,
    ::testing::Values(RawTextCase{"threeBytes", {0, 12, 255}, 3, "0 12 255"}, RawTextCase{"oneByte", {7}, 1, "7"},
                      RawTextCase{"sizeZero", {1, 2}, 0, ""}, RawTextCase{"negativeSize", {1, 2}, -4, ""},
                      RawTextCase{"sizeBelowBytes", {100, 200, 9}, 2, "100 200"},
                      RawTextCase{"noBytes", {}, 5, ""}),
    [](const ::testing::TestParamInfo<RawTextCase>& info) { return std::string(info.param.name); });

TEST_F(ContextAnalyzerThreads, ReportWithoutAnalysisHasNoRegion) {
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    EXPECT_EQ(mAnalyzer->getAnalysisReport(std::make_shared<Task>()), 0);
    // No frames were prepared, so the entry has no REGIONS key at all. The comparison is exact:
    // compact output with sorted keys and no line break at the end.
    EXPECT_EQ(readFile(mInfo->getAnalyzedDataPath()),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"SOL_NAME\":\"MediaContextAnalyzer\","
              "\"VERSION\":\"1.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST_F(ContextAnalyzerThreads, RunWithoutFramesWritesOneRegionWithoutData) {
    // 90 ms turns up as "90000" us in the report. It is set before the analyzer is initialized
    // with this info.
    mInfo->setAnalyzeIntervalMs(90);
    startAnalyzer();
    // Eight bytes are far too few for a picture, which does not matter because a frame flagged as
    // end of stream is not analysed.
    std::vector<uint8_t> frame(8, 0);
    EXPECT_EQ(mAnalyzer->process(frameTask(0, 8, kFlagEndOfStream, frame.data()), nullptr),
              ContextAnalyzer::kEndOfStream);
    EXPECT_EQ(mAnalyzer->getAnalysisReport(std::make_shared<Task>()), 0);
    EXPECT_EQ(mAnalyzer->stop(), 0);
    // Starting is enough to get a region with its times and interval; with no analysed frame it
    // has no DATA key.
    EXPECT_EQ(readFile(mInfo->getAnalyzedDataPath()),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"REGIONS\":[{\"END_TIME_US\":\"4500000\","
              "\"INTERVAL_US\":\"90000\",\"START_TIME_US\":\"1000000\"}],\"SOL_NAME\":\"MediaContextAnalyzer\","
              "\"VERSION\":\"1.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST_F(ContextAnalyzerThreads, UnwritablePathStillCompletesTheReport) {
    // The parent directories do not exist, so the report cannot be opened for writing.
    mInfo->setAnalyzedDataPath(testsupport::tempDir() + "/missing/dir/result.json");
    platform::ScopedLogCapture logs;
    mAnalyzer = std::make_shared<ContextAnalyzer>();
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    // The caller gets 0 all the same; the failure shows in the log.
    EXPECT_EQ(mAnalyzer->getAnalysisReport(std::make_shared<Task>()), 0);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] close unable to open file : " + mInfo->getAnalyzedDataPath()));
}

TEST_F(ContextAnalyzerThreads, FinalizedSolutionRunsAgainOnANewManager) {
    startAnalyzer();
    EXPECT_EQ(mAnalyzer->finalize(), 0);
    const std::string first = mInfo->getAnalyzedDataPath();
    // A second path keeps the two runs apart, so the checks below can tell which of them wrote a
    // file.
    mInfo->setAnalyzedDataPath(first + ".again");
    ASSERT_EQ(mAnalyzer->initialize(initParams(), notifyTask()), 0);
    EXPECT_EQ(mAnalyzer->getAnalysisReport(std::make_shared<Task>()), 0);
    EXPECT_NE(readFile(first + ".again").find("\"DATA_TYPE\":\"AUTO_TRIM\""), std::string::npos);
    // The first run was finalized without asking for a report, so nothing may exist under its
    // path.
    EXPECT_EQ(readFile(first), "");
}

// Splits decimal byte text into its values; false on anything but single-space separated numbers 0 to 255.
bool parseBytes(const std::string& text, std::vector<uint32_t>& bytes) {
    bytes.clear();
    // Empty text is valid and stands for zero bytes.
    if (text.empty()) return true;
    size_t pos = 0;
    while (true) {
        size_t next = text.find(' ', pos);
        const std::string token = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        // An empty token reveals a leading, trailing or doubled space, as in "1  2". Allowing at
        // most three digits and nothing else means that stoul below can neither throw nor
        // overflow.
        if (token.empty() || token.size() > 3 || token.find_first_not_of("0123456789") != std::string::npos) return false;
        const uint32_t value = static_cast<uint32_t>(std::stoul(token));
        if (value > 255) return false;
        bytes.push_back(value);
        // No further space was found, so this was the last number: "0 12 255" ends here with three
        // values.
        if (next == std::string::npos) return true;
        pos = next + 1;
    }
}

// The text with every string value removed (the file's texts need no escapes).
std::string outsideStrings(const std::string& text) {
    std::string out;
    bool inString = false;
    for (char c : text) {
        // A quote switches the state and is itself dropped, so {"A":"b c"} leaves {:}.
        if (c == '"') inString = !inString;
        else if (!inString) out.push_back(c);
    }
    return out;
}

// Joins four byte values, lowest first: 2, 1, 0, 0 gives 2 + 256 = 258. There is no range check,
// so the caller must make sure that at + 3 is a valid index.
uint32_t readUint32(const std::vector<uint32_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
}

TEST_F(ContextAnalyzerThreads, AnalysedFramesBecomeOneEntryEachCopiedBeforeDeInit) {
    constexpr int kFrames = 5;
    constexpr int64_t kIntervalUs = 90000;
    constexpr size_t kBlockHeaderBytes = 8;
    constexpr size_t kPoseBytes = 568;
    constexpr size_t kKeywordBytes = 4;
    mInfo->setAnalyzeIntervalMs(90);
    startAnalyzer();
    for (int i = 0; i < kFrames; ++i) {
        // Each frame lives only for its call: the manager must take its own copy.
        std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, static_cast<uint8_t>(40 * i));
        EXPECT_EQ(mAnalyzer->process(frameTask(i * kIntervalUs, static_cast<int32_t>(frame.size()), 0, frame.data()),
                                     nullptr),
                  0);
        // The frames lie 90000 us apart, so the position moves through 0, 90, 180, 270 and 360 ms.
        EXPECT_EQ(mAnalyzer->getCurrentPosition(), i * kIntervalUs / 1000);
    }
    // The end of stream comes without a picture and must not add an entry of its own, which is why
    // five are expected below.
    EXPECT_EQ(mAnalyzer->process(frameTask(kFrames * kIntervalUs, 0, kFlagEndOfStream, nullptr), nullptr),
              ContextAnalyzer::kEndOfStream);
    // The report is requested after the completion event has come in, and before stop.
    ASSERT_NE(mSink->awaitEvent(), nullptr);
    EXPECT_EQ(mAnalyzer->getAnalysisReport(std::make_shared<Task>()), 0);
    EXPECT_EQ(mAnalyzer->stop(), 0);

    const std::string text = readFile(mInfo->getAnalyzedDataPath());
    ASSERT_FALSE(text.empty());
    // Raw data holds spaces inside its strings, so those are removed before checking that the JSON
    // itself has no whitespace.
    EXPECT_EQ(outsideStrings(text).find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    Json::Value root;
    std::string errors;
    // newCharReader hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    EXPECT_EQ(root["META_DATA_FORMAT_VERSION"].asString(), "1.0");
    // A fatal check, because the lines below index the first element.
    ASSERT_EQ(root["ANALYZED_INFO"].size(), 1u);
    const Json::Value& info = root["ANALYZED_INFO"][0];
    EXPECT_EQ(info["DATA_TYPE"].asString(), "AUTO_TRIM");
    EXPECT_EQ(info["SOL_NAME"].asString(), "MediaContextAnalyzer");
    EXPECT_EQ(info["VERSION"].asString(), "1.0");
    ASSERT_EQ(info["REGIONS"].size(), 1u);
    const Json::Value& region = info["REGIONS"][0];
    EXPECT_EQ(region["START_TIME_US"].asString(), "1000000");
    EXPECT_EQ(region["END_TIME_US"].asString(), "4500000");
    EXPECT_EQ(region["INTERVAL_US"].asString(), "90000");
    ASSERT_EQ(region["DATA"].size(), static_cast<Json::ArrayIndex>(kFrames));
    for (Json::ArrayIndex i = 0; i < region["DATA"].size(); ++i) {
        // Adds the entry's number to any failure message inside the loop.
        SCOPED_TRACE(i);
        const Json::Value& entry = region["DATA"][i];
        EXPECT_EQ(entry["TIMESTAMP_US"].asString(), std::to_string(i * kIntervalUs));
        std::vector<uint32_t> bytes;
        ASSERT_TRUE(parseBytes(entry["RAWDATA"].asString(), bytes));
        // The stated size counts the decoded bytes, not the characters of the text: "0 12 255"
        // would be 3.
        EXPECT_EQ(entry["RAW_DATA_SIZE_IN_BYTES"].asString(), std::to_string(bytes.size()));
        // A packed frame block: person and keyword counts, then their records.
        ASSERT_GE(bytes.size(), kBlockHeaderBytes);
        // The check above guarantees the eight header bytes that these two reads need.
        const size_t persons = readUint32(bytes, 0);
        const size_t keywords = readUint32(bytes, 4);
        // The counts must account for the whole block: one person and two keywords would make 8 +
        // 568 + 8 = 584 bytes. With both counts zero the header stands alone.
        EXPECT_EQ(bytes.size(), kBlockHeaderBytes + kPoseBytes * persons + kKeywordBytes * keywords);
    }
}

}  // namespace

}  // namespace context_analyzer_test
