// Maps real (monotonic) time to media time for preview playback, with audio as
// the master: the audio renderer anchors it from the position it played out,
// the video renderer asks when a media time is due, the player reads the last
// rendered video time. Anchor, threshold and pause state are guarded by one
// mutex; the last rendered time and the audio end-of-stream flag are atomics.
// Called from the audio and video renderer loopers and the player's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ROVivazevazo {

class MediaClock {
public:
    using NowFunction = std::function<int64_t()>;

    static constexpr int64_t kDefaultMinClockModificationTimeUs = 80000;
    static constexpr int64_t kDefaultMaxCorrectionTimeUs = 30000;
    // At or below this minimum a closest correction closes the whole gap instead
    // of one step.
    static constexpr int64_t kExactClosestCorrectionLimitUs = 40000;

    // Real time comes from the looper clock; tests hand in their own.
    MediaClock();
    explicit MediaClock(NowFunction now);

    void setStartingTimeMedia(int64_t startingTimeMediaUs);
    void clearAnchor();
    // -1 as maxTimeMediaUs keeps the current maximum.
    void updateAnchor(int64_t anchorTimeMediaUs, int64_t anchorTimeRealUs, int64_t maxTimeMediaUs);
    void pause();
    void start();
    // The threshold is always replaced; the other two unless -1.
    void setThresholdMinMaxCorrection(int64_t thresholdUs, int64_t minModificationUs, int64_t maxCorrectionUs);

    // 0, -19 without an anchor, -22 with a null out-parameter.
    int getMediaTime(int64_t realUs, int64_t* outMediaUs, bool allowPastMaxTime = false);
    // 0, -19 without an anchor or while paused, -22 with a null out-parameter.
    int getRealTimeFor(int64_t targetMediaUs, int64_t* outRealUs);

    void setLastRenderedVideoTimeMs(int64_t timeMs) { mLastRenderedVideoTimeMs.store(timeMs); }
    int64_t getLastRenderedVideoTimeMs() const { return mLastRenderedVideoTimeMs.load(); }
    void setAudioRendererEos(bool eos) { mAudioRendererEos.store(eos); }
    bool isAudioRendererEos() const { return mAudioRendererEos.load(); }

private:
    bool hasAnchor_l() const { return mAnchorTimeRealUs != -1; }
    // The gradual correction; true when the anchor stays (possibly corrected),
    // false to re-anchor.
    bool updateClock(int64_t nowMediaUs, int64_t oldMediaUs);
    int getMediaTime_l(int64_t realUs, int64_t* outMediaUs, bool allowPastMaxTime);

    NowFunction mNow;
    std::mutex mLock;
    int64_t mAnchorTimeMediaUs = -1;
    int64_t mAnchorTimeRealUs = -1;
    int64_t mMaxTimeMediaUs = INT64_MAX;
    int64_t mStartingTimeMediaUs = -1;
    int64_t mThresholdTimeUsForAnchor = -1;
    int64_t mMinClockModificationTimeUs = kDefaultMinClockModificationTimeUs;
    int64_t mMaxCorrectionTimeUs = kDefaultMaxCorrectionTimeUs;
    bool mNeedClosestCorrection = false;
    std::atomic<int64_t> mLastRenderedVideoTimeMs{0};
    bool mPaused = false;
    std::atomic<bool> mAudioRendererEos{false};
};

}  // namespace ROVivazevazo
