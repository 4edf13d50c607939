/*
 * Checks the steps that turn a keyword's score row into time sections. For highlights, find_peaks
 * picks the strong maxima, localize_section grows a section around one of them, and
 * refine_multi_sections merges or drops the candidates. For search, localize_search_section simply
 * takes runs above a threshold, and localize_search_sections scores and orders them across the
 * selected keywords. Rows are 1 x N float matrices built from short hand-written lists, so the
 * expected bounds can be counted off directly. Section bounds are sample indices.
 */
#include "kp/keyword/KeywordRanking.h"
#include "kp/keyword/KeywordVersion.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace keyword_sections_test {

namespace {

using kp::keyword_analysis_info;
using kp::keyword_section_t;

// The element type must be CV_32F, because the values are accessed as float.
cv::Mat row_of(const std::vector<float>& values) {
    cv::Mat row(1, static_cast<int>(values.size()), CV_32F);
    for (size_t i = 0; i < values.size(); ++i) row.at<float>(0, static_cast<int>(i)) = values[i];
    return row;
}

std::vector<float> spike(int n, int at, float height) {
    std::vector<float> v(static_cast<size_t>(n), 0.0f);
    v[static_cast<size_t>(at)] = height;
    return v;
}

std::vector<float> rising(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    // Values climb from 1 to n, which puts the maximum on the last sample.
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return v;
}

// Sample periods of 1 us make the durations sample counts.
keyword_analysis_info lengths(long min_length, long max_length) {
    return keyword_analysis_info(1, 1, 1, min_length, max_length);
}

struct PeakCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<float> row;
    std::vector<int> peaks;
};
class SectionPeaks : public ::testing::TestWithParam<PeakCase> {};

TEST_P(SectionPeaks, FindsTheStrongExtrema) {
    std::vector<int> peaks;
    EXPECT_EQ(kp::utils::find_peaks(peaks, row_of(GetParam().row)), 0);
    EXPECT_EQ(peaks, GetParam().peaks);
}

