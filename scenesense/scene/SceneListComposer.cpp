// Walks an analyzer's points once and turns runs of positive scores into scenes. Two positive
// scores in a row open a scene and two zeros in a row close it, so a lone zero does not split it.
// The loop carries the last two unmarked times and a running sum. Each call that finds points
// appends one list, which may be empty.
#define LOG_TAG "MCA_SceneListComposer"

#include "scene/SceneListComposer.h"

#include "pipe/IMediaAnalyzer.h"
#include "scene/SceneScoreList.h"

#include <log/log.h>

#include <algorithm>

namespace MediaContextAnalyzer {

namespace {
// Audio scenes shorter than this are dropped when they close inside the list.
constexpr int64_t kMinAudioSceneUs = 300000;
// Highlight lists of at least this many points are put in time order first.
constexpr size_t kMinPointsToSort = 3;

// Stored times may lie anywhere in the int64 range: the midpoint and the length are taken in 128 bits.
int64_t midpoint(int64_t a, int64_t b) { return static_cast<int64_t>((static_cast<__int128>(a) + b) / 2); }
__int128 length(int64_t from, int64_t to) { return static_cast<__int128>(to) - from; }
}  // namespace

int32_t SceneListComposer::composeSceneList(IMediaAnalyzer* analyzer) {
    if (!analyzer) return 0;
    std::vector<SceneScore>& points = analyzer->getAnalyzedScores();
    if (points.empty()) return 0;

    const uint32_t listType = points.front().solutionType;
    // The sort works through a reference, so it reorders the analyzer's own vector.
    if (points.size() >= kMinPointsToSort && listType == kSolutionHighlight) std::sort(points.begin(), points.end());

    std::list<SceneInfo> scenes;
    int32_t previousScore = 0;
    int64_t previousTime = 0;
    bool previousFlag = false;
    int64_t gapEnd = 0;
    // The open scene's start and peak times, when there are any.
    bool open = false;
    int64_t start = 0;
    bool hasPeak = false;
    int64_t peak = 0;
    int64_t sum = 0;
    int64_t count = 0;
    uint32_t sceneType = 0;
    bool sceneFlag = false;

    for (const SceneScore& point : points) {
        if (point.score >= 1 && previousScore >= 1 && !open) {
            open = true;
            // The scene starts at the previous point, the first of the two positive ones; its
            // score is added here, the current one further down.
            start = previousTime;
            sceneType = point.solutionType;
            sceneFlag = previousFlag;
            sum += previousScore;
            ++count;
        } else if (point.score == 0 && open && previousScore == 0) {
            // gapEnd is the point before the two zeros: scores 5, 7, 6, 0, 0 at 0 to 4 s give a
            // scene from 0 to 2 s with score 18 / 3 = 6.
            if (!hasPeak) peak = midpoint(start, gapEnd);
            sceneType = point.solutionType;
            if (listType == kSolutionAudio) sceneFlag = true;
            const bool retained = sceneType == kSolutionHighlight ||
                                  (listType == kSolutionAudio && length(start, gapEnd) >= kMinAudioSceneUs);
            if (retained) {
                scenes.push_back(SceneInfo{start, gapEnd, peak, static_cast<int32_t>(sum / count), sceneType, 0,
                                           sceneFlag});
            }
            open = false;
            hasPeak = false;
            sum = 0;
            count = 0;
            previousFlag = false;
        }
        // Skipping the rest keeps a peak marker out of the average and the previous times; the
        // last marker in a scene wins.
        if (point.isPeak) {
            hasPeak = true;
            peak = point.time;
            continue;
        }
        previousFlag = point.sectionFlag;
        gapEnd = previousTime;
        previousTime = point.time;
        previousScore = point.score;
        // sum is positive only while a scene is open, so points between scenes add nothing.
        if (sum >= 1 && point.score >= 1) {
            sum += point.score;
            ++count;
        }
    }
    // A scene still open after the last point is kept whatever its type or length.
    if (open) {
        if (!hasPeak) peak = midpoint(previousTime, start);
        scenes.push_back(SceneInfo{start, previousTime, peak, static_cast<int32_t>(sum / count), sceneType, 0,
                                   listType == kSolutionAudio ? true : sceneFlag});
    }
    ALOGD("composeSceneList solutionType %d, scene list size %d", static_cast<int>(listType),
          static_cast<int>(scenes.size()));
    mSceneLists.push_back(std::move(scenes));
    return 0;
}

}  // namespace MediaContextAnalyzer
