// The interface of every analyzer fed by a media pipe, and the frame record the pipes queue.
#pragma once

#include "MediaContextAnalyzerTypes.h"
#include "scene/SceneScoreList.h"

#include <cstdint>
#include <vector>

namespace MediaContextAnalyzer {

// One queued frame or PCM buffer; `data` comes from the C allocator and belongs to the pipe once queued.
struct FrameInfo {
    uint8_t* data;
    int32_t size;
    int32_t flag;       // written as 0, not read
    int64_t timestamp;  // us
};

// process runs on the owning pipe's thread; the other operations on the controlling thread.
class IMediaAnalyzer {
public:
    virtual ~IMediaAnalyzer() = default;
    // 0 when the analyzer is ready; anything else leaves it out of its pipe.
    virtual int32_t init() = 0;
    // Analyses one frame or audio buffer; must not keep `data`.
    virtual int32_t process(uint8_t* data, int32_t size, int64_t timeUs) = 0;
    // Ends the analysis and frees what it produced.
    virtual int32_t release() = 0;
    virtual std::vector<SceneScore>& getAnalyzedScores() = 0;
    virtual AnalyzedData& getAnalyzedData() = 0;
    // Loads stored results instead of analysing frames.
    virtual void setAnalyzedData(AnalyzedData data) = 0;
};

}  // namespace MediaContextAnalyzer
