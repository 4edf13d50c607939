// Decides for each video frame whether to drop it, so that the output keeps near a target frame
// rate while parts of the clip play at other speeds. updateRegionInfo turns the item's speed
// regions into spans that carry both original and adjusted (played) times. isDrop and
// increaseDecodedCount look spans up by original time, isDropAt and increaseRenderedCount by
// adjusted time. The drop tests do not change the counts, so the increase methods have to be
// called for the count check to advance. Both tests share the base time and the time of the last
// kept frame.
#define LOG_TAG "FrameDropper"
#include "ROVivazevazo/Media/Track/FrameDropper.h"

#include <cmath>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

namespace {

constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kMsPerSecond = 1000;
// A normal-speed span of this length or less between regions is not made a region of its own.
constexpr int64_t kMinGapUs = 33000;
constexpr float kSpacingFactor = 1.5f;
constexpr int32_t kFrcTargetFrameRate = 30;
constexpr int32_t kFrcRateRoundingHalf = 15;
constexpr int32_t kSuperSlowModes[] = {7, 8, 9, 22};

// Round to nearest, ties to even, of the quadruple-precision arithmetic of speed conversions.
long lrintSpeed(SpeedDouble v) { return std::lrint(static_cast<long double>(v)); }

// Speeds are divisors throughout, so zero, negative, infinite and NaN values are refused.
bool isUsableSpeed(float speed) { return std::isfinite(speed) && speed > 0.0f; }

}  // namespace

