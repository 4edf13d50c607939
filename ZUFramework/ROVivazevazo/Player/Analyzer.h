// The analysis player: the multimedia engine's second player. A task handler on its own "ZUAnalyzer" looper that
// queues analysis requests, runs one analyzer controller per started request and reports analyzer events to the
// engine front. The IPlayer operations run on the engine's "RoVivazevazo" thread and wait for the analysis player's
// thread (except addAnalyzeRequest, which only appends under the queue mutex, and getCurrentMediaPosition, which
// reads the controller registry on the Java caller's thread). Controller events arrive through the EventLooper on
// "AnalyzeEventLooper", so that a controller never waits for the analysis player.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Interface/IPlayer.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
}

namespace ROVivazevazo {

class AnalyzerControllerManager;
class MultimediaContext;

// Runs each task it receives as a callback: the function "callback" called with the shared task "params".
class EventLooper : public VUVurevoruvo::TaskHandler {
public:
    static constexpr const char* kLooperName = "AnalyzeEventLooper";

    ~EventLooper() override;
    void start();
    // Nothing when it does not run.
    void stop();
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    std::mutex mLock;  // guards mLooper
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
};

class Analyzer : public VUVurevoruvo::TaskHandler, public IAnalyzer {
public:
    enum : uint32_t {
        kWhatInit = 'aInt',
        kWhatStart = 'aStr',
        kWhatPause = 'aPau',
        kWhatResume = 'aRes',
        kWhatStop = 'aStp',
        kWhatFinalize = 'aFin',
        kWhatHandleEvent = 'aHev',
        kWhatTrackNotify = 'aTNo',
    };
    enum State : int32_t {
        kStateCreated = 0,
        kStateInitialized = 1,
        kStateStarted = 2,
        kStatePaused = 4,
        kStateStopped = 5,
        kStateFinalized = 6,
    };
    enum AnalyzerTaskType : int32_t {
        kTypeInitialized = 0,
        kTypeStarted = 1,
        kTypeStopped = 2,
        kTypeError = 3,
        kTypeComplete = 4,
        kTypePaused = 5,
    };
    static constexpr int kAlreadyPlaying = -1001;
    static constexpr int kNoRequest = -2;
    static constexpr int32_t kIndexPerItem = 1000;
    static constexpr const char* kLooperName = "ZUAnalyzer";

    Analyzer(const std::shared_ptr<MultimediaContext>& context,
             const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener);
    ~Analyzer() override;

    int initialize() override;
    int start() override;
    // The paused position in ms of the controller with the highest index; 0 when none paused.
    int64_t pause() override;
    int stop() override;
    int finalize() override;
    void show(int64_t seekTimeMs, SeekMode seekMode) override;
    // The analysed position in ms of the controller with the lowest index; 0 without one.
    int64_t getCurrentMediaPosition() const override;
    int resume(int64_t pausedTimeMs) override;

    void addAnalyzeRequest(const std::shared_ptr<AnalyzeInfo>& request) override;
    void addRequest(const std::shared_ptr<AnalyzeInfo>& request);
    void clearRequests();
    static int32_t createIndex(const std::shared_ptr<AnalyzeInfo>& request);

    void notifyToListener(int type, int detail, int extension, int64_t extension2);
    void notifyToListener(const std::shared_ptr<VUVurevoruvo::Task>& event);
    // The callback of every controller event, run on the event looper's thread.
    void handleAnEvent(const std::shared_ptr<VUVurevoruvo::Task>& params);

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    int state() const { return mState.load(); }
    const std::shared_ptr<AnalyzerControllerManager>& controllers() const { return mControllers; }

private:
    int startNextRequest();
    void stopAll();
    // Stops, finalises and unregisters the controller; false when it is no longer registered.
    bool completeController(int32_t index);
    void finalizeAll();
    void onWaitingTask(const std::shared_ptr<VUVurevoruvo::Task>& task);

    std::atomic<int32_t> mState{kStateCreated};
    const std::weak_ptr<VUVurevoruvo::TaskHandler> mListener;
    const std::weak_ptr<MultimediaContext> mContext;
    // The controllers of this player; the multimedia context has no registry of its own.
    const std::shared_ptr<AnalyzerControllerManager> mControllers;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;  // engine thread
    std::mutex mQueueLock;                          // guards mRequests
    std::deque<std::shared_ptr<AnalyzeInfo>> mRequests;
    const std::shared_ptr<EventLooper> mEventLooper;
};

}  // namespace ROVivazevazo
