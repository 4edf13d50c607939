// The source of a slow-motion clip (kind 3): it drops samples so that every speed region plays at its target frame
// rate, whole upper temporal layers in recordings coded with temporal layers, a fixed pattern per group of
// pictures in the others, and rewrites kept sample times through the speed-time map. Read on the decoder's
// looper. The item's regions and extension data are copied when the plans are made and never written: the item
// stays the engine thread's.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ROVivazevazo/Media/Track/SingleMediaSource.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

class ZMFData;

class ZmfMediaSource : public SingleMediaSource {
public:
    ZmfMediaSource(const std::vector<android::sp<android::IMediaSource>>& tracks,
                   const std::shared_ptr<InputMediaItem>& item);

    android::status_t start() override;
    android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) override;

    // Temporal layer of a sample: the first NAL unit after its 4-byte length prefix. Samples too short for the
    // bits read, and an H.265 temporal id of 0, give layer 0; other codecs give 0 after an error log.
    static int32_t getSvcLayerID(const uint8_t* data, size_t size, int32_t codecType);
    // ((value + multiple / 2) / multiple) * multiple; 0 when multiple is 0.
    static uint32_t roundToNearestMultiple(uint32_t value, uint32_t multiple);
    // The smallest count of upper temporal layers whose samples cover drops in groups of gop, at most maxLayers.
    static uint32_t adjustRequiredFrameDropsForSVC(uint32_t drops, uint32_t gop, uint32_t maxLayers);

    // Plans as made, for tests: regions in the order their plans were made.
    const std::vector<std::shared_ptr<Region>>& getDropRegions() const { return mDropRegions; }
    std::vector<uint32_t> getDropLayerIds(const std::shared_ptr<Region>& region) const;
    std::deque<bool> getDropQueue(const std::shared_ptr<Region>& region) const;

private:
    bool needUpdateRegion() const;
    void updateRegionInfo();
    void fillRegionsAndDropIds();
    bool isPlayable() const;
    uint32_t getNoOfRequiredFrameDrops(float speed, int32_t targetFps, uint32_t playbackFps) const;
    void addDropLayerIds(uint32_t layers, const std::shared_ptr<Region>& region);
    void addDropQueueForNonSvc(uint32_t drops, uint32_t gop, const std::shared_ptr<Region>& region);
    void addExtraRegion(const std::shared_ptr<Region>& gap);
    bool shouldStreamDrop(int32_t layerId, int64_t timeUs, int32_t& targetFps);

    std::shared_ptr<ZMFData> mZmfData;
    std::shared_ptr<RegionList> mRegionList;     // the item's list, held for the identity check only
    std::vector<std::shared_ptr<Region>> mRegions;  // this source's copies of its records
    std::shared_ptr<Region> mCurrentRegion;
    int32_t mCurrentRegionIndex = -1;
    int64_t mEndContentTimeMs = 0;
    int32_t mSvcMode = 1;
    int64_t mIFrameIntervalMs = 0;
    bool mKeepUntilBaseLayer = false;
    std::vector<std::shared_ptr<Region>> mDropRegions;
    std::unordered_map<std::shared_ptr<Region>, std::shared_ptr<std::deque<bool>>> mDropQueues;
    std::unordered_map<std::shared_ptr<Region>, std::vector<uint32_t>> mDropLayerIds;
    int32_t mCodecType;
    int32_t mRecordingMode = 0;
    int32_t mCaptureFrameRate = 0;
    int32_t mNumOfSvcLayer = 0;
};

}  // namespace ROVivazevazo
