// The audio scanner's result file and speaker embedding import.
#include <gtest/gtest.h>
#include <json/json.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ScannerRig.h"
#include "ScriptedHushkit.h"
#include "support/TestSupport.h"

namespace audio_scanner_report_test {

namespace {

using ROVivazevazo::AudioScanner;
using testsupport::ScannerRig;
using testsupport::ScopedScriptedHushkit;

// Scripts or drives an engine, asks the scanner for its report and compares the JSON file it
// leaves with the expected text or values. The scripted tests fill the engine's classes, spans and
// embeddings under its lock before the report is requested, and some need no scan at all. The last
// two tests feed real tones, wait for completion and only then ask for the report. Small helpers
// build the engine's records and the clip, and read the file back. Embedding import is checked
// separately through the answers of process() and the lists that reach the engine.
TimeLine span(float start, float end) {
    TimeLine t;
    t.start = start;
    t.end = end;
    return t;
}

// Copies at most 256 values but stores count exactly as given, so a test can claim more values
// than the record holds, or a negative number.
EmbeddingVector embedding(const std::vector<float>& values, int32_t count) {
    EmbeddingVector e;
    for (size_t i = 0; i < values.size() && i < 256; ++i) e.values[i] = values[i];
    e.count = count;
    return e;
}

// Each caller passes a different name, so no test reads a result written by another.
std::string resultPath(const std::string& name) { return testsupport::tempDir() + "/" + name + ".json"; }

// Empty when the file does not exist.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    // Inserting from a stream that failed to open adds no characters, so a missing file and an
    // empty one both read as "".
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a
// value. After a parse error the caller still gets a root and goes on.
Json::Value parse(const std::string& text) {
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
    return root;
}

// Returns a reference into root, so root must outlive every use of the result. Taking root as
// const also keeps the lookups from adding missing members to it.
const Json::Value& scanRecord(const Json::Value& root) { return root["ANALYZED_INFO"][0]["REGIONS"][0]["DATA"][0]; }

// Times are given in milliseconds, while the report writes them in microseconds: clip(1000, 5000)
// becomes "1000000" and "5000000".
std::shared_ptr<ROVivazevazo::InputMediaItem> clip(int64_t startMs, int64_t endMs) {
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(9);
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(endMs);
    return item;
}

TEST(AudioScannerReport, WritesTheWholeFileOnOneLine) {
    ScopedScriptedHushkit engine;
    {
        std::lock_guard<std::mutex> l(engine.script().lock);
        // The version is split into groups of three decimal digits: 1020003 is 1, 020 and 003,
        // written as "1.20.3".
        engine.script().version = 1020003;
        // Classes 6 and 7 both become "Speaker", told apart by INDEX 0 and 1, while class 0
        // becomes "Voice" and has no INDEX. The report keeps the engine's order.
        engine.script().classes = {6, 7, 0};
        // Spans are looked up by class number, so nine entries cover classes 0 to 8. Class 7 is
        // left without spans to show that its TIMELINES member is then omitted and only a size of
        // 0 is written.
        engine.script().spans.resize(9);
        engine.script().spans[6] = {span(1.5f, 2.0f)};
        engine.script().spans[0] = {span(0.1f, 0.25f)};
        engine.script().embeddings = {embedding({0.1f, -0.5f}, 2), embedding({}, 0)};
    }
    const std::string path = resultPath("whole");
    ScannerRig rig("", path, clip(1000, 5000));
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), 0);
    // The comparison is by exact text. Members appear in alphabetical order because JsonCpp keeps
    // object keys sorted, and 0.1f prints as 0.10000000149011612 because the float is widened to
    // double.
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUDIO_ONLY\",\"REGIONS\":[{\"DATA\":[{\"CLASSES\":["
              "{\"INDEX\":0,\"TIMELINES\":[{\"END\":2.0,\"START\":1.5}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Speaker\"},"
              "{\"INDEX\":1,\"TIMELINE_SIZE\":0,\"TYPE\":\"Speaker\"},"
              "{\"TIMELINES\":[{\"END\":0.25,\"START\":0.10000000149011612}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Voice\"}],"
              "\"CLASS_SIZE\":3,\"SPEAKER_ID_INFO\":["
              "{\"INDEX\":0,\"SPEAKER_ID_INFO_DATA\":[0.10000000149011612,-0.5],\"SPEAKER_ID_INFO_SIZE\":2,"
              "\"TYPE\":\"Speaker\"},"
              "{\"INDEX\":1,\"SPEAKER_ID_INFO_SIZE\":0,\"TYPE\":\"Speaker\"}],\"SPEAKER_ID_INFO_LIST_SIZE\":2}],"
              "\"END_TIME_US\":\"5000000\",\"INTERVAL_US\":\"90000\",\"START_TIME_US\":\"1000000\"}],"
              "\"SOL_NAME\":\"AudioScanner\",\"VERSION\":\"1.20.3\"}],\"META_DATA_FORMAT_VERSION\":\"1.1\"}");
}

