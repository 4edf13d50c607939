// Converts between content time and speed-adjusted time with a list of linear records, each
// covering a stretch of content played at one speed. update() builds the records from the item's
// regions and fills the gaps at speed 1; the lookups find the record that holds a time and scale
// within it. Times outside the records are extrapolated from the last one. A private copy of the
// regions lets update() skip the rebuild when nothing has changed.
#define LOG_TAG "SpeedTimeGenerator"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"

#include <cmath>
#include <limits>
#include <log/log.h>
#include <mutex>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "ROVivazevazo/Storage/ZMFData.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kModule = "ZU M/M";
constexpr int64_t kUsPerMs = 1000;
// A quarter of the 64-bit range, in milliseconds: converting to microseconds and subtracting two
// such times both stay in range.
constexpr int64_t kMaxRegionMs = std::numeric_limits<int64_t>::max() / 4 / kUsPerMs;
constexpr int32_t kRecordingModeSlowMotion = 1;
constexpr int32_t kRecordingModeSlowMotion2 = 2;
// Below this speed the sound of a normal clip is muted.
constexpr SpeedDouble kMinAudibleSpeed = 0.125;

bool regionIsUsable(const Region& r) {
    const float v = r.getSpeed();
    // The finite test also refuses NaN; a region of zero length is accepted.
    return std::isfinite(v) && v > 0 && std::llabs(r.getStartTime()) <= kMaxRegionMs &&
           std::llabs(r.getEndTime()) <= kMaxRegionMs && r.getEndTime() >= r.getStartTime();
}

}  // namespace

SpeedTimeGenerator::SpeedTimeGenerator(const std::shared_ptr<InputMediaItem>& item)
    : mRegionInfos(std::make_shared<RegionInfoList>()),
      mRegions(std::make_shared<std::vector<std::shared_ptr<Region>>>()) {
    // A null item leaves both lists empty, and times then map unchanged.
    update(item, false);
}

void SpeedTimeGenerator::copyRegion(const std::shared_ptr<InputMediaItem>& item) {
    mRegions->clear();
    std::lock_guard<std::mutex> l(item->getLock());
    std::shared_ptr<RegionList> list = item->getRegionList();
    if (!list) return;
    for (const auto& r : *list) {
        // New Region objects instead of shared pointers, so that a later edit of the item's own
        // regions shows up in isRegionUpdated().
        if (r) mRegions->push_back(std::make_shared<Region>(r->getStartTime(), r->getEndTime(), r->getSpeed()));
    }
}

bool SpeedTimeGenerator::isRegionUpdated(const std::shared_ptr<InputMediaItem>& item) const {
    std::lock_guard<std::mutex> l(item->getLock());
    std::shared_ptr<RegionList> list = item->getRegionList();
    size_t count = 0;
    if (list) {
        for (const auto& r : *list) count += r ? 1 : 0;
    }
    // Null entries were not copied, so they are not counted either. Equal counts also keep the
    // index below within the copy.
    if (count != mRegions->size()) return true;
    size_t i = 0;
    if (list) {
        for (const auto& r : *list) {
            if (!r) continue;
            const Region& mine = *(*mRegions)[i++];
            if (r->getStartTime() != mine.getStartTime() || r->getEndTime() != mine.getEndTime() ||
                r->getSpeed() != mine.getSpeed()) {
                return true;
            }
        }
    }
    // The records start at the item's start time, so a trimmed item needs new ones even with the
    // same regions.
    return item->getStartContentTimeUs() != mStartContentTimeUs || item->getDurationUs() != mDurationUs;
}

std::shared_ptr<RegionInfo> SpeedTimeGenerator::createRegionInfo(int64_t startUs, int64_t endUs, int64_t adjustedStartUs,
                                                                  SpeedDouble speed) const {
    auto info = std::make_shared<RegionInfo>();
    info->originalStartTimeUs = startUs;
    info->originalEndTimeUs = endUs;
    info->adjustedStartTimeUs = adjustedStartUs;
    info->speed = speed;
    info->frcMultiplier = 1;
    // Content from 2000000 to 4000000 at speed 2 with an adjusted start of 2000000 ends at
    // 3000000; at speed 0.5 it ends at 6000000. The speed must not be zero, which update()
    // ensures.
    info->adjustedEndTimeUs =
        truncToUs(static_cast<SpeedDouble>(endUs - startUs) / speed + static_cast<SpeedDouble>(adjustedStartUs));
    ALOGI("[%s] %s startUs %ld, endUs %ld, speed %Lf, adjustedSpeedStartUs %ld, adjustedSpeedEndUs %ld", kModule,
          "createRegionInfo", static_cast<long>(startUs), static_cast<long>(endUs), static_cast<long double>(speed),
          static_cast<long>(adjustedStartUs), static_cast<long>(info->adjustedEndTimeUs));
    return info;
}

