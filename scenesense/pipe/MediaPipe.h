// One medium's queue of frame copies and the worker thread that hands each frame to the attached analyzers.
// Producers call enqueueFrame from any thread; the worker is the only caller of the analyzers' process and
// analyses under the same lock that enqueueFrame takes, so producers are throttled by analysis.
#pragma once

#include "pipe/IMediaAnalyzer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace MediaContextAnalyzer {

class MediaPipe {
public:
    MediaPipe() = default;
    ~MediaPipe();
    MediaPipe(const MediaPipe&) = delete;
    MediaPipe& operator=(const MediaPipe&) = delete;

    // Runs the analyzer's init and attaches it when that succeeds: 0, or -20 for a null analyzer.
    int32_t setMediaFilter(IMediaAnalyzer* analyzer);
    // Starts the worker when at least one analyzer is attached; returns 0.
    int32_t init();
    // Starts the worker whatever is attached; returns 0.
    int32_t createThread();
    // Queues a frame; the pipe frees its data after analysis (or when it is dropped). Unbounded; returns 0.
    int32_t enqueueFrame(FrameInfo frame);
    // Stops and joins the worker, then releases every attached analyzer (without deleting them); returns 0.
    int32_t deInit();
    // Stops and joins the worker; returns 0.
    int32_t deleteThread();
    // Returns once the running worker has analysed every queued frame (at once when no worker runs).
    void waitUntilDrained();
    int32_t getFilterNumbers() const { return mFilterNumbers; }
    bool isRunning() const { return mThread.joinable(); }
    bool isStopRequested() const { return mStop; }

private:
    void run();
    void stopThread();

    std::thread mThread;
    std::deque<FrameInfo> mQueue;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::condition_variable mDrained;
    std::atomic<bool> mStop{false};
    int32_t mFilterNumbers = 0;
    std::list<IMediaAnalyzer*> mFilters;  // not owned
};

}  // namespace MediaContextAnalyzer
