// Render-tick source: posts a copy of its owner's notify task at a target rate (15 to 120 per
// second), on every (k + 1)-th display vsync when the display rate is an exact multiple of the
// target, otherwise from a timer of its own. The owner's thread calls init, start, pause,
// updateTargetFps and stop; notifications and timer ticks run on the source's own "RendererCallback"
// looper; the observer runs on the vsync receiver thread and only posts tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "VUVurevoruvo/TaskHandler.h"
#include "ZUUtils/ChoreographerInfoObserver.h"

namespace ZUUtils {

class RendererCallback : public VUVurevoruvo::TaskHandler {
public:
    static constexpr float kInitialFps = 30.0f;
    // Each posted copy carries the time it was posted (looper clock) under this name.
    static constexpr const char* kTickTimeUs = "tickTimeUs";

    // Turns receiver notifications into tasks (what 1) for the source's looper.
    class ChoreographerObserver : public ChoreographerInfoObserver {
    public:
        explicit ChoreographerObserver(const std::shared_ptr<VUVurevoruvo::Task>& task);
        void refreshRateUpdated(int64_t periodUs) override;
        void vsyncUpdated(int64_t frameTimeUs, int64_t intervalUs) override;

    private:
        const std::shared_ptr<VUVurevoruvo::Task> mTask;
    };

    // `notify` must not be null; a copy of it is posted on every tick.
    explicit RendererCallback(const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~RendererCallback() override;

    // 0, or -38 for a target outside 15 to 120 or without the vsync receiver.
    int init(float targetFps);
    // 0, or -38 without a looper (before init, after stop).
    int start();
    int pause();
    void stop();
    // 0, or -38 for a target outside 15 to 120 (the target stays).
    int updateTargetFps(float fps);

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    void onChoreographerNotify(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onVsyncUpdated(int64_t vsyncTimeUs, int64_t intervalUs);
    void onTimerTick(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void startTimerChain();
    void postTick();
    bool hasLooper();

    const std::shared_ptr<VUVurevoruvo::Task> mNotify;

    std::mutex mLock;  // guards mLooper and mObserver (owner thread only, kept safe for any thread)
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<ChoreographerObserver> mObserver;

    // Shared between the owner's thread and the looper thread.
    std::atomic<int64_t> mTickPeriodUs{33333};
    std::atomic<bool> mPaused{true};
    std::atomic<int32_t> mGeneration{0};
    std::atomic<float> mTargetFps{kInitialFps};

    // Looper thread only.
    bool mVsyncMode = false;
    bool mTimerScheduled = false;
    float mVsyncFps = 0.0f;
    int32_t mSkipCount = 0;
    int32_t mCurrentSkipCount = 0;
    float mSkipCountTargetFps = 0.0f;  // the target the skip count was taken for
};

}  // namespace ZUUtils
