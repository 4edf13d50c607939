/*
 * Checks the JSON report writer by comparing whole files as text. A report takes initialize with a
 * path and format version, then open, appendAnalyzeData and any number of append calls, and close
 * writes the file and tells whether that worked. The same extractor can be used again: open starts
 * an empty report on the same path, and initialize moves to another path and version. extract is
 * the short route, writing a single region at once with the analysis details kept from the last
 * report. The expected strings rely on JsonCpp sorting object members by name, not by insertion.
 */
#include "ROVivazevazo/Analyze/Module/AnalyzeResultExtractor.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/TestSupport.h"

namespace analyze_result_extractor_test {

namespace {

using ROVivazevazo::AnalyzeResultExtractor;

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, so the comparison fails without an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st;
    // Also true for a directory, since stat succeeds on one.
    return ::stat(path.c_str(), &st) == 0;
}

// Each report file has its own name, so one left by another test cannot satisfy a check here.
std::string pathFor(const std::string& name) { return testsupport::tempDir() + "/" + name; }

// Times are stored as strings and appear quoted in the report. No DATA member is added, and a
// region without one is written without it.
Json::Value frameRegion(const char* start, const char* end, const char* interval) {
    Json::Value region;
    region["START_TIME_US"] = start;
    region["END_TIME_US"] = end;
    region["INTERVAL_US"] = interval;
    return region;
}

Json::Value frameEntry(const char* raw, const char* size, const char* timestamp) {
    Json::Value entry;
    entry["RAWDATA"] = raw;
    entry["RAW_DATA_SIZE_IN_BYTES"] = size;
    entry["TIMESTAMP_US"] = timestamp;
    return entry;
}

TEST(AnalyzeResultExtractor, WritesContextReportAsOneSortedLine) {
    const std::string path = pathFor("context.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.0");
    ASSERT_TRUE(extractor.open());
    ASSERT_TRUE(extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer"));
    Json::Value region = frameRegion("0", "5000000", "90000");
    // The timestamp is 2^64 - 1, which a double cannot hold exactly. Passing it as a string keeps
    // all 20 digits.
    region["DATA"][0] = frameEntry("0 12 255", "3", "18446744073709551615");
    region["DATA"][1] = frameEntry("", "0", "90000");
    ASSERT_TRUE(extractor.append(region));
    ASSERT_TRUE(extractor.close());
    // DATA was set last yet comes first in its region, because members are sorted by name. The
    // line has no newline at its end, which an exact comparison would notice.
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"REGIONS\":[{\"DATA\":["
              "{\"RAWDATA\":\"0 12 255\",\"RAW_DATA_SIZE_IN_BYTES\":\"3\",\"TIMESTAMP_US\":\"18446744073709551615\"},"
              "{\"RAWDATA\":\"\",\"RAW_DATA_SIZE_IN_BYTES\":\"0\",\"TIMESTAMP_US\":\"90000\"}],"
              "\"END_TIME_US\":\"5000000\",\"INTERVAL_US\":\"90000\",\"START_TIME_US\":\"0\"}],"
              "\"SOL_NAME\":\"MediaContextAnalyzer\",\"VERSION\":\"1.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST(AnalyzeResultExtractor, WritesScanRecordNumbersWithJsoncppDefaults) {
    const std::string path = pathFor("scan.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.1");
    extractor.open();
    extractor.appendAnalyzeData("1.20.3", "AUDIO_ONLY", "AudioScanner");
    Json::Value span;
    // Widening 0.1f to double exposes its rounding error: the report shows 0.10000000149011612,
    // with 17 significant digits. The 2.5 below is exact in binary and stays short.
    span["START"] = static_cast<double>(0.1f);
    span["END"] = 2.5;
    Json::Value voice;
    voice["TYPE"] = "Voice";
    voice["TIMELINE_SIZE"] = 1u;
    voice["TIMELINES"][0] = span;
    Json::Value speaker;
    speaker["TYPE"] = "Speaker";
    speaker["INDEX"] = 1;
    // The count is written even when it is 0, while TIMELINES is left out altogether, so a reader
    // should go by the count.
    speaker["TIMELINE_SIZE"] = 0u;
    Json::Value embedding;
    embedding["TYPE"] = "Speaker";
    embedding["INDEX"] = 0;
    embedding["SPEAKER_ID_INFO_SIZE"] = 2;
    embedding["SPEAKER_ID_INFO_DATA"][0] = static_cast<double>(-0.5f);
    // A double keeps its decimal point and is written as 1.0, whereas the unsigned count 1u above
    // is written as 1. The type given to a value therefore changes the file.
    embedding["SPEAKER_ID_INFO_DATA"][1] = 1.0;
    Json::Value record;
    record["CLASS_SIZE"] = 2u;
    record["CLASSES"][0] = voice;
    record["CLASSES"][1] = speaker;
    record["SPEAKER_ID_INFO_LIST_SIZE"] = 1u;
    record["SPEAKER_ID_INFO"][0] = embedding;
    Json::Value region = frameRegion("-1", "2000000", "0");
    region["DATA"][0] = record;
    extractor.append(region);
    ASSERT_TRUE(extractor.close());
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUDIO_ONLY\",\"REGIONS\":[{\"DATA\":[{\"CLASSES\":["
              "{\"TIMELINES\":[{\"END\":2.5,\"START\":0.10000000149011612}],\"TIMELINE_SIZE\":1,\"TYPE\":\"Voice\"},"
              "{\"INDEX\":1,\"TIMELINE_SIZE\":0,\"TYPE\":\"Speaker\"}],\"CLASS_SIZE\":2,"
              "\"SPEAKER_ID_INFO\":[{\"INDEX\":0,\"SPEAKER_ID_INFO_DATA\":[-0.5,1.0],\"SPEAKER_ID_INFO_SIZE\":2,"
              "\"TYPE\":\"Speaker\"}],\"SPEAKER_ID_INFO_LIST_SIZE\":1}],"
              "\"END_TIME_US\":\"2000000\",\"INTERVAL_US\":\"0\",\"START_TIME_US\":\"-1\"}],"
              "\"SOL_NAME\":\"AudioScanner\",\"VERSION\":\"1.20.3\"}],\"META_DATA_FORMAT_VERSION\":\"1.1\"}");
}

TEST(AnalyzeResultExtractor, ReportWithoutRegionHasNoRegions) {
    const std::string path = pathFor("empty.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    // Without an append the REGIONS member is missing, not an empty array.
    ASSERT_TRUE(extractor.close());
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"SOL_NAME\":\"MediaContextAnalyzer\","
              "\"VERSION\":\"1.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST(AnalyzeResultExtractor, SecondReportReplacesTheFirst) {
    const std::string path = pathFor("twice.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    extractor.append(frameRegion("0", "1", "2"));
    // Two regions go into the first report and one into the second, so anything left over would
    // show up in the final text.
    extractor.append(frameRegion("3", "4", "5"));
    ASSERT_TRUE(extractor.close());
    // Opening again without initialize keeps the path and format version but drops the previous
    // details and regions. The second close then overwrites the file.
    extractor.open();
    extractor.appendAnalyzeData("2.0", "AUTO_TRIM", "MediaContextAnalyzer");
    extractor.append(frameRegion("6", "7", "8"));
    ASSERT_TRUE(extractor.close());
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"REGIONS\":[{\"END_TIME_US\":\"7\","
              "\"INTERVAL_US\":\"8\",\"START_TIME_US\":\"6\"}],\"SOL_NAME\":\"MediaContextAnalyzer\","
              "\"VERSION\":\"2.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST(AnalyzeResultExtractor, InitializeAgainMovesToTheNewPathAndVersion) {
    const std::string first = pathFor("first.json");
    const std::string second = pathFor("second.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(first, "1.1");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    ASSERT_TRUE(extractor.close());
    // Takes effect for the next report; the file already written to the first path is left as it
    // was.
    extractor.initialize(second, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    ASSERT_TRUE(extractor.close());
    // The closing brace is part of the search text because this member sorts after ANALYZED_INFO
    // and so ends the line.
    EXPECT_NE(readFile(first).find("\"META_DATA_FORMAT_VERSION\":\"1.1\"}"), std::string::npos);
    EXPECT_NE(readFile(second).find("\"META_DATA_FORMAT_VERSION\":\"1.0\"}"), std::string::npos);
}

TEST(AnalyzeResultExtractor, ExtractWritesTheOneRegionAndKeepsTheAnalysedInfo) {
    const std::string path = pathFor("extract.json");
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    extractor.append(frameRegion("0", "1", "2"));
    extractor.append(frameRegion("3", "4", "5"));
    ASSERT_TRUE(extractor.close());
    // Works after close, without another open. Both earlier regions are replaced by this one,
    // while the type, solution name and version set by appendAnalyzeData are reused.
    ASSERT_TRUE(extractor.extract(frameRegion("9", "10", "11")));
    EXPECT_EQ(readFile(path),
              "{\"ANALYZED_INFO\":[{\"DATA_TYPE\":\"AUTO_TRIM\",\"REGIONS\":[{\"END_TIME_US\":\"10\","
              "\"INTERVAL_US\":\"11\",\"START_TIME_US\":\"9\"}],\"SOL_NAME\":\"MediaContextAnalyzer\","
              "\"VERSION\":\"1.0\"}],\"META_DATA_FORMAT_VERSION\":\"1.0\"}");
}

TEST(AnalyzeResultExtractor, ExtractWithoutPathFails) {
    platform::ScopedLogCapture logs;
    AnalyzeResultExtractor extractor;
    // No path has been set, so there is nowhere to write; the call returns false and logs the
    // reason.
    EXPECT_FALSE(extractor.extract(frameRegion("0", "1", "2")));
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] extract : Target Path is nullptr"));

    const std::string path = pathFor("finalized.json");
    extractor.initialize(path, "1.0");
    // After finalize the extractor refuses just as it did before initialize, and the path given
    // one line earlier is not written.
    extractor.finalize();
    EXPECT_FALSE(extractor.extract(frameRegion("0", "1", "2")));
    EXPECT_FALSE(exists(path));
}

struct UnwritableCase {
    // Used both in a file name and as the generated test name, so it has to be made of letters,
    // digits or underscores, which is what GoogleTest accepts.
    const char* name;
    std::string path;
};

class AnalyzeResultExtractorUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(AnalyzeResultExtractorUnwritable, CloseFailsAndWritesNothing) {
    const std::string& path = GetParam().path;
    platform::ScopedLogCapture logs;
    AnalyzeResultExtractor extractor;
    extractor.initialize(path, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    extractor.append(frameRegion("0", "1", "2"));
    // A bad path is reported here, when the file is opened for writing, so the result of close is
    // the one to check.
    EXPECT_FALSE(extractor.close());
    EXPECT_TRUE(logs.contains(nullptr, "[ZU Analyzer] close unable to open file : " + path));
    // The extractor stays usable: a later report to a good path is written.
    const std::string good = pathFor(std::string("after-") + GetParam().name + ".json");
    extractor.initialize(good, "1.0");
    extractor.open();
    extractor.appendAnalyzeData("1.0", "AUTO_TRIM", "MediaContextAnalyzer");
    EXPECT_TRUE(extractor.close());
    EXPECT_TRUE(exists(good));
}

// Three reasons why a file cannot be opened: no name, a missing parent directory, and a path that
// is itself a directory. The second also shows that the extractor does not create missing
// directories.
INSTANTIATE_TEST_SUITE_P(
    Paths, AnalyzeResultExtractorUnwritable,
    ::testing::Values(UnwritableCase{"empty", ""},
                      UnwritableCase{"missingDirectory", testsupport::tempDir() + "/no/such/dir/result.json"},
                      UnwritableCase{"directory", testsupport::tempDir()}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace analyze_result_extractor_test