// One scripted engine answer and the report it must lead to. The spans are not part of the case,
// since each class gets the same one.
struct ReportCase {
    const char* name;
    // A negative result is passed on as the report's own answer and no file is written, as with -3
    // in "NoClasses". An empty list with result 0 is a success and does write a file.
    int32_t classesResult;
    std::vector<EraserContent> classes;
    std::vector<EmbeddingVector> embeddings;
    bool slowMotion;        // the scanned clip is a 4x slow-motion recording
    int answer;
    const char* expected;   // the scan record, or null when no file is written
};

class AudioScannerReportThreads : public ::testing::TestWithParam<ReportCase> {};

TEST_P(AudioScannerReportThreads, ScanRecordFollowsTheEngine) {
    const ReportCase& c = GetParam();
    ScopedScriptedHushkit engine;
    {
        std::lock_guard<std::mutex> l(engine.script().lock);
        engine.script().classesResult = c.classesResult;
        engine.script().classes = c.classes;
        // Gives classes 0 to 8 the span 1.5 to 2.0 seconds. Class 12 in "UnknownClassLeftOut" lies
        // beyond this list and must be dropped, leaving CLASS_SIZE at 1 rather than 2.
        engine.script().spans.assign(9, {span(1.5f, 2.0f)});
        engine.script().embeddings = c.embeddings;
    }
    const std::string path = resultPath(c.name);
    auto item = clip(0, 2000);
    // Both the item and its content are marked as slow motion. At 4x the reported times are
    // multiplied by four, so the span 1.5 to 2.0 is written as 6.0 to 8.0.
    if (c.slowMotion) {
        item->setIsSlowMotion(true);
        auto video = std::make_shared<ROVivazevazo::Video>();
        video->setIsSlowMotion(true);
        video->setRecordingMode(13);
        item->setContent(video);
    }
    ScannerRig rig("MSS", path, item);
    rig.start();
    // A stream that ends at once: the scanner learns the clip's kind from its last block.
    EXPECT_EQ(rig.process(nullptr, 0, 0, true, true), AudioScanner::kResultEndOfStream);
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), c.answer);
    const std::string text = readFile(path);
    if (c.expected == nullptr) {
        EXPECT_EQ(text, "");
        return;
    }
    // An empty indentation makes the writer put everything on one line, which is the form of the
    // expected strings.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // The parsed root is a temporary that lives until the end of this statement, so the reference
    // from scanRecord() stays valid while the record is written.
    EXPECT_EQ(Json::writeString(writer, scanRecord(parse(text))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioScannerReportThreads,
    ::testing::Values(
        ReportCase{"NoClasses", -3, {}, {}, false, -3, nullptr},
        ReportCase{"EmptyList", 0, {}, {}, false, 0, "{\"CLASS_SIZE\":0,\"SPEAKER_ID_INFO_LIST_SIZE\":0}"},
        ReportCase{"RepeatedClass", 0, {1, 1}, {}, false, 0,
                   "{\"CLASSES\":[{\"TIMELINES\":[{\"END\":2.0,\"START\":1.5}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Music\"},"
                   "{\"TIMELINES\":[{\"END\":2.0,\"START\":1.5}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Music\"}],"
                   "\"CLASS_SIZE\":2,\"SPEAKER_ID_INFO_LIST_SIZE\":0}"},
        ReportCase{"SlowMotionWeight", 0, {8}, {}, true, 0,
                   "{\"CLASSES\":[{\"TIMELINES\":[{\"END\":8.0,\"START\":6.0}],\"TIMELINE_SIZE\":1,"
                   "\"TYPE\":\"SpeakerOthers\"}],\"CLASS_SIZE\":1,\"SPEAKER_ID_INFO_LIST_SIZE\":0}"},
        ReportCase{"UnknownClassLeftOut", 0, {12, 5}, {}, false, 0,
                   "{\"CLASSES\":[{\"TIMELINES\":[{\"END\":2.0,\"START\":1.5}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Noise\"}],"
                   "\"CLASS_SIZE\":1,\"SPEAKER_ID_INFO_LIST_SIZE\":0}"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Counts outside the record are clamped: 300 becomes 256 and -4 becomes 0. With nothing to write,
// the SPEAKER_ID_INFO_DATA member is left out instead of being an empty array.
TEST(AudioScannerReport, EmbeddingReadsAtMostItsRecord) {
    ScopedScriptedHushkit engine;
    {
        std::lock_guard<std::mutex> l(engine.script().lock);
        engine.script().embeddings = {embedding(std::vector<float>(256, 0.25f), 300), embedding({1.0f}, -4)};
    }
    const std::string path = resultPath("oversized");
    ScannerRig rig("MSS", path, clip(0, 1000));
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), 0);
    const Json::Value root = parse(readFile(path));
    const Json::Value& speakers = scanRecord(root)["SPEAKER_ID_INFO"];
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_EQ(speakers[0]["SPEAKER_ID_INFO_SIZE"].asInt(), 256);
    EXPECT_EQ(speakers[0]["SPEAKER_ID_INFO_DATA"].size(), 256u);
    EXPECT_EQ(speakers[1]["SPEAKER_ID_INFO_SIZE"].asInt(), 0);
    EXPECT_FALSE(speakers[1].isMember("SPEAKER_ID_INFO_DATA"));
}

// A result path in a folder that does not exist: the report still answers success, and nothing is written there
// (no folder made, no file), the failed open logged.
TEST(AudioScannerReport, UnwritablePathStillAnswersSuccess) {
    ScopedScriptedHushkit engine;
    const std::string folder = testsupport::tempDir() + "/missing";
    // A folder left by an earlier run could let the open succeed, so it is removed before the
    // report is made.
    std::filesystem::remove_all(folder);
    const std::string path = folder + "/dir/result.json";
    platform::ScopedLogCapture logs;
    ScannerRig rig("MSS", path, clip(0, 1000));
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(logs.containsSubstring(nullptr, "unable to open file : " + path));
}

// Keys are numbered by position, giving "Speaker_0", "Speaker_1" and so on, so two calls with
// equal vectors build maps with equal content but separate objects.
std::shared_ptr<ROVivazevazo::SpeakerIDInfoMap> speakers(const std::vector<std::vector<float>>& vectors) {
    auto map = ROVivazevazo::newSpeakerIDInfoMap();
    for (size_t i = 0; i < vectors.size(); ++i) {
        const std::string key = "Speaker_" + std::to_string(i);
        (*map)[key] = std::make_shared<ROVivazevazo::SpeakerIDInfo>(vectors[i].data(),
                                                                    static_cast<int>(vectors[i].size()), key);
    }
    return map;
}

// Walks through the answers of an import: INT_MIN without a map, 3 when the content differs from
// the last import, and -17 when it is the same. The repeated calls pass new map objects, so the
// comparison must be by content and not by pointer.
TEST(AudioScannerReport, EmbeddingsAreImportedWhenTheMapChanges) {
    ScopedScriptedHushkit engine;
    ScannerRig rig("MSS");
    auto import = [&](const std::shared_ptr<ROVivazevazo::SpeakerIDInfoMap>& map) {
        auto task = std::make_shared<VUVurevoruvo::Task>();
        task->setInt("processType", AudioScanner::IMPORT_EMBEDDINGS);
        // A null map leaves the "speakerMap" entry out of the task altogether.
        if (map != nullptr) task->setSharedPtr("speakerMap", map);
        return rig.scanner().process(task, nullptr);
    };
    EXPECT_EQ(import(nullptr), INT_MIN);
    // The first import counts as a change even without entries.
    EXPECT_EQ(import(speakers({})), 3);
    EXPECT_EQ(import(speakers({})), -17);
    std::vector<float> longVector(300, 0.5f);
    EXPECT_EQ(import(speakers({{0.1f, 0.2f}, longVector})), 3);
    EXPECT_EQ(import(speakers({{0.1f, 0.2f}, longVector})), -17);
    // The changed value is at index 299, past the 256 values the engine receives, and it still
    // counts as a change.
    longVector.back() = 0.75f;
    EXPECT_EQ(import(speakers({{0.1f, 0.2f}, longVector})), 3);
    EXPECT_EQ(import(speakers({})), 3);
    std::lock_guard<std::mutex> l(engine.script().lock);
    const auto& imported = engine.script().imported;
    // Only the four calls that answered 3 reach the engine; the missing map and the two repeats
    // are stopped earlier.
    ASSERT_EQ(imported.size(), 4u);
    EXPECT_TRUE(imported[0].empty());
    ASSERT_EQ(imported[1].size(), 2u);
    int32_t counts[2] = {imported[1][0].count, imported[1][1].count};
    // The order in which the map's entries reach the engine is not part of the check, so the
    // counts are sorted first.
    std::sort(counts, counts + 2);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 256);
    EXPECT_TRUE(imported[3].empty());
}

// The stand-in engine classes the 100 ms windows of what it scanned; the report carries its classes and spans.
TEST(AudioScannerStandInThreads, ReportsClassesAndSpansOfTones) {
    // Five seconds in all: one of silence, two at 200 Hz, one at 2000 Hz and one at 6000 Hz. The
    // silence gets no class, so the first reported span starts at 1.0.
    std::vector<int16_t> pcm = testsupport::tone(0.0, 1.0, 0.0);
    testsupport::append(pcm, testsupport::tone(200.0, 2.0, 0.5));
    testsupport::append(pcm, testsupport::tone(2000.0, 1.0, 0.5));
    testsupport::append(pcm, testsupport::tone(6000.0, 1.0, 0.5));
    const std::string path = resultPath("tones");
    ScannerRig rig("", path, clip(0, 5000));
    rig.start();
    rig.feedWindow(pcm, 4096, 0, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), 0);
    const Json::Value root = parse(readFile(path));
    EXPECT_EQ(root["ANALYZED_INFO"][0]["VERSION"].asString(), "1.0.0");
    const Json::Value& record = scanRecord(root);
    ASSERT_EQ(record["CLASS_SIZE"].asUInt(), 3u);
    const char* types[3] = {"Voice", "Music", "Noise"};
    const double spans[3][2] = {{1.0, 3.0}, {3.0, 4.0}, {4.0, 5.0}};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const Json::Value& cls = record["CLASSES"][i];
        EXPECT_EQ(cls["TYPE"].asString(), types[i]) << i;
        ASSERT_EQ(cls["TIMELINE_SIZE"].asUInt(), 1u) << i;
        EXPECT_NEAR(cls["TIMELINES"][0]["START"].asDouble(), spans[i][0], 1e-4) << i;
        EXPECT_NEAR(cls["TIMELINES"][0]["END"].asDouble(), spans[i][1], 1e-4) << i;
    }
    EXPECT_EQ(record["SPEAKER_ID_INFO_LIST_SIZE"].asUInt(), 0u);
}

