// Time of PCM bytes. Static functions, called on whichever thread works on the buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace VUVurevoruvo {
class TaskBuffer;
struct TaskBufferTimeRemainder;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class InputMediaItem;
class SpeedTimeGenerator;
class Video;

class TimeConverter {
public:
    // Duration of `size` PCM bytes played at `speed`; 0 when the rate or the frame size is below 1.
    static int64_t convertSizeToTimeUs(uint32_t size, float speed, int32_t sampleRate, int32_t byteDepth,
                                       int32_t channelCount);
    static int64_t convertSizeToTimeUs(uint32_t size, float speed, int32_t sampleRate, int32_t frameBytes);
    // Whole frames of PCM that last durationUs at `speed`; 0 when the rate, depth or count is below 1.
    static uint32_t convertDurationUsToSize(int64_t durationUs, float speed, int32_t sampleRate, int32_t byteDepth,
                                            int32_t channelCount);
    // Timeline time on the item's content axis before its speed regions apply.
    static int64_t convertAbsoluteTimeToRelativeTimeUs(int64_t timeUs, const std::shared_ptr<InputMediaItem>& item);
    // Microseconds of slowed video that one microsecond of a slow-motion recording's compressed PCM covers.
    static float getFlattenWeight(const std::shared_ptr<Video>& video);
    // The part of durationUs, starting at timeline time timeUs, that lies inside the speed region where it starts.
    static int64_t trimDurationUntilRegionBorder(int64_t timeUs, int64_t durationUs,
                                                 const std::shared_ptr<InputMediaItem>& item, bool isCompressed);
    // The item's speed-time map, kept per thread for the item asked last and rebuilt when the item or its regions
    // change.
    static const SpeedTimeGenerator& speedTimeMapOf(const std::shared_ptr<InputMediaItem>& item);
    // Presentation time in microseconds that the first `size` valid bytes of the buffer last.
    static int64_t convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                        uint32_t size);
    // The same, adding the rest carried from earlier calls and storing the new sub-microsecond rest.
    static int64_t convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                        uint32_t size,
                                                        VUVurevoruvo::TaskBufferTimeRemainder* remainder);
    static int64_t convertPcmDurationToRegionDurationUs(const VUVurevoruvo::TaskBuffer& buffer, uint32_t size,
                                                        VUVurevoruvo::TaskBufferTimeRemainder* remainder);
    // A PCM duration starting at timeUs converted into timeline time through the item's speed regions.
    static int64_t convertPcmDurationToRegionDurationUs(int64_t timeUs, int64_t pcmDurationUs,
                                                        const std::shared_ptr<InputMediaItem>& item,
                                                        bool isCompressed);
};

}  // namespace ROVivazevazo
