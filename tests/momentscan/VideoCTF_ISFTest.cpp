/*
 * Checks how keyword records with uneven time spacing become a dense matrix, and how ranked
 * sections are turned back into record positions. Hand-made records go into a SequencePartition,
 * which lays them on a common time grid; sparse2dense then fills one row per grid step and one
 * column per active class. VideoCTF_ISF ranks such a grid and reports sections and scores in
 * record indices again. Grid and record indices drift apart as soon as the spacing varies, which
 * is why several tests use two_runs, where 20 records cover 40 grid steps.
 */
#include "kp/VideoCTF_ISF.h"
#include "kp/keyword/KeywordRanking.h"
#include "kp/keyword/KeywordVersion.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace video_ctf_isf_test {

namespace {

using kp::HighlightData;
using kp::PackedFrameData;
using kp::SequencePartition;

// Three fine steps make 99,999 us, one microsecond short of a coarse step, so a coarse record
// stands for three grid samples.
constexpr int64_t kFineUs = 33333;
constexpr int64_t kCoarseUs = 100000;

// Entries are pairs of class and confidence, narrowed to int16_t and uint8_t. A confidence above
// 255 would wrap, while a class such as -3 or 1600 survives the cast and can exercise the range
// checks.
PackedFrameData record(int64_t ts, std::vector<std::pair<int, int>> entries = {}) {
    PackedFrameData r;
    r.ts = ts;
    for (const auto& [cls, conf] : entries) {
        r.keywords.push_back({static_cast<int16_t>(cls), static_cast<uint8_t>(conf), 0});
    }
    return r;
}

// Ten records at 33,333 us followed by ten at 100,000 us: a common grid of 10 + 30 samples.
std::vector<PackedFrameData> two_runs(int fine_class, int coarse_class) {
    std::vector<PackedFrameData> seq;
    int64_t ts = 0;
    // Only record 3 has a nonzero confidence, but the other nine still carry an entry.
    // ScoresComeOnePerRecordAcrossRuns depends on that when it overwrites keywords[0] in the first
    // ten records.
    for (int i = 0; i < 10; ++i, ts += kFineUs) seq.push_back(record(ts, {{fine_class, i == 3 ? 200 : 0}}));
    // The loop leaves ts at 333,330, one fine step past the last record. Adding 66,667 gives
    // 399,997, exactly one coarse step after the record at 299,997, so no third interval length
    // appears.
    ts += kCoarseUs - kFineUs;
    for (int i = 0; i < 10; ++i, ts += kCoarseUs) seq.push_back(record(ts, {{coarse_class, 100}}));
    return seq;
}

// Searches upward from after + 1, so passing an earlier result yields a different class with the
// same offset. Classes whose keyword is disabled are passed over.
int enabled_class_with_offset(int offset, int after = -1) {
    for (int c = after + 1; c < kp::keyword::kClassCount; ++c) {
        if (kp::confidence_proxy_table[c] == offset &&
            kp::KEYWORD_VERSION::disabled(kp::KEYWORD_VERSION::get_keyword_id(c)) == 0) {
            return c;
        }
    }
    // ADD_FAILURE marks the test as failed without returning, so it can be used in a function that
    // returns a value; the caller then goes on with class 0.
    ADD_FAILURE() << "no class fits";
    return 0;
}

TEST(SparseKeywordMap, ListsActiveClassesAscending) {
    // Class 700 appears first and twice, so the expected order 5, 700 comes from sorting by class,
    // and the repeated class is counted once.
    const std::vector<PackedFrameData> seq = {record(0, {{700, 10}, {5, 20}}), record(1, {{700, 30}})};
    // Left uninitialised on purpose of the check below: the identity order in the unused tail has
    // to be written by the call itself.
    short list[kp::keyword::kClassCount];
    short map[kp::keyword::kClassCount] = {};
    EXPECT_EQ(kp::sparse_keyword_map(list, map, seq, kp::keyword::kClassCount), 2);
    EXPECT_EQ(list[0], 5);
    EXPECT_EQ(list[1], 700);
    EXPECT_EQ(list[2], 2);  // the rest keeps the identity order
    EXPECT_EQ(map[5], 0);
    // The map starts as zeros, so this 1 is the value that shows the inverse of the list was
    // written.
    EXPECT_EQ(map[700], 1);
}

TEST(SparseKeywordMap, PassesOverEntriesOutsideTheClassTable) {
    // Valid classes run from 0 to kClassCount - 1, so 1600 and -3 are skipped, while class 9
    // counts even with confidence 1.
    const std::vector<PackedFrameData> seq = {record(0, {{1600, 10}, {-3, 20}, {9, 1}})};
    short list[kp::keyword::kClassCount];
    short map[kp::keyword::kClassCount] = {};
    EXPECT_EQ(kp::sparse_keyword_map(list, map, seq, kp::keyword::kClassCount), 1);
    EXPECT_EQ(list[0], 9);
}

TEST(SparseToDense, ResamplesCoarseRunsOntoTheGrid) {
    const std::vector<PackedFrameData> seq = two_runs(40, 900);
    SequencePartition partition(seq);
    short list[kp::keyword::kClassCount] = {};
    cv::Mat dense;
    // Columns follow ascending class order: class 40 is column 0 and class 900 column 1. The fine
    // records give rows 0 to 9, and each coarse record is repeated over three rows, so 10 + 10 x 3
    // = 40.
    ASSERT_EQ(kp::sparse2dense(dense, list, partition), 2);
    ASSERT_EQ(dense.rows, 40);
    ASSERT_EQ(dense.cols, 2);
    EXPECT_EQ(dense.type(), CV_32S);
    EXPECT_EQ(dense.at<int32_t>(3, 0), 200);
    EXPECT_EQ(dense.at<int32_t>(4, 0), 0);
    for (int t = 0; t < 10; ++t) EXPECT_EQ(dense.at<int32_t>(t, 1), 0);
    for (int t = 10; t < 40; ++t) EXPECT_EQ(dense.at<int32_t>(t, 1), 100) << t;
}

TEST(SparseToDense, NoKeywordLeavesTheMatrixAlone) {
    const std::vector<PackedFrameData> seq = {record(0), record(kCoarseUs)};
    SequencePartition partition(seq);
    short list[kp::keyword::kClassCount] = {};
    // The 8-bit matrix is a marker: a filled result would be CV_32S, so an unchanged type shows
    // that nothing was written over it.
    cv::Mat dense(2, 2, CV_8U, cv::Scalar(7));
    EXPECT_EQ(kp::sparse2dense(dense, list, partition), 0);
    EXPECT_EQ(dense.type(), CV_8U);
}

// Two keyworded frames and then a last one 366 years later: the last record's run ends the grid 500 steps on,
// and every row lies inside the matrix.
TEST(SparseToDense, GapInTheStampsKeepsTheGridBounded) {
    // The first two records are 333,333 us apart and give rows 0 and 1. The far record has no
    // entries and fills rows 2 to 501 with zeros; dividing the true gap by that step would ask for
    // about 1.1 trillion rows.
    const std::vector<PackedFrameData> seq = {record(999999, {{5, 200}, {17, 150}, {1491, 90}}),
                                              record(1333332, {{5, 200}, {17, 150}, {1491, 90}}),
                                              record(366503509757001818)};
    SequencePartition partition(seq);
    short list[kp::keyword::kClassCount] = {};
    cv::Mat dense;
    ASSERT_EQ(kp::sparse2dense(dense, list, partition), 3);
    ASSERT_EQ(dense.rows, 2 + 500);
    EXPECT_EQ(dense.at<int32_t>(0, 0), 200);
    EXPECT_EQ(dense.at<int32_t>(1, 2), 90);
    EXPECT_EQ(dense.at<int32_t>(501, 0), 0);
}

// Many classes on a stretched grid make a matrix too large to rank: no class is reported, the matrix is left alone.
TEST(SparseToDense, GridTooLargeToRankGivesNothing) {
    // At 63 classes per record, the first 24 records cover the whole class table: record 23 starts
    // at class 1449 and is cut off after 1491. Later records have no entries. The grid has 24 + 23
    // x 500 = 11,524 rows, which with 1492 columns makes 17,193,808 cells.
    constexpr int kClassesPerRecord = 63;
    std::vector<PackedFrameData> seq;
    for (int i = 0; i < 47; ++i) {
        // 24 records 3 ms apart, then 23 a day apart: 24 + 23 x 500 grid steps of 1492 classes.
        const int64_t ts = i < 24 ? i * 3000 : 23 * 3000 + (i - 23) * 86400000000LL;
        std::vector<std::pair<int, int>> entries;
        for (int c = 0; c < kClassesPerRecord; ++c) {
            const int cls = i * kClassesPerRecord + c;
            if (cls < kp::keyword::kClassCount) entries.push_back({cls, 100});
        }
        seq.push_back(record(ts, entries));
    }
    SequencePartition partition(seq);
    short list[kp::keyword::kClassCount] = {};
    cv::Mat dense(2, 2, CV_8U, cv::Scalar(7));
    EXPECT_EQ(kp::sparse2dense(dense, list, partition), 0);
    EXPECT_EQ(dense.type(), CV_8U);
    EXPECT_EQ(dense.rows, 2);
}

class RankingModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Labels and categories reach the results through these delegators, so they are set before
        // a test runs the module.
        module.set_delegator_label(kp::VideoCTF_ISF::get_keyword_name_en);
        module.set_delegator_category(kp::VideoCTF_ISF::get_category_by_table);
    }
    kp::VideoCTF_ISF module;
};