void SpeedTimeGenerator::update(const std::shared_ptr<InputMediaItem>& item, bool /*flag*/) {
    if (!item) return;
    // An empty record list forces a build, so the first call always gets past this test.
    if (!mRegionInfos->empty() && !isRegionUpdated(item)) {
        ALOGI("[%s] %s RegionList is not updated", kModule, "update");
        return;
    }
    // Becomes true only for a slow-motion item with ZMF data whose mode is neither 1 nor 2; it
    // changes which speeds are reported as skipped.
    mIsSlowMotionRecording = false;
    if (item->isSlowMotion()) {
        if (std::shared_ptr<ZMFData> zmf = item->getZmfData()) {
            const int32_t mode = zmf->getRecordingMode();
            ALOGI("[%s] %s RecordingMode = %d", kModule, "update", mode);
            mIsSlowMotionRecording = mode != kRecordingModeSlowMotion && mode != kRecordingModeSlowMotion2;
        }
    }
    copyRegion(item);
    mRegionInfos->clear();
    mValid = true;
    const int64_t S = item->getStartContentTimeUs();
    mStartContentTimeUs = S;
    mDurationUs = item->getDurationUs();
    const int64_t E = item->getEndContentTimeUs();
    if (mRegions->empty()) {
        // Without regions one record at speed 1 maps the item onto itself.
        mRegionInfos->push_back(createRegionInfo(S, E, S, 1));
        return;
    }
    // A region with a speed that is no positive number, or times out of range, is mapped at speed 1 and marks the
    // map invalid: the item is refused by its decoder instead of dividing by zero.
    auto speedOf = [this](const Region& r) -> SpeedDouble {
        if (regionIsUsable(r)) return static_cast<SpeedDouble>(r.getSpeed());
        ALOGE("[%s] %s invalid region start %ld ms, end %ld ms, speed %f", kModule, "update",
              static_cast<long>(r.getStartTime()), static_cast<long>(r.getEndTime()), static_cast<double>(r.getSpeed()));
        mValid = false;
        return 1;
    };
    // Clamps before multiplying, so that even a refused region yields times that do not overflow.
    auto msToUs = [](int64_t ms) {
        return std::max(-kMaxRegionMs, std::min(kMaxRegionMs, ms)) * kUsPerMs;
    };
    const Region& r0 = *mRegions->front();
    int64_t A = S;
    // Content ahead of the first region plays at speed 1, and adjusted time starts at the item's
    // start, not at 0.
    if (S < msToUs(r0.getStartTime())) {
        mRegionInfos->push_back(createRegionInfo(S, msToUs(r0.getStartTime()), S, 1));
        A = msToUs(r0.getStartTime());
    }
    // C is how far the content has been covered and A the adjusted time reached there. For an item
    // from 0 to 10 s with 2 to 4 s at speed 2, the records map 0-2 to 0-2, 2-4 to 2-3 and 4-10 to
    // 3-9. Regions are taken in list order without sorting, so they must be ascending and must not
    // overlap.
    int64_t C = A;
    for (const auto& rp : *mRegions) {
        const Region& r = *rp;
        const int64_t rs = msToUs(r.getStartTime());
        const int64_t re = msToUs(r.getEndTime());
        const SpeedDouble speed = speedOf(r);
        if (re <= S) {
            ALOGI("[%s] %s drop region start %ld ms, end %ld ms, contentStart %ld ms", kModule, "update",
                  static_cast<long>(r.getStartTime()), static_cast<long>(r.getEndTime()), static_cast<long>(S / kUsPerMs));
            // A region wholly before the start adds nothing, and both positions go back to the
            // start.
            C = A = S;
            continue;
        }
        if (rs < S) {
            ALOGI("[%s] %s create region from contentStart %ld ms (region start %ld ms), end %ld ms", kModule, "update",
                  static_cast<long>(S / kUsPerMs), static_cast<long>(r.getStartTime()), static_cast<long>(r.getEndTime()));
            // Only the part after the start counts: with a start of 3 s, a region from 2 to 4 s at
            // speed 2 maps 3-4 to 3-3.5.
            auto info = createRegionInfo(C, re, A, speed);
            mRegionInfos->push_back(info);
            A = info->adjustedEndTimeUs;
            C = re;
            continue;
        }
        // Fills the gap between two regions at speed 1, so that the records join without holes.
        if (C < rs) {
            auto filler = createRegionInfo(C, rs, A, 1);
            mRegionInfos->push_back(filler);
            A = filler->adjustedEndTimeUs;
        }
        auto info = createRegionInfo(rs, re, A, speed);
        mRegionInfos->push_back(info);
        A = info->adjustedEndTimeUs;
        C = re;
    }
    // A region that runs past the item's end is not cut, and then no tail is added.
    if (C < E) mRegionInfos->push_back(createRegionInfo(C, E, A, 1));
}

