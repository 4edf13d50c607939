#define LOG_TAG "TimeConverter"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"

#include <log/log.h>

#include <algorithm>
#include <limits>

#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {

constexpr uint64_t kUsPerSecond = 1000000;

// Exact microseconds of `bytes` PCM bytes, in integers; with a remainder the sub-microsecond rest is
// carried while the format stays the same.
int64_t pcmDurationUs(uint32_t bytes, const VUVurevoruvo::TaskBufferSegmentInfo& segment,
                      VUVurevoruvo::TaskBufferTimeRemainder* remainder) {
    const int64_t frameBytes = static_cast<int64_t>(segment.byteDepth) * segment.channelCount;
    if (segment.sampleRate < 1 || frameBytes < 1) return 0;
    const unsigned __int128 unitsPerUs = static_cast<unsigned __int128>(frameBytes) * segment.sampleRate;
    unsigned __int128 total = static_cast<unsigned __int128>(bytes) * kUsPerSecond;
    const bool carry = remainder != nullptr && unitsPerUs <= std::numeric_limits<uint64_t>::max();
    if (carry && remainder->unitsPerUs == static_cast<uint64_t>(unitsPerUs)) total += remainder->rest;
    if (carry) {
        remainder->unitsPerUs = static_cast<uint64_t>(unitsPerUs);
        remainder->rest = static_cast<uint64_t>(total % unitsPerUs);
    }
    return static_cast<int64_t>(total / unitsPerUs);
}

}  // namespace

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                            uint32_t size) {
    return convertPcmDurationToRegionDurationUs(buffer, size, nullptr);
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                            uint32_t size,
                                                            VUVurevoruvo::TaskBufferTimeRemainder* remainder) {
    const VUVurevoruvo::TaskBuffer::SegmentInfoQueue& segments = buffer->getSegmentInfoQueue();
    if (segments.empty()) return 0;
    const VUVurevoruvo::TaskBufferSegmentInfo& first = *segments.front();
    switch (buffer->type()) {
        case VUVurevoruvo::SINGLE_SEGMENT: {
            if (first.mediaItem == nullptr) return 0;
            int64_t durationUs = pcmDurationUs(size, first, remainder);
            if (first.useRegionForTime) {
                durationUs = convertPcmDurationToRegionDurationUs(buffer->timeUs(), durationUs, first.mediaItem,
                                                                  first.isCompressed);
            }
            return durationUs;
        }
        case VUVurevoruvo::MULTI_SEGMENT: {
            const bool byRegion = first.useRegionForTime;
            int64_t startUs = buffer->timeUs();
            int64_t totalUs = 0;
            uint32_t remaining = size;
            for (const auto& segment : segments) {
                if (remaining == 0) break;
                const uint32_t covered = std::min(remaining, segment->size);
                remaining -= covered;
                if (segment->mediaItem == nullptr) continue;
                int64_t durationUs = pcmDurationUs(covered, *segment, remainder);
                if (byRegion) {
                    durationUs = convertPcmDurationToRegionDurationUs(startUs, durationUs, segment->mediaItem,
                                                                      segment->isCompressed);
                }
                totalUs += durationUs;
                startUs += durationUs;
            }
            return totalUs;
        }
    }
    ALOGE("[%s] %s wrong type %d", "ZU M/M", "convertPcmDurationToRegionDurationUs", static_cast<int>(buffer->type()));
    return 0;
}

int64_t TimeConverter::convertPcmDurationToRegionDurationUs(int64_t /*timeUs*/, int64_t pcmDurationUs,
                                                            const std::shared_ptr<InputMediaItem>& /*item*/,
                                                            bool /*isCompressed*/) {
    // Items carry no speed regions yet: timeline time runs at PCM speed.
    return pcmDurationUs;
}

}  // namespace ROVivazevazo
