// The abstract media context analyzer: file-mode control, state and results.
#pragma once

#include "MediaContextAnalyzerTypes.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

namespace MediaContextAnalyzer {

// Analysis states.
enum AnalysisState : int32_t {
    kStateIdle = 0,
    kStatePrepared = 1,  // file mode: prepared or stopped
    kStateRunning = 2,
    kStateReleasing = 3,
};

class IMediaContextAnalyzer {
public:
    virtual ~IMediaContextAnalyzer() = default;

    // File mode: analyse the media file at `path`; progress and completion go to `callback`.
    virtual int32_t init(const char* path, ExternalParameters* parameters, AnalyzerCallbackInterface* callback) = 0;
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual int32_t close() = 0;

    virtual int32_t getState() { return mState.load(); }
    virtual std::vector<AnalyzedData>& getAnalyzedData() = 0;
    // Scene lists of the live analysis (empty `stored`) or of stored analysed data.
    virtual std::vector<std::list<SceneInfo>>& getAnalyzedResults(std::vector<AnalyzedData> stored) = 0;

protected:
    // Written by the controlling thread, read by the file-mode analysis threads.
    std::atomic<int32_t> mState{kStateIdle};
};

}  // namespace MediaContextAnalyzer
