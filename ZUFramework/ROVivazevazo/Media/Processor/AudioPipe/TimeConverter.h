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

class TimeConverter {
public:
    // Presentation time in microseconds that the first `size` valid bytes of the buffer last.
    static int64_t convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                        uint32_t size);
    // The same, adding the rest carried from earlier calls and storing the new sub-microsecond rest.
    static int64_t convertPcmDurationToRegionDurationUs(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                        uint32_t size,
                                                        VUVurevoruvo::TaskBufferTimeRemainder* remainder);
    // A PCM duration starting at timeUs converted into timeline time through the item's speed regions.
    static int64_t convertPcmDurationToRegionDurationUs(int64_t timeUs, int64_t pcmDurationUs,
                                                        const std::shared_ptr<InputMediaItem>& item,
                                                        bool isCompressed);
};

}  // namespace ROVivazevazo
