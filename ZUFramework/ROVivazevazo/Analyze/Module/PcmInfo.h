// The level summary of one separated audio source, sent to Java in the audio PCM update event (type 201) as
// the "pcmInfoMap" item: a shared map from source key to shared PcmInfo. Made by the audio scanner's thread and
// read-only afterwards; the record owns its point array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace ROVivazevazo {

// How a level point is taken from its window of samples; the ordinals match the Java PcmSampleType.
enum PcmSampleType : int32_t {
    AVERAGE = 0,
    PEAK = 1,
    FIRST = 2,
};

struct PcmInfo {
    // Takes over the point array (made with new[]), numOfSamples floats long.
    PcmInfo(std::string key, int64_t startTimeMs, int64_t endTimeMs, PcmSampleType sampleType, int32_t numOfSamples,
            float* data)
        : key(std::move(key)),
          startTimeMs(startTimeMs),
          endTimeMs(endTimeMs),
          sampleType(sampleType),
          numOfSamples(numOfSamples),
          data(data) {}
    PcmInfo(const PcmInfo&) = delete;
    PcmInfo& operator=(const PcmInfo&) = delete;

    std::string key;
    int64_t startTimeMs;
    int64_t endTimeMs;
    PcmSampleType sampleType;
    int32_t numOfSamples;
    std::unique_ptr<float[]> data;
};

using PcmInfoMap = std::unordered_map<std::string, std::shared_ptr<PcmInfo>>;

}  // namespace ROVivazevazo
