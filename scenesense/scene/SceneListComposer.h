// Turns each analyzer's scored time points into a list of scenes. Runs on the controlling thread after the
// analysis; takes no lock.
#pragma once

#include "MediaContextAnalyzerTypes.h"

#include <cstdint>
#include <list>
#include <vector>

namespace MediaContextAnalyzer {

class IMediaAnalyzer;

class SceneListComposer {
public:
    // Appends one list of scenes built from the analyzer's scores (nothing when it has none); returns 0.
    int32_t composeSceneList(IMediaAnalyzer* analyzer);
    std::vector<std::list<SceneInfo>>& getSelectedScenes() { return mSceneLists; }

private:
    std::vector<std::list<SceneInfo>> mSceneLists;
};

}  // namespace MediaContextAnalyzer
