/*
 * Drives the whole highlight engine through its public calls, with scripted models in place of
 * real networks, and checks records, sections, callbacks and log lines. Frames pushed between
 * begin_sequence and end_sequence are analysed on worker threads and committed as records; stored
 * records can also be handed in directly, which skips the frames. extract_highlights then starts
 * the ranking, and get_highlights returns its sections. Callbacks run on the workers, so the tests
 * read what these collected only after the call that waits for that work, or through a lock or an
 * atomic.
 */
#include "kp/FrameData.h"
#include "kp/VideoHighlight.h"
#include "kp/detection/Detector.h"
#include "kp/keyword/Classifier.h"
#include "kp/keyword/KeywordVersion.h"
#include "kp/log/Logger.h"
#include "kp/pose/PoseEstimator.h"

#include "FakeModel.h"

#include <platform/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace video_highlight_threads_test {

namespace {

using kp::HighlightData;
using kp::PackedFrameData;

// Log checks match on this tag as well as on the text, so it has to equal the tag the engine logs
// with.
constexpr const char* kTag = "video-highlight";
constexpr int kWidth = 32;
constexpr int kHeight = 24;
// The usual spacing between frames, 100 ms in microseconds; stamps and durations in these tests
// use the same unit.
constexpr long kStepUs = 100000;
using testmodel::kHotClass;
// Compared with the logged line as a whole, so the wording here and in the engine must change
// together.
constexpr const char* kSparse = "Packed frame data is too sparse or a single frame data has fed.";

// Without entries this makes a record that has a stamp but no keyword, which is what the fallback
// tests feed in.
PackedFrameData record(int64_t ts, std::vector<std::pair<int, int>> entries = {}) {
    PackedFrameData r;
    r.ts = ts;
    for (const auto& [cls, conf] : entries) {
        r.keywords.push_back({static_cast<int16_t>(cls), static_cast<uint8_t>(conf), 0});
    }
    return r;
}

// Stamps start at 0 and no record has a keyword; tests add a burst by writing into the keywords of
// chosen records.
std::vector<PackedFrameData> uniform(int count, int64_t step) {
    std::vector<PackedFrameData> out;
    for (int i = 0; i < count; ++i) out.push_back(record(i * step));
    return out;
}

// Holds one engine with its scripted models. The engine is not built in SetUp, because tests
// choose their flags, and some adjust the script first, before they call make_engine.
class VideoHighlightThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger is shared by the whole process, so its level is saved here and put back in
        // TearDown to keep one test from changing the next.
        saved_level = kp::log::Logger::get_logger().get_level();
        detector_model = testmodel::make_empty_detection();
        detector = kp::_create_detector(testmodel::make_operations(detector_model));
        script = std::make_shared<testmodel::KeywordNetwork>();
        classifier = kp::_create_keyword(testmodel::make_keyword_operations(script));
    }

    void TearDown() override {
        // The engine has to go first, while the fixture is intact. Its highlight callback uses
        // mutex and delivered, which are declared after engine and would otherwise be destroyed
        // before it.
        engine.reset();
        kp::log::Logger::get_logger().set_level(saved_level);
    }

    // Connects the models and a highlight callback that stores a copy of each delivery. The handle
    // is kept so that a test can unregister the callback.
    void make_engine(unsigned flags = 0) {
        engine.reset(kp::VideoHighlight::create(flags));
        engine->set_detector(detector);
        engine->set_pose_estimator(nullptr);  // no person is detected
        engine->set_keyword_classifier(classifier);
        highlight_handle = engine->register_highlight_callback([this](const std::vector<HighlightData>& h) {
            // The callback can run on a worker thread while the test thread calls deliveries, so
            // both take this lock.
            std::lock_guard<std::mutex> lock(mutex);
            delivered.push_back(h);
        });
    }

    // Runs one complete sequence in the order the engine expects: take a buffer, fill it, submit
    // it with its stamp. Stamps are passed on as given, so callers can send them backwards or
    // negative.
    void push_frames(const std::vector<long>& stamps) {
        engine->begin_sequence(kp::VideoConfig{kWidth, kHeight, 0});
        for (long ts : stamps) {
            uint8_t* buffer = engine->get_next_frame_buffer(kWidth * kHeight * 3);
            // Fills the image with the frame's step number, so frames differ: a stamp of 300,000
            // gives bytes of 3, and -100,000 gives -1 & 0xFF = 255.
            std::memset(buffer, static_cast<int>(ts / kStepUs) & 0xFF, kWidth * kHeight * 3);
            engine->add_frame(ts);
        }
        // Callers look at records and callback data right after this, so they rely on the
        // submitted frames being committed when it returns.
        engine->end_sequence();
    }

    // Returns a copy made under the lock, so the caller can inspect it while the engine is still
    // running.
    std::vector<std::vector<HighlightData>> deliveries() {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }

    int32_t saved_level = 0;
    std::shared_ptr<testmodel::FakeModel> detector_model;
    // Shared with the classifier's operations, so changing hot_begin, hot_end or inference_time
    // here alters what the engine sees.
    std::shared_ptr<testmodel::KeywordNetwork> script;
    kp::detection::Detector* detector = nullptr;
    kp::keyword::Classifier* classifier = nullptr;
    std::unique_ptr<kp::VideoHighlight> engine;
    kp::VideoHighlight::HighlightHandle highlight_handle;
    std::mutex mutex;
    std::vector<std::vector<HighlightData>> delivered;
};

