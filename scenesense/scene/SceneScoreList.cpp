/*
 * Appends score points in arrival order while keeping a running minimum and maximum of their
 * scores.
 */
#include "scene/SceneScoreList.h"

#include <algorithm>

namespace MediaContextAnalyzer {

int32_t SceneScoreList::setSceneScore(SceneScore score) {
    mScoreList.push_back(score);
    mMinScore = std::min(mMinScore, score.score);
    mMaxScore = std::max(mMaxScore, score.score);
    return 0;
}

}  // namespace MediaContextAnalyzer
