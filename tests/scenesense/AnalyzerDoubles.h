// Analyzer doubles for the media pipe, composer and manager tests.
#pragma once

#include "pipe/IMediaAnalyzer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace scenetest {

// Records what reaches it; process can be held until the test lets it go.
class RecordingAnalyzer : public MediaContextAnalyzer::IMediaAnalyzer {
public:
    // A non-zero result lets a test play an analyzer whose init fails. The call is counted either
    // way.
    explicit RecordingAnalyzer(int32_t initResult = 0) : mInitResult(initResult) {}

    int32_t init() override {
        ++inits;
        return mInitResult;
    }
    int32_t process(uint8_t* data, int32_t size, int64_t timeUs) override {
        std::unique_lock<std::mutex> lock(mLock);
        // The first byte is read only for a positive size, so an empty frame may come with a null
        // pointer.
        frames.push_back({timeUs, size, size > 0 ? data[0] : uint8_t{0}});
        ++entered;
        mChanged.notify_all();
        // The wait gives up the lock, so setHold, frameCount and waitEntered keep working during a
        // held call. After 30 s it returns anyway, and a forgotten release cannot hang the run.
        mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return !hold; });
        return 0;
    }
    int32_t release() override {
        ++releases;
        return 0;
    }
    std::vector<MediaContextAnalyzer::SceneScore>& getAnalyzedScores() override { return scores; }
    MediaContextAnalyzer::AnalyzedData& getAnalyzedData() override { return data; }
    void setAnalyzedData(MediaContextAnalyzer::AnalyzedData stored) override { data = stored; }

    // Waits (bounded) until process has been entered `count` times.
    bool waitEntered(int count) {
        std::unique_lock<std::mutex> lock(mLock);
        // Counts calls since construction, including one still being held, because process raises
        // the count before it waits.
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= count; });
    }
    void setHold(bool value) {
        std::lock_guard<std::mutex> lock(mLock);
        // Changed under the lock, so a process call about to wait cannot miss the change.
        hold = value;
        mChanged.notify_all();
    }
    size_t frameCount() {
        std::lock_guard<std::mutex> lock(mLock);
        return frames.size();
    }

    struct Frame {
        int64_t timeUs;
        int32_t size;
        uint8_t first;
    };
    // Filled under mLock; while process may still run on another thread, ask frameCount instead of
    // reading this directly.
    std::vector<Frame> frames;
    std::vector<MediaContextAnalyzer::SceneScore> scores;
    MediaContextAnalyzer::AnalyzedData data;
    // Atomic because init and release count without taking mLock.
    std::atomic<int> inits{0};
    std::atomic<int> releases{0};
    bool hold = false;

private:
    int32_t mInitResult;
    int entered = 0;
    std::mutex mLock;
    std::condition_variable mChanged;
};

}  // namespace scenetest
