// Works out how long PCM bytes last, both as plain audio and on a timeline where speed regions
// stretch or shorten an item. The buffer overloads get an integer duration from the byte count,
// then pass it to the region overload, which finds the content position through the speed map and
// divides each stretch by its region's speed. State lives in two places: a speed map kept per
// thread, and the time remainder that the caller passes from call to call. Timeline and content
// times are in microseconds, region borders in milliseconds.
#define LOG_TAG "TimeConverter"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"

#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {

constexpr uint64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerMs = 1000;
constexpr const char* kModule = "ZU M/M";

// Recording modes and capture frame rates of the slow-motion recordings whose PCM is flattened.
constexpr int32_t kModeSlow8xA = 12;
constexpr int32_t kModeSlow8xB = 19;
constexpr int32_t kModeSlow4xA = 13;
constexpr int32_t kModeSlow4xB = 15;
constexpr int32_t kModeByCaptureRate = 21;
constexpr int32_t kCaptureFps120 = 120;
constexpr int32_t kCaptureFps240 = 240;
constexpr float kWeight4x = 4.0f;
constexpr float kWeight8x = 8.0f;

// A region speed that is no positive number plays at speed 1, as the speed map does.
float usableSpeed(float speed) { return speed > 0.0f ? speed : 1.0f; }

// Only compressed PCM of a slow-motion item is weighted. Content that isn't a Video makes the cast
// null, which getFlattenWeight answers with 1.
float flattenWeightOf(const std::shared_ptr<InputMediaItem>& item, bool isCompressed) {
    if (!isCompressed || !item->isSlowMotion()) return 1.0f;
    return TimeConverter::getFlattenWeight(std::dynamic_pointer_cast<Video>(item->getContent()));
}

// Content time of a timeline time and the first region holding it (index -1 when none).
struct RegionHit {
    int64_t contentUs = 0;
    int index = -1;
};

RegionHit findRegion(int64_t timeUs, const std::shared_ptr<InputMediaItem>& item, const RegionList& regions) {
    RegionHit hit;
    const SpeedTimeGenerator& generator = TimeConverter::speedTimeMapOf(item);
    hit.contentUs = generator.getOriginalTimeUs(TimeConverter::convertAbsoluteTimeToRelativeTimeUs(timeUs, item));
    // Regions are half-open and compared in whole milliseconds: content time 1999999 us is 1999 ms
    // and still in a region ending at 2000, while 2000000 us belongs to one starting there.
    const int64_t contentMs = hit.contentUs / kUsPerMs;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (regions[i] != nullptr && regions[i]->getStartTime() <= contentMs && contentMs < regions[i]->getEndTime()) {
            hit.index = static_cast<int>(i);
            break;
        }
    }
    return hit;
}

// The item exchanges its region list atomically and never changes one in place: no lock needed.
std::shared_ptr<RegionList> regionsOf(const std::shared_ptr<InputMediaItem>& item) { return item->getRegionList(); }

