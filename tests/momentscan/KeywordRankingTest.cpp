/*
 * Checks how per-sample keyword confidences become ranked keywords and time sections. Confidences
 * form a matrix with one row per time sample and one column per entry of the class list;
 * get_sequence_tfidf turns it into highlight and search scores, keyword_type_t selects the
 * strongest classes, and get_highlight_ranking runs the chain and fills the result. The last
 * argument picks the mode: 0 for highlights, 1 for search. Test classes are looked up in the fixed
 * tables by property rather than by number, and the sample period is often one second so that
 * scores can be worked out by hand.
 */
#include "kp/keyword/KeywordRanking.h"
#include "kp/keyword/KeywordVersion.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace keyword_ranking_test {

namespace {

using kp::InfoCTFISF;
using kp::keyword_analysis_info;
using kp::keyword_type_t;

// Sample periods and durations are given in microseconds.
constexpr long kSecondUs = 1000000;

// First class matching the condition (the tables are fixed data, so the choice is stable).
int find_class(const std::function<bool(int)>& wanted, int after = -1) {
    // Passing the previous match as the second argument continues the search behind it, which
    // yields distinct classes in rising order.
    for (int c = after + 1; c < kp::keyword::kClassCount; ++c) {
        if (wanted(c)) return c;
    }
    // The failure is recorded but the test runs on, so a valid index is still returned for table
    // lookups.
    ADD_FAILURE() << "no class fits";
    return 0;
}

// The disabled check works on keyword ids, so the class index has to be translated first.
bool enabled(int c) { return kp::KEYWORD_VERSION::disabled(kp::KEYWORD_VERSION::get_keyword_id(c)) == 0; }

// The offset is what the table adds to a class's confidence before the presence test; fixing it
// lets a test choose confidences on either side of the limit.
int class_with_offset(int offset, bool must_be_enabled = false) {
    return find_class([&](int c) { return kp::confidence_proxy_table[c] == offset && (!must_be_enabled || enabled(c)); });
}

// A T x 1 confidence column with value at the given samples.
cv::Mat column(int rows, int value, int first, int last) {
    cv::Mat m = cv::Mat::zeros(rows, 1, CV_32S);
    // The last sample is included.
    for (int t = first; t <= last; ++t) m.at<int32_t>(t, 0) = value;
    return m;
}

struct IntervalCase {
    long dt;
    int32_t expected[3];
};
class RankingIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(RankingIntervals, FollowTheSamplePeriod) {
    const IntervalCase& c = GetParam();
    keyword_analysis_info info(4, 1, c.dt, 0, 0);
    EXPECT_EQ(info.intervals[0], c.expected[0]);
    EXPECT_EQ(info.intervals[1], c.expected[1]);
    EXPECT_EQ(info.intervals[2], c.expected[2]);
}

// The intervals cover about 1, 2 and 3 seconds, made odd and at least 3 samples. At 100000 us they
// are 10, 20 and 30 samples, hence 11, 21 and 31; at one second 1, 2 and 3 samples become 3 each.
// A period of 0 gives the same intervals as 33333.
INSTANTIATE_TEST_SUITE_P(Cases, RankingIntervals,
                         ::testing::Values(IntervalCase{33333, {31, 61, 91}}, IntervalCase{100000, {11, 21, 31}},
                                           IntervalCase{kSecondUs, {3, 3, 3}}, IntervalCase{16666, {61, 121, 181}},
                                           IntervalCase{0, {31, 61, 91}}));

TEST(RankingInfo, LengthsAreDurationsInSamples) {
    // One second at 100 ms per sample is 10 samples and ten seconds are 100. A period of 0 yields
    // lengths of 0 instead of a division by zero.
    keyword_analysis_info info(4, 2, 100000, 1000000, 10000000);
    EXPECT_EQ(info.min_length, 10);
    EXPECT_EQ(info.max_length, 100);
    keyword_analysis_info none(4, 2, 0, 1000000, 10000000);
    EXPECT_EQ(none.min_length, 0);
    EXPECT_EQ(none.max_length, 0);
}

// Ten samples of one second (every interval 3): a class present at samples 4 and 5 lies in one of
// the four stretches (weights 1, 1, 1, 1/3), so SF = 1 and N = 10/3.
TEST(RankingStatistics, BurstGetsTermFrequencyTimesWeights) {
    short classes[1] = {static_cast<short>(class_with_offset(-40))};
    cv::Mat conf = column(10, 150, 4, 5);  // 150 - 40 > 100: present
    keyword_analysis_info info(10, 1, kSecondUs, 0, 0);
    // Each sample looks one sample to either side. Sample 4 sees 3 to 5, two of them present,
    // hence 2/3; sample 3 sees 2 to 4, hence 1/3. SF / N is 1 / (10/3) = 0.3. The highlight score
    // multiplies by exp(-3 * 0.3), which favours rare classes, while the search score multiplies
    // by 0.3 itself, which favours frequent ones.
    kp::get_sequence_tfidf(info, conf, classes, 0);
    const float rarity = std::exp(-3.0f * 0.3f);
    EXPECT_NEAR(info.highlight_score.at<float>(4, 0), 2.0f / 3.0f * rarity, 1e-6);
    EXPECT_NEAR(info.highlight_score.at<float>(3, 0), 1.0f / 3.0f * rarity, 1e-6);
    EXPECT_NEAR(info.highlight_score.at<float>(0, 0), 0.0f, 1e-9);
    EXPECT_NEAR(info.search_score.at<float>(5, 0), 2.0f / 3.0f * 0.3f, 1e-6);
    EXPECT_NEAR(info.search_score.at<float>(6, 0), 1.0f / 3.0f * 0.3f, 1e-6);
    EXPECT_EQ(conf.at<int32_t>(4, 0), 150);  // the input is only read
}

struct PresenceCase {
    int offset;
    int confidence;
    bool present;
};
class RankingPresence : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(RankingPresence, NeedsConfidencePlusOffsetAboveHalfScale) {
    const PresenceCase& c = GetParam();
    short classes[1] = {static_cast<short>(class_with_offset(c.offset))};
    cv::Mat conf = column(10, c.confidence, 0, 9);
    keyword_analysis_info info(10, 1, kSecondUs, 0, 0);
    kp::get_sequence_tfidf(info, conf, classes, 1);
    EXPECT_EQ(info.search_score.at<float>(5, 0) > 0.0f, c.present);
    EXPECT_EQ(cv::countNonZero(info.highlight_score), 0);  // search flag: no rarity statistic
}

// The comparison is strict: 140 - 40, 200 - 100 and 40 + 60 all give exactly 100 and count as
// absent, while 41 + 60 = 101 counts as present.
INSTANTIATE_TEST_SUITE_P(Cases, RankingPresence,
                         ::testing::Values(PresenceCase{-40, 150, true}, PresenceCase{-40, 140, false},
                                           PresenceCase{-100, 200, false}, PresenceCase{60, 40, false},
                                           PresenceCase{60, 41, true}));

// A class in every sample has SF = N: rarity exp(-3) (about 0.0498) stays under the 0.05 threshold.
TEST(RankingHighlight, UbiquitousClassSelectsNothing) {
    // The class must be enabled, so that a missing section can only be put down to its low score
    // and not to the class being switched off.
    short classes[1] = {static_cast<short>(class_with_offset(-40, true))};
    cv::Mat conf = column(10, 200, 0, 9);
    keyword_analysis_info info(10, 1, kSecondUs, 0, 0);
    kp::get_sequence_tfidf(info, conf, classes, 0);
    EXPECT_NEAR(info.highlight_score.at<float>(5, 0), std::exp(-3.0f), 1e-6);

    auto result = std::make_unique<InfoCTFISF>();
    kp::get_highlight_ranking(*result, conf, classes, kSecondUs, 1, 0, 10 * kSecondUs, 0);
    EXPECT_EQ(result->num_sections, 0);
    // The curve still has one value per sample when nothing is selected; it is just zero
    // throughout.
    ASSERT_EQ(result->score_curve.cols, 10);
    EXPECT_EQ(cv::countNonZero(result->score_curve), 0);
    EXPECT_TRUE(result->selected_scores.empty());
}

// An interval longer than the sequence is one stretch of weight T / W, so a present class has SF / N = 1.
TEST(RankingStatistics, IntervalLongerThanTheSequence) {
    cv::Mat counts = cv::Mat::zeros(5, 1, CV_32S);
    for (int t = 2; t < 5; ++t) counts.at<int32_t>(t, 0) = t - 1;  // prefix sums of 0 0 1 1 1
    cv::Mat tf;
    float sf = 0.0f;
    // The counts passed in are running sums, so the number of present samples in a window is the
    // difference of two entries.
    const float n = kp::compute_interval_tf(tf, &sf, counts, 7);
    EXPECT_FLOAT_EQ(n, 5.0f / 7.0f);
    EXPECT_FLOAT_EQ(sf / n, 1.0f);
    // h = 3: sample 0 sees samples 0..3 (two present), sample 4 sees 1..4 (three present).
    EXPECT_FLOAT_EQ(tf.at<float>(0, 0), 0.5f);
    // Near the ends the count is divided by the samples that really lie in the sequence, here 3 /
    // 4, and not by the interval of 7.
    EXPECT_FLOAT_EQ(tf.at<float>(4, 0), 0.75f);
}

TEST(RankingSelection, KeepsTheBestTwentyOrderedByCategory) {
    // 22 objects (category 1) scoring 0.40..0.61, three category-6 classes at 0.90..0.92 and one
    // category-2 class at 0.50, the high-category classes last in the class list.
    std::vector<short> classes;
    std::vector<float> scores;
    int c = -1;
    for (int i = 0; i < 22; ++i) {
        // Starting behind the previous match gives 22 different objects.
        c = find_class([](int k) { return kp::keyword_order[k] == 1; }, c);
        classes.push_back(static_cast<short>(c));
        scores.push_back(0.40f + 0.01f * static_cast<float>(i));
    }
    const int animal = find_class([](int k) { return kp::keyword_order[k] == 2; });
    classes.push_back(static_cast<short>(animal));
    // Lies between the object scores 0.50 and 0.51, so there is no tie that could make the order
    // ambiguous.
    scores.push_back(0.505f);
    // Restarts the search from the first class, since category 6 classes may come before the last
    // object found.
    c = -1;
    std::vector<int> signs;
    for (int i = 0; i < 3; ++i) {
        c = find_class([](int k) { return kp::keyword_order[k] == 6; }, c);
        signs.push_back(c);
        classes.push_back(static_cast<short>(c));
        scores.push_back(0.90f + 0.01f * static_cast<float>(i));
    }
    keyword_type_t selection(static_cast<int>(classes.size()));
    selection.scores = scores;
    // Of 26 candidates the best 20 by score survive: three signs, the animal and sixteen objects.
    // Only then are they ordered by falling category (6, 2, 1), with the score deciding within a
    // category.
    ASSERT_EQ(selection.select(0.05f, 20, classes.data()), 20);
    ASSERT_EQ(selection.selected.size(), 20u);
    EXPECT_EQ(selection.selected[0], signs[2]);
    EXPECT_EQ(selection.selected[1], signs[1]);
    EXPECT_EQ(selection.selected[2], signs[0]);
    EXPECT_EQ(selection.selected[3], animal);
    // The sixteen best objects follow, best first: scores 0.61 down to 0.46.
    EXPECT_EQ(selection.selected[4], classes[21]);
    EXPECT_EQ(selection.selected[19], classes[6]);
    // The index gives the position in the class list, where the animal follows the 22 objects, and
    // not its place 3 in the selection. It leads back to the matching column of the scores.
    EXPECT_EQ(selection.index_of[animal], 22);
}

TEST(RankingSelection, StopsAtTheFirstScoreNotAboveThreshold) {
    short classes[3] = {10, 20, 30};
    keyword_type_t selection(3);
    // Best first the scores are 0.3, 0.2 and 0.05; the last equals the threshold and is refused,
    // so two remain although three were allowed.
    selection.scores = {0.2f, 0.05f, 0.3f};
    EXPECT_EQ(selection.select(0.05f, 3, classes), 2);
    EXPECT_EQ(selection.selected.size(), 2u);
}

// Twenty one-second samples, a class present in samples 5..14 (SF = 4 of N = 20/3, factor 0.6):
// the search statistic is 0.6 inside, 0.4 and 0.2 at the edges; its run 4..15 gives one section.
TEST(RankingSearch, WritesScoresAndSectionsWithoutCurve) {
    short classes[1] = {static_cast<short>(class_with_offset(-40, true))};
    cv::Mat conf = column(20, 200, 5, 14);
    auto result = std::make_unique<InfoCTFISF>();
    kp::get_highlight_ranking(*result, conf, classes, kSecondUs, 0, kSecondUs, 10 * kSecondUs, 1);
    // Search mode fills selected scores and sections but leaves the highlight curve empty.
    EXPECT_TRUE(result->score_curve.empty());
    ASSERT_EQ(result->selected_scores.rows, 1);
    ASSERT_EQ(result->selected_scores.cols, 20);
    EXPECT_NEAR(result->selected_scores.at<float>(0, 10), 0.6f, 1e-6);
    EXPECT_NEAR(result->selected_scores.at<float>(0, 4), 0.2f, 1e-6);
    EXPECT_EQ(result->selected_keywords[0], classes[0]);
    ASSERT_EQ(result->num_sections, 1);
    const InfoCTFISF::section& s = result->sections[0];
    EXPECT_EQ(s.type, InfoCTFISF::kSearchSection);
    EXPECT_EQ(s.start, 4);
    EXPECT_EQ(s.end, 15);
    // The mean runs over samples 4 to 14 and leaves out the end: 0.2 + 0.4 + 8 * 0.6 + 0.4 = 5.8
    // over 11 samples. The plateau of 0.6 begins at sample 6, and the first of equal maxima is
    // taken as the peak.
    EXPECT_NEAR(s.score, 5.8f / 11.0f, 1e-5);
    EXPECT_EQ(s.peak, 6);
    EXPECT_EQ(s.num_keywords, 1);
    EXPECT_EQ(s.keywords[0], classes[0]);
    EXPECT_NEAR(s.curve[256], 0.6f, 1e-5);
}

TEST(RankingSearch, OtherModesLeaveTheResultAlone) {
    short classes[1] = {static_cast<short>(class_with_offset(-40, true))};
    cv::Mat conf = column(20, 200, 5, 14);
    auto result = std::make_unique<InfoCTFISF>();
    // A value no ranking of this input would produce by itself shows that mode 2 does not even
    // reset the count.
    result->num_sections = 7;
    kp::get_highlight_ranking(*result, conf, classes, kSecondUs, 1, 0, 0, 2);
    EXPECT_EQ(result->num_sections, 7);
    EXPECT_TRUE(result->selected_scores.empty());
    EXPECT_EQ(result->get_category_table(), kp::keyword_order);
}

// Sixty samples at 100 ms: an everywhere class stays unselected while a burst at 20..39 leads the
// overall section, whose keywords are the selection and whose peak lies in the burst.
TEST(RankingHighlight, BurstLeadsTheOverallSection) {
    const short everywhere = static_cast<short>(class_with_offset(-40, true));
    // Requiring a larger index guarantees a class different from the first, with the same offset
    // and also enabled.
    const short burst = static_cast<short>(find_class(
        [&](int c) { return c > everywhere && kp::confidence_proxy_table[c] == -40 && enabled(c); }));
    short classes[2] = {everywhere, burst};
    cv::Mat conf(60, 2, CV_32S, cv::Scalar(0));
    conf.col(0).setTo(200);
    // Row ranges exclude their end, so the burst covers samples 20 to 39.
    conf.rowRange(20, 40).col(1).setTo(200);
    auto result = std::make_unique<InfoCTFISF>();
    kp::get_highlight_ranking(*result, conf, classes, 100000, 2, 1000000, 10000000, 0);
    ASSERT_GE(result->num_sections, 2);
    // The overall section comes first in the table and the sections of single keywords follow it.
    const InfoCTFISF::section& overall = result->sections[0];
    EXPECT_EQ(overall.type, InfoCTFISF::kHighlightSection);
    ASSERT_EQ(overall.num_keywords, 1);
    EXPECT_EQ(overall.keywords[0], burst);
    EXPECT_GE(overall.peak, 20);
    EXPECT_LT(overall.peak, 40);
    EXPECT_LE(overall.start, 20);
    EXPECT_GE(overall.end, 39);
    const InfoCTFISF::section& keyword = result->sections[1];
    EXPECT_EQ(keyword.type, InfoCTFISF::kKeywordSection);
    EXPECT_EQ(keyword.keywords[0], burst);
    EXPECT_EQ(result->selected_scores.rows, 1);
    EXPECT_EQ(result->selected_keywords[0], burst);
    ASSERT_EQ(result->score_curve.cols, 60);
    // One selected class of category c: the curve is c times its row.
    const float c = static_cast<float>(kp::keyword_order[burst]);
    EXPECT_NEAR(result->score_curve.at<float>(0, 30), c * result->selected_scores.at<float>(0, 30), 1e-5);
}

TEST(RankingSections, TableStopsAtItsCapacityAndSkipsDisabledKeywords) {
    const int on = find_class(enabled);
    const int off = find_class([](int c) { return !enabled(c); });
    // Each row holds the scores of one selected keyword, and a section names its row in its last
    // field. The value 0.9 at sample 5 of row 0 is what the peak check below finds inside 2 to 7.
    cv::Mat selected(2, 8, CV_32F, cv::Scalar(0.1f));
    selected.at<float>(0, 5) = 0.9f;
    std::vector<kp::keyword_section_t> sections;
    // The disabled keyword comes first in the list, so if it took a slot it would be found at
    // index 30.
    sections.push_back({2, 7, 0.5f, off, 1});
    for (int i = 0; i < 150; ++i) sections.push_back({2, 7, 0.5f, on, 0});
    auto result = std::make_unique<InfoCTFISF>();
    // New sections are appended behind the 30 already counted. With 150 enabled candidates the
    // table fills up and the rest are dropped without an error.
    result->num_sections = 30;
    kp::add_keyword_sections(*result, sections, selected, 0);
    EXPECT_EQ(result->num_sections, InfoCTFISF::kMaxSections);
    const InfoCTFISF::section& first = result->sections[30];
    EXPECT_EQ(first.keywords[0], on);
    EXPECT_EQ(first.type, InfoCTFISF::kKeywordSection);
    EXPECT_EQ(first.peak, 5);
    EXPECT_EQ(first.num_keywords, 1);
}

}  // namespace

}  // namespace keyword_ranking_test
