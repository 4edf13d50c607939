// Runs one analysis request from start to completion: owns the analysis track, the sampling strategy with its
// codec callback messenger, and a reference to the solution taken from the solution registry. init, start and the
// synchronous wrappers are called on the analysis player's "ZUAnalyzer" thread; the processing loop and every task
// handler run on the controller's own "Ana_Ctrl_Looper"; getCurrentAnalyzerPosition runs on the Java caller's
// thread. The format-wait flag is shared between start and the loop under mFormatLock; the track and the solution
// references are guarded by mRefLock, which is never held while they are called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <utils/StrongPointer.h>

#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
class Task;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class AbstractSamplingStrategy;
class AnalyzeInfo;
class AnalyzeTrack;
class AsyncCodecMessenger;
class IAnalyzeSolution;
class MultimediaContext;

class AnalyzerController : public VUVurevoruvo::TaskHandler {
public:
    enum AnalyzeMessage : uint32_t {
        kWhatProcess = 'proc',
        kWhatReleaseBuffer = 'relB',
        kWhatStrategyEvent = 'nFst',
        kWhatSolutionEvent = 'nFsl',
        kWhatPause = 'paus',
        kWhatResume = 'resm',
        kWhatStop = 'stop',
        kWhatSeek = 'seek',
        kWhatFinalize = 'finz',
    };
    // Analyzer event types.
    enum EventType : int32_t {
        kEventInitialized = 0,
        kEventStarted = 1,
        kEventStopped = 2,
        kEventError = 3,
        kEventComplete = 4,
        kEventPaused = 5,
    };
    static constexpr int kNoSolution = -2;
    static constexpr int kNoDevice = -19;
    static constexpr int kTryAgain = -110;
    static constexpr int kEndOfStream = -1011;
    static constexpr int kFormatChanged = -1012;
    static constexpr int64_t kRetryDelayUs = 1000;
    static constexpr int64_t kFormatWaitNs = 3000000000LL;
    static constexpr const char* kLooperName = "Ana_Ctrl_Looper";

    // The task (a track notification to the analysis player) is not used.
    AnalyzerController(int32_t index, const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& task);
    ~AnalyzerController() override;

    // parameter: "analyzeInfo" (mandatory). event: addressed to the analysis player's event looper.
    int init(const std::shared_ptr<VUVurevoruvo::Task>& parameter, const std::shared_ptr<VUVurevoruvo::Task>& event);
    int start();
    // Writes "pausedTime" into the reply on success.
    int pause(const std::shared_ptr<VUVurevoruvo::Task>& reply);
    int resume(int64_t timeMs);
    int stop();
    int finalize();
    int64_t getCurrentAnalyzerPosition() const;
    // How long start waits for the decoder's output format, kFormatWaitNs unless a test on a slow machine has set
    // another bound; 0 restores kFormatWaitNs.
    static void setFormatWaitNsForTest(int64_t waitNs);
    int32_t getIndex() const { return mIndex; }
    int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>& report);
    void setSamplingStrategy(const std::shared_ptr<AbstractSamplingStrategy>& strategy);
    int32_t getInputProcessType(int32_t analyzeType);
    // Diagnostic: logs the timeline of each separated source in the task's "timeLineMap" (the audio scanner's
    // map of source to timeline entries).
    void generateOutput(const std::shared_ptr<VUVurevoruvo::Task>& task);

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

protected:
    virtual int onProcess();
    virtual int onPause(int64_t& pausedTimeMs);
    virtual int onResume(int64_t timeMs);
    virtual int onStop();
    virtual int onFinalize();
    virtual int onSeek(int64_t timeUs);

private:
    int initAnalyzeTrack();
    int configureAnalyzeTrack();
    int startAnalyzeTrack(int64_t timeMs);
    void stopTrack();
    void getOutputFormat();
    void releaseBuffer(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyToAnalyzer(int type, int detail, int extension, int64_t extension2, bool isAsync);
    void onSolutionEvent(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onComplete();
    void post(uint32_t what, int64_t delayUs = 0);
    int awaitTask(const std::shared_ptr<VUVurevoruvo::Task>& task, std::shared_ptr<VUVurevoruvo::Task>* reply);
    void stopLooper();

    std::shared_ptr<AnalyzeTrack> track() const;
    std::shared_ptr<IAnalyzeSolution> solution() const;
    std::shared_ptr<AbstractSamplingStrategy> strategy() const;

    mutable std::mutex mRefLock;  // guards mTrack, mStrategy and mSolution
    std::shared_ptr<AnalyzeTrack> mTrack;
    std::shared_ptr<AbstractSamplingStrategy> mStrategy;
    const int32_t mIndex;
    std::atomic<int64_t> mPausedPositionMs{0};
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;  // analysis player's thread
    std::shared_ptr<VUVurevoruvo::Task> mPendingInput;  // controller's looper
    bool mIsEos = false;                                // controller's looper
    std::atomic<bool> mIsStopped{false};
    const std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<AnalyzeInfo> mAnalyzeInfo;
    std::shared_ptr<VUVurevoruvo::Task> mEventTask;
    std::shared_ptr<IAnalyzeSolution> mSolution;
    bool mIsWaitingFormat = true;  // guarded by mFormatLock
    std::mutex mFormatLock;
    std::condition_variable mFormatCondition;
    android::sp<AsyncCodecMessenger> mMessenger;
};

}  // namespace ROVivazevazo
