// Extrapolates media time from one anchor, a media time paired with the real time at which it
// held: while running, media time is the anchor's plus the real time since. updateAnchor replaces
// the pair or, once a positive threshold is set, lets updateClock nudge its media half so that
// small drifts cause no jump. Pausing folds the elapsed time into the anchor and starting stamps
// it anew, so paused time does not count. Both queries fail until there is an anchor.
#define LOG_TAG "MediaClock"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"

#include <algorithm>
#include <cstdlib>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "VUVurevoruvo/Looper.h"

namespace ROVivazevazo {

namespace {
constexpr int kNoInit = -19;
constexpr int kBadValue = -22;
constexpr double kUsPerSecond = 1e6;
}  // namespace

MediaClock::MediaClock() : MediaClock(&VUVurevoruvo::Looper::GetNowUs) {}

MediaClock::MediaClock(NowFunction now) : mNow(std::move(now)) {}

void MediaClock::setStartingTimeMedia(int64_t startingTimeMediaUs) {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI("[%s] %s startingTimeMediaUs %ld us (%.2f secs)", static_cast<long>(startingTimeMediaUs),
            startingTimeMediaUs / kUsPerSecond);
    mStartingTimeMediaUs = startingTimeMediaUs;
}

void MediaClock::clearAnchor() {
    std::lock_guard<std::mutex> l(mLock);
    mAudioRendererEos.store(false);
    mAnchorTimeMediaUs = -1;
    mAnchorTimeRealUs = -1;
    // The next update finds no anchor and sets a new one outright; the flag survives that and lets
    // a later small gap be corrected too.
    if (!mPaused) mNeedClosestCorrection = true;
}

void MediaClock::updateAnchor(int64_t anchorTimeMediaUs, int64_t anchorTimeRealUs, int64_t maxTimeMediaUs) {
    if (anchorTimeMediaUs < 0 || anchorTimeRealUs < 0) {
        MM_LOGW("[%s] %s reject anchor time since it is negative");
        return;
    }
    std::lock_guard<std::mutex> l(mLock);
    const int64_t nowUs = mNow();
    int64_t nowMediaUs = anchorTimeMediaUs;
    // Carries the reported position forward to now, as the report may be older: media 1000000 at
    // real 500000, handled at 520000, becomes 1020000.
    if (!mPaused) nowMediaUs += nowUs - anchorTimeRealUs;
    if (nowMediaUs < 0) {
        MM_LOGW("[%s] %s reject anchor time since it leads to negative media time");
        return;
    }
    bool keepAnchor = false;
    // With the default threshold of -1 this is skipped and each accepted update re-anchors.
    if (mThresholdTimeUsForAnchor >= 1 && (mAnchorTimeRealUs > 0 || mAnchorTimeMediaUs >= 1)) {
        int64_t oldMediaUs = mAnchorTimeMediaUs;
        if (!mPaused) oldMediaUs += nowUs - mAnchorTimeRealUs;
        keepAnchor = updateClock(nowMediaUs, oldMediaUs);
    }
    if (!keepAnchor) {
        MM_LOGD("[%s] %s nowMediaUs %ld, maxTimeMediaUs (%ld -> %ld)", static_cast<long>(nowMediaUs),
                static_cast<long>(mMaxTimeMediaUs), static_cast<long>(maxTimeMediaUs));
        mAnchorTimeMediaUs = nowMediaUs;
        mAnchorTimeRealUs = nowUs;
    }
    if (maxTimeMediaUs != -1) mMaxTimeMediaUs = maxTimeMediaUs;
}

// Called with mLock held. With the default minimum 80000 and step 30000, and a threshold of
// 200000, a gap of 100000 moves the anchor by 30000 and, being under 110000, arms the closest
// correction. At the next update the remaining 70000 gets one more step, which disarms it; the
// 40000 left is then tolerated.
bool MediaClock::updateClock(int64_t nowMediaUs, int64_t oldMediaUs) {
    const int64_t gap = std::llabs(nowMediaUs - oldMediaUs);
    const int64_t sign = nowMediaUs > oldMediaUs ? 1 : -1;
    const long signedGap = static_cast<long>(gap * sign);
    if (gap >= mThresholdTimeUsForAnchor) {
        MM_LOGD(
            "[%s] %s out of threshold, gapTimeUs %ld, "
            "mThresholdTimeUsForAnchor %ld, nowMediaUs %ld, "
            "oldMediaUs %ld",
            signedGap, static_cast<long>(mThresholdTimeUsForAnchor), static_cast<long>(nowMediaUs),
            static_cast<long>(oldMediaUs));
        mNeedClosestCorrection = false;
        return false;
    }
    if (mNeedClosestCorrection && gap < mMinClockModificationTimeUs) {
        MM_LOGD("[%s] %s closest gapTimeUs %ld, nowMediaUs %ld, oldMediaUs %ld", signedGap,
                static_cast<long>(nowMediaUs), static_cast<long>(oldMediaUs));
        // A small minimum means the gap is small too, so closing it whole is a short jump; above
        // the limit a single fixed step is taken.
        if (mMinClockModificationTimeUs <= kExactClosestCorrectionLimitUs) {
            mAnchorTimeMediaUs += gap * sign;
        } else {
            mAnchorTimeMediaUs += mMaxCorrectionTimeUs * sign;
        }
        mNeedClosestCorrection = false;
        return true;
    }
    if (gap <= mMinClockModificationTimeUs) return true;
    MM_LOGD("[%s] %s correction %ld gapTimeUs %ld, nowMediaUs %ld, oldMediaUs %ld",
            static_cast<long>(mMaxCorrectionTimeUs), signedGap, static_cast<long>(nowMediaUs),
            static_cast<long>(oldMediaUs));
    // Only the media half moves. The real half stays, so the time elapsed since the anchor still
    // counts in full.
    mAnchorTimeMediaUs += mMaxCorrectionTimeUs * sign;
    if (!mNeedClosestCorrection && gap < mMinClockModificationTimeUs + mMaxCorrectionTimeUs) {
        mNeedClosestCorrection = true;
    }
    return true;
}

void MediaClock::pause() {
    std::lock_guard<std::mutex> l(mLock);
    if (mPaused) return;
    MM_LOGI("[%s] %s");
    mPaused = true;
    // Without this, the -1 markers would be taken for times and turned into a valid-looking
    // anchor.
    if (!hasAnchor_l()) return;
    const int64_t nowUs = mNow();
    mAnchorTimeMediaUs += nowUs - mAnchorTimeRealUs;
    if (mAnchorTimeMediaUs < 0) {
        MM_LOGW("[%s] %s anchor time should not be negative, set to 0");
        mAnchorTimeMediaUs = 0;
    }
    mAnchorTimeRealUs = nowUs;
}

void MediaClock::start() {
    std::lock_guard<std::mutex> l(mLock);
    if (!mPaused) return;
    MM_LOGI("[%s] %s");
    mPaused = false;
    // The media half was frozen by pause, so only the real half is renewed: paused at media 5 s
    // and started 3 s later, the clock goes on from 5 s, not 8 s.
    if (hasAnchor_l()) mAnchorTimeRealUs = mNow();
}

void MediaClock::setThresholdMinMaxCorrection(int64_t thresholdUs, int64_t minModificationUs, int64_t maxCorrectionUs) {
    std::lock_guard<std::mutex> l(mLock);
    mThresholdTimeUsForAnchor = thresholdUs;
    if (minModificationUs != -1) mMinClockModificationTimeUs = minModificationUs;
    if (maxCorrectionUs != -1) mMaxCorrectionTimeUs = maxCorrectionUs;
    MM_LOGI(
        "[%s] %s thresholdTimeUs %ld, mMinClockModificationTimeUs %ld, "
        "mMaxCorrectionTimeUs %ld",
        static_cast<long>(mThresholdTimeUsForAnchor), static_cast<long>(mMinClockModificationTimeUs),
        static_cast<long>(mMaxCorrectionTimeUs));
}

int MediaClock::getMediaTime(int64_t realUs, int64_t* outMediaUs, bool allowPastMaxTime) {
    if (outMediaUs == nullptr) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    return getMediaTime_l(realUs, outMediaUs, allowPastMaxTime);
}

// Expects mLock to be held. While paused realUs has no effect and the frozen anchor time is
// returned.
int MediaClock::getMediaTime_l(int64_t realUs, int64_t* outMediaUs, bool allowPastMaxTime) {
    if (outMediaUs == nullptr) return kBadValue;
    if (!hasAnchor_l()) {
        MM_LOGD("[%s] %s - mAnchorTimeRealUs is -1");
        return kNoInit;
    }
    int64_t mediaUs = mAnchorTimeMediaUs;
    if (!mPaused) mediaUs += realUs - mAnchorTimeRealUs;
    // The maximum is applied before the lower bounds, so a starting time above the maximum wins.
    if (mediaUs > mMaxTimeMediaUs && !allowPastMaxTime) mediaUs = mMaxTimeMediaUs;
    *outMediaUs = std::max<int64_t>({mediaUs, mStartingTimeMediaUs, 0});
    return 0;
}

int MediaClock::getRealTimeFor(int64_t targetMediaUs, int64_t* outRealUs) {
    if (outRealUs == nullptr) return kBadValue;
    std::lock_guard<std::mutex> l(mLock);
    if (mPaused) return kNoInit;
    if (!hasAnchor_l()) {
        MM_LOGD("[%s] %s - mAnchorTimeRealUs is -1");
        return kNoInit;
    }
    const int64_t nowUs = mNow();
    // The maximum is not applied here. For target 5000000, media now 4960000 and real now 1000000
    // the result is 1040000; a target already passed gives a real time before now.
    const int64_t nowMediaUs =
        std::max<int64_t>({mAnchorTimeMediaUs + (nowUs - mAnchorTimeRealUs), mStartingTimeMediaUs, 0});
    *outRealUs = targetMediaUs - nowMediaUs + nowUs;
    return 0;
}

}  // namespace ROVivazevazo