TEST(AudioScannerStandInThreads, SpeakerScanFindsTwoSpeakersWithEmbeddings) {
    // One second at 200 Hz, half a second of silence and one second at 440 Hz. The gap separates
    // the speakers, so their spans are 0.0 to 1.0 and 1.5 to 2.5.
    std::vector<int16_t> pcm = testsupport::tone(200.0, 1.0, 0.5);
    testsupport::append(pcm, testsupport::tone(0.0, 0.5, 0.0));
    testsupport::append(pcm, testsupport::tone(440.0, 1.0, 0.5));
    const std::string path = resultPath("speakers");
    ScannerRig rig("SS", path, clip(0, 2500));
    rig.start();
    rig.feedWindow(pcm, 4096, 0, true);
    ASSERT_TRUE(rig.drain());
    ASSERT_TRUE(rig.waitCompleted());
    EXPECT_EQ(rig.scanner().getAnalysisReport(nullptr), 0);
    const Json::Value root = parse(readFile(path));
    const Json::Value& record = scanRecord(root);
    ASSERT_EQ(record["CLASS_SIZE"].asUInt(), 2u);
    const double spans[2][2] = {{0.0, 1.0}, {1.5, 2.5}};
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        const Json::Value& cls = record["CLASSES"][i];
        EXPECT_EQ(cls["TYPE"].asString(), "Speaker") << i;
        EXPECT_EQ(cls["INDEX"].asInt(), static_cast<int>(i));
        ASSERT_EQ(cls["TIMELINE_SIZE"].asUInt(), 1u) << i;
        EXPECT_NEAR(cls["TIMELINES"][0]["START"].asDouble(), spans[i][0], 1e-4) << i;
        EXPECT_NEAR(cls["TIMELINES"][0]["END"].asDouble(), spans[i][1], 1e-4) << i;
    }
    // Each embedding is its tone's normalised autocorrelation: cos(2 pi f k / 48000), shortened by the lag.
    ASSERT_EQ(record["SPEAKER_ID_INFO_LIST_SIZE"].asUInt(), 2u);
    const double hz[2] = {200.0, 440.0};
    for (Json::ArrayIndex s = 0; s < 2; ++s) {
        const Json::Value& spk = record["SPEAKER_ID_INFO"][s];
        ASSERT_EQ(spk["SPEAKER_ID_INFO_SIZE"].asInt(), 256);
        // Steps of 51 test lags 1, 52, 103, 154, 205 and 256, which includes both ends. Lag k is
        // stored at index k - 1 because lag 0 is not part of the embedding.
        for (int k = 1; k <= 256; k += 51) {
            // The last factor shrinks the value as the lag grows. For 200 Hz at lag 256 the cosine
            // is about 0.914 and the factor 0.75, giving about 0.685.
            const double expected = std::cos(2.0 * M_PI * hz[s] * k / 48000.0) * (1024.0 - k) / 1024.0;
            EXPECT_NEAR(spk["SPEAKER_ID_INFO_DATA"][k - 1].asDouble(), expected, 0.05) << s << " lag " << k;
        }
    }
}

}  // namespace

}  // namespace audio_scanner_report_test