// A maximum at the very end of a row counts (rising gives 9) and a constant non-zero row reports
// its first sample, but a zero row or one of two samples reports nothing. In the shallow case the
// range is 3, a quarter of it 0.75, and the second hump rises only 0.3 out of its dip, so it is no
// peak of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionPeaks,
    ::testing::Values(PeakCase{"spike", spike(100, 50, 1.0f), {50}}, PeakCase{"rising", rising(10), {9}},
                      PeakCase{"zero", std::vector<float>(20, 0.0f), {}},
                      PeakCase{"constant", std::vector<float>(8, 0.5f), {0}}, PeakCase{"short", {0.0f, 1.0f}, {}},
                      // The dip between the two humps is deeper than a quarter of the range.
                      PeakCase{"two", {0, 1, 3, 1, 0, 0, 2, 4, 2, 0}, {2, 7}},
                      PeakCase{"shallow", {0, 1, 3, 2.5f, 2.8f, 1, 0}, {2}}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

// After one step to each side both ends are 0; equal ends move the left one, and growth stops once
// end - start exceeds 30 because both ends lie below the floor.
TEST(SectionGrowth, SpikeGrowsLeftPastTheMinimum) {
    // The first step gives 49 and 51. The end then stays at 51 while the start moves left until 51
    // - 20 = 31 exceeds the minimum of 30.
    const kp::base_section_t s = kp::localize_section(row_of(spike(100, 50, 1.0f)), 0.02f, lengths(30, 300), 50);
    EXPECT_EQ(s.start, 20);
    EXPECT_EQ(s.end, 51);
    EXPECT_EQ(s.score, 0.0f);
}

TEST(SectionGrowth, StopsAtTheMaximumAndAtTheRowEnds) {
    std::vector<float> flat(40, 1.0f);
    // On a flat row nothing falls below the floor, so only the maximum length of 10 stops the
    // growth.
    const kp::base_section_t capped = kp::localize_section(row_of(flat), 0.02f, lengths(2, 10), 20);
    EXPECT_EQ(capped.end - capped.start, 10);
    // Starting at 3 with a maximum beyond the row length, the section reaches the left end first
    // and then goes on to the right until it fills the row.
    const kp::base_section_t whole = kp::localize_section(row_of(flat), 0.02f, lengths(2, 100), 3);
    EXPECT_EQ(whole.start, 0);
    EXPECT_EQ(whole.end, 39);
    // A maximum of 0 permits no growth, so the section is the peak sample alone.
    const kp::base_section_t none = kp::localize_section(row_of(flat), 0.02f, lengths(0, 0), 7);
    EXPECT_EQ(none.start, 7);
    EXPECT_EQ(none.end, 7);
}

struct MergeCase {
    long max_length;
    std::vector<std::pair<int64_t, int64_t>> kept;
};
class SectionMerge : public ::testing::TestWithParam<MergeCase> {};

// Two strong overlapping candidates merge when their union stays shorter than the maximum; a weak
// peak (below half the maximum) gives nothing.
TEST_P(SectionMerge, JoinsOverlapsWithinTheMaximum) {
    // The highest value is 1.0, so a peak needs 0.5: the one at 46 passes with 0.9 and the one at
    // 80 fails with 0.4.
    std::vector<float> values(100, 0.0f);
    values[40] = 1.0f;
    values[46] = 0.9f;
    values[80] = 0.4f;
    // The fields are start, end, score, keyword and row. Candidates and peaks go in pairs by
    // position, so both lists must keep the same order.
    const std::vector<keyword_section_t> candidates = {
        {30, 50, 0.5f, 7, 0}, {45, 60, 0.4f, 7, 0}, {75, 85, 0.2f, 7, 0}};
    const std::vector<int> peaks = {40, 46, 80};
    const auto kept = kp::refine_multi_sections(candidates, values, peaks, lengths(0, GetParam().max_length));
    ASSERT_EQ(kept.size(), GetParam().kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].start, GetParam().kept[i].first);
        EXPECT_EQ(kept[i].end, GetParam().kept[i].second);
        // A merged section takes the higher of the two scores, 0.5 and 0.4, not their sum or mean.
        EXPECT_FLOAT_EQ(kept[i].score, 0.5f);
    }
}

// The union 30 to 60 has length 30. A maximum of 31 allows the merge, while a maximum of 30 does
// not, because the length must stay strictly below it; then only the stronger candidate, 30 to 50,
// is left.
INSTANTIATE_TEST_SUITE_P(Cases, SectionMerge,
                         ::testing::Values(MergeCase{100, {{30, 60}}}, MergeCase{30, {{30, 50}}}, MergeCase{31, {{30, 60}}}));

TEST(SectionMerge, KeepsTheHighestPeakWhenEverythingIsDropped) {
    std::vector<float> values = {0.0f, 1.0f, 0.0f, 0.8f, 0.0f};
    // The scores are tiny on purpose of the fallback: the first candidate returns because its peak
    // of 1.0 beats 0.8, although its own score is the lower one. Without candidates there is
    // nothing to fall back on and the result is empty.
    const std::vector<keyword_section_t> candidates = {{0, 2, 0.001f, 3, 0}, {2, 4, 0.002f, 3, 0}};
    const auto kept = kp::refine_multi_sections(candidates, values, {1, 3}, lengths(0, 10));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].start, 0);
    EXPECT_EQ(kept[0].end, 2);
    EXPECT_TRUE(kp::refine_multi_sections({}, values, {}, lengths(0, 10)).empty());
}

struct RunCase {
    int length;
    bool section;
};
class SectionSearch : public ::testing::TestWithParam<RunCase> {};