TEST_F(RankingModule, NoKeywordsGiveNoSectionAndNoScores) {
    const std::vector<PackedFrameData> seq = {record(0), record(kCoarseUs), record(2 * kCoarseUs)};
    SequencePartition partition(seq);
    int calls = 0;
    module.register_score_callback([&calls](const float*, int) { ++calls; });
    std::vector<HighlightData> out;
    module.process(out, partition, 1000000, 10000000);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(RankingModule, ScoresComeOnePerRecordAcrossRuns) {
    const int cls = enabled_class_with_offset(-40);
    std::vector<PackedFrameData> seq = two_runs(cls, cls);
    for (int i = 0; i < 10; ++i) seq[static_cast<size_t>(i)].keywords[0].confidence = 200;
    SequencePartition partition(seq);
    std::vector<int> counts;
    std::vector<float> first;
    // The scores are copied inside the callback, so the checks do not depend on how long the
    // pointer stays valid.
    const auto handle = module.register_score_callback([&](const float* s, int n) {
        counts.push_back(n);
        first.assign(s, s + n);
    });
    std::vector<HighlightData> out;
    module.process(out, partition, 100000, 10000000);
    // The grid is too short for a rare keyword, so the curve is zero, but it still comes per record.
    ASSERT_EQ(counts, std::vector<int>{20});
    EXPECT_EQ(first, std::vector<float>(20, 0.0f));
    for (const HighlightData& h : out) {
        EXPECT_LE(h.end_index, 19);
        EXPECT_EQ(h.start_ts, 0);  // left for the engine
    }

    module.unregister_score_callback(handle);
    out.clear();
    module.process(out, partition, 100000, 10000000);
    EXPECT_EQ(counts.size(), 1u);
}

TEST_F(RankingModule, SingleRunScoresAreTheRankingCurve) {
    const int cls = enabled_class_with_offset(-40);
    std::vector<PackedFrameData> seq;
    // One spacing throughout means one run, so grid index and record index are the same and the
    // two curves can be compared element by element.
    for (int i = 0; i < 30; ++i) seq.push_back(record(i * kCoarseUs, {{cls, (i >= 10 && i < 20) ? 200 : 0}}));
    SequencePartition partition(seq);
    std::vector<float> scores;
    module.register_score_callback([&](const float* s, int n) { scores.assign(s, s + n); });
    std::vector<HighlightData> out;
    module.process(out, partition, 1000000, 10000000);
    ASSERT_EQ(scores.size(), 30u);

    short list[kp::keyword::kClassCount] = {};
    cv::Mat dense;
    kp::sparse2dense(dense, list, partition);
    auto info = std::make_unique<kp::InfoCTFISF>();
    // The reference curve: the same records and duration limits as in process above, ranked by a
    // direct call.
    kp::get_highlight_ranking(*info, dense, list, kCoarseUs, 1, 1000000, 10000000, 0);
    for (int i = 0; i < 30; ++i) EXPECT_FLOAT_EQ(scores[static_cast<size_t>(i)], info->score_curve.at<float>(0, i));
}

// A null label drops the class from the section's keywords; the section stays. A section closing on
// the grid length ends on the last record.
TEST_F(RankingModule, ResultsMapGridSectionsToRecords) {
    const int named = enabled_class_with_offset(-40);
    const int unnamed = enabled_class_with_offset(-40, named);
    module.set_delegator_label([unnamed](int c) { return c == unnamed ? nullptr : kp::VideoCTF_ISF::get_keyword_name_en(c); });
    const std::vector<PackedFrameData> seq = two_runs(named, named);
    SequencePartition partition(seq);
    ASSERT_EQ(partition.scale_partitions(), 40);
    auto info = std::make_unique<kp::InfoCTFISF>();
    // Filling the sections by hand bypasses the ranking, so the boundaries can be put exactly
    // where the mapping changes.
    info->num_sections = 2;
    info->sections[0] = {};
    info->sections[0].start = 4;
    info->sections[0].end = 40;
    info->sections[0].peak = 13;
    info->sections[0].type = kp::InfoCTFISF::kHighlightSection;
    info->sections[0].keywords[0] = static_cast<int16_t>(unnamed);
    info->sections[0].keywords[1] = static_cast<int16_t>(named);
    info->sections[0].num_keywords = 2;
    info->sections[1] = {};
    info->sections[1].start = 0;
    info->sections[1].end = 10;
    // The peak need not lie within the section here, as each position is mapped by itself: 10 +
    // (25 - 10) / 3 = 15. The end at 10 is the first coarse sample, hence record 10.
    info->sections[1].peak = 25;
    info->sections[1].type = kp::InfoCTFISF::kSearchSection;
    info->sections[1].keywords[0] = static_cast<int16_t>(unnamed);
    info->sections[1].num_keywords = 1;

    // One element is already present, so the results have to be appended and land at positions 1
    // and 2.
    std::vector<HighlightData> out(1);
    module.add_results(out, partition, *info);
    ASSERT_EQ(out.size(), 3u);
    const HighlightData& a = out[1];
    EXPECT_EQ(a.start_index, 4);
    EXPECT_EQ(a.end_index, 19);
    EXPECT_EQ(a.peak_index, 11);  // grid 13 lies in the coarse run: 10 + 3 / 3
    EXPECT_EQ(a.section_type, HighlightData::kHighlight);
    ASSERT_EQ(a.keywords.size(), 1u);
    EXPECT_STREQ(a.keywords[0].name, kp::VideoCTF_ISF::get_keyword_name_en(named));
    EXPECT_EQ(a.keywords[0].keyword_id, kp::KEYWORD_VERSION::get_keyword_id(named));
    EXPECT_EQ(a.keywords[0].category, kp::keyword_order[named]);
    const HighlightData& b = out[2];
    EXPECT_EQ(b.end_index, 10);
    EXPECT_EQ(b.peak_index, 15);
    EXPECT_TRUE(b.keywords.empty());
    EXPECT_EQ(b.section_type, HighlightData::kSearch);
}

TEST(HighlightData, TypeNames) {
    EXPECT_STREQ(HighlightData::type_name(0), "keyword");
    EXPECT_STREQ(HighlightData::type_name(1), "highlight");
    EXPECT_STREQ(HighlightData::type_name(2), "search");
    // A value outside the known types gives a printable name, not a null pointer.
    EXPECT_STREQ(HighlightData::type_name(9), "unknown");
}

}  // namespace

}  // namespace video_ctf_isf_test
