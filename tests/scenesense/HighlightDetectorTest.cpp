/*
 * Tests the highlight detector in its two uses: fed with frames, and loaded with a stored
 * analysis. In the first, init opens a sequence, process takes NV12 frames through host models or
 * model files, and getAnalyzedData collects one block per analysed frame and closes the sequence.
 * In the second, setAnalyzedData loads blocks built by the helpers here, and getAnalyzedScores or
 * setScores turn sections into scored times. The model provider, results path and model directory
 * are set on the class and not on an instance, so a test's setting would carry over to the next.
 */
#include "HostModels.h"
#include "filemode/VideoDecoder.h"
#include "highlight/HighlightDetector.h"
#include "kp/HighlightData.h"
#include "kp/PackedFrameData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace highlight_detector_test {

namespace {

using MediaContextAnalyzer::AnalyzedData;
using MediaContextAnalyzer::HighlightDetector;
using MediaContextAnalyzer::RawData;
using MediaContextAnalyzer::SceneScore;
using MediaContextAnalyzer::VideoProperty;

constexpr const char* kTag = "MCA_HighlightDetector";

// One luma byte per pixel and half as many again for chroma, with the same value throughout: 64 x
// 48 gives 64 * 48 * 3 / 2 = 4,608 bytes.
std::vector<uint8_t> nv12(int w, int h, uint8_t value) { return std::vector<uint8_t>(w * h * 3 / 2, value); }

// A stored block: pose count, keyword count, then the records, in a block of `size` bytes.
RawData block(uint32_t poses, uint32_t keywords, int32_t size, int64_t ts, int16_t keywordClass = 5) {
    // Allocated with calloc because StoredData releases it with free. The pose records are not
    // written and stay zero. The size has to cover at least the 8-byte header.
    auto* data = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
    memcpy(data, &poses, 4);
    memcpy(data + 4, &keywords, 4);
    // Records start after the header: with one pose the keywords begin at 8 + 568 = 576. The cast
    // makes this size_t arithmetic, so a huge pose count does not wrap on a 64-bit build.
    const size_t entries = 8 + 568 * static_cast<size_t>(poses);
    // Stops at the end of the block, so a header may claim more than the block holds without a
    // write past the allocation. With one pose, two keywords and 583 bytes, the second entry would
    // end at 584 and is left out.
    for (uint32_t k = 0; k < keywords && entries + 4 * (k + 1) <= static_cast<size_t>(size); ++k) {
        kp::keyword::keyword_conf_t entry{keywordClass, 180, 0};
        memcpy(data + entries + 4 * k, &entry, 4);
    }
    return RawData{data, size, 0, ts};
}

// Owns the blocks of a stored analysis made by the test.
struct StoredData {
    AnalyzedData data;
    ~StoredData() {
        for (RawData& raw : data.rawDataList) free(raw.data);
    }
    void add(RawData raw) { data.rawDataList.push_back(raw); }
};

// The expected rgbSize is three bytes per target pixel, for example 1280 * 720 * 3 = 2,764,800.
struct TargetCase {
    int w, h, orientation;
    int targetW, targetH, rgbSize;
};

class DetectorTargetSize : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DetectorTargetSize, BoundsTheAnalysedFrames) {
    scenetest::ScopedHostModels models{scenetest::HostNetworks()};
    const TargetCase& c = GetParam();
    VideoProperty property{c.w, c.h, c.w, c.h, 21, c.orientation};
    HighlightDetector detector(&property);
    ASSERT_EQ(0, detector.init());
    EXPECT_EQ(c.targetW, detector.targetWidth());
    EXPECT_EQ(c.targetH, detector.targetHeight());
    EXPECT_EQ(c.rgbSize, detector.rgbSize());
    detector.release();
}

