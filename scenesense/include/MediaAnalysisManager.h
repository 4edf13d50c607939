// The process-wide media context analyzer. Push mode: the caller hands in decoded NV12 frames (and 16-bit PCM)
// and collects one analysed block per frame. File mode: the manager decodes a media file itself and reports
// progress through a callback.
//
// Threads: init, setVideoFrame, setAudioFrame, getAnalyzedData, getAnalyzedResults and deInit are called from
// one caller thread at a time (the manager takes no lock); each media pipe analyses on its own thread, and in
// file mode one analysis thread per medium feeds the pipes. The singleton functions must not race each other.
#pragma once

#include "IMediaContextAnalyzer.h"
#include "MediaContextAnalyzerTypes.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace MediaContextAnalyzer {

class IMediaAnalyzer;
class MediaPipe;
class SceneListComposer;
class HighlightDetector;
class VideoDecoder;
class AudioDecoder;
struct SharedContext;

class MediaAnalysisManager : public IMediaContextAnalyzer {
public:
    ~MediaAnalysisManager() override;
    MediaAnalysisManager(const MediaAnalysisManager&) = delete;
    MediaAnalysisManager& operator=(const MediaAnalysisManager&) = delete;

    // Singleton.
    static void createInstance();
    static std::shared_ptr<MediaAnalysisManager> getInstance();
    // Ends a running analysis and drops the process-wide reference.
    void destroyInstance();

    // Push mode. `video` and `audio` may each be null; returns 0.
    int32_t init(VideoProperty* video, AudioProperty* audio);
    // Copies one frame for the video pipe (the caller keeps its buffer): 0, or -20 when the copy cannot be
    // allocated. Blocks while the pipe's thread analyses a frame.
    int32_t setVideoFrame(uint8_t* buffer, int32_t size, int64_t timeUs);
    // Copies one PCM buffer for the audio pipe: 0, or -20 when the copy cannot be allocated.
    int32_t setAudioFrame(uint8_t* buffer, int32_t size, int64_t timeUs);
    int32_t setVideoProperties(VideoProperty* video);
    int32_t setAudioProperties(AudioProperty* audio);
    // Spacing in microseconds at which the caller should pick frames to push.
    int64_t getVideoFrameInterval(int64_t durationUs, int32_t frameRate);
    int64_t getAudioFrameInterval(int64_t durationUs);
    // Ends the analysis: stops the pipes, deletes the analyzers and frees their blocks; returns 0.
    int32_t deInit();

    // File mode.
    int32_t init(const char* path, ExternalParameters* parameters, AnalyzerCallbackInterface* callback) override;
    int32_t start() override;
    int32_t stop() override;
    int32_t close() override;

    // Appends each analyzer's data (the blocks stay owned by the analyzers until deInit).
    std::vector<AnalyzedData>& getAnalyzedData() override;
    std::vector<std::list<SceneInfo>>& getAnalyzedResults(std::vector<AnalyzedData> stored) override;

private:
    MediaAnalysisManager();

    // Stops and deletes the pipes, then deletes every analyzer.
    void releasePipes();

    // File-mode parts (filemode/MediaAnalysisManagerFileMode.cpp).
    int32_t buildVideoPipe(ExternalParameters* parameters);
    int32_t buildAudioPipe(ExternalParameters* parameters);
    void runVideoAnalysis();
    void runAudioAnalysis();
    void cleanup();
    // Closes and deletes the file-mode audio decoder, when there is one.
    void releaseAudioDecoder();
    // Closes and deletes both file-mode decoders, when there are any.
    void releaseDecoders();
    // A new audio detector over `property` (which must outlive it).
    IMediaAnalyzer* createAudioDetector(AudioProperty* property);

    static constexpr int64_t kMicrosPerSecond = 1000000;

    // Never destroyed: analysis threads reach it while exit() runs the destructors.
    static std::shared_ptr<MediaAnalysisManager>& mInstance;

    std::string mVersion = "1.4.3";
    int64_t mMicrosPerSecond = kMicrosPerSecond;
    int64_t mIntervalFactor = 3;  // for videos longer than 20 s
    std::vector<AnalyzedData> mAnalyzedData;
    VideoDecoder* mVideoDecoder = nullptr;  // file mode, owned
    AudioDecoder* mAudioDecoder = nullptr;  // file mode, owned
    IMediaAnalyzer* mAudioDetector = nullptr;  // also listed in mAnalyzers
    std::unique_ptr<SharedContext> mSharedContext;
    AnalyzerCallbackInterface* mCallback = nullptr;  // file mode, not owned
    HighlightDetector* mHighlightDetector = nullptr;  // also listed in mAnalyzers
    std::thread mVideoThread;
    std::thread mAudioThread;
    int32_t mLastPercent = -1;
    std::atomic<bool> mVideoDone{false};
    std::atomic<bool> mAudioDone{false};
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    int32_t mSliceHeight = 0;
    int32_t mFramesHanded = 0;
    int32_t mDurationUs = 0;
    int32_t mFrameCount = 0;
    float mAudioInterval = 0.15f;
    std::unique_ptr<MediaPipe> mVideoPipe;
    std::unique_ptr<MediaPipe> mAudioPipe;
    std::unique_ptr<VideoProperty> mVideoProperty;
    std::unique_ptr<AudioProperty> mAudioProperty;
    std::unique_ptr<SceneListComposer> mComposer;
    std::vector<std::list<SceneInfo>> mSceneLists;
    std::list<IMediaAnalyzer*> mAnalyzers;  // in the order built; deleted by deInit and close
};

}  // namespace MediaContextAnalyzer