// Returns a pointer into the given vector, or null if no section has that type. The pointer is
// good only as long as that vector is unchanged.
const HighlightData* first_of_type(const std::vector<HighlightData>& sections, int32_t type) {
    for (const HighlightData& h : sections) {
        if (h.section_type == type) return &h;
    }
    return nullptr;
}

// Checks that the stamps in each section are those of the records its indices name.
void expect_stamps_follow_indices(const std::vector<HighlightData>& sections, const std::vector<PackedFrameData>& seq) {
    for (const HighlightData& h : sections) {
        // Guards the lookups by start and end below. If both were negative, the cast would make a
        // huge number and the check would fail instead of passing.
        ASSERT_LT(static_cast<size_t>(std::max(h.start_index, h.end_index)), seq.size());
        EXPECT_EQ(h.start_ts, seq[static_cast<size_t>(h.start_index)].ts);
        EXPECT_EQ(h.end_ts, seq[static_cast<size_t>(h.end_index)].ts);
        EXPECT_EQ(h.peak_ts, seq[static_cast<size_t>(h.peak_index)].ts);
    }
}

// Forty frames at 100 ms with the keyword in frames 10..19: the frames are committed in order and
// the burst becomes an overall highlight with its keyword, a keyword section and a search section.
TEST_F(VideoHighlightThreads, AnalysesASequenceEndToEnd) {
    // The engine is made before the script is set, but no frame has been pushed yet, so the burst
    // limits apply from the first frame.
    make_engine();
    script->hot_begin = 10;
    script->hot_end = 20;
    std::atomic<int> results{0};
    std::vector<int64_t> result_stamps;  // worker.frame only, read after end_sequence
    engine->register_result_callback([&](const PackedFrameData& r) {
        results.fetch_add(1);
        result_stamps.push_back(r.ts);
    });
    std::vector<int> score_counts;  // worker.highlight only, read after get_highlights
    engine->register_score_callback([&](const float*, int n) { score_counts.push_back(n); });
    std::vector<long> stamps;
    for (int i = 0; i < 40; ++i) stamps.push_back(i * kStepUs);
    push_frames(stamps);

    ASSERT_EQ(results.load(), 40);
    const std::vector<PackedFrameData>& seq = engine->get_sequence_data();
    ASSERT_EQ(seq.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(seq[static_cast<size_t>(i)].ts, i * kStepUs);
        EXPECT_EQ(result_stamps[static_cast<size_t>(i)], i * kStepUs);
        // The burst is half open: frames 10 to 19 have one keyword, while frames 9 and 20 have an
        // empty list, not an entry with confidence 0.
        EXPECT_EQ(seq[static_cast<size_t>(i)].keywords.size(), (i >= 10 && i < 20) ? 1u : 0u) << i;
    }

    engine->extract_highlights(1000000, 10000000);
    const std::vector<HighlightData>& sections = engine->get_highlights(0);
    // One callback with one score per record; this spacing is even, so the grid also has 40 steps.
    EXPECT_EQ(score_counts, std::vector<int>{40});
    const HighlightData* overall = first_of_type(sections, HighlightData::kHighlight);
    ASSERT_NE(overall, nullptr);
    ASSERT_EQ(overall->keywords.size(), 1u);
    EXPECT_STREQ(overall->keywords[0].name, "celebration");
    EXPECT_EQ(overall->keywords[0].keyword_id, 28);
    EXPECT_EQ(overall->keywords[0].category, kp::keyword_order[kHotClass]);
    // Frames 10 to 19 carry stamps from 1,000,000 to 1,900,000, so the peak has to fall inside the
    // burst.
    EXPECT_GE(overall->peak_ts, 1000000);
    EXPECT_LT(overall->peak_ts, 2000000);
    EXPECT_NE(first_of_type(sections, HighlightData::kKeyword), nullptr);
    EXPECT_NE(first_of_type(sections, HighlightData::kSearch), nullptr);
    expect_stamps_follow_indices(sections, seq);

    const auto got = deliveries();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), sections.size());
    EXPECT_EQ(got[0][0].start_index, sections[0].start_index);
    // Comparing addresses shows that an argument of 7 returns the very list that 0 does, not an
    // equal copy. Only 1 is used for browsing in these tests.
    EXPECT_EQ(&engine->get_highlights(7), &sections);

    // Stored records handed back later give the same sections without any frame.
    const std::vector<PackedFrameData> stored = seq;
    // seq and sections are references to the engine's own data, which clear empties, so both are
    // copied before it is called.
    const std::vector<HighlightData> first = sections;
    engine->clear();
    EXPECT_TRUE(engine->get_sequence_data().empty());
    EXPECT_TRUE(engine->get_highlights(0).empty());
    engine->set_sequence_data(stored);
    engine->extract_highlights(1000000, 10000000);
    const std::vector<HighlightData>& again = engine->get_highlights(0);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].start_index, first[i].start_index);
        EXPECT_EQ(again[i].end_index, first[i].end_index);
        EXPECT_EQ(again[i].peak_index, first[i].peak_index);
        EXPECT_EQ(again[i].section_type, first[i].section_type);
    }
}