const RegionInfo* SpeedTimeGenerator::findByOriginal(int64_t t) const {
    for (const auto& r : *mRegionInfos) {
        // The end is exclusive, so a time shared by two records belongs to the later one.
        if (r->originalStartTimeUs <= t && t < r->originalEndTimeUs) return r.get();
    }
    return nullptr;
}

const RegionInfo* SpeedTimeGenerator::findByAdjusted(int64_t a) const {
    for (const auto& r : *mRegionInfos) {
        if (r->adjustedStartTimeUs <= a && a < r->adjustedEndTimeUs) return r.get();
    }
    return nullptr;
}

int64_t SpeedTimeGenerator::getAdjustedSpeedTimeUs(int64_t t) const {
    if (const RegionInfo* r = findByOriginal(t)) {
        // In the example in update(), 3 s gives 2 s plus 1 s / 2, which is 2.5 s.
        const int64_t a = r->adjustedStartTimeUs + truncToUs(static_cast<SpeedDouble>(t - r->originalStartTimeUs) / r->speed);
        ALOGV("[%s] %s originalTimeUs %ld -> itemTimeUs %ld", kModule, "getAdjustedSpeedTimeUs", static_cast<long>(t),
              static_cast<long>(a));
        return a;
    }
    // A degenerate item without records maps unchanged.
    if (mRegionInfos->empty()) return t;
    // Extends the last record: in the same example 10 s gives 9 s, exactly its adjusted end, and
    // 12 s gives 11 s.
    const RegionInfo& L = *mRegionInfos->back();
    return truncToUs(static_cast<SpeedDouble>(L.adjustedStartTimeUs) +
                     static_cast<SpeedDouble>(t - L.originalStartTimeUs) / L.speed);
}

int64_t SpeedTimeGenerator::getOriginalTimeUs(int64_t a) const {
    if (const RegionInfo* r = findByAdjusted(a)) {
        // The inverse: 2.5 s gives 2 s plus 0.5 s * 2, which is 3 s. Above speed 1 several content
        // microseconds share an adjusted one, so a round trip need not be exact.
        const int64_t t = r->originalStartTimeUs + truncToUs(static_cast<SpeedDouble>(a - r->adjustedStartTimeUs) * r->speed);
        ALOGV("[%s] %s adjustedSpeedTimeUs %ld -> contentTimeUs %ld", kModule, "getOriginalTimeUs", static_cast<long>(a),
              static_cast<long>(t));
        return t;
    }
    if (mRegionInfos->empty()) return a;
    const RegionInfo& L = *mRegionInfos->back();
    return L.originalStartTimeUs + truncToUs(static_cast<SpeedDouble>(a - L.adjustedStartTimeUs) * L.speed);
}

SpeedDouble SpeedTimeGenerator::getSpeedFromOriginalTimeUs(int64_t t) const {
    if (const RegionInfo* r = findByOriginal(t)) {
        ALOGV("[%s] %s originalTimeUs %ld, speed %Lf", kModule, "getSpeedFromOriginalTimeUs", static_cast<long>(t),
              static_cast<long double>(r->speed));
        return r->speed;
    }
    // Outside the records the last speed applies, in line with the extrapolation of times.
    return mRegionInfos->empty() ? 1 : mRegionInfos->back()->speed;
}

SpeedDouble SpeedTimeGenerator::getSpeedFromAdjustedTimeUs(int64_t a) const {
    if (const RegionInfo* r = findByAdjusted(a)) return r->speed;
    return mRegionInfos->empty() ? 1 : mRegionInfos->back()->speed;
}

SpeedDouble SpeedTimeGenerator::getSpeedFromAdjustedTimeUs(int64_t a, bool* skip, bool checkSkip) const {
    const RegionInfo* r = findByAdjusted(a);
    if (!r) return mRegionInfos->empty() ? 1 : mRegionInfos->back()->speed;
    // The flag is only ever set to true, so the caller must clear it first. A normal clip skips
    // speed 0.1 but not 0.125; a slow-motion recording skips anything below 1.
    if (checkSkip && skip != nullptr) {
        if (mIsSlowMotionRecording) {
            if (r->speed < 1) *skip = true;
        } else if (r->speed < kMinAudibleSpeed) {
            ALOGI("[%s] %s skip region %Lf", kModule, "getSpeedFromAdjustedTimeUs", static_cast<long double>(r->speed));
            *skip = true;
        }
    }
    return r->speed;
}

bool SpeedTimeGenerator::isFrameWithinRegion(int64_t t) const {
    if (mRegionInfos->empty()) return true;
    // Unlike in the lookups the end is included, so a frame exactly at the end still counts and is
    // mapped by extending the last record.
    return mRegionInfos->front()->originalStartTimeUs <= t && t <= mRegionInfos->back()->originalEndTimeUs;
}

}  // namespace ROVivazevazo
