#define LOG_TAG "MCA_MediaPipe"

#include "pipe/MediaPipe.h"

#include <log/log.h>

#include <cstdlib>

namespace MediaContextAnalyzer {

namespace {
constexpr int32_t kNoMemory = -20;
}

MediaPipe::~MediaPipe() {
    stopThread();
    for (FrameInfo& frame : mQueue) free(frame.data);
}

int32_t MediaPipe::setMediaFilter(IMediaAnalyzer* analyzer) {
    if (!analyzer) return kNoMemory;
    if (analyzer->init() != 0) return 0;
    mFilters.push_back(analyzer);
    ++mFilterNumbers;
    return 0;
}

int32_t MediaPipe::init() {
    if (mFilterNumbers < 1) return 0;
    return createThread();
}

int32_t MediaPipe::createThread() {
    if (!mThread.joinable()) {
        mStop = false;
        mThread = std::thread(&MediaPipe::run, this);
    }
    return 0;
}

int32_t MediaPipe::enqueueFrame(FrameInfo frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    mQueue.push_back(frame);
    mCondition.notify_one();
    return 0;
}

void MediaPipe::stopThread() {
    // The worker sees the flag at its loop head after the frame it is analysing; taking the lock once
    // before notifying makes sure that a worker about to wait is waiting when the notification comes.
    mStop = true;
    { std::lock_guard<std::mutex> lock(mMutex); }
    mCondition.notify_one();
    mDrained.notify_all();
    if (mThread.joinable()) mThread.join();
}

int32_t MediaPipe::deInit() {
    stopThread();
    for (IMediaAnalyzer* analyzer : mFilters) analyzer->release();
    mFilters.clear();
    return 0;
}

int32_t MediaPipe::deleteThread() {
    stopThread();
    return 0;
}

void MediaPipe::waitUntilDrained() {
    if (!mThread.joinable()) return;
    // The worker analyses under the lock: holding it with an empty queue means no frame is in analysis.
    std::unique_lock<std::mutex> lock(mMutex);
    mDrained.wait(lock, [this] { return mStop || mQueue.empty(); });
}

void MediaPipe::run() {
    while (!mStop) {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return !mQueue.empty() || mStop; });
        // Stopping drops the frames that are still waiting.
        if (mStop) break;
        FrameInfo frame = mQueue.front();
        mQueue.pop_front();
        for (IMediaAnalyzer* analyzer : mFilters) analyzer->process(frame.data, frame.size, frame.timestamp);
        free(frame.data);
        if (mQueue.empty()) mDrained.notify_all();
    }
    mDrained.notify_all();
    std::lock_guard<std::mutex> lock(mMutex);
    while (!mQueue.empty()) {
        ALOGI("run : mQueue is not empty");
        free(mQueue.front().data);
        mQueue.pop_front();
    }
}

}  // namespace MediaContextAnalyzer