TEST_F(VideoHighlightThreads, BrowsingReturnsOnlySectionsWithKeywords) {
    make_engine();
    // One burst in stored records: the ranked sections carry the keyword.
    std::vector<PackedFrameData> seq = uniform(40, kStepUs);
    for (int i = 10; i < 20; ++i) seq[static_cast<size_t>(i)].keywords.push_back({kHotClass, 200, 0});
    engine->set_sequence_data(seq);
    engine->extract_highlights(1000000, 10000000);
    // Copied by value, so the full list can be compared with the browsing result whatever the next
    // call does to the engine's lists.
    std::vector<HighlightData> all = engine->get_highlights(0);
    platform::ScopedLogCapture capture;
    const std::vector<HighlightData>& browsing = engine->get_highlights(1);
    size_t expected = 0;
    // The expected count is derived from the full list, so the test does not fix how many sections
    // the ranking finds.
    for (const HighlightData& h : all) expected += h.keywords.empty() ? 0 : 1;
    ASSERT_EQ(browsing.size(), expected);
    EXPECT_TRUE(capture.contains(kTag, "[BROWSING] Found moments: " + std::to_string(expected)));
    EXPECT_TRUE(capture.containsSubstring(kTag, "Keywords (highlight): celebration "));

    // Without ranked keywords only the fallback section exists, and it has none.
    engine->set_sequence_data(uniform(40, kStepUs));
    engine->extract_highlights(1000000, 10000000);
    ASSERT_EQ(engine->get_highlights(0).size(), 1u);
    EXPECT_TRUE(engine->get_highlights(1).empty());
}

