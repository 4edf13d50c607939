// Delivers the samples of a slow-motion clip, leaving out those its playback speed does not need
// and moving timestamps onto the speed-adjusted timeline. The constructor picks a drop mode, and
// fillRegionsAndDropIds turns the item's regions into plans: temporal layers to drop, or a
// rotating queue of keep and drop flags in the non-SVC mode. read works out a sample's layer, asks
// shouldStreamDrop and loops until a sample is kept. These plans and the current region are shared
// state, which updateRegionInfo rebuilds after a seek or a change of region list.
#define LOG_TAG "ZmfMediaSource"
#include "ROVivazevazo/Media/Track/ZmfMediaSource.h"

#include <algorithm>
#include <cmath>

#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "qemn/qemn_bsr.h"

using android::MediaBufferBase;
using android::sp;
using android::status_t;
using ReadOptions = android::MediaTrack::ReadOptions;

namespace ROVivazevazo {

namespace {

constexpr int64_t kUsPerMs = 1000;
constexpr int32_t kModeNormal = 0;
constexpr int32_t kModeSuperSlow = 7;
constexpr int32_t kSvcModeGapRegions = 0;
constexpr int32_t kSvcModeInterval = 1;
constexpr int32_t kSvcModeNonSvc = 2;
constexpr int32_t kDefaultTargetFps = 30;
constexpr int32_t kHalvedTargetFps = 15;
constexpr int32_t kCapture120Fps = 120;
constexpr int32_t kMinCaptureFps = 30;
constexpr int32_t kMinGapCaptureFps = 60;
constexpr int64_t kMinGapMs = 34;
constexpr int32_t kSixLayers = 6;
constexpr float kLongIntervalFrames = 32.0f;
constexpr float kShortIntervalFrames = 8.0f;
constexpr float kMsPerSecond = 1000.0f;
// The deepest temporal layer a 3-bit id can name.
constexpr uint32_t kMaxTemporalLayers = 8;

// Bits of the NAL header that hold the temporal layer (counted from the sample's first byte).
constexpr size_t kH265TemporalIdBit = 45;
// Positions include the four bytes before the NAL header. For H.264 the type follows 32 prefix
// bits, one forbidden bit and two reference bits, hence 35.
constexpr size_t kH264NalTypeBit = 35;
constexpr size_t kH264SvcFlagBit = 40;
constexpr size_t kH264TemporalIdBit = 56;
constexpr uint32_t kH264Sei = 6;
constexpr uint32_t kH264PrefixNal = 14;

// The next n bits from a bit position of the sample (most significant first); reads past its end mark the overrun.
uint32_t bitsAt(qemn_bsr_state* bs, size_t bitPos, int n) {
    bs->bitPos = bitPos;
    return qemn_bsr_read(bs, n);
}

// The end is exclusive, so a time on the border of two adjoining regions belongs to the later one,
// and a region of zero length contains nothing.
bool contains(const Region& r, int64_t tMs) { return r.getStartTime() <= tMs && tMs < r.getEndTime(); }

}  // namespace

ZmfMediaSource::ZmfMediaSource(const std::vector<sp<android::IMediaSource>>& tracks,
                               const std::shared_ptr<InputMediaItem>& item)
    : SingleMediaSource(tracks, item), mCodecType(CODEC_TYPE_UNSUPPORTED_VIDEO) {
    mZmfData = item->getZmfData();
    mRegionList = item->getRegionList();
    mLastReadTimeUs = 0;
    mEndContentTimeMs = item->getEndContentTimeMs();
    if (mZmfData) {
        mRecordingMode = mZmfData->getRecordingMode();
        mCaptureFrameRate = mZmfData->getCapturedFrameRate();
        // Limits the layer count to 0 to 8, the number of ids that three bits can express.
        mNumOfSvcLayer = std::min<int32_t>(std::max(mZmfData->getNumOfSvcLayer(), 0), kMaxTemporalLayers);
    }
    // Modes 15, 18 and 19 drop by queue. Modes 1 and 2 drop by layer and also get plans for the
    // stretches between the listed regions. Other modes drop by layer inside the listed regions
    // only.
    switch (mRecordingMode) {
        case 15: case 18: case 19: mSvcMode = kSvcModeNonSvc; break;
        case 1: case 2: mSvcMode = kSvcModeGapRegions; break;
        default: {
            mSvcMode = kSvcModeInterval;
            const int32_t frameRate = mZmfData ? mZmfData->getFrameRate() : 0;
            const float lf = mNumOfSvcLayer == kSixLayers ? kLongIntervalFrames : kShortIntervalFrames;
            // The time covered by 32 frames with six layers, otherwise by 8. At 30 frames per
            // second that is 1066 ms or 266 ms. shouldStreamDrop uses it to recognise the last
            // base-layer frame before a region ends.
            if (frameRate > 0) mIFrameIntervalMs = static_cast<int64_t>(kMsPerSecond / static_cast<float>(frameRate) * lf);
            MM_LOGI("[%s] %s mmIFrameIntervalUs:%ld, lf:%d, zmf FR:%d", static_cast<long>(mIFrameIntervalMs),
                    static_cast<int>(lf), frameRate);
        }
    }
    if (!mZmfData || mRecordingMode == kModeNormal) {
        MM_LOGE("[%s] %s no slow-motion extension data, the clip plays without drops");
    }
    fillRegionsAndDropIds();
    MM_LOGD("[%s] %s enter endContentTime:%ld", static_cast<long>(mEndContentTimeMs));
}

status_t ZmfMediaSource::start() {
    const status_t err = startCommon();
    setStartOffsetTimeUs();
    return err;
}

// Rounds half up: 119 with a multiple of 30 gives 134 / 30 * 30 = 120. A zero multiple yields 0
// instead of dividing by it.
uint32_t ZmfMediaSource::roundToNearestMultiple(uint32_t value, uint32_t multiple) {
    if (multiple == 0) return 0;
    return (value + multiple / 2) / multiple * multiple;
}

// Finds how many top layers must go to lose at least the wanted frames. The highest layer holds
// half of a group, the next a quarter, and so on. For 5 drops in a group of 8, one layer covers 4
// and two cover 6, so the answer is 2. The second loop limit keeps the shift below 32 bits.
uint32_t ZmfMediaSource::adjustRequiredFrameDropsForSVC(uint32_t drops, uint32_t gop, uint32_t maxLayers) {
    uint32_t covered = 0;
    for (uint32_t k = 1; k <= maxLayers && k < kMaxTemporalLayers * 4; ++k) {
        covered += gop >> k;
        if (drops <= covered) return k;
    }
    return maxLayers;
}

// Reads the temporal layer from the NAL header at the start of the sample. Whatever cannot be read
// counts as layer 0, which is never in a set of dropped layers, so such a sample is kept in the
// layer modes.
int32_t ZmfMediaSource::getSvcLayerID(const uint8_t* data, size_t size, int32_t codecType) {
    qemn_bsr_state bs;
    qemn_bsr_init(&bs, data, size, 0);
    if (codecType == CODEC_TYPE_HEVC) {
        // HEVC stores the id plus one, after 32 prefix bits, one forbidden bit, six type bits and
        // six layer bits: 45 in total. A stored 3 is therefore layer 2.
        const uint32_t temporalIdPlus1 = bitsAt(&bs, kH265TemporalIdBit, 3);
        if (bs.overrun || temporalIdPlus1 == 0) return 0;
        return static_cast<int32_t>(temporalIdPlus1) - 1;
    }
    if (codecType == CODEC_TYPE_AVC) {
        const uint32_t type = bitsAt(&bs, kH264NalTypeBit, 5);
        if (bs.overrun) return 0;
        if (type == kH264Sei) {
            MM_LOGD_AS("getSvcLayerID", "[%s] %s SEI info");
            return 0;
        }
        // The order matters: only a prefix NAL has the extension flag, and only with that flag set
        // do the bits at the temporal id position hold a layer.
        if (type != kH264PrefixNal || bitsAt(&bs, kH264SvcFlagBit, 1) == 0 || bs.overrun) return 0;
        const uint32_t temporalId = bitsAt(&bs, kH264TemporalIdBit, 3);
        return bs.overrun ? 0 : static_cast<int32_t>(temporalId);
    }
    MM_LOGE_AS("getSvcLayerID", "[%s] %s unsupported codec type for SlowMotion Content. codec type = %u",
               static_cast<unsigned>(codecType));
    return 0;
}

// Decides whether any drop plan is built. The checks also keep zero rates and speeds out of the
// divisions that follow; one bad region turns dropping off for the whole clip.
bool ZmfMediaSource::isPlayable() const {
    if (!mZmfData || mRecordingMode == kModeNormal) return false;
    if (mCaptureFrameRate < kMinCaptureFps || mZmfData->getFrameRate() <= 0) {
        MM_LOGE_AS("fillRegionsAndDropIds", "[%s] %s invalid frame rates capture %d playback %d, no frame is dropped",
                   mCaptureFrameRate, mZmfData->getFrameRate());
        return false;
    }
    for (const std::shared_ptr<Region>& r : mRegions) {
        if (!std::isfinite(r->getSpeed()) || r->getSpeed() <= 0.0f || r->getTargetFrameRate() <= 0) {
            MM_LOGE_AS("fillRegionsAndDropIds", "[%s] %s invalid region speed %f target %d, no frame is dropped",
                       static_cast<double>(r->getSpeed()), r->getTargetFrameRate());
            return false;
        }
    }
    return true;
}

// Works out the drops within a group of gop captured frames, of which e are to be kept. With
// capture and playback at 240, speed 0.5 and target 30, the ratio is 1, e is 2 and gop is 8, so 6
// of 8 frames go. The result is a frame count in the non-SVC mode and a layer count otherwise.
uint32_t ZmfMediaSource::getNoOfRequiredFrameDrops(float speed, int32_t targetFps, uint32_t playbackFps) const {
    const uint32_t c = static_cast<uint32_t>(mCaptureFrameRate);
    const int32_t ratio = playbackFps == 0 ? 0 : mCaptureFrameRate / static_cast<int32_t>(playbackFps);
    const auto e = static_cast<uint32_t>(static_cast<float>(ratio) / speed);
    const uint32_t target = static_cast<uint32_t>(targetFps);
    const uint32_t gop = target == 0 ? 0 : c / target;
    MM_LOGD("[%s] %s captureFrameRate =%d, targetFrameRate = %d, gop = %d, expectedFrameRate = %d, expectedPlaybackDuration = %d",
            mCaptureFrameRate, targetFps, gop, target * e, e);
    // Widened to 64 bits so the product cannot wrap. If the target needs more frames than were
    // captured, nothing may be dropped.
    if (static_cast<uint64_t>(target) * e > c) {
        MM_LOGI("[%s] %s expected speed is higher than recorded video can support!!");
        MM_LOGI("[%s] %s no frame drop required this region");
        return 0;
    }
    if (e >= gop) {
        MM_LOGI("[%s] %s no frame drop required this region");
        return 0;
    }
    const uint32_t d = gop - e;
    MM_LOGI("[%s] %s expectedFR:%d, req FrameDrop:%d, regionSpeed:%f, gop:%d ", target * e, d,
            static_cast<double>(speed), gop);
    if (mSvcMode == kSvcModeNonSvc) return d;
    // At high speed e truncates to 0, for example ratio 1 at speed 2. The large count returned is
    // harmless as a layer count, because addDropLayerIds stops before the base layer.
    if (e == 0) return gop - 1;
    if (mNumOfSvcLayer - 1 < 1) return 0;
    return adjustRequiredFrameDropsForSVC(d, gop, static_cast<uint32_t>(mNumOfSvcLayer - 1));
}

// Records which layers the region loses, from the top down: with four layers and a count of 2
// these are 3 and 2. A region without drops is recorded as well, so that shouldStreamDrop can
// still find it and switch to it.
void ZmfMediaSource::addDropLayerIds(uint32_t layers, const std::shared_ptr<Region>& region) {
    MM_LOGI("[%s] %s region start:end (%ld : %ld), noOfFrameDrop:%d", static_cast<long>(region->getStartTime()),
            static_cast<long>(region->getEndTime()), layers);
    if (region->getStartTime() == region->getEndTime()) return;
    std::vector<uint32_t> ids;
    for (uint32_t j = 0; j < layers; ++j) {
        const int32_t id = mNumOfSvcLayer - 1 - static_cast<int32_t>(j);
        // Layer 0 must stay, since the frames of the higher layers are predicted from it.
        if (id < 1) break;
        ids.push_back(static_cast<uint32_t>(id));
    }
    mDropLayerIds[region] = std::move(ids);
    mDropRegions.push_back(region);
    MM_LOGI("[%s] %s region size %zu", mDropRegions.size());
}

// Spreads the drops over a group as a pattern that begins with a kept frame. Odd positions are
// dropped first; even ones are used only for drops beyond half the group. For 6 drops in 8, extra
// is 2 and the pattern is keep, five drops, keep, drop. No drops leave an empty queue, which keeps
// everything.
void ZmfMediaSource::addDropQueueForNonSvc(uint32_t drops, uint32_t gop, const std::shared_ptr<Region>& region) {
    if (region->getStartTime() == region->getEndTime()) return;
    auto queue = std::make_shared<std::deque<bool>>();
    if (drops > 0) {
        int64_t n = drops;
        int64_t extra = n - static_cast<int64_t>(gop / 2);
        auto push = [&](bool drop) {
            queue->push_back(drop);
            MM_LOGI("[%s] %s queue:drop(%s)", drop ? "True" : "False");
        };
        push(false);
        for (uint32_t p = 1; p < gop; ++p) {
            if (n <= 0) {
                push(false);
            } else if (p % 2 == 1) {
                push(true);
                --n;
            } else if (extra >= 1) {
                push(true);
                --n;
                --extra;
            } else {
                push(false);
            }
        }
    }
    mDropQueues[region] = queue;
    mDropRegions.push_back(region);
}

// Plans the drops for a stretch between listed regions, aiming at 30 frames per second. Stretches
// shorter than 34 ms get no plan, so their frames are kept when no region is found for them.
void ZmfMediaSource::addExtraRegion(const std::shared_ptr<Region>& gap) {
    if (gap->getEndTime() - gap->getStartTime() < kMinGapMs) return;
    // Keeps one frame out of each capture / 30: at 240 that is 7 drops out of 8.
    const int32_t n = mCaptureFrameRate / kDefaultTargetFps - 1;
    const int32_t gop = mCaptureFrameRate / gap->getTargetFrameRate();
    MM_LOGI("[%s] %s adding temp region noOfRequiredFrameDrop = %d, gop = %d", n, gop);
    if (mSvcMode == kSvcModeNonSvc) {
        addDropQueueForNonSvc(static_cast<uint32_t>(std::max(n, 0)), static_cast<uint32_t>(gop), gap);
        return;
    }
    uint32_t count = 0;
    // More drops than the group can give means keeping only one frame of it.
    if (n >= gop) {
        count = static_cast<uint32_t>(gop - 1);
    } else if (mCaptureFrameRate >= kMinGapCaptureFps && mNumOfSvcLayer - 1 >= 1) {
        count = adjustRequiredFrameDropsForSVC(static_cast<uint32_t>(n), static_cast<uint32_t>(gop),
                                               static_cast<uint32_t>(mNumOfSvcLayer - 1));
    }
    addDropLayerIds(count, gap);
}

// Builds the plans in list order and, in gap mode, adds one for the time before, between and after
// the regions. updateRegionInfo must clear the old plans first, because this method clears only
// mRegions.
void ZmfMediaSource::fillRegionsAndDropIds() {
    mRegions.clear();
    if (mRegionList) {
        for (const std::shared_ptr<Region>& r : *mRegionList) {
            // Works on copies, as the target rate and the first-entry flag are changed during
            // playback and the item's own regions must not be affected.
            if (r) mRegions.push_back(std::make_shared<Region>(*r));
        }
    }
    if (!isPlayable()) return;
    const bool gapRegions = mSvcMode == kSvcModeGapRegions;
    auto gap = std::make_shared<Region>(0, 0, Region::kNormalSpeed);
    const int64_t lastEnd = mEndContentTimeMs;
    // Rounded per region from the recording's own playback rate at every rebuild.
    uint32_t playbackFps = static_cast<uint32_t>(mZmfData->getFrameRate());
    for (size_t i = 0; i < mRegions.size(); ++i) {
        const std::shared_ptr<Region>& r = mRegions[i];
        MM_LOGI("[%s] %s region[%ld:%ld]", static_cast<long>(r->getStartTime()), static_cast<long>(r->getEndTime()));
        // The gap starts at 0 or at the end of an earlier region. If a region does not begin after
        // that point, the gap keeps its start and is closed by a later region.
        if (gapRegions && r->getStartTime() > gap->getStartTime()) {
            gap->setEndTime(r->getStartTime());
            gap->setSpeed(Region::kNormalSpeed);
            addExtraRegion(gap);
            gap = std::make_shared<Region>(r->getEndTime(), r->getEndTime(), Region::kNormalSpeed);
        }
        playbackFps = roundToNearestMultiple(playbackFps, static_cast<uint32_t>(r->getTargetFrameRate()));
        // Slow regions at these rates aim at 15 frames per second instead of 30. With capture and
        // playback at 120 and speed 0.5, e stays 2 while gop grows from 4 to 8, so 6 of 8 frames
        // are dropped instead of 2 of 4.
        if (r->getTargetFrameRate() == kDefaultTargetFps &&
            ((mCaptureFrameRate == kCapture120Fps && r->getSpeed() == 0.5f) ||
             (playbackFps == static_cast<uint32_t>(kCapture120Fps) && r->getSpeed() == 0.125f))) {
            r->setTargetFrameRate(kHalvedTargetFps);
        }
        const uint32_t n = getNoOfRequiredFrameDrops(r->getSpeed(), r->getTargetFrameRate(), playbackFps);
        if (mSvcMode == kSvcModeNonSvc) {
            addDropQueueForNonSvc(n, static_cast<uint32_t>(mCaptureFrameRate / r->getTargetFrameRate()), r);
        } else {
            addDropLayerIds(n, r);
        }
        if (gapRegions && i + 1 == mRegions.size() && r->getEndTime() < lastEnd) {
            gap->setEndTime(lastEnd);
            addExtraRegion(gap);
        }
    }
}

// Compares the list pointers, not their contents, so that the test is cheap enough to run on each
// read.
bool ZmfMediaSource::needUpdateRegion() const { return mItem->getRegionList() != mRegionList; }

// Discards the plans together with the state that refers to them. The current region and its index
// must go too, since the rebuild creates new region objects and the old ones have no plan any
// more.
void ZmfMediaSource::updateRegionInfo() {
    MM_LOGD("[%s] %s");
    mDropRegions.clear();
    mDropQueues.clear();
    mDropLayerIds.clear();
    mKeepUntilBaseLayer = false;
    mCurrentRegionIndex = -1;
    mRegionList = mItem->getRegionList();
    mCurrentRegion.reset();
    mEndContentTimeMs = mItem->getEndContentTimeMs();
    fillRegionsAndDropIds();
}

// Finds the sample's region, then applies its plan. targetFps is written only when a region
// applies; a sample outside all regions is kept.
bool ZmfMediaSource::shouldStreamDrop(int32_t layerId, int64_t timeUs, int32_t& targetFps) {
    const int64_t tMs = timeUs / kUsPerMs;
    bool stays = false;
    if (mCurrentRegion) {
        if (contains(*mCurrentRegion, tMs)) {
            // A higher-layer frame past the region's end still follows the old plan, because the
            // frames it depends on were chosen by that plan. The switch waits for a layer 0 frame,
            // except in mode 7, which switches at once.
            stays = true;
        } else if (layerId != 0 && mRecordingMode != kModeSuperSlow) {
            MM_LOGI("[%s] %s region switch not in current region svcID:%d, current region(%ld:%ld->%ld)", layerId,
                    static_cast<long>(mCurrentRegion->getStartTime()), static_cast<long>(mCurrentRegion->getEndTime()),
                    static_cast<long>(tMs));
            stays = true;
        }
    }
    if (!stays) {
        // Takes the first match, so list order matters. Regions 0 to 2000 and 5000 to 6000 in gap
        // mode also produce a gap from 0 to 5000, listed second: time 1000 finds the region and
        // 3000 the gap.
        auto it = std::find_if(mDropRegions.begin(), mDropRegions.end(),
                               [tMs](const std::shared_ptr<Region>& r) { return contains(*r, tMs); });
        if (it == mDropRegions.end()) {
            MM_LOGI("[%s] %s Couldn't find region size(%zu)", mDropRegions.size());
            return false;
        }
        mCurrentRegion = *it;
        mCurrentRegionIndex = static_cast<int32_t>(it - mDropRegions.begin());
        MM_LOGI("[%s] %s region(index:%d) switch svcLayerID:%d, iter(%ld:%ld)", mCurrentRegionIndex, layerId,
                static_cast<long>(mCurrentRegion->getStartTime()), static_cast<long>(mCurrentRegion->getEndTime()));
    }
    const std::shared_ptr<Region>& region = mCurrentRegion;
    targetFps = region->getTargetFrameRate();
    // After entering a region nothing is dropped until its first layer 0 frame, so dropping starts
    // at a frame the others can build on.
    if (region->isFirstEntry()) {
        if (layerId != 0) return false;
        region->setFirstEntry(false);
    }
    if (mSvcMode != kSvcModeNonSvc) {
        const bool lastRegion = mCurrentRegionIndex + 1 == static_cast<int32_t>(mDropRegions.size());
        // Close to a switch the whole group is kept, so that the next region starts with its
        // references present. With a 266 ms interval and a region ending at 5000, a base frame at
        // 4800 is 200 ms away and sets the flag that read honours until the next base frame.
        if (layerId == 0 && !lastRegion && region->getEndTime() - tMs <= mIFrameIntervalMs) {
            MM_LOGI("[%s] %s do not drop frames as distance(%ld) to switch is nearby",
                    static_cast<long>(region->getEndTime() - tMs));
            mKeepUntilBaseLayer = true;
            return false;
        }
        auto ids = mDropLayerIds.find(region);
        if (ids == mDropLayerIds.end()) return false;
        return std::find(ids->second.begin(), ids->second.end(), static_cast<uint32_t>(layerId)) != ids->second.end();
    }
    auto queue = mDropQueues.find(region);
    if (queue == mDropQueues.end() || !queue->second || queue->second->empty()) return false;
    const bool drop = queue->second->front();
    // Moves the used flag to the back, so the pattern repeats for each group of frames.
    queue->second->pop_front();
    queue->second->push_back(drop);
    return drop;
}

// Returns the next kept sample in buffer, which then belongs to the caller; dropped ones are
// released here. On errors and at the end of the stream the source's status is returned.
status_t ZmfMediaSource::read(MediaBufferBase** buffer, ReadOptions* options) {
    *buffer = nullptr;
    if (mSource == nullptr) return android::NO_INIT;
    int64_t seekTimeUs = 0;
    ReadOptions::SeekMode seekMode;
    if (options != nullptr && options->getSeekTo(&seekTimeUs, &seekMode)) {
        MM_LOGI("[%s] %s SEEK operation seekTimeUs:%ld", static_cast<long>(seekTimeUs));
        // Zero marks that no timestamp has been adjusted since the seek, and the rebuild puts the
        // drop patterns back at their start.
        mLastReadTimeUs = 0;
        updateRegionInfo();
    }
    // The codec type comes from the item's track description, which may not exist yet, so it is
    // looked up again on later reads until it is known.
    if (mCodecType == CODEC_TYPE_UNSUPPORTED_VIDEO) {
        if (std::shared_ptr<MediaTrackInfo> video = mItem->getVideoTrackInfo()) mCodecType = video->mCodecType;
    }
    if (needUpdateRegion()) updateRegionInfo();
    int64_t t = 0;
    int32_t targetFps = kDefaultTargetFps;
    for (;;) {
        const status_t err = mSource->read(buffer, options);
        if (err == android::ERROR_END_OF_STREAM) {
            ALOGI("[%s] ZmfMediaSource::read : EOS", kLogModule);
            return android::ERROR_END_OF_STREAM;
        }
        if (err != android::OK) {
            ALOGE("[%s] ZmfMediaSource::read mSource read failed err %d", kLogModule, err);
            return err;
        }
        MediaBufferBase* sample = *buffer;
        if (sample == nullptr) return android::OK;
        sample->meta_data().findInt64(android::kKeyTime, &t);
        int32_t layerId = 0;
        // Without temporal layers, a sample that carries the sync-frame key stands for layer 0 and
        // the rest for layer 1, so region switches wait for a sync frame.
        if (mSvcMode == kSvcModeNonSvc) {
            int32_t sync = 0;
            layerId = sample->meta_data().findInt32(android::kKeyIsSyncFrame, &sync) ? 0 : 1;
        } else {
            layerId = getSvcLayerID(static_cast<const uint8_t*>(sample->data()) + sample->range_offset(),
                                    sample->range_length(), mCodecType);
        }
        ALOGD("[%s] [%s] ZmfMediaSource::read timeUs = %ld, size = %zu, svcLayerID:%d", kLogModule, mMime.c_str(),
              static_cast<long>(t), sample->range_length(), layerId);
        targetFps = kDefaultTargetFps;
        bool drop = false;
        // While the flag is set, higher layers pass without consulting the plan. The next layer 0
        // frame clears it and is judged normally.
        if (mKeepUntilBaseLayer && layerId != 0) {
            drop = false;
        } else {
            mKeepUntilBaseLayer = false;
            drop = shouldStreamDrop(layerId, t, targetFps);
        }
        if (!drop) break;
        MM_LOGD("[%s] %s current stream will be dropped. timeUs = %ld, svcLayerID = %d", static_cast<long>(t), layerId);
        sample->release();
        *buffer = nullptr;
    }
    MediaBufferBase* sample = *buffer;
    // Until a first sample falls inside a region, times stay as they are. After that, samples
    // outside the regions are adjusted too, so that the timeline does not jump back to original
    // times.
    if (mSpeedTimeGenerator == nullptr || (mLastReadTimeUs == 0 && !mSpeedTimeGenerator->isFrameWithinRegion(t))) {
        MM_LOGD("[%s] %s frame not within region  originalTimeUs = %ld", static_cast<long>(t));
        return android::OK;
    }
    const int64_t a = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(t);
    sample->meta_data().setInt64(android::kKeyTime, a);
    MM_LOGD("[%s] %s originalTimeStampUs = %ld , updatedTimeStampUs = %ld, targetFR:%d", static_cast<long>(t),
            static_cast<long>(a), targetFps);
    mLastReadTimeUs = a;
    return android::OK;
}

// Returns a copy; an empty result means either no layers to drop or no plan for the region.
std::vector<uint32_t> ZmfMediaSource::getDropLayerIds(const std::shared_ptr<Region>& region) const {
    auto it = mDropLayerIds.find(region);
    return it != mDropLayerIds.end() ? it->second : std::vector<uint32_t>();
}

std::deque<bool> ZmfMediaSource::getDropQueue(const std::shared_ptr<Region>& region) const {
    auto it = mDropQueues.find(region);
    return it != mDropQueues.end() && it->second ? *it->second : std::deque<bool>();
}

}  // namespace ROVivazevazo
