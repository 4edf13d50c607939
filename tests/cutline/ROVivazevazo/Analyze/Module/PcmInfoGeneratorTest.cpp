/*
 * Checks how a buffer of interleaved float samples is reduced to a short list of points for
 * display or storage of a waveform. A rising ramp goes through generate at several lengths to fix
 * the point count, times and window means. Small hand-made buffers then go straight to getPcmData
 * and to the single-window helpers, which covers the three sample types and the inputs that give
 * no result.
 */
#include "ROVivazevazo/Analyze/Module/PcmInfoGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VUVurevoruvo/TaskBuffer.h"

namespace pcm_info_generator_test {

namespace {

using ROVivazevazo::PcmInfoGenerator;
using VUVurevoruvo::TaskBuffer;

constexpr uint64_t kRate = 48000;
constexpr uint64_t kChannels = 2;

// Wraps the samples in a TaskBuffer. Both sizes are in bytes, so four floats give 16. The callers
// here keep the vector alive for as long as they use the buffer.
std::shared_ptr<TaskBuffer> floats(const std::vector<float>& samples, int64_t timeUs) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    auto buffer = std::make_shared<TaskBuffer>(const_cast<float*>(samples.data()), bytes, bytes, true);
    buffer->setTimeUs(timeUs);
    return buffer;
}

// A ramp whose value is its sample index, so window means and peaks are known.
std::vector<float> ramp(size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i);
    return out;
}

struct DurationCase {
    const char* name;
    size_t samples;  // interleaved stereo floats
    int32_t points;  // 0: no PcmInfo
    size_t window;   // samples per point (the last one takes the rest)
};

class PcmInfoGeneratorDurations : public ::testing::TestWithParam<DurationCase> {};

// Only whole seconds add points, 1000 for each, but the windows stretch over all the samples. At
// 96000 samples per stereo second, 144000 samples still give 1000 points, each covering 144
// samples instead of 96. A buffer of 86400 samples is 0.9 seconds and gives no PcmInfo.
TEST_P(PcmInfoGeneratorDurations, PointsCoverTheWholeBufferForWholeSeconds) {
    const DurationCase& c = GetParam();
    const std::vector<float> samples = ramp(c.samples);
    auto info = PcmInfoGenerator::generate(ROVivazevazo::AVERAGE, "Music", floats(samples, 1234567), 1000, kRate,
                                           kChannels);
    if (c.points == 0) {
        EXPECT_EQ(info, nullptr);
        return;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->key, "Music");
    EXPECT_EQ(info->sampleType, ROVivazevazo::AVERAGE);
    EXPECT_EQ(info->numOfSamples, c.points);
    // 1234567 microseconds are cut down to 1234 milliseconds, not rounded up to 1235.
    EXPECT_EQ(info->startTimeMs, 1234);
    // The end follows the number of points, not the true length: the 1.5 second buffer ends at
    // 2234.
    EXPECT_EQ(info->endTimeMs, 1234 + c.points);
    // Window i covers [i*w, (i+1)*w): its mean is i*w + (w-1)/2 on the ramp.
    for (int32_t i = 0; i + 1 < c.points; ++i) {
        const double expected = static_cast<double>(i) * c.window + (c.window - 1) / 2.0;
        // The relative part allows for float precision on large sums; the absolute part keeps some
        // tolerance for small means such as the first window's 47.5.
        ASSERT_NEAR(info->data[static_cast<size_t>(i)], expected, expected * 1e-5 + 1e-3) << i;
    }
    const size_t lastBegin = static_cast<size_t>(c.points - 1) * c.window;
    // Mean of the first and last ramp values in the final window: for 96000 samples, (95904 +
    // 95999) / 2 = 95951.5.
    const double lastMean = (lastBegin + c.samples - 1) / 2.0;
    EXPECT_NEAR(info->data[static_cast<size_t>(c.points - 1)], lastMean, lastMean * 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Cases, PcmInfoGeneratorDurations,
                         ::testing::Values(DurationCase{"UnderOneSecond", 86400, 0, 0},
                                           DurationCase{"OneSecond", 96000, 1000, 96},
                                           DurationCase{"OneAndAHalfSeconds", 144000, 1000, 144},
                                           DurationCase{"TwoAndAHalfSeconds", 240000, 2000, 120}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) {
                             return std::string(info.param.name);
                         });

struct WindowCase {
    ROVivazevazo::PcmSampleType type;
    std::vector<float> samples;
    std::vector<float> points;  // two points
};

class PcmInfoGeneratorWindows : public ::testing::TestWithParam<WindowCase> {};

// Five samples over two points give a window of 5 / 2 = 2, and the last point takes the remaining
// three: (0.25 + 0.75 + 1.0) / 3 = 2/3. PEAK is the largest signed value, not the largest
// magnitude, so {-0.25, -0.75} gives -0.25.
TEST_P(PcmInfoGeneratorWindows, TakesEachPointByItsType) {
    const WindowCase& c = GetParam();
    const std::unique_ptr<float[]> points = PcmInfoGenerator::getPcmData(c.type, floats(c.samples, 0), 2);
    ASSERT_NE(points, nullptr);
    EXPECT_FLOAT_EQ(points[0], c.points[0]);
    EXPECT_FLOAT_EQ(points[1], c.points[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcmInfoGeneratorWindows,
    ::testing::Values(WindowCase{ROVivazevazo::AVERAGE, {0.5f, -0.5f, 0.25f, 0.75f, 1.0f}, {0.0f, 2.0f / 3.0f}},
                      WindowCase{ROVivazevazo::PEAK, {-0.25f, -0.75f, -0.5f, -0.1f, -0.9f}, {-0.25f, -0.1f}},
                      WindowCase{ROVivazevazo::FIRST, {0.3f, 0.9f, -0.2f, 0.4f}, {0.3f, -0.2f}}));

TEST(PcmInfoGenerator, SingleWindowsAndMissingInput) {
    const std::vector<float> samples = {0.5f, -0.5f, -0.25f, -0.75f};
    const auto buffer = floats(samples, 0);
    EXPECT_FLOAT_EQ(PcmInfoGenerator::calculateAverage(buffer, 0, 2), 0.0f);
    // An empty range averages to 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(PcmInfoGenerator::calculateAverage(buffer, 1, 1), 0.0f);
    // The end index is exclusive. With both samples negative, a search that started from 0 would
    // give the wrong peak.
    EXPECT_FLOAT_EQ(PcmInfoGenerator::findPeak(buffer, 2, 4), -0.25f);
    EXPECT_EQ(PcmInfoGenerator::getPcmData(ROVivazevazo::AVERAGE, buffer, 0), nullptr);
    EXPECT_EQ(PcmInfoGenerator::generate(ROVivazevazo::AVERAGE, "Voice", nullptr, 1000, kRate, kChannels), nullptr);
    // A zero rate and channel count must give null, not a division by zero.
    EXPECT_EQ(PcmInfoGenerator::generate(ROVivazevazo::AVERAGE, "Voice", buffer, 1000, 0, 0), nullptr);
}

}  // namespace

}  // namespace pcm_info_generator_test