// One set of keywordless records with the section expected from them. Without keywords there is
// nothing to rank, so the engine can only place a section by time.
struct FallbackCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique in the list.
    const char* name;
    std::vector<int64_t> stamps;
    long min_duration;  // negative: the one-argument form with max_duration
    long max_duration;
    // False means that no section is expected; start, end and peak are then not looked at.
    bool section;
    // Record indices, not stamps; the end is the last record of the section, so 0 to 5 covers six
    // records.
    int64_t start, end, peak;
    const char* log;  // an expected line, or null
};
class VideoHighlightFallbackThreads : public VideoHighlightThreads, public ::testing::WithParamInterface<FallbackCase> {};

// Evenly spaced stamps from 0; n of them span n - 1 steps, so 21 stamps 200 ms apart cover 4
// seconds.
std::vector<int64_t> stamps(int count, int64_t step) {
    std::vector<int64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(i * step);
    return out;
}

TEST_P(VideoHighlightFallbackThreads, PlacesTheSectionAroundTheMiddle) {
    const FallbackCase& c = GetParam();
    make_engine();
    std::vector<PackedFrameData> seq;
    for (int64_t ts : c.stamps) seq.push_back(record(ts));
    engine->set_sequence_data(seq);
    platform::ScopedLogCapture capture;
    // Picks the overload: a negative minimum stands for the call that takes only the maximum.
    if (c.min_duration < 0) {
        engine->extract_highlights(c.max_duration);
    } else {
        engine->extract_highlights(c.min_duration, c.max_duration);
    }
    const std::vector<HighlightData>& sections = engine->get_highlights(0);
    // Checked before the early return below, because a line can be expected with a section or
    // without one.
    if (c.log != nullptr) {
        EXPECT_TRUE(capture.contains(kTag, c.log));
    }
    if (!c.section) {
        EXPECT_TRUE(sections.empty());
        return;
    }
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].section_type, HighlightData::kHighlight);
    EXPECT_EQ(sections[0].start_index, c.start);
    EXPECT_EQ(sections[0].end_index, c.end);
    EXPECT_EQ(sections[0].peak_index, c.peak);
    EXPECT_TRUE(sections[0].keywords.empty());
    expect_stamps_follow_indices(sections, engine->get_sequence_data());
}

// Six records span 0.5 s, under the 1 s minimum, so all are used. With 2 ms steps, 1 s is 500
// steps around record 300: 50 to 550. When the minimum of 5 s exceeds the maximum of 3 s, the
// maximum decides: 15 steps, 2 to 17. The one-argument case passes 0.4 s yet gives 7 to 12, which
// is 1 s. Two records 3 s apart cannot be cut shorter, so the section stays and a line is logged.
// A single record or equal stamps span no time and give no section.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoHighlightFallbackThreads,
    ::testing::Values(
        FallbackCase{"half_second", stamps(6, 100000), 1000000, 10000000, true, 0, 5, 2, nullptr},
        FallbackCase{"single", {0}, 1000000, 10000000, false, 0, 0, 0, kSparse},
        FallbackCase{"same_stamps", {7, 7}, 1000000, 10000000, false, 0, 0, 0, kSparse},
        FallbackCase{"intervals_of_2ms", stamps(601, 2000), 1000000, 10000000, true, 50, 550, 300, nullptr},
        FallbackCase{"minimum_above_maximum", stamps(21, 200000), 5000000, 3000000, true, 2, 17, 10, nullptr},
        FallbackCase{"one_argument", stamps(21, 200000), -1, 400000, true, 7, 12, 10, nullptr},
        FallbackCase{"longer_than_maximum", {0, 3000000}, 1000000, 1000000, true, 0, 1, 0,
                     "Empty section exceeds max duration. Packed frame data might be too sparse."}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(VideoHighlightThreads, EmptySequenceStillCallsBack) {
    make_engine();
    platform::ScopedLogCapture capture;
    engine->extract_highlights(1000000, 10000000);
    EXPECT_TRUE(engine->get_highlights(0).empty());
    EXPECT_TRUE(capture.contains(kTag, "Sequence data are empty"));
    const auto got = deliveries();
    // A caller waiting for the callback is answered even when there is nothing to analyse: one
    // delivery, holding an empty list.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].empty());
    engine->unregister_highlight_callback(highlight_handle);
    engine->extract_highlights(1000000, 10000000);
    // Collecting the result makes sure the second extraction is over; without it, an unchanged
    // count could just mean that it had not run yet.
    engine->get_highlights(0);
    EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(VideoHighlightThreads, SortsRecordsPushedBackwards) {
    make_engine();
    // The stamps fall from 500,000 to 0, yet after the extraction the records are read back in
    // ascending order.
    push_frames({500000, 400000, 300000, 200000, 100000, 0});
    engine->extract_highlights(1000000, 10000000);
    engine->get_highlights(0);
    const std::vector<PackedFrameData>& seq = engine->get_sequence_data();
    ASSERT_EQ(seq.size(), 6u);
    for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i].ts, static_cast<int64_t>(i) * 100000);
}

