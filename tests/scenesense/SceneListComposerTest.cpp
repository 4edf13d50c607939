/*
 * Checks how scored points become scenes. A recording analyzer hands its points to the composer,
 * which adds one list per call when there are points, even if no scene comes out of them. Runs of
 * nonzero scores form scenes, and zero points separate them. Highlight points (type 0) can carry a
 * marked peak, while audio points (type 1) get the middle of the scene as peak. Scenes are
 * compared as text so that a failure prints readable values.
 */
#include "AnalyzerDoubles.h"
#include "scene/SceneListComposer.h"
#include "scene/SceneScoreList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scene_list_composer_test {

namespace {

using MediaContextAnalyzer::SceneInfo;
using MediaContextAnalyzer::SceneListComposer;
using MediaContextAnalyzer::SceneScore;

SceneScore point(uint32_t type, int32_t score, int64_t time, bool peak = false, bool flag = false) {
    return SceneScore{type, score, time, 0, peak, flag};
}

// The points of one highlight section as the detector writes them: start, end, peak, and the zero edges.
std::vector<SceneScore> section(int64_t start, int64_t end, int64_t peak, int32_t score, bool flag = false) {
    // Not in time order: the peak follows the end, and the edges come last. The expected scenes
    // start at the earliest time, so the composer has to order the points itself.
    std::vector<SceneScore> points = {point(0, score, start, false, flag), point(0, score, end, false, flag),
                                      point(0, score, peak, true, flag)};
    // The leading edge is left out when it would not fall after time 0: a start of 1001 puts it at
    // 1, a start of 1000 would put it at 0.
    if (start >= 1001) points.push_back(point(0, 0, start - 1000));
    points.push_back(point(0, 0, end + 1000));
    return points;
}

std::vector<SceneScore> join(std::vector<SceneScore> a, const std::vector<SceneScore>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ComposeCase {
    std::string name;
    std::vector<SceneScore> points;
    std::vector<SceneInfo> scenes;
};

// Six fields go into the text, while the expected scenes are written with seven initialisers; the
// sixth is not compared.
std::string text(const SceneInfo& s) {
    return std::to_string(s.startTime) + "-" + std::to_string(s.endTime) + " peak " + std::to_string(s.peakTime) +
           " score " + std::to_string(s.score) + " type " + std::to_string(s.solutionType) + " flag " +
           std::to_string(s.sectionFlag);
}

class SceneComposition : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(SceneComposition, ScenesOfTheScoredPoints) {
    scenetest::RecordingAnalyzer analyzer;
    analyzer.scores = GetParam().points;
    SceneListComposer composer;
    ASSERT_EQ(0, composer.composeSceneList(&analyzer));
    // One list is required even where no scene is expected, as with points that are all zero.
    ASSERT_EQ(1u, composer.getSelectedScenes().size());
    std::vector<std::string> got, want;
    for (const SceneInfo& s : composer.getSelectedScenes()[0]) got.push_back(text(s));
    for (const SceneInfo& s : GetParam().scenes) want.push_back(text(s));
    EXPECT_EQ(want, got);
}

// In the two-section case the first scene ends at its last scored point, 15000000, but the last
// one runs to its zero edge, 40001000. An audio scene of 100000 is dropped and one of 400000 is
// kept. Scores are averaged: 4, 8 and 6 give 6. In the far-out case the two times add up to
// 15000000000000000000, beyond int64, so the middle cannot be taken from a plain sum. Two
// highlight points alone are not sorted: 900 stays the start and 100 the end.
INSTANTIATE_TEST_SUITE_P(
    Lists, SceneComposition,
    ::testing::Values(
        ComposeCase{"OneSection",
                    section(10000000, 15000000, 12000000, 100),
                    {{10000000, 15001000, 12000000, 100, 0, 0, false}}},
        ComposeCase{"TwoSectionsTheLastEndsAtItsEdge",
                    join(section(30000000, 40000000, 33000000, 90), section(10000000, 15000000, 12000000, 100)),
                    {{10000000, 15000000, 12000000, 100, 0, 0, false},
                     {30000000, 40001000, 33000000, 90, 0, 0, false}}},
        ComposeCase{"SectionAtZeroHasNoLeadingEdge",
                    section(0, 5000000, 0, 100, true),
                    {{0, 5001000, 0, 100, 0, 0, true}}},
        ComposeCase{"ShortAudioSceneDropped",
                    {point(1, 0, 0), point(1, 5, 100000), point(1, 5, 200000), point(1, 0, 300000),
                     point(1, 0, 400000)},
                    {}},
        ComposeCase{"AudioScene",
                    {point(1, 0, 0), point(1, 5, 100000), point(1, 5, 500000), point(1, 0, 600000),
                     point(1, 0, 700000)},
                    {{100000, 500000, 300000, 5, 1, 0, true}}},
        ComposeCase{"UnclosedSceneEndsAtTheLastPoint",
                    {point(1, 0, 0), point(1, 4, 100000), point(1, 8, 200000), point(1, 6, 250000)},
                    {{100000, 250000, 175000, 6, 1, 0, true}}},
        ComposeCase{"OnlyZeroPoints", {point(0, 0, 0), point(0, 0, 10), point(0, 0, 20)}, {}},
        // Stored times anywhere in the int64 range: peaks and lengths without overflow.
        ComposeCase{"AudioSceneFarOut",
                    {point(1, 0, 0), point(1, 5, 7000000000000000000), point(1, 5, 8000000000000000000),
                     point(1, 0, 9000000000000000000), point(1, 0, 9100000000000000000)},
                    {{7000000000000000000, 8000000000000000000, 7500000000000000000, 5, 1, 0, true}}},
        ComposeCase{"AudioSceneAcrossTheRange",
                    {point(1, 0, -9200000000000000000), point(1, 5, -9000000000000000000),
                     point(1, 5, 9000000000000000000), point(1, 0, 9100000000000000000),
                     point(1, 0, 9200000000000000000)},
                    {{-9000000000000000000, 9000000000000000000, 0, 5, 1, 0, true}}},
        ComposeCase{"UnclosedSceneFarOut",
                    {point(1, 0, 0), point(1, 4, 9000000000000000000), point(1, 8, 9200000000000000000)},
                    {{9000000000000000000, 9200000000000000000, 9100000000000000000, 6, 1, 0, true}}},
        ComposeCase{"TwoHighlightPointsKeepTheirOrder",
                    {point(0, 50, 900), point(0, 70, 100)},
                    {{900, 100, 500, 60, 0, 0, false}}}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return info.param.name; });

TEST(SceneListComposer, AnalyzerWithoutScoresAddsNoList) {
    scenetest::RecordingAnalyzer analyzer;
    SceneListComposer composer;
    // No points is not an error: the result is 0 and, unlike with zero points, not even an empty
    // list is added.
    EXPECT_EQ(0, composer.composeSceneList(&analyzer));
    EXPECT_TRUE(composer.getSelectedScenes().empty());
}

TEST(SceneListComposer, ListsAccumulate) {
    scenetest::RecordingAnalyzer analyzer;
    // Zero points give an empty list, which still counts; the second call appends to the first
    // call's result instead of replacing it.
    analyzer.scores = {point(0, 0, 0), point(0, 0, 10)};
    SceneListComposer composer;
    composer.composeSceneList(&analyzer);
    composer.composeSceneList(&analyzer);
    EXPECT_EQ(2u, composer.getSelectedScenes().size());
}

TEST(SceneScoreList, TracksTheScoreRange) {
    MediaContextAnalyzer::SceneScoreList list;
    // The range starts inverted, minimum 100 and maximum 0, so the first score of 40 can set both
    // ends. The 120 then shows that the maximum is not capped at 100.
    EXPECT_EQ(100, list.getMinScore());
    EXPECT_EQ(0, list.getMaxScore());
    list.setSceneScore(point(0, 40, 1));
    list.setSceneScore(point(0, 120, 2));
    EXPECT_EQ(40, list.getMinScore());
    EXPECT_EQ(120, list.getMaxScore());
    EXPECT_EQ(2u, list.getScoreList().size());
}

}  // namespace

}  // namespace scene_list_composer_test
