// Plain records exchanged with callers of the media context analyzer: frame and audio properties, analysed
// blocks, file-mode parameters and the composed scenes. No thread affinity.
#pragma once

#include <cstdint>
#include <vector>

namespace MediaContextAnalyzer {

// Colour format of the decoder output that the video analysis takes (YUV 4:2:0 semi-planar, NV12).
constexpr int32_t kColorFormatNV12 = 21;

enum SolutionType : uint32_t {
    kSolutionHighlight = 0,  // highlight (video) analysis
    kSolutionAudio = 1,      // audio analysis
    kSolutionNone = 2,       // no data
};

struct VideoProperty {
    int32_t width;
    int32_t height;
    int32_t stride;       // bytes per luma row; 0 or below means width
    int32_t sliceHeight;  // luma rows in the buffer; 0 or below means height
    int32_t colorFormat;  // only kColorFormatNV12 is analysed
    int32_t orientation;  // 0, 90, 180 or 270 degrees
};

struct AudioProperty {
    int32_t sampleRate;
    int32_t channels;       // accepted below 3
    int32_t bitsPerSample;  // accepted when 16
};

// One analysed block. `data` comes from the C allocator of the analyzer that made it and stays owned by it.
struct RawData {
    uint8_t* data;
    int32_t size;
    int32_t flag;       // always 0
    int64_t timestamp;  // presentation time of the analysed frame, us
};

struct AnalyzedData {
    std::vector<RawData> rawDataList;  // in time order
    uint32_t totalSize = 0;            // sum of the block sizes
    uint32_t frameCount = 0;           // frame records read in the last collection
    uint32_t solutionType = kSolutionNone;
};

struct ExternalParameters {
    uint8_t reserved;
    bool highlightEnabled;  // file mode: build the video highlight analysis
    bool audioEnabled;      // file mode: build the audio analysis
};

// One composed scene.
struct SceneInfo {
    int64_t startTime;  // us
    int64_t endTime;    // us
    int64_t peakTime;   // us
    int32_t score;      // average of the positive scores counted in the scene
    uint32_t solutionType;
    uint32_t reserved;
    bool sectionFlag;
};

// Implemented by a file-mode caller; called from an analysis thread of the manager.
class AnalyzerCallbackInterface {
public:
    virtual void onComplete(int32_t result) = 0;
    virtual void onProgress(int32_t percent) = 0;

protected:
    ~AnalyzerCallbackInterface() = default;
};

}  // namespace MediaContextAnalyzer