// The limits are not one simple box: 1440x1080 comes down to a height of 720, while 1920x1088
// becomes 1280 wide and 726 high. Fractions end on an even number: 700 * 1280 / 1300 = 689.2 gives
// 690, and 1088 * 1280 / 1920 = 725.3 gives 726. Turns of 90 and 270 swap the sides, 180 and 45 do
// not, and 64x48 is not enlarged.
INSTANTIATE_TEST_SUITE_P(Frames, DetectorTargetSize,
                         ::testing::Values(TargetCase{1920, 1080, 0, 1280, 720, 2764800},
                                           TargetCase{1440, 1080, 0, 960, 720, 2073600},
                                           TargetCase{1080, 1920, 0, 720, 1280, 2764800},
                                           TargetCase{1280, 720, 0, 1280, 720, 2764800},
                                           TargetCase{720, 1280, 0, 720, 1280, 2764800},
                                           TargetCase{3840, 2160, 0, 1280, 720, 2764800},
                                           TargetCase{1000, 1000, 0, 720, 720, 1555200},
                                           TargetCase{700, 1300, 0, 690, 1280, 2649600},
                                           TargetCase{1920, 1088, 0, 1280, 726, 2787840},
                                           TargetCase{1281, 721, 0, 1280, 720, 2764800},
                                           TargetCase{1920, 1080, 90, 720, 1280, 2764800},
                                           TargetCase{1920, 1080, 270, 720, 1280, 2764800},
                                           TargetCase{1920, 1080, 180, 1280, 720, 2764800},
                                           TargetCase{1920, 1080, 45, 1280, 720, 2764800},
                                           TargetCase{64, 48, 0, 64, 48, 9216}));

class HighlightDetectorFrames : public ::testing::Test {
protected:
    static constexpr int kW = 64, kH = 48;
    scenetest::HostNetworks networks;
    VideoProperty property{kW, kH, kW, kH, 21, 0};
};

// Frames are turned down in different ways: one before init or with a negative time stamp is not
// counted, while a buffer one byte short counts as received but not as processed. The duration
// stays 1000, so the skipped frame at 2000 does not extend it.
TEST_F(HighlightDetectorFrames, CountsOnlyFramesOfAnOpenSequence) {
    scenetest::ScopedHostModels models(networks);
    platform::ScopedLogCapture capture;
    HighlightDetector detector(&property);
    std::vector<uint8_t> frame = nv12(kW, kH, 90);
    detector.process(frame.data(), static_cast<int32_t>(frame.size()), 0);
    EXPECT_TRUE(capture.contains(kTag, "HighlightDetector::process not started status"));
    ASSERT_EQ(0, detector.init());
    detector.process(frame.data(), static_cast<int32_t>(frame.size()), -5);
    EXPECT_EQ(0, detector.receivedFrames());
    EXPECT_EQ(0, detector.processedFrames());
    detector.process(frame.data(), static_cast<int32_t>(frame.size()), 1000);
    detector.process(frame.data(), static_cast<int32_t>(frame.size()) - 1, 2000);  // short frame: skipped
    EXPECT_EQ(2, detector.receivedFrames());
    EXPECT_EQ(1, detector.processedFrames());
    EXPECT_EQ(1000, detector.duration());
    detector.release();
}

TEST_F(HighlightDetectorFrames, NoFrameGivesEmptyData) {
    scenetest::ScopedHostModels models(networks);
    platform::ScopedLogCapture capture;
    HighlightDetector detector(&property);
    ASSERT_EQ(0, detector.init());
    AnalyzedData& data = detector.getAnalyzedData();
    EXPECT_EQ(2u, data.solutionType);
    EXPECT_TRUE(data.rawDataList.empty());
    EXPECT_TRUE(capture.contains(kTag, "getAnalyzedData : no frame processed"));
    EXPECT_TRUE(detector.getAnalyzedScores().empty());
    EXPECT_TRUE(capture.contains(kTag, "getAnalyzedScores : no frame processed"));
    detector.release();
}

