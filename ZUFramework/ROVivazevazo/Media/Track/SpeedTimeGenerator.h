// The speed-time map of one clip: a gap-free, piecewise-linear map between content time (presentation times in
// the media file) and speed-adjusted time, built from the item's speed regions. Used on its owner's thread (a
// decoder shares it with its source, read on the decoder's looper); the item's regions are read under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ROVivazevazo/Common/TimeUtility.h"

namespace ROVivazevazo {

class InputMediaItem;
class Region;

// One range of the map (the frame dropper fills records of the same type).
struct RegionInfo {
    int64_t originalStartTimeUs = 0;
    int64_t originalEndTimeUs = 0;  // exclusive
    int64_t adjustedStartTimeUs = 0;
    int64_t adjustedEndTimeUs = 0;
    SpeedDouble speed = 1;
    int32_t frcMultiplier = 1;
};

using RegionInfoList = std::vector<std::shared_ptr<RegionInfo>>;

class SpeedTimeGenerator {
public:
    explicit SpeedTimeGenerator(const std::shared_ptr<InputMediaItem>& item);

    // Rebuilds when the item's regions, start in content or duration changed, or when the map is empty. The flag
    // changes nothing.
    void update(const std::shared_ptr<InputMediaItem>& item, bool flag);

    int64_t getAdjustedSpeedTimeUs(int64_t originalTimeUs) const;
    int64_t getOriginalTimeUs(int64_t adjustedTimeUs) const;
    SpeedDouble getSpeedFromOriginalTimeUs(int64_t originalTimeUs) const;
    SpeedDouble getSpeedFromAdjustedTimeUs(int64_t adjustedTimeUs) const;
    // With checkSkip, sets *skip (never clears it) where the sound must be muted: any slow range of a slow-motion
    // recording, ranges below 1/8 speed otherwise.
    SpeedDouble getSpeedFromAdjustedTimeUs(int64_t adjustedTimeUs, bool* skip, bool checkSkip) const;
    // True when the map is empty, else first start <= t <= last end.
    bool isFrameWithinRegion(int64_t originalTimeUs) const;
    bool isRegionExisting() const { return !mRegionInfos->empty(); }
    bool isRegionUpdated(const std::shared_ptr<InputMediaItem>& item) const;
    // False when the item's regions at the last rebuild held a speed that is not a positive number, or times out of
    // range; such regions are mapped at speed 1 and the item must not be played.
    bool isValid() const { return mValid; }

    std::shared_ptr<RegionInfoList> getRegionInfos() const { return mRegionInfos; }

private:
    void copyRegion(const std::shared_ptr<InputMediaItem>& item);
    std::shared_ptr<RegionInfo> createRegionInfo(int64_t startUs, int64_t endUs, int64_t adjustedStartUs,
                                                 SpeedDouble speed) const;
    const RegionInfo* findByOriginal(int64_t originalTimeUs) const;
    const RegionInfo* findByAdjusted(int64_t adjustedTimeUs) const;

    std::shared_ptr<RegionInfoList> mRegionInfos;
    std::shared_ptr<std::vector<std::shared_ptr<Region>>> mRegions;
    bool mIsSlowMotionRecording = false;
    int64_t mStartContentTimeUs = 0;
    int64_t mDurationUs = 0;
    bool mValid = true;
};

}  // namespace ROVivazevazo
