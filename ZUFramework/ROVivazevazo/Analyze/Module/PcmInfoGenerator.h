// Reduces a buffer of separated float PCM to a row of level points (PcmInfo). Stateless; runs on the caller's
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ROVivazevazo/Analyze/Module/PcmInfo.h"

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

class PcmInfoGenerator {
public:
    // pointsPerSecond points for every whole second of the buffer; empty without a buffer or under one second.
    static std::shared_ptr<PcmInfo> generate(PcmSampleType sampleType, const std::string& key,
                                             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                             uint64_t pointsPerSecond, uint64_t sampleRate, uint64_t channelCount);
    // n points over the whole buffer, the last window taking the remainder; null when n is 0.
    static std::unique_ptr<float[]> getPcmData(PcmSampleType sampleType,
                                               const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, size_t n);
    // Mean of the float samples [begin, end); 0 for an empty window.
    static float calculateAverage(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, size_t begin, size_t end);
    // Largest float sample of [begin, end) (signed); 0 for an empty window.
    static float findPeak(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, size_t begin, size_t end);
};

}  // namespace ROVivazevazo