TEST_F(HighlightDetectorFrames, OneBlockPerFrameThenTheSequenceIsClosed) {
    networks.keyword->hot_begin = 3;
    networks.keyword->hot_end = 6;
    scenetest::ScopedHostModels models(networks);
    platform::ScopedLogCapture capture;
    HighlightDetector detector(&property);
    ASSERT_EQ(0, detector.init());
    std::vector<uint8_t> frame = nv12(kW, kH, 120);
    constexpr int kFrames = 10;
    for (int i = 0; i < kFrames; ++i) detector.process(frame.data(), static_cast<int32_t>(frame.size()), i * 100000);
    // The copy shares its block pointers with the detector, as the pointer comparison below shows,
    // so the blocks have to be read before release().
    AnalyzedData data = detector.getAnalyzedData();
    EXPECT_EQ(0u, data.solutionType);
    EXPECT_EQ(static_cast<uint32_t>(kFrames), data.frameCount);
    ASSERT_EQ(static_cast<size_t>(kFrames), data.rawDataList.size());
    uint32_t total = 0;
    int withKeywords = 0;
    for (int i = 0; i < kFrames; ++i) {
        const RawData& raw = data.rawDataList[i];
        EXPECT_EQ(i * 100000, raw.timestamp);
        EXPECT_EQ(0, raw.flag);
        uint32_t poses, keywords;
        memcpy(&poses, raw.data, 4);
        memcpy(&keywords, raw.data + 4, 4);
        EXPECT_EQ(0u, poses);  // no person is detected
        EXPECT_EQ(8 + 568 * poses + 4 * keywords, static_cast<uint32_t>(raw.size));
        if (keywords > 0) {
            kp::keyword::keyword_conf_t entry;
            memcpy(&entry, raw.data + 8, 4);
            EXPECT_EQ(scenetest::kHotClass, entry.class_index);
            ++withKeywords;
        }
        total += static_cast<uint32_t>(raw.size);
    }
    EXPECT_EQ(total, data.totalSize);
    EXPECT_GT(withKeywords, 0);

    // The sequence is closed: further frames are refused, and a second collection repeats the blocks.
    detector.process(frame.data(), static_cast<int32_t>(frame.size()), 5000000);
    EXPECT_TRUE(capture.contains(kTag, "HighlightDetector::process not started status"));
    // The frame count is zero the second time while the blocks stay listed, so a reader of a
    // repeated collection has to go by the size of the list.
    AnalyzedData again = detector.getAnalyzedData();
    EXPECT_EQ(0u, again.frameCount);
    EXPECT_EQ(static_cast<size_t>(kFrames), again.rawDataList.size());
    EXPECT_EQ(data.rawDataList[0].data, again.rawDataList[0].data);

    detector.release();
    EXPECT_TRUE(detector.getAnalyzedData().rawDataList.empty());
    EXPECT_EQ(2u, detector.getAnalyzedData().solutionType);
}

TEST_F(HighlightDetectorFrames, FileModeAnalysesEveryThirdFrameOfALongVideo) {
    scenetest::ScopedHostModels models(networks);
    std::vector<uint8_t> frame = nv12(kW, kH, 60);
    for (int64_t duration : {int64_t{60000000}, int64_t{15000000}}) {
        MediaContextAnalyzer::VideoDecoder decoder;
        // The decoder is declared first so that it outlives the detector that was given its
        // address. The duration comes from the constructor: seven frames 33,333 µs apart span
        // about 0.2 s, yet 60 s or 15 s is reported.
        HighlightDetector detector(&decoder, kW, kH, 0, duration);
        ASSERT_EQ(0, detector.init());
        for (int i = 0; i < 7; ++i) detector.process(frame.data(), static_cast<int32_t>(frame.size()), i * 33333);
        EXPECT_EQ(7, detector.receivedFrames());
        // Above 20 s every third frame starting with the first is taken, 0, 3 and 6, which makes 3
        // of 7. The 15 s video has all 7 analysed.
        EXPECT_EQ(duration > 20000000 ? 3 : 7, detector.processedFrames()) << duration;
        EXPECT_EQ(duration, detector.duration());
        detector.release();
    }
}

// The accepted field is what loading does with the block, and compatible is what
// checkCompatibility says of it; the two differ for a first block stamped 1. An empty log means
// that no message is checked.
struct StoredCase {
    std::string name;
    uint32_t poses, keywords;
    int32_t size;
    int64_t ts;
    bool accepted;
    bool compatible;
    std::string log;
};