// Two classes of one keyword burst together: the overall section names that keyword once.
TEST_F(VideoHighlightThreads, KeepsTheFirstOfRepeatedKeywordIds) {
    int a = -1, b = -1;
    // Looks up two classes that share keyword id 272 instead of fixing their numbers. The loop
    // ends once b is set, and classes with an offset of -100 or lower are passed over.
    for (int c = 0; c < kp::keyword::kClassCount && b < 0; ++c) {
        if (kp::KEYWORD_VERSION::get_keyword_id(c) != 272 || kp::confidence_proxy_table[c] <= -100) continue;
        (a < 0 ? a : b) = c;
    }
    // Needs both classes; with b still -1 the records below would name a class outside the table.
    ASSERT_GE(b, 0);
    make_engine();
    std::vector<PackedFrameData> seq = uniform(60, kStepUs);
    for (int i = 20; i < 40; ++i) {
        seq[static_cast<size_t>(i)].keywords = {{static_cast<int16_t>(a), 200, 0}, {static_cast<int16_t>(b), 200, 0}};
    }
    engine->set_sequence_data(seq);
    engine->extract_highlights(1000000, 10000000);
    const HighlightData* overall = first_of_type(engine->get_highlights(0), HighlightData::kHighlight);
    ASSERT_NE(overall, nullptr);
    // Both classes are equally strong in the same 20 records, so two entries with the same id
    // would show up here if repeats were kept.
    ASSERT_EQ(overall->keywords.size(), 1u);
    EXPECT_EQ(overall->keywords[0].keyword_id, 272);
    EXPECT_STREQ(overall->keywords[0].name, "food");
}

TEST_F(VideoHighlightThreads, StoredRecordsNamingUnknownClassesAreDropped) {
    make_engine();
    std::vector<PackedFrameData> seq = uniform(4, kStepUs);
    // A single bad entry removes the whole record: of the four, those at 0 and 300,000 us remain.
    // This differs from sparse_keyword_map, which passes over the entry and keeps the rest.
    seq[1].keywords.push_back({1600, 200, 0});
    seq[2].keywords.push_back({-2, 200, 0});
    platform::ScopedLogCapture capture;
    engine->set_sequence_data(seq);
    const std::vector<PackedFrameData>& kept = engine->get_sequence_data();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].ts, 0);
    EXPECT_EQ(kept[1].ts, 3 * kStepUs);
    EXPECT_TRUE(capture.containsSubstring(kTag, "it is dropped"));
}