// Exact microseconds of `bytes` PCM bytes, in integers; with a remainder the sub-microsecond rest is
// carried while the format stays the same.
int64_t pcmDurationUs(uint32_t bytes, const VUVurevoruvo::TaskBufferSegmentInfo& segment,
                      VUVurevoruvo::TaskBufferTimeRemainder* remainder) {
    // Widened before multiplying so that depth times channels can't overflow 32 bits.
    const int64_t frameBytes = static_cast<int64_t>(segment.byteDepth) * segment.channelCount;
    if (segment.sampleRate < 1 || frameBytes < 1) return 0;
    if (frameBytes <= std::numeric_limits<uint32_t>::max()) {
        // Every real format: the units fit 63 bits and bytes × 10^6 plus a rest below them fits 64.
        const uint64_t units = static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(segment.sampleRate);
        // At 48000 Hz and 4 bytes a frame, units is 192000. Starting with no rest, 1000 bytes give
        // 5208 us and leave a rest of 64000; the third such call in a row fills a whole unit and
        // gives 5209, so 3000 bytes total the exact 15625 us.
        uint64_t sum = static_cast<uint64_t>(bytes) * kUsPerSecond;
        if (remainder == nullptr) return static_cast<int64_t>(sum / units);
        // The rest is counted in this format's units, so one left by another format is dropped,
        // not added.
        if (remainder->unitsPerUs == units) {
            sum += remainder->rest;
        } else {
            remainder->unitsPerUs = units;
            remainder->reciprocal = std::numeric_limits<uint64_t>::max() / units;
        }
        uint64_t us;
        // Units below 2^63 give a reciprocal of at least 2. A stored 0 can come from the wide path
        // below, which computes none, and then a plain division is used.
        if (remainder->reciprocal != 0) {
            // The reciprocal quotient is the exact one or one below it.
            us = static_cast<uint64_t>((static_cast<unsigned __int128>(sum) * remainder->reciprocal) >> 64);
            // With sum and units both 192000 the product falls just short of 2^64 and the quotient
            // is 0; this step lifts it to 1.
            if (sum - us * units >= units) ++us;
        } else {
            us = sum / units;
        }
        remainder->rest = sum - us * units;
        return static_cast<int64_t>(us);
    }
    const unsigned __int128 unitsPerUs = static_cast<unsigned __int128>(frameBytes) * segment.sampleRate;
    unsigned __int128 total = static_cast<unsigned __int128>(bytes) * kUsPerSecond;
    // The remainder stores its units in 64 bits, so with wider units it is neither read nor
    // changed.
    const bool carry = remainder != nullptr && unitsPerUs <= std::numeric_limits<uint64_t>::max();
    if (carry && remainder->unitsPerUs == static_cast<uint64_t>(unitsPerUs)) total += remainder->rest;
    if (carry) {
        remainder->unitsPerUs = static_cast<uint64_t>(unitsPerUs);
        remainder->reciprocal = 0;
        remainder->rest = static_cast<uint64_t>(total % unitsPerUs);
    }
    return static_cast<int64_t>(total / unitsPerUs);
}

}  // namespace