class DetectorStoredBlocks : public ::testing::TestWithParam<StoredCase> {};

TEST_P(DetectorStoredBlocks, AreLoadedOrSkipped) {
    const StoredCase& c = GetParam();
    platform::ScopedLogCapture capture;
    StoredData stored;
    stored.add(block(c.poses, c.keywords, c.size, c.ts));
    HighlightDetector detector;
    detector.setAnalyzedData(stored.data);
    EXPECT_EQ(c.accepted ? 1 : 0, detector.processedFrames());
    if (!c.log.empty()) {
        EXPECT_TRUE(capture.contains(kTag, c.log)) << c.log;
    }
    EXPECT_EQ(c.compatible ? 0 : -10, detector.checkCompatibility(stored.data));
}

// One pose and two keywords need 8 + 568 + 2 * 4 = 584 bytes, so 583 is refused and 600 is
// accepted. HugeCount guards the size check against wrapping: in signed 32-bit arithmetic
// 0xFFFFFFFF poses would come to 8 - 568 = -560 bytes and seem to fit. FirstStampedOne is dropped
// as a repeat although no block precedes it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DetectorStoredBlocks,
    ::testing::Values(StoredCase{"Exact", 1, 2, 584, 1000, true, true, ""},
                      StoredCase{"Larger", 1, 2, 600, 1000, true, true, ""},
                      StoredCase{"Truncated", 1, 2, 583, 1000, false, false,
                                 "setAnalyzedData invalid size ts 1000, nPoses 1, nKeywords 2"},
                      StoredCase{"HugeCount", 0xFFFFFFFFu, 0, 64, 1000, false, false,
                                 "setAnalyzedData invalid size ts 1000, nPoses -1, nKeywords 0"},
                      StoredCase{"FirstStampedOne", 0, 1, 12, 1, false, true, "setAnalyzedData same ts 1"},
                      StoredCase{"HeaderOnly", 0, 0, 8, 500, true, true, ""}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

TEST(HighlightDetector, StoredDataSkipsRepeatsAndMissingBlocks) {
    platform::ScopedLogCapture capture;
    StoredData stored;
    stored.add(block(0, 1, 12, 100));
    stored.add(block(0, 1, 12, 100));
    stored.data.rawDataList.push_back(RawData{nullptr, 12, 0, 200});
    stored.add(block(0, 1, 12, 3000100));
    HighlightDetector detector;
    detector.setAnalyzedData(stored.data);
    // The repeat and the null block are dropped, which leaves the stamps 100 and 3,000,100 and a
    // duration of 3,000,000.
    EXPECT_EQ(2, detector.processedFrames());
    EXPECT_EQ(3000000, detector.duration());
    EXPECT_TRUE(capture.contains(kTag, "setAnalyzedData same ts 100"));
    EXPECT_TRUE(capture.contains(kTag, "setAnalyzedData rawData.data is null (ts 200). continue"));

    // A list without a usable block is incompatible, whether it is empty or holds just a null
    // block.
    AnalyzedData none;
    EXPECT_EQ(-10, detector.checkCompatibility(none));
    AnalyzedData missing;
    missing.rawDataList.push_back(RawData{nullptr, 0, 0, 7});
    EXPECT_EQ(-10, detector.checkCompatibility(missing));
    EXPECT_TRUE(capture.contains(kTag, "checkCompatibility rawData.data is null (ts 7). continue"));
}

kp::HighlightData section(int64_t first, int64_t last, int32_t type, int64_t start, int64_t end, int64_t peak,
                          const char* name) {
    kp::HighlightData h;
    h.start_index = first;
    h.end_index = last;
    h.section_type = type;
    h.peak_index = (first + last) / 2;
    h.start_ts = start;
    h.end_ts = end;
    h.peak_ts = peak;
    h.keywords.push_back({name, 1, 0});
    return h;
}

class HighlightDetectorScores : public ::testing::Test {
protected:
    // The stamps 10 and 100,000,010 give a duration of exactly 100,000,000 µs. The whole-video
    // section and the half-length limit in the tests below are worked from this number.
    void SetUp() override {
        path = testsupport::tempDir() + "/results.txt";
        HighlightDetector::setResultsPath(path);
        // Two stored frames 100 s apart: the detector's duration.
        stored.add(block(0, 0, 8, 10));
        stored.add(block(0, 0, 8, 100000010));
        detector.setAnalyzedData(stored.data);
    }
    void TearDown() override {
        HighlightDetector::setResultsPath("/data/data/com.qor.tessal/cache/results.txt");
    }
    std::string results() const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes an entry as time:score, then p for a peak and f for a set section flag, so a peak at
    // 2 s scored 100 reads 2000000:100p. The list order is kept, which makes the order part of the
    // comparisons.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (const SceneScore& s : detector.scoreList()->getScoreList()) {
            out.push_back(std::to_string(s.time) + ":" + std::to_string(s.score) + (s.isPeak ? "p" : "") +
                          (s.sectionFlag ? "f" : ""));
        }
        return out;
    }

    std::string path;
    StoredData stored;
    HighlightDetector detector;
};