// Makes each call at a moment when it does not belong, then checks two things: one log line per
// mistake, and that the call still took effect.
TEST_F(VideoHighlightThreads, CallsInTheWrongStateAreLoggedAndCarriedOut) {
    make_engine();
    platform::ScopedLogCapture capture;
    engine->begin_sequence(kp::VideoConfig{kWidth, kHeight, 0});
    engine->begin_sequence(kp::VideoConfig{kWidth, kHeight, 0});
    engine->get_next_frame_buffer(0);
    // This frame lies inside the sequence, so only its stamp is reported. The clear further down
    // removes its record, which is why a single record is left at the end.
    engine->add_frame(-5);
    engine->extract_highlights(1000000, 10000000);
    engine->get_highlights(0);
    engine->get_sequence_data();
    engine->set_sequence_data({});
    engine->clear();
    // Leaves a buffer open across end_sequence, which has to return although no frame will ever
    // come for it.
    engine->get_next_frame_buffer(0);  // taken and never submitted
    engine->end_sequence();
    engine->end_sequence();
    // A frame outside a sequence is still analysed and committed.
    engine->get_next_frame_buffer(0);
    // The only add_frame outside a sequence, and so the source of the single add_frame line
    // counted below.
    engine->add_frame(kStepUs);
    engine->extract_highlights(1000000, 10000000);
    engine->get_highlights(0);
    ASSERT_EQ(engine->get_sequence_data().size(), 1u);
    EXPECT_EQ(engine->get_sequence_data()[0].ts, kStepUs);

    const std::vector<platform::LogLine> lines = capture.lines();
    // Counts exact matches of tag and message, so a line logged twice is noticed as well as one
    // that is absent.
    auto count = [&lines](const std::string& m) {
        return std::count_if(lines.begin(), lines.end(),
                             [&m](const platform::LogLine& l) { return l.tag == kTag && l.message == m; });
    };
    EXPECT_EQ(count("add_frame should be called in processing sequence."), 1);
    EXPECT_EQ(count("Nested begin_sequence is not supported."), 1);
    EXPECT_EQ(count("Negative timestamp has fed. ts=-5"), 1);
    EXPECT_EQ(count("extract_highlights should not be called in processing sequence."), 1);
    EXPECT_EQ(count("get_sequence_data should not be called in processing sequence."), 1);
    EXPECT_EQ(count("set_sequence_data should not be called in processing sequence."), 1);
    EXPECT_EQ(count("Clear should not be called in processing sequence."), 1);
    EXPECT_EQ(count("end_sequence should be called when begin_sequence has called."), 1);
    // The second end_sequence logs its statistics before the error.
    size_t last_statistics = 0, error = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 tests only the start of the message, because the numbers after the
        // prefix change from run to run. Later matches overwrite earlier ones, leaving the index
        // of the last statistics.
        if (lines[i].message.rfind("Statistics:\n  Frame processing avg=", 0) == 0) last_statistics = i;
        if (lines[i].message == "end_sequence should be called when begin_sequence has called.") error = i;
    }
    EXPECT_LT(last_statistics, error);
}

TEST_F(VideoHighlightThreads, NegativeStampIsStillCommitted) {
    make_engine();
    platform::ScopedLogCapture capture;
    push_frames({-100000, 0, 100000});
    ASSERT_EQ(engine->get_sequence_data().size(), 3u);
    // The stamp is kept as given, not raised to 0, so the record comes before the one at 0.
    EXPECT_EQ(engine->get_sequence_data()[0].ts, -100000);
    EXPECT_TRUE(capture.contains(kTag, "Negative timestamp has fed. ts=-100000"));
}

TEST_F(VideoHighlightThreads, VisualizationDeliversTheFrameImage) {
    make_engine(kp::kDebugFlagVisualize);
    std::vector<long> sizes;  // worker.frame only, read after end_sequence
    const auto handle = engine->register_visualize_callback([&sizes](const uint8_t* data, long bytes) {
        // Calls without image data are not counted; only those with a pointer add a size.
        if (data != nullptr) sizes.push_back(bytes);
    });
    std::atomic<int> results{0};
    const auto result_handle = engine->add_result_callback([&results](const PackedFrameData&) { results.fetch_add(1); });
    push_frames({0, kStepUs, 2 * kStepUs});
    // Three frames of 32 x 24 pixels with 3 bytes each, so three times 2304.
    EXPECT_EQ(sizes, std::vector<long>(3, kWidth * kHeight * 3));
    EXPECT_EQ(results.load(), 3);
    engine->unregister_visualize_callback(handle);
    engine->unregister_result_callback(result_handle);
    // A second sequence on the same engine shows that both handles were released: the frame is
    // analysed, but neither count moves.
    push_frames({3 * kStepUs});
    EXPECT_EQ(sizes.size(), 3u);
    EXPECT_EQ(results.load(), 3);
}

}  // namespace