const SpeedTimeGenerator& TimeConverter::speedTimeMapOf(const std::shared_ptr<InputMediaItem>& item) {
    // One map per thread, for the item seen last: PCM of one item passes many times in a row.
    struct Cached {
        std::weak_ptr<InputMediaItem> item;
        std::unique_ptr<SpeedTimeGenerator> map;
    };
    // Being thread-local, the map needs no lock. The returned reference holds until the same
    // thread asks for another item, which destroys the map.
    static thread_local Cached cached;
    // The weak pointer doesn't keep the item alive. Once the item is gone it locks to null, so a
    // new item at the same address isn't mistaken for the old one.
    if (cached.map == nullptr || cached.item.lock() != item) {
        cached.map = std::make_unique<SpeedTimeGenerator>(item);
        cached.item = item;
    } else {
        cached.map->update(item, false);
    }
    return *cached.map;
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                            uint32_t size) {
    // With no remainder each call drops its fraction: three calls of 1000 bytes at 192000 bytes a
    // second sum to 15624 us instead of 15625.
    return convertPcmDurationToRegionDurationUs(buffer, size, nullptr);
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                            uint32_t size,
                                                            VUVurevoruvo::TaskBufferTimeRemainder* remainder) {
    return convertPcmDurationToRegionDurationUs(*buffer, size, remainder);
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(const VUVurevoruvo::TaskBuffer& buffer, uint32_t size,
                                                            VUVurevoruvo::TaskBufferTimeRemainder* remainder) {
    const VUVurevoruvo::TaskBuffer::SegmentInfoQueue& segments = buffer.getSegmentInfoQueue();
    if (segments.empty()) return 0;
    const VUVurevoruvo::TaskBufferSegmentInfo& first = *segments.front();
    switch (buffer.type()) {
        case VUVurevoruvo::SINGLE_SEGMENT: {
            if (first.mediaItem == nullptr) return 0;
            int64_t durationUs = pcmDurationUs(size, first, remainder);
            // Without regions the conversion below returns the duration as it is.
            if (first.useRegionForTime && first.mediaItem->hasRegions()) {
                durationUs = convertPcmDurationToRegionDurationUs(buffer.timeUs(), durationUs, first.mediaItem,
                                                                  first.isCompressed);
            }
            return durationUs;
        }
        case VUVurevoruvo::MULTI_SEGMENT: {
            // The first segment decides for the whole buffer whether regions apply.
            const bool byRegion = first.useRegionForTime;
            int64_t startUs = buffer.timeUs();
            int64_t totalUs = 0;
            uint32_t remaining = size;
            for (const auto& segment : segments) {
                if (remaining == 0) break;
                // The size may end inside a segment: 5000 bytes over two segments of 4096 count
                // 4096 and then 904.
                const uint32_t covered = std::min(remaining, segment->size);
                remaining -= covered;
                // The segment's bytes are already taken off remaining, so they are used up without
                // adding time.
                if (segment->mediaItem == nullptr || segment->mediaItem->getContent() == nullptr) continue;
                int64_t durationUs = pcmDurationUs(covered, *segment, remainder);
                if (byRegion) {
                    durationUs = convertPcmDurationToRegionDurationUs(startUs, durationUs, segment->mediaItem,
                                                                      segment->isCompressed);
                }
                totalUs += durationUs;
                // Advances by the converted duration, so the next segment is looked up at its own
                // place on the timeline.
                startUs += durationUs;
            }
            return totalUs;
        }
    }
    ALOGE("[%s] %s wrong type %d", "ZU M/M", "convertPcmDurationToRegionDurationUs", static_cast<int>(buffer.type()));
    return 0;
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(int64_t timeUs, int64_t pcmDurationUs,
                                                            const std::shared_ptr<InputMediaItem>& item,
                                                            bool isCompressed) {
    // An item without speed regions plays at speed 1 throughout.
    if (item == nullptr || !item->hasRegions()) return pcmDurationUs;
    // One snapshot serves the whole conversion. The list may have been exchanged since hasRegions
    // was asked, hence the second check for none.
    const std::shared_ptr<RegionList> regions = regionsOf(item);
    if (regions == nullptr || regions->empty()) return pcmDurationUs;
    RegionHit hit = findRegion(timeUs, item, *regions);
    int64_t remaining = pcmDurationUs;
    const float weight = flattenWeightOf(item, isCompressed);
    // Once weighted, remaining counts content time: 10 ms of compressed PCM at weight 8 covers 80
    // ms of video. At weight 1 the float step is skipped and the integer stays exact.
    if (weight != 1.0f) remaining = static_cast<int64_t>(weight * static_cast<float>(pcmDurationUs));
    // Between regions (the kit sends only those of another speed than 1) the PCM plays at speed 1 up to the next.
    size_t first = static_cast<size_t>(hit.index);
    if (hit.index < 0) {
        first = regions->size();
        // Takes the first region that begins after the content position. This and the walk below
        // rely on a list in ascending start order.
        for (size_t i = 0; i < regions->size(); ++i) {
            if ((*regions)[i] != nullptr && (*regions)[i]->getStartTime() * kUsPerMs > hit.contentUs) {
                first = i;
                break;
            }
        }
        // The duration ends before the next region begins, or there is none, so all of it plays at
        // speed 1.
        if (first == regions->size() || hit.contentUs + remaining <= (*regions)[first]->getStartTime() * kUsPerMs) {
            ALOGE("[%s] %s cannot find region return duration recived by param %ld", kModule,
                  "convertPcmDurationToRegionDurationUs", static_cast<long>(pcmDurationUs));
            return pcmDurationUs;
        }
    } else {
        ALOGD("[%s] %s find region[%ld:%ld] index %d", kModule, "convertPcmDurationToRegionDurationUs",
              static_cast<long>((*regions)[hit.index]->getStartTime()),
              static_cast<long>((*regions)[hit.index]->getEndTime()), hit.index);
    }
    int64_t result = 0;
    int64_t contentUs = hit.contentUs;
    // Example: content position 1000 ms, 3000 ms of PCM at weight 1, one region from 2000 to 4000
    // ms at speed 2. The gap before the region adds 1000 ms, the 2000 ms inside it add another
    // 1000 ms, and the result is 2000 ms.
    for (size_t i = first; i < regions->size() && remaining >= 1; ++i) {
        if ((*regions)[i] == nullptr) continue;
        const Region& region = *(*regions)[i];
        const int64_t gapUs = std::min(remaining, std::max<int64_t>(0, region.getStartTime() * kUsPerMs - contentUs));
        result += gapUs;
        contentUs += gapUs;
        remaining -= gapUs;
        if (remaining < 1) break;
        // Clamped at 0 for a region that already lies behind the position, which then takes
        // nothing.
        const int64_t leftUs = std::max<int64_t>(0, (region.getEndTime() - contentUs / kUsPerMs) * kUsPerMs);
        const int64_t take = std::min(leftUs, remaining);
        result += static_cast<int64_t>(static_cast<float>(take) / usableSpeed(region.getSpeed()));
        contentUs += take;
        remaining -= take;
    }
    // Past the last region: speed 1.
    if (remaining > 0) result += remaining;
    ALOGD("[%s] %s finish convert from flatten duration %ld to region applying duration %ld isCompressed %d", kModule,
          "convertPcmDurationToRegionDurationUs", static_cast<long>(pcmDurationUs), static_cast<long>(result),
          isCompressed);
    return result;
}

int64_t TimeConverter::convertSizeToTimeUs(uint32_t size, float speed, int32_t sampleRate, int32_t byteDepth,
                                           int32_t channelCount) {
    if (byteDepth < 1 || channelCount < 1) return 0;
    return convertSizeToTimeUs(size, speed, sampleRate, byteDepth * channelCount);
}

int64_t TimeConverter::convertSizeToTimeUs(uint32_t size, float speed, int32_t sampleRate, int32_t frameBytes) {
    // The negated test refuses a NaN speed too.
    if (sampleRate < 1 || frameBytes < 1 || !(speed > 0.0f)) return 0;
    const uint64_t scaled = static_cast<uint64_t>(size) * kUsPerSecond;
    // Float arithmetic rounds large values, unlike pcmDurationUs. 192000 bytes at 48000 Hz, 4
    // bytes a frame and speed 2 last 500000 us.
    return static_cast<int64_t>(static_cast<float>(scaled) / (static_cast<float>(frameBytes) * speed) /
                                static_cast<float>(sampleRate));
}

uint32_t TimeConverter::convertDurationUsToSize(int64_t durationUs, float speed, int32_t sampleRate, int32_t byteDepth,
                                                int32_t channelCount) {
    if (sampleRate < 1 || byteDepth < 1 || channelCount < 1) return 0;
    // Rounding to frames comes before the scaling to bytes: 10000 us at 44100 Hz and speed 1 are
    // 441 frames, or 1764 bytes for stereo 16-bit.
    const float frames = std::roundf(static_cast<float>(durationUs * sampleRate) * speed / kUsPerSecond);
    // Also turns a negative duration or NaN into 0 instead of casting it to unsigned.
    if (!(frames > 0.0f)) return 0;
    return static_cast<uint32_t>(frames * static_cast<float>(channelCount) * static_cast<float>(byteDepth));
}

int64_t TimeConverter::convertAbsoluteTimeToRelativeTimeUs(int64_t timeUs, const std::shared_ptr<InputMediaItem>& item) {
    // For an item at 5 s with 500 ms of padding whose content starts at 2 s, timeline time 6 s
    // gives 2.5 s. Padding is the one term that comes in milliseconds.
    return timeUs + item->getStartContentTimeUs() - item->getAbsoluteTimeUs() - item->getPadding() * kUsPerMs;
}

float TimeConverter::getFlattenWeight(const std::shared_ptr<Video>& video) {
    if (video == nullptr || !video->isSlowMotion()) return 1.0f;
    switch (video->getRecordingMode()) {
        case kModeSlow8xA:
        case kModeSlow8xB:
            return kWeight8x;
        case kModeSlow4xA:
        case kModeSlow4xB:
            return kWeight4x;
        // This mode doesn't settle the factor by itself: the capture rate picks 4 or 8, and
        // another rate is logged and left unweighted.
        case kModeByCaptureRate: {
            const int32_t captureFps = video->getSlowVideoInfo().captureFrameRate;
            if (captureFps == kCaptureFps120) return kWeight4x;
            if (captureFps == kCaptureFps240) return kWeight8x;
            ALOGE("[%s] %s Not supported captureFramerate %d", kModule, "getFlattenWeight", captureFps);
            return 1.0f;
        }
        default:
            return 1.0f;
    }
}

int64_t TimeConverter::trimDurationUntilRegionBorder(int64_t timeUs, int64_t durationUs,
                                                     const std::shared_ptr<InputMediaItem>& item, bool isCompressed) {
    const std::shared_ptr<RegionList> regions = regionsOf(item);
    RegionHit hit;
    // Without a list the hit keeps index -1, so both cases share the return below, which also
    // guards the dereference after it.
    if (regions != nullptr) hit = findRegion(timeUs, item, *regions);
    if (hit.index < 0) {
        ALOGE("[%s] %s cannot find region return duration received by param timeUs %ld, durationUs %ld", kModule,
              "trimDurationUntilRegionBorder", static_cast<long>(timeUs), static_cast<long>(durationUs));
        return durationUs;
    }
    const Region& region = *(*regions)[hit.index];
    ALOGI("[%s] %s find region[%ld:%ld] index %d", kModule, "trimDurationUntilRegionBorder",
          static_cast<long>(region.getStartTime()), static_cast<long>(region.getEndTime()), hit.index);
    const float weight = flattenWeightOf(item, isCompressed);
    // Content time left in the region. At 3900 ms with the end at 4000 ms that is 100000 us; at
    // weight 4 a duration of 50000 us weighs 200000, crosses the border and is trimmed to 25000,
    // while 20000 us weighs 80000 and passes.
    const int64_t leftUs = (region.getEndTime() - hit.contentUs / kUsPerMs) * kUsPerMs;
    const float weighted = weight * static_cast<float>(durationUs);
    int64_t trimmed;
    if (weighted < static_cast<float>(leftUs)) {
        trimmed = static_cast<int64_t>(weighted / weight);
        ALOGD("[%s] %s region included in the duration %ld -> trimmed duration %ld region[%ld:%ld] flattenWeight = %f",
              kModule, "trimDurationUntilRegionBorder", static_cast<long>(durationUs), static_cast<long>(trimmed),
              static_cast<long>(region.getStartTime()), static_cast<long>(region.getEndTime()), weight);
    } else {
        // Dividing by the weight goes back from content time to PCM time, which is what durationUs
        // counts.
        trimmed = static_cast<int64_t>(static_cast<float>(leftUs) / weight);
        ALOGD("[%s] %s region covers multiRegions in the duration %ld -> trimmed duration %ld region[%ld:%ld] "
              "flattenWeight = %f",
              kModule, "trimDurationUntilRegionBorder", static_cast<long>(durationUs), static_cast<long>(trimmed),
              static_cast<long>(region.getStartTime()), static_cast<long>(region.getEndTime()), weight);
    }
    return trimmed;
}

}  // namespace ROVivazevazo
