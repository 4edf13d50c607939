// Scored time points of an analysis and the list the analyzers fill for the scene list composer. Owned by
// one analyzer; used on the controlling thread.
#pragma once

#include <cstdint>
#include <vector>

namespace MediaContextAnalyzer {

struct SceneScore {
    uint32_t solutionType;  // 0 highlight (video), 1 audio
    int32_t score;          // 0 marks a gap
    int64_t time;           // us
    uint32_t reserved;
    bool isPeak;       // the peak of a section
    bool sectionFlag;  // belongs to a section of highlight section type 1

    bool operator<(const SceneScore& other) const { return time < other.time; }
};

class SceneScoreList {
public:
    int32_t setSceneScore(SceneScore score);
    std::vector<SceneScore>& getScoreList() { return mScoreList; }
    int32_t getMinScore() const { return mMinScore; }
    int32_t getMaxScore() const { return mMaxScore; }

private:
    static constexpr int32_t kInitialMinScore = 100;

    std::vector<SceneScore> mScoreList;
    int32_t mMinScore = kInitialMinScore;
    int32_t mMaxScore = 0;
};

}  // namespace MediaContextAnalyzer