namespace {

TEST_F(VideoHighlightThreads, LogsEachSectionAfterTheExtraction) {
    make_engine();
    std::vector<PackedFrameData> seq;
    for (int i = 0; i < 6; ++i) seq.push_back(record(i * kStepUs));
    engine->set_sequence_data(seq);
    platform::ScopedLogCapture capture;
    engine->extract_highlights(1000000, 10000000);
    engine->get_highlights(0);
    // The same input as the half_second case: records 0 to 5, peak 2. The section has no keywords,
    // so nothing follows the last colon.
    EXPECT_TRUE(capture.contains(kTag,
                                 "\n highlight segment [ 0]\n  duration [     0,      5]\n  ts [0, 500000]\n  peak [     2]\n"
                                 "  peak ts [200000]\n  Keywords (highlight): "));
}

// The engine drains its workers when deleted with frames still in flight.
TEST_F(VideoHighlightThreads, DeletionWithFramesInFlightFinishesThem) {
    make_engine();
    std::atomic<int> results{0};
    engine->register_result_callback([&results](const PackedFrameData&) { results.fetch_add(1); });
    engine->begin_sequence(kp::VideoConfig{kWidth, kHeight, 0});
    for (int i = 0; i < 6; ++i) {
        engine->get_next_frame_buffer(0);
        engine->add_frame(i * kStepUs);
    }
    engine->extract_highlights(1000000, 10000000);
    // Deleted inside an open sequence, with an extraction requested as well. It happens here and
    // not in TearDown because the callback refers to results, which lives only until the end of
    // this test.
    engine.reset();
    EXPECT_EQ(results.load(), 6);
}

// Record calls made in a sequence while frames are in flight act once those frames are committed.
struct InFlightCase {
    const char* name;
    // A plain function pointer, so the lambdas in the list cannot capture anything and get the
    // engine as their argument.
    void (*call)(kp::VideoHighlight& engine);
    size_t records;  // in the sequence once it has ended
};
class VideoHighlightInFlightThreads : public VideoHighlightThreads,
                                      public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(VideoHighlightInFlightThreads, WaitForTheFramesInFlight) {
    constexpr int kFrames = 4;
    // Slows each inference to 10 ms, so the call under test very likely arrives while some of the
    // four frames are unfinished.
    script->inference_time = std::chrono::milliseconds(10);
    make_engine();
    engine->begin_sequence(kp::VideoConfig{kWidth, kHeight, 0});
    for (int i = 0; i < kFrames; ++i) {
        engine->get_next_frame_buffer(0);
        engine->add_frame(i * kStepUs);
    }
    GetParam().call(*engine);
    engine->end_sequence();
    // Had the call not waited, late frames would still be committed after it: Clear would end with
    // more than 0 records and SetSequenceData with more than 2.
    EXPECT_EQ(engine->get_sequence_data().size(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VideoHighlightInFlightThreads,
    ::testing::Values(InFlightCase{"Clear", [](kp::VideoHighlight& e) { e.clear(); }, 0},
                      InFlightCase{"GetSequenceData",
                                   [](kp::VideoHighlight& e) { EXPECT_EQ(e.get_sequence_data().size(), 4u); }, 4},
                      InFlightCase{"SetSequenceData",
                                   [](kp::VideoHighlight& e) { e.set_sequence_data(uniform(2, kStepUs)); }, 2}),
    [](const ::testing::TestParamInfo<InFlightCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Needs no engine: each factory gets operations built on a fake model and must return an object.
TEST(VideoHighlightFactories, ForwardToTheModelFactories) {
    auto model = std::make_shared<testmodel::FakeModel>(256, 192);
    kp::pose::PoseEstimator* pose = kp::_create_pose(testmodel::make_operations(model));
    ASSERT_NE(pose, nullptr);
    // Shows that the pose factory reached the model it was given, since the input shape was asked
    // for exactly once.
    EXPECT_EQ(model->count("get_shape_input_nchw"), 1);
    auto keyword_model = std::make_shared<testmodel::FakeModel>(8, 8);
    EXPECT_NE(kp::_create_keyword(testmodel::make_operations(keyword_model)), nullptr);
    auto detector_model = std::make_shared<testmodel::FakeModel>(32, 32);
    EXPECT_NE(kp::_create_detector(testmodel::make_operations(detector_model)), nullptr);
}

}  // namespace

}  // namespace video_highlight_threads_test