FrameDropper::FrameDropper(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {}

void FrameDropper::initialize(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    if (task) {
        task->findInt("sourceFps", &mSourceFrameRate);
        task->findInt("captureFps", &mCaptureFrameRate);
        task->findInt("recordedFps", &mRecordedFrameRate);
        task->findInt("targetOutputFps", &mTargetFrameRate);
        task->findInt("recordingMode", &mRecordingMode);
        // Goes through an integer because the flag is a bool. It starts from the current flag,
        // which therefore stays as it is if findInt writes nothing.
        int32_t exportView = mIsExportView ? 1 : 0;
        task->findInt("exportView", &exportView);
        mIsExportView = exportView != 0;
    }
    MM_LOGI("[%s] %s sourceFPS:%d targetOutputFPS:%d recordingMode = %d, recordedFps:%d", mSourceFrameRate,
            mTargetFrameRate, mRecordingMode, mRecordedFrameRate);
    if (!hasValidRates()) MM_LOGE("[%s] %s invalid frame rates, no frame is dropped");
    mNumOfRenderedFrame = 0;
    mBaseTimeUs = 0;
    mLastCodecTimeUs = -1;
}

// A count of zero lets the next frame pass the drop tests at once, and -1 means that no frame has
// been kept yet, so there is no spacing to measure.
void FrameDropper::clear() {
    mNumOfRenderedFrame = 0;
    mNumOfDecodedFrame = 0;
    mBaseTimeUs = 0;
    mLastCodecTimeUs = -1;
    mShouldUpdateBaseTime = true;
}

bool FrameDropper::isSuperSlowMotion() const {
    for (int32_t mode : kSuperSlowModes) {
        if (mRecordingMode == mode) return true;
    }
    return false;
}

// Fills one span and appends it. The speed must be above zero, which updateRegionInfo checks
// before its first call.
void FrameDropper::addRegionInfo(const std::shared_ptr<RegionInfo>& region, int64_t startUs, int64_t endUs,
                                 int64_t adjustedStartUs, float speed, bool conversionOn) {
    region->originalStartTimeUs = startUs;
    region->originalEndTimeUs = endUs;
    region->adjustedStartTimeUs = adjustedStartUs;
    region->speed = static_cast<SpeedDouble>(speed);
    // The adjusted length is the original length divided by the speed. A span from 1000000 to
    // 3000000 placed at 1000000 ends at 2000000 with speed 2 and at 5000000 with speed 0.5.
    region->adjustedEndTimeUs = truncToUs(static_cast<SpeedDouble>(adjustedStartUs) +
                                          static_cast<SpeedDouble>(endUs - startUs) / region->speed);
    region->frcMultiplier = 1;
    if (conversionOn) {
        // A rate that is no multiple of 30 goes to the nearest one: 24 gives 39 / 30 * 30 = 30,
        // and 50 gives 60. Rates under 15 give 0, which the check below keeps out of the division.
        const int32_t rounded = mRecordedFrameRate % kFrcTargetFrameRate == 0
                                    ? mRecordedFrameRate
                                    : (mRecordedFrameRate + kFrcRateRoundingHalf) / kFrcTargetFrameRate * kFrcTargetFrameRate;
        if (rounded > 0) {
            // Counts how many frames at 30 fps one recorded frame has to cover. A rate of 60 at
            // speed 0.125 gives 30 / 7.5 = 4, while 60 at normal speed gives 0.5, rounds to 0 and
            // leaves the multiplier at 1.
            const long m = lrintSpeed(static_cast<SpeedDouble>(kFrcTargetFrameRate) /
                                      (region->speed * static_cast<SpeedDouble>(rounded)));
            if (m > 1) region->frcMultiplier = static_cast<int32_t>(m);
        }
        MM_LOGD("[%s] %s CR:%d, target FR: %d, recorded FR:%d regionSpeed:%Lf, frcMul:%d", mCaptureFrameRate,
                kFrcTargetFrameRate, rounded, static_cast<long double>(region->speed), region->frcMultiplier);
    }
    MM_LOGD("[%s] %s region size[%zu] org[%ld:%ld], region adj:[%ld:%ld] speed:%Lf, noOfSkipped:%d",
            mRegionInfos.size(), static_cast<long>(startUs), static_cast<long>(endUs),
            static_cast<long>(region->adjustedStartTimeUs), static_cast<long>(region->adjustedEndTimeUs),
            static_cast<long double>(region->speed), region->frcMultiplier);
    mRegionInfos.push_back(region);
}

// Rebuilds the span list from the item. Region times are in milliseconds and spans in
// microseconds. The regions are expected in time order, since each gap is measured from the end of
// the region before it.
void FrameDropper::updateRegionInfo(const std::shared_ptr<InputVideoItem>& item) {
    mRegionInfos.clear();
    if (!item) return;
    mIsSlowMotion = item->isSlowMotion();
    mIsFrcOn = item->isFRCOn();
    const std::shared_ptr<RegionList> regions = item->getRegionList();
    if (!regions || regions->empty()) return;
    // All regions are checked before any span is added, so one bad region leaves the list empty
    // rather than half built.
    for (const std::shared_ptr<Region>& r : *regions) {
        if (!r || !isUsableSpeed(r->getSpeed()) || r->getEndTime() < r->getStartTime()) {
            MM_LOGE("[%s] %s invalid speed region, the item plays without regions");
            return;
        }
    }

    const int64_t contentStartMs = item->getStartContentTimeMs();
    const int64_t contentStartUs = item->getStartContentTimeUs();
    const int64_t end = item->getAdjustedEndContentTimeUs();
    // Holds the normal-speed stretch that follows the last region seen: its start is known, its
    // end only when the next region or the end of the content is reached.
    auto pending = std::make_shared<RegionInfo>();
    pending->originalStartTimeUs = contentStartUs;
    MM_LOGD("[%s] %s adjusted contentStartEndMs:[%ld:%ld]", static_cast<long>(contentStartMs),
            static_cast<long>(end / kUsPerMs));

    // Example: content from 0 to 10 s, adjusted end 8 s, one region from 2 to 6 s at speed 2. The
    // gap gives a normal span 0 to 2 s, the region plays from 2 to 4 s, and the tail from 6 to 10
    // s plays from 4 to 8 s.
    for (size_t i = 0; i < regions->size(); ++i) {
        const Region& r = *(*regions)[i];
        if (r.getEndTime() <= contentStartMs) {
            MM_LOGD("[%s] %s DROP end(%ld) < start content(%ld)", static_cast<long>(r.getEndTime()),
                    static_cast<long>(contentStartMs));
            continue;
        }
        // A region that begins before the content start is cut to it: with a start of 2000 ms, a
        // region from 1000 to 5000 ms begins at 2000000.
        const int64_t rs = contentStartMs <= r.getStartTime() ? r.getStartTime() * kUsPerMs : contentStartUs;
        const int64_t re = r.getEndTime() * kUsPerMs;
        // A shorter gap gets no span, so a lookup by original time inside it finds no region,
        // while the adjusted times run on without a hole.
        if (rs > pending->originalStartTimeUs + kMinGapUs) {
            const int64_t adjustedStart =
                mRegionInfos.empty() ? pending->originalStartTimeUs : mRegionInfos.back()->adjustedEndTimeUs;
            addRegionInfo(pending, pending->originalStartTimeUs, rs, adjustedStart, Region::kNormalSpeed, mIsFrcOn);
            pending = std::make_shared<RegionInfo>();
        }
        pending->originalStartTimeUs = re;
        // The first span keeps its original start as its adjusted start, and each later one begins
        // where the previous one ends on the adjusted line.
        const int64_t adjustedStart = mRegionInfos.empty() ? rs : mRegionInfos.back()->adjustedEndTimeUs;
        // The end is on the adjusted line too, so a region that would begin at or after it is left
        // out together with those behind it.
        if (adjustedStart >= end) {
            MM_LOGD("[%s] %s DROP as adj start(%ld) > adjusted end content(%ld) ", static_cast<long>(adjustedStart),
                    static_cast<long>(end));
            break;
        }
        addRegionInfo(std::make_shared<RegionInfo>(), rs, re, adjustedStart, r.getSpeed(), mIsFrcOn);
        // After the last region, more than 33 ms of remaining adjusted time becomes a normal-speed
        // tail up to the end of the content.
        if (i + 1 == regions->size() && mRegionInfos.back()->adjustedEndTimeUs < end - kMinGapUs) {
            pending->originalEndTimeUs = item->getEndContentTimeUs();
            MM_LOGD("[%s] %s temp->originalEndTimeUs(%ld)", static_cast<long>(pending->originalEndTimeUs));
            addRegionInfo(pending, re, pending->originalEndTimeUs, mRegionInfos.back()->adjustedEndTimeUs,
                          Region::kNormalSpeed, mIsFrcOn);
        }
    }
}

// The end is exclusive, so a time on the border of two spans belongs to the later one. The pointer
// is owned by the span list and must not be kept across updateRegionInfo.
const RegionInfo* FrameDropper::findRegion(int64_t timeUs, bool isOriginalTime) const {
    for (const std::shared_ptr<RegionInfo>& r : mRegionInfos) {
        const int64_t start = isOriginalTime ? r->originalStartTimeUs : r->adjustedStartTimeUs;
        const int64_t end = isOriginalTime ? r->originalEndTimeUs : r->adjustedEndTimeUs;
        if (start <= timeUs && timeUs < end) return r.get();
    }
    return nullptr;
}

// Makes the same search as findRegion, but gives the default region instead of null. The shared
// pointer stays valid after the list is rebuilt.
std::shared_ptr<RegionInfo> FrameDropper::getRegionInfo(long timeUs, bool isOriginalTime) {
    for (const std::shared_ptr<RegionInfo>& r : mRegionInfos) {
        const int64_t start = isOriginalTime ? r->originalStartTimeUs : r->adjustedStartTimeUs;
        const int64_t end = isOriginalTime ? r->originalEndTimeUs : r->adjustedEndTimeUs;
        if (start <= timeUs && timeUs < end) {
            MM_LOGD("[%s] %s frcMultiplier %d on isOriginalTime ? %d  region[%ld : %ld] ", r->frcMultiplier,
                    isOriginalTime ? 1 : 0, static_cast<long>(start), static_cast<long>(end));
            return r;
        }
    }
    return mDefaultRegion;
}

// Tells how many output frames one source frame counts for, at least 1. A frame rate conversion
// multiplier of 2 or more takes precedence. Otherwise target 60, source 30 and speed 0.5 give 60 /
// 15 = 4, and speed 2 with 30 and 30 gives 0.5, which rounds to 0 and is raised to 1.
int32_t FrameDropper::unitsOf(int64_t timeUs, bool isOriginalTime) const {
    const RegionInfo* r = findRegion(timeUs, isOriginalTime);
    if (r == nullptr || !hasValidRates()) return 1;
    if (r->frcMultiplier >= 2) return r->frcMultiplier;
    const long k = lrintSpeed(static_cast<SpeedDouble>(mTargetFrameRate) /
                              (r->speed * static_cast<SpeedDouble>(mSourceFrameRate)));
    return k < 2 ? 1 : static_cast<int32_t>(k);
}

void FrameDropper::increaseDecodedCount(long timeUs) {
    mNumOfDecodedFrame += unitsOf(timeUs, true);
    // Where every frame is kept, the count could run ahead of the time. Without the cap, the next
    // region would begin with a run of drops until the time caught up.
    if (keepsEveryFrameAt(timeUs, true)) mNumOfDecodedFrame = countAtMostTimeAllows(mNumOfDecodedFrame, timeUs);
}

void FrameDropper::increaseRenderedCount(long timeUs) {
    mNumOfRenderedFrame += unitsOf(timeUs, false);
    if (keepsEveryFrameAt(timeUs, false)) mNumOfRenderedFrame = countAtMostTimeAllows(mNumOfRenderedFrame, timeUs);
}

// True for an export outside the regions or in a normal-speed span without a conversion
// multiplier. There the drop tests pass the frame, yet still record it as the last kept one.
bool FrameDropper::keepsEveryFrameAt(int64_t timeUs, bool isOriginalTime) const {
    if (!mIsExportView || !hasValidRates()) return false;
    const RegionInfo* r = findRegion(timeUs, isOriginalTime);
    return r == nullptr || (r->speed == static_cast<SpeedDouble>(Region::kNormalSpeed) && r->frcMultiplier <= 1);
}

// Lowers a count to the number of frame intervals begun since the base time. At 30 fps the
// interval is 33 ms, so 100 ms allows 100000 / 33000 + 1 = 4 and a count of 7 becomes 4. A target
// above 1000 makes the interval 0 and leaves the count alone. The callers have checked the rates
// through keepsEveryFrameAt.
int32_t FrameDropper::countAtMostTimeAllows(int32_t count, int64_t timeUs) const {
    const int64_t intervalUs = static_cast<int64_t>(kMsPerSecond / mTargetFrameRate) * kUsPerMs;
    if (intervalUs <= 0 || timeUs < mBaseTimeUs) return count;
    const int64_t allowed = (timeUs - mBaseTimeUs) / intervalUs + 1;
    return allowed < count ? static_cast<int32_t>(allowed) : count;
}

// Two thirds of the target interval, cut to whole milliseconds: 30 fps gives 1000 / 45 = 22 ms, so
// 22000. The slack lets frames with uneven timestamps through.
int64_t FrameDropper::spacingThresholdUs() const {
    return static_cast<int64_t>(static_cast<float>(kMsPerSecond) / (kSpacingFactor * static_cast<float>(mTargetFrameRate))) *
           kUsPerMs;
}

bool FrameDropper::isAheadOfCount(int64_t timeUs, int32_t count, const char* countName) const {
    const int64_t intervalMs = kMsPerSecond / mTargetFrameRate;
    // With a count of n, the next frame is due n intervals after the base time. At 30 fps and a
    // count of 3 that is 99 ms, so a frame at 90 ms is dropped and one at 99 ms goes on to the
    // spacing test.
    if (timeUs - mBaseTimeUs >= static_cast<int64_t>(count) * intervalMs * kUsPerMs) return false;
    MM_LOGD("[%s] %s need to drop the frame. codecTimeMs %ld baseTimeMs %ld targetFPS %d, %s = %d",
            static_cast<long>(timeUs / kUsPerMs), static_cast<long>(mBaseTimeUs / kUsPerMs), mTargetFrameRate,
            countName, count);
    return true;
}

// Works on original times: first the count check, then the distance to the last kept frame. A
// dropped frame does not move mLastCodecTimeUs, so the distance grows until a frame passes.
bool FrameDropper::isDrop(long timeUs) {
    MM_LOGD("[%s] %s mNumOfDecodedFrame = %d,  codecTimeUs = %ld  mBaseTimeUs = %ld ", mNumOfDecodedFrame, timeUs,
            static_cast<long>(mBaseTimeUs));
    if (mNumOfDecodedFrame <= 0 || !hasValidRates() || keepsEveryFrameAt(timeUs, true)) {
        mLastCodecTimeUs = timeUs;
        return false;
    }
    if (isAheadOfCount(timeUs, mNumOfDecodedFrame, "mNumOfDecodedFrame")) return true;
    const RegionInfo* found = findRegion(timeUs, true);
    const RegionInfo fallback;
    const RegionInfo& r = found ? *found : fallback;
    const float ratio = static_cast<float>(
        static_cast<SpeedDouble>(static_cast<float>(mTargetFrameRate) / static_cast<float>(mSourceFrameRate)) / r.speed);
    MM_LOGD("[%s] %s mTargetFrameRate = %f, mSourceFrameRate = %f  regionInfo->speed = %Lf",
            static_cast<double>(mTargetFrameRate), static_cast<double>(mSourceFrameRate),
            static_cast<long double>(r.speed));
    const int64_t threshold = spacingThresholdUs();
    // Scales the source distance by rate and speed before comparing it. With 30 fps on both sides
    // and speed 2 the ratio is 0.5: a frame 33333 after the last kept one counts as 16666, below
    // 22000, and is dropped, while the next at 66666 counts as 33333 and is kept.
    const int64_t scaled = static_cast<int64_t>(ratio * static_cast<float>(timeUs - mLastCodecTimeUs));
    MM_LOGD("[%s] %s  codecTimeMs %ld lastCodecTimeMs %ld speed(original) %f(%Lf) targetFPS %d diffUs  %ld standardUs = %ld",
            timeUs / kUsPerMs, static_cast<long>(mLastCodecTimeUs / kUsPerMs), static_cast<double>(ratio),
            static_cast<long double>(r.speed), mTargetFrameRate, static_cast<long>(scaled), static_cast<long>(threshold));
    if (mLastCodecTimeUs < 0 || scaled >= threshold) {
        mLastCodecTimeUs = timeUs;
        return false;
    }
    MM_LOGD("[%s] %s need to drop the frame II. codecTimeMs %ld lastCodecTimeMs %ld speed(original) %f(%Lf) targetFPS %d diffUs  %ld standardUs = %ld",
            timeUs / kUsPerMs, static_cast<long>(mLastCodecTimeUs / kUsPerMs), static_cast<double>(ratio),
            static_cast<long double>(r.speed), mTargetFrameRate, static_cast<long>(scaled), static_cast<long>(threshold));
    return true;
}

bool FrameDropper::isDropAt(long timeUs) {
    // Slow-motion items outside the listed recording modes leave here without touching the last
    // kept time.
    if (mIsSlowMotion && !isSuperSlowMotion()) return false;
    if (mNumOfRenderedFrame <= 0 || !hasValidRates() || keepsEveryFrameAt(timeUs, false)) {
        mLastCodecTimeUs = timeUs;
        return false;
    }
    if (isAheadOfCount(timeUs, mNumOfRenderedFrame, "numOfRenderedFrame")) return true;
    const RegionInfo* found = findRegion(timeUs, false);
    const SpeedDouble speed = found ? found->speed : SpeedDouble(1);
    long k = lrintSpeed(static_cast<SpeedDouble>(mTargetFrameRate) / (speed * static_cast<SpeedDouble>(mSourceFrameRate)));
    // Fast regions can round to 0, as 30 / (2 * 30) does, and the distance below is divided by
    // this value.
    if (k < 1) k = 1;
    if (mLastCodecTimeUs < 0) {
        mLastCodecTimeUs = timeUs;
        return false;
    }
    const int64_t threshold = spacingThresholdUs();
    // Adjusted times already include the speed, so the distance is only shared among the output
    // frames that one source frame covers. With target 60, source 30 and speed 0.5, frames lie
    // 66666 apart and count as 16666 each, above the threshold of 11000, so they are kept.
    const int64_t diff = (timeUs - mLastCodecTimeUs) / k;
    if (diff >= threshold) {
        mLastCodecTimeUs = timeUs;
        return false;
    }
    MM_LOGD("[%s] %s need to drop the frame II. codecTimeMs %ld lastCodecTimeMs %ld speed(original) %ld(%Lf) targetFPS %d diffUs  %ld standardUs = %ld",
            timeUs / kUsPerMs, static_cast<long>(mLastCodecTimeUs / kUsPerMs), k, static_cast<long double>(speed),
            mTargetFrameRate, static_cast<long>(diff), static_cast<long>(threshold));
    return true;
}

}  // namespace ROVivazevazo