// A run of at least five samples above 0.01 gives a section scored by the mean of [start, end).
TEST_P(SectionSearch, NeedsFiveSamples) {
    std::vector<float> v(20, 0.0f);
    for (int i = 0; i < GetParam().length; ++i) v[static_cast<size_t>(3 + i)] = 0.1f * static_cast<float>(i + 1);
    const cv::Mat row = row_of(v);
    const auto runs = kp::localize_search_section(row, 0.01f);
    ASSERT_EQ(runs.size(), GetParam().section ? 1u : 0u);

    const int cls = 5;
    kp::keyword_type_t selection(1);
    // Row i of the score matrix belongs to entry i of the selection, so one row needs one selected
    // class.
    selection.selected = {cls};
    std::vector<keyword_section_t> out;
    kp::localize_search_sections(out, selection, row);
    ASSERT_EQ(out.size(), GetParam().section ? 1u : 0u);
    if (!GetParam().section) return;
    // The end is the last sample above the threshold: five samples from 3 give (3, 7).
    EXPECT_EQ(runs[0], std::make_pair(3, 3 + GetParam().length - 1));
    EXPECT_EQ(out[0].start, 3);
    EXPECT_EQ(out[0].end, 3 + GetParam().length - 1);
    float sum = 0.0f;
    // Stops one sample early because the end is left out of the mean. For five samples that is
    // (0.1 + 0.2 + 0.3 + 0.4) / 4 = 0.25.
    for (int i = 0; i < GetParam().length - 1; ++i) sum += 0.1f * static_cast<float>(i + 1);
    EXPECT_NEAR(out[0].score, sum / static_cast<float>(GetParam().length - 1), 1e-6);
    EXPECT_EQ(out[0].keyword, cls);
    EXPECT_EQ(out[0].row, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionSearch,
                         ::testing::Values(RunCase{4, false}, RunCase{5, true}, RunCase{9, true}));

TEST(SectionSearch, RunReachingTheLastSampleCounts) {
    std::vector<float> v(10, 0.0f);
    for (int i = 4; i < 10; ++i) v[static_cast<size_t>(i)] = 0.5f;
    // No sample falls below the threshold after the run, so it has to be closed by the end of the
    // row, with 9 as its last index.
    const auto runs = kp::localize_search_section(row_of(v), 0.01f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::make_pair(4, 9));
}

// Keyword sections of one category come best first; categories keep their selection order.
TEST(SectionOrder, SortsWithinCategoryRuns) {
    int high = -1, low = -1, low2 = -1;
    // Takes the first class of category 6 and the first two of category 1 from the fixed table.
    for (int c = 0; c < kp::keyword::kClassCount; ++c) {
        if (high < 0 && kp::keyword_order[c] == 6) high = c;
        if (kp::keyword_order[c] == 1) {
            if (low < 0) {
                low = c;
            } else if (low2 < 0) {
                low2 = c;
            }
        }
    }
    kp::keyword_type_t selection(3);
    selection.selected = {high, low, low2};
    // Row 0 a weak run, rows 1 and 2 runs of increasing strength.
    cv::Mat selected = cv::Mat::zeros(3, 30, CV_32F);
    // Each run spans ten samples, well over the five needed, so each row yields one section.
    selected.row(0).colRange(0, 10).setTo(0.1f);
    selected.row(1).colRange(0, 10).setTo(0.2f);
    selected.row(2).colRange(0, 10).setTo(0.3f);
    std::vector<keyword_section_t> out;
    kp::localize_search_sections(out, selection, selected);
    ASSERT_EQ(out.size(), 3u);
    // The category 6 keyword stays first although its score of 0.1 is the lowest. Within category
    // 1 the 0.3 run overtakes the 0.2 run, so the last two swap their selection order.
    EXPECT_EQ(out[0].keyword, high);
    EXPECT_EQ(out[1].keyword, low2);
    EXPECT_EQ(out[2].keyword, low);
}

}  // namespace

}  // namespace keyword_sections_test
