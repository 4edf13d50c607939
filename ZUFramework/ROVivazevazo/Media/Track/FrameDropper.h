// Decides, per frame taken out of the video codec, whether it is passed on or released unshown, so that the
// frames handed on match the output frame rate; a frame inside a slowed-down speed region counts as several
// output frames. In an export, frames at normal speed all pass: the export renderer picks, for each output time,
// the latest frame at or before it, so a frame dropped here could be one the export has to show.
// Passive, no lock: every call comes from the owning video decoder's handler thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class InputVideoItem;
class MultimediaContext;

class FrameDropper {
public:
    explicit FrameDropper(const std::weak_ptr<MultimediaContext>& context);

    // Reads "sourceFps", "captureFps", "recordedFps", "targetOutputFps", "recordingMode" and "exportView" (a
    // missing key keeps the field); resets the rendered count, the base time and the last kept time.
    void initialize(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void clear();
    void updateRegionInfo(const std::shared_ptr<InputVideoItem>& item);
    std::vector<std::shared_ptr<RegionInfo>>& getRegionInfos() { return mRegionInfos; }
    // The first region whose content (isOriginalTime) or adjusted span holds the time; else the dropper's one
    // default region (read only).
    std::shared_ptr<RegionInfo> getRegionInfo(long timeUs, bool isOriginalTime);

    // Content-time path: true means drop.
    bool isDrop(long timeUs);
    // Output-time path: true means drop.
    bool isDropAt(long timeUs);
    void increaseDecodedCount(long timeUs);
    void increaseRenderedCount(long timeUs);

    void updateBaseTimeUs(long baseTimeUs) { mBaseTimeUs = baseTimeUs; }
    void setBaseTimeUpdate(bool update) { mShouldUpdateBaseTime = update; }
    bool shouldUpdateBaseTime() const { return mShouldUpdateBaseTime; }
    void setNumOfRenderedFrame(int count) { mNumOfRenderedFrame = count; }
    // Recording modes 7, 8, 9 and 22.
    bool isSuperSlowMotion() const;

private:
    const RegionInfo* findRegion(int64_t timeUs, bool isOriginalTime) const;
    // Output-frame units of a kept frame.
    int32_t unitsOf(int64_t timeUs, bool isOriginalTime) const;
    // Per-frame spacing in µs below which a frame is dropped.
    int64_t spacingThresholdUs() const;
    // The count check: fewer µs since the base time than the kept units ask for.
    bool isAheadOfCount(int64_t timeUs, int32_t count, const char* countName) const;
    // An export frame outside any speed or frame-rate-conversion region: never dropped.
    bool keepsEveryFrameAt(int64_t timeUs, bool isOriginalTime) const;
    // After such a frame the count goes no further than the output intervals since the base time, so that the
    // count check of a region after it starts from the frame's time, not from the frames kept before.
    int32_t countAtMostTimeAllows(int32_t count, int64_t timeUs) const;
    void addRegionInfo(const std::shared_ptr<RegionInfo>& region, int64_t startUs, int64_t endUs,
                       int64_t adjustedStartUs, float speed, bool conversionOn);
    // Frames the dropper can decide on: positive source and target rates.
    bool hasValidRates() const { return mSourceFrameRate > 0 && mTargetFrameRate > 0; }

    int32_t mNumOfRenderedFrame = 0;
    int32_t mSourceFrameRate = 0;
    int32_t mTargetFrameRate = 0;
    int32_t mRecordedFrameRate = 0;
    int32_t mCaptureFrameRate = 0;
    int32_t mRecordingMode = 0;
    int64_t mBaseTimeUs = 0;
    int64_t mLastCodecTimeUs = -1;
    bool mShouldUpdateBaseTime = true;
    bool mIsFrcOn = false;
    bool mIsSlowMotion = false;
    bool mIsExportView = false;
    int32_t mNumOfDecodedFrame = 0;
    std::vector<std::shared_ptr<RegionInfo>> mRegionInfos;
    const std::shared_ptr<RegionInfo> mDefaultRegion = std::make_shared<RegionInfo>();
    std::weak_ptr<MultimediaContext> mContext;
};

}  // namespace ROVivazevazo