// A scored section leaves five entries: start, end and peak with its score, then zeros 1,000 µs
// before the start and after the end. The third section, of type 1 and with the second one's
// keyword, gets 89 and the flag. The last one overlaps the first (1.5 to 4 s against 1 to 3 s); it
// is listed in the file with score 0 and adds no entries.
TEST_F(HighlightDetectorScores, SelectedSectionsScoreDownwards) {
    detector.setScores({section(0, 10, 0, 1000000, 3000000, 2000000, "a"),
                        section(20, 30, 0, 10000000, 12000000, 11000000, "b"),
                        section(40, 50, 1, 20000000, 22000000, 21000000, "b"),
                        section(5, 15, 0, 1500000, 4000000, 2500000, "c")});
    EXPECT_EQ("general keywords: \n"
              "startTime: 1000000, endTime: 3000000, keywords : a , score : 100\n"
              "startTime: 10000000, endTime: 12000000, keywords : b , score : 90\n"
              "startTime: 20000000, endTime: 22000000, keywords : b , score : 89\n"
              "startTime: 1500000, endTime: 4000000, keywords : c , score : 0\n",
              results());
    EXPECT_EQ((std::vector<std::string>{"1000000:100", "3000000:100", "2000000:100p", "999000:0", "3001000:0",
                                        "10000000:90", "12000000:90", "11000000:90p", "9999000:0", "12001000:0",
                                        "20000000:89f", "22000000:89f", "21000000:89pf", "19999000:0",
                                        "22001000:0"}),
              entries());
}

// Without sections the duration takes their place: 0 to 100 s with the peak at the end. A zero
// entry before the start would lie at -1,000 and is left out, so four entries remain.
TEST_F(HighlightDetectorScores, NoSectionsScoreTheWholeVideo) {
    detector.setScores({});
    EXPECT_EQ((std::vector<std::string>{"0:100f", "100000000:100f", "100000000:100pf", "100001000:0"}), entries());
    EXPECT_EQ("", results());
}

