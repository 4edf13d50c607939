// Condenses float PCM into a fixed number of level points for each whole second. The time range
// and the point count are derived from the buffer's sample count, then the buffer is cut into
// equal windows and each window yields one value. The window helpers treat interleaved channels as
// one row of samples and also serve the public average and peak queries. Nothing is kept between
// calls.
#define LOG_TAG "PcmInfoGenerator"
#include "ROVivazevazo/Analyze/Module/PcmInfoGenerator.h"

#include <log/log.h>

#include <algorithm>

#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr uint64_t kMsPerSecond = 1000;
constexpr int64_t kUsPerMs = 1000;

const float* samplesOf(const VUVurevoruvo::TaskBuffer& buffer) {
    return reinterpret_cast<const float*>(buffer.data() + buffer.offset());
}

// The size is taken as bytes, and an incomplete float at the end is not counted.
size_t sampleCountOf(const VUVurevoruvo::TaskBuffer& buffer) { return buffer.size() / sizeof(float); }

float averageOf(const float* samples, size_t begin, size_t end) {
    // An empty or reversed window returns here, which also keeps the division below from dividing
    // by zero.
    if (end <= begin) return 0.0f;
    float sum = 0.0f;
    for (size_t i = begin; i < end; ++i) sum += samples[i];
    return sum / static_cast<float>(end - begin);
}

float peakOf(const float* samples, size_t begin, size_t end) {
    if (end <= begin) return 0.0f;
    // Starting from the first sample rather than 0 keeps an all-negative window correct: -0.5 and
    // -0.2 give -0.2. Magnitude plays no part, so -0.9 and 0.1 give 0.1.
    float peak = samples[begin];
    for (size_t i = begin + 1; i < end; ++i) {
        if (samples[i] > peak) peak = samples[i];
    }
    return peak;
}
}  // namespace

std::shared_ptr<PcmInfo> PcmInfoGenerator::generate(PcmSampleType sampleType, const std::string& key,
                                                    const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                    uint64_t pointsPerSecond, uint64_t sampleRate,
                                                    uint64_t channelCount) {
    ALOGI("[%s] %s start", kModule, "generate");
    if (buffer == nullptr) {
        ALOGE("[%s] %s inputBuffer nullptr", kModule, "generate");
        return nullptr;
    }
    const uint64_t samplesPerSecond = channelCount * sampleRate;
    // Integer division keeps whole seconds only. At 48000 Hz stereo a second is 96000 samples, so
    // 192000 samples give 2 seconds, an end 2000 ms after the start and, at 10 points per second,
    // 20 points. A zero rate or channel count gives 0 seconds instead of a division by zero.
    const uint64_t seconds = samplesPerSecond == 0 ? 0 : sampleCountOf(*buffer) / samplesPerSecond;
    const int64_t startTimeMs = buffer->timeUs() / kUsPerMs;
    const int64_t endTimeMs = startTimeMs + static_cast<int64_t>(seconds * kMsPerSecond);
    const int32_t numOfSamples = static_cast<int32_t>(seconds * pointsPerSecond);
    // Reached with 0 when the buffer is shorter than a second, the rate or channel count is zero,
    // or no points are asked for.
    if (numOfSamples <= 0) return nullptr;
    std::unique_ptr<float[]> points = getPcmData(sampleType, buffer, static_cast<size_t>(numOfSamples));
    if (points == nullptr) return nullptr;
    // The array is released because PcmInfo takes ownership of the raw pointer and frees it with
    // delete[].
    return std::make_shared<PcmInfo>(key, startTimeMs, endTimeMs, sampleType, numOfSamples, points.release());
}

std::unique_ptr<float[]> PcmInfoGenerator::getPcmData(PcmSampleType sampleType,
                                                      const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer,
                                                      size_t n) {
    ALOGI("[%s] %s start with numOfSamples %zu", kModule, "getPcmData", n);
    if (n == 0 || buffer == nullptr) return nullptr;
    const float* samples = samplesOf(*buffer);
    const size_t total = sampleCountOf(*buffer);
    // With fewer samples than points the step is 0, so every window but the last is empty and
    // gives 0.
    const size_t step = total / n;
    auto points = std::make_unique<float[]>(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t begin = i * step;
        // The last window runs to the end of the buffer when the division leaves a remainder: 10
        // samples in 3 points give [0, 3), [3, 6) and [6, 10).
        const size_t end = (total % n != 0 && i + 1 == n) ? total : std::min(begin + step, total);
        switch (sampleType) {
            case AVERAGE:
                ALOGD("[%s] %s AVERAGE case start", kModule, "getPcmData");
                points[i] = averageOf(samples, begin, end);
                break;
            case PEAK:
                ALOGD("[%s] %s PEAK case start", kModule, "getPcmData");
                points[i] = peakOf(samples, begin, end);
                break;
            case FIRST:
                ALOGD("[%s] %s FIRST case start", kModule, "getPcmData");
                points[i] = begin < end ? samples[begin] : 0.0f;
                break;
            default:
                // Unknown kinds give silence.
                points[i] = 0.0f;
                break;
        }
    }
    return points;
}

float PcmInfoGenerator::calculateAverage(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, size_t begin,
                                         size_t end) {
    if (buffer == nullptr) return 0.0f;
    // Only end is limited to the buffer; a begin beyond it makes the window empty, so the result
    // is 0 and nothing is read.
    return averageOf(samplesOf(*buffer), begin, std::min(end, sampleCountOf(*buffer)));
}

float PcmInfoGenerator::findPeak(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, size_t begin, size_t end) {
    if (buffer == nullptr) return 0.0f;
    return peakOf(samplesOf(*buffer), begin, std::min(end, sampleCountOf(*buffer)));
}

}  // namespace ROVivazevazo
