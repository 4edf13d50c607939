// The video analyzer: converts NV12 frames to packed RGB at a bounded size and submits them to the highlight
// library's sequence, then turns its per-frame records into stored blocks and its highlight sections into
// scene scores.
//
// Threads: process runs on the video pipe's thread; getAnalyzedData on the controlling thread, serialised
// with process by mMutex. init, release, getAnalyzedScores, setAnalyzedData and checkCompatibility run on
// the controlling thread while no frame is being processed.
#pragma once

#include "MediaContextAnalyzerTypes.h"
#include "pipe/IMediaAnalyzer.h"
#include "scene/SceneScoreList.h"

#include "kp/delegations/ModelOperations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kp {
class VideoHighlight;
struct HighlightData;
namespace detection {
class Detector;
}
namespace pose {
class PoseEstimator;
}
namespace keyword {
class Classifier;
}
}  // namespace kp

namespace MediaContextAnalyzer {

class ImageFormatConverter;
class ModelDelegatorKLEV;
class VideoDecoder;

class HighlightDetector : public IMediaAnalyzer {
public:
    // Push mode: every frame is analysed.
    explicit HighlightDetector(const VideoProperty* property);
    // File mode: every third frame, every frame of a video shorter than 20 s. `rotation` and `durationUs`
    // are those of the decoder's video data.
    HighlightDetector(VideoDecoder* decoder, int32_t width, int32_t height, int32_t rotation, int64_t durationUs);
    HighlightDetector(int32_t width, int32_t height);
    // Model-less: only takes stored data.
    HighlightDetector();
    ~HighlightDetector() override;
    HighlightDetector(const HighlightDetector&) = delete;
    HighlightDetector& operator=(const HighlightDetector&) = delete;

    int32_t init() override;
    int32_t process(uint8_t* data, int32_t size, int64_t timeUs) override;
    int32_t release() override;
    std::vector<SceneScore>& getAnalyzedScores() override;
    AnalyzedData& getAnalyzedData() override;
    void setAnalyzedData(AnalyzedData data) override;

    // 0 when the first stored block can be read by this build, -10 otherwise.
    int32_t checkCompatibility(AnalyzedData stored);
    void setScores(std::vector<kp::HighlightData> sections);

    // Where init finds the Detection, Pose and Keyword model files.
    static void setModelDirectory(const std::string& directory);
    static std::string modelDirectory();
    // Where setScores writes its text summary of the selected sections.
    static void setResultsPath(const std::string& path);
    static std::string resultsPath();
    // Models served by the host instead of the runtime: the operations of the "Detection", "Pose" or
    // "Keyword" network. An empty function (the default) runs the model files on the runtime.
    using HostModels = std::function<kp::delegations::ModelOperations(const std::string& network)>;
    static void setHostModels(HostModels models);

    int32_t targetWidth() const { return mTargetWidth; }
    int32_t targetHeight() const { return mTargetHeight; }
    int32_t rgbSize() const { return mRgbSize; }
    int32_t receivedFrames() const { return mReceivedFrames; }
    int32_t processedFrames() const { return mProcessedFrames; }
    int64_t duration() const { return mDuration; }

private:
    // The operations of one network: the host's, or a runtime delegator's on the model file.
    kp::delegations::ModelOperations bindModel(const HostModels& host, const std::string& network,
                                               const std::vector<std::string>& inputs,
                                               const std::vector<std::string>& outputs, int32_t exeDataType);
    void disposeModels();
    void freeBlocks();

    std::mutex mMutex;
    VideoDecoder* mVideoDecoder = nullptr;  // file mode, not owned
    std::unique_ptr<SceneScoreList> mScenceScoreList;
    int32_t mFrameWidth = 0;
    int32_t mFrameHeight = 0;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    int32_t mReceivedFrames = 0;
    int32_t mProcessedFrames = 0;
    bool mIsStarted = false;
    AnalyzedData mAnalyzedData;
    std::unique_ptr<kp::VideoHighlight> mVideoHighlight;
    kp::detection::Detector* mDetector = nullptr;
    kp::pose::PoseEstimator* mPoseEstimator = nullptr;
    kp::keyword::Classifier* mClassifier = nullptr;
    int32_t mRgbSize = 0;
    std::unique_ptr<ImageFormatConverter> mConverter;
    int32_t mOrientation = 0;
    int32_t mStep = 1;
    int64_t mDuration = 0;
    std::vector<SceneScore> mScores;
    std::vector<std::unique_ptr<ModelDelegatorKLEV>> mDelegators;  // outlive the models that use them
};

}  // namespace MediaContextAnalyzer