// The twelve sections are 50 ms long, do not overlap and have different keywords. With ten points
// off per new keyword the tenth, k9, is down to 100 - 9 * 10 = 10 and the next would reach 0, so
// k10 is not written.
TEST_F(HighlightDetectorScores, SelectionEndsWhenTheScoreRunsOut) {
    platform::ScopedLogCapture capture;
    std::vector<kp::HighlightData> sections;
    static const char* kNames[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"};
    for (int i = 0; i < 12; ++i) {
        sections.push_back(section(i * 10, i * 10 + 5, 0, i * 100000, i * 100000 + 50000, i * 100000, kNames[i]));
    }
    detector.setScores(sections);
    EXPECT_TRUE(capture.contains(kTag, "Too many regions (10). stop"));
    EXPECT_EQ(std::string::npos, results().find("k10"));
}

// The first section covers 60 of the 100 s. It is still scored in full, but with more than 50 s
// covered the second one gets no entries.
TEST_F(HighlightDetectorScores, ScoringStopsPastHalfTheVideo) {
    detector.setScores({section(0, 10, 0, 0, 60000000, 30000000, "long"),
                        section(20, 30, 0, 70000000, 71000000, 70500000, "short")});
    EXPECT_EQ((std::vector<std::string>{"0:100", "60000000:100", "30000000:100p", "60001000:0"}), entries());
}

// The two stored frames carry no keyword: the highlight library makes one highlight section of the stored times
// (10 µs to 100 s + 10 µs) with its peak on the first frame, scored as the first section.
TEST_F(HighlightDetectorScores, StoredSequenceGivesScores) {
    const std::vector<SceneScore> scores = detector.getAnalyzedScores();
    // The start at 10 µs is less than 1,000 µs into the video, so there is no zero entry before
    // it.
    EXPECT_EQ((std::vector<std::string>{"10:100f", "100000010:100f", "10:100pf", "100001010:0"}), entries());
    EXPECT_EQ(scores.size(), 4u);
}

// Frames 40 to 59 of 100 stored ones, a second apart, carry a confident keyword: the selected section and its
// peak lie in that stretch.
TEST_F(HighlightDetectorScores, StoredKeywordStretchIsTheSection) {
    StoredData keyworded;
    for (int i = 0; i < 100; ++i) {
        const bool hot = i >= 40 && i < 60;
        keyworded.add(block(0, hot ? 1 : 0, hot ? 12 : 8, i * 1000000LL + 10, scenetest::kHotClass));
    }
    // Uses a detector of its own, because the fixture's one is already loaded with two frames.
    HighlightDetector fromStore;
    fromStore.setAnalyzedData(keyworded.data);
    const std::vector<SceneScore> scores = fromStore.getAnalyzedScores();
    std::vector<const SceneScore*> peaks;
    for (const SceneScore& s : scores) {
        if (s.isPeak) peaks.push_back(&s);
    }
    ASSERT_FALSE(peaks.empty());
    EXPECT_GE(peaks.front()->time, 40000000);
    EXPECT_LT(peaks.front()->time, 60000010);
    EXPECT_NE(results().find("startTime: "), std::string::npos) << results();
}

struct ExtremeTimesCase {
    const char* name;
    int64_t first;
    int64_t last;
    int64_t duration;
};
class DetectorStoredExtremeTimes : public ::testing::TestWithParam<ExtremeTimesCase> {};

// Stored time stamps come from outside: a duration or a section end past the int64 range saturates.
TEST_P(DetectorStoredExtremeTimes, ScoreWithoutOverflow) {
    const ExtremeTimesCase& c = GetParam();
    StoredData stored;
    stored.add(block(0, 0, 8, c.first));
    stored.add(block(0, 0, 8, c.last));
    HighlightDetector detector;
    detector.setAnalyzedData(stored.data);
    ASSERT_EQ(2, detector.processedFrames());
    EXPECT_EQ(c.duration, detector.duration());
    const std::vector<SceneScore> scores = detector.getAnalyzedScores();
    ASSERT_FALSE(scores.empty());
    // No time wrapped around from one end of the range to the other.
    const int64_t lowest = std::min({c.first, c.last, c.duration, int64_t{0}});
    for (const SceneScore& s : scores) EXPECT_GE(s.time, lowest);
}

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// The value 2e18 fits in an int64, but seven times that, 1.4e19, passes the limit of about
// 9.22e18. EndAtTheLimit leaves no room for the zero entry 1,000 µs after the end. Backwards has a
// negative duration that still fits. In the last case 9e18 - (-9e18) = 1.8e19 is held at the
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Times, DetectorStoredExtremeTimes,
    ::testing::Values(ExtremeTimesCase{"SevenTimesPassesTheRange", 0, 2000000000000000000, 2000000000000000000},
                      ExtremeTimesCase{"EndAtTheLimit", 10, kInt64Max, kInt64Max - 10},
                      ExtremeTimesCase{"Backwards", 6926536232073625600, 0, -6926536232073625600},
                      ExtremeTimesCase{"DurationPassesTheRange", -9000000000000000000, 9000000000000000000,
                                       kInt64Max}),
    [](const ::testing::TestParamInfo<ExtremeTimesCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A detector deleted without release, its sequence open and frames in flight, finishes those frames before
// it disposes of the models they use.
TEST(HighlightDetectorThreads, DeletionFinishesTheFramesInFlightBeforeDisposingTheModels) {
    constexpr int kFrames = 4;  // the highlight library's frame slots: none of the frames waits for one
    const scenetest::HostNetworks networks;
    // Inferences that take a while.
    auto keyword = std::make_shared<testmodel::KeywordNetwork>();
    keyword->inference_time = std::chrono::milliseconds(10);
    HighlightDetector::setHostModels([networks, keyword](const std::string& network) {
        return network == "Keyword" ? testmodel::make_keyword_operations(keyword) : networks.operations(network);
    });
    {
        VideoProperty property{64, 48, 64, 48, 21, 0};
        HighlightDetector detector(&property);
        // The result is kept and the provider removed before the assertion, because a failed
        // ASSERT returns at once and would leave the provider set for later tests.
        const int32_t ready = detector.init();
        HighlightDetector::setHostModels(nullptr);
        ASSERT_EQ(0, ready);
        std::vector<uint8_t> frame = nv12(64, 48, 70);
        // The frames are handed in without a collection or release afterwards, so the destructor
        // at the end of the block meets an open sequence.
        for (int i = 0; i < kFrames; ++i) {
            detector.process(frame.data(), static_cast<int32_t>(frame.size()), i * 100000);
        }
    }
    EXPECT_TRUE(keyword->disposed);
    // Four inferences show that no frame was dropped, and zero calls after dispose show that the
    // models were disposed of last.
    EXPECT_EQ(kFrames, keyword->inferences.load());
    EXPECT_EQ(0, keyword->calls_after_dispose.load());
    EXPECT_EQ("dispose", networks.detection->calls.back());
}

TEST(HighlightDetectorRuntime, RunsTheModelFilesOfItsDirectory) {
    const std::string directory = testsupport::tempDir() + "/models/";
    std::filesystem::create_directories(directory);
    // The model files are plain text that gives the names and shapes of inputs and outputs. The
    // temporary streams close with their statements, so the files are complete before init runs.
    std::ofstream(directory + "Detection.dlc") << "KLEV-MODEL 1\ninput images 1 3 32 32\noutput output 1 63 6 1\n";
    std::ofstream(directory + "Pose.dlc")
        << "KLEV-MODEL 1\ninput images 1 3 256 192\noutput output_0_pose 1 83 512 1\n"
           "output output_1_feature 1 768 1 1\n";
    std::ofstream(directory + "Keyword.dlc")
        << "KLEV-MODEL 1\ninput input 1 3 8 8\noutput output1 1 1492 1 1 -50\noutput output2 1 768 1 1\n";
    HighlightDetector::setModelDirectory(directory);
    platform::ScopedLogCapture capture;
    VideoProperty property{64, 48, 64, 48, 21, 0};
    HighlightDetector detector(&property);
    ASSERT_EQ(0, detector.init());
    EXPECT_TRUE(capture.contains(kTag, "MCA CoreType is 2"));
    EXPECT_FALSE(capture.contains("ModelDelegatorKLEV", "memory allocation fail of Input buffer!!"));
    std::vector<uint8_t> frame = nv12(64, 48, 80);
    for (int i = 0; i < 3; ++i) detector.process(frame.data(), static_cast<int32_t>(frame.size()), i * 200000);
    AnalyzedData& data = detector.getAnalyzedData();
    ASSERT_EQ(3u, data.rawDataList.size());
    EXPECT_EQ(24u, data.totalSize);  // no person, no keyword: headers only
    EXPECT_FALSE(capture.contains("ModelDelegatorKLEV", "KLEV inference is failed!!"));
    detector.release();
    // The directory is set on the class, so it is pointed away from the test folder before later
    // tests make their detectors.
    HighlightDetector::setModelDirectory("/vendor/etc/mediacontextanalyzer/");
    EXPECT_EQ("/vendor/etc/mediacontextanalyzer/", HighlightDetector::modelDirectory());
}

}  // namespace

}  // namespace highlight_detector_test
