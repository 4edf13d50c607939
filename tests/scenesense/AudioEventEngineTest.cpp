/*
 * Checks the audio level engine on small hand-built PCM arrays whose results can be worked out on
 * paper, then checks the life of its context. The first group calls the free functions directly
 * and needs no set-up. The fixture tests share one context, created by orloInit before each test
 * and released by orloDeinit after it, and follow its state from ready to analysed. The last tests
 * pass null or wrongly marked contexts and expect an error code.
 */
#include "audio/AudioEventEngine.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace audio_event_engine_test {

namespace {

constexpr char kOrloTag[] = "MCA_AudioDetector:Orlo";
constexpr int32_t kRate = 48000;

struct SampleDbCase {
    int16_t sample;
    int32_t db;
};
class AudioEventEngineSampleDb : public ::testing::TestWithParam<SampleDbCase> {};

TEST_P(AudioEventEngineSampleDb, RoundsTheLevelToWholeDecibels) {
    EXPECT_EQ(getSampleDB(GetParam().sample), GetParam().db);
}

// 20 log10(|s| / 32767), minus 0.5 and truncated: -6.02 -> -6, -90.31 -> -90.
INSTANTIATE_TEST_SUITE_P(Cases, AudioEventEngineSampleDb,
                         ::testing::Values(SampleDbCase{16384, -6}, SampleDbCase{-1, -90}, SampleDbCase{0, 0},
                                           SampleDbCase{32767, 0}, SampleDbCase{-16384, -6},
                                           SampleDbCase{100, -50}));

// The ratio 32768 / 32767 is just above 1, about +0.0003 dB, which still rounds to 0. The return
// value therefore looks the same as for full scale, and only the log line tells the two apart.
TEST(AudioEventEngine, FullScaleNegativeSampleLogsItsPositiveLevel) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(getSampleDB(-32768), 0);
    EXPECT_TRUE(log.contains(kOrloTag, "ERROR : LOG VAL IS NOT NEGATIVE"));
}

struct MedianCase {
    int32_t width;
    std::vector<int16_t> in;
    std::vector<int16_t> out;
};
class AudioEventEngineMedian : public ::testing::TestWithParam<MedianCase> {};

TEST_P(AudioEventEngineMedian, FiltersInPlace) {
    std::vector<int16_t> data = GetParam().in;
    medianFiltering(GetParam().width, data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, GetParam().out);
}

// In the expected values the width / 2 samples at each end keep their input: one for width 3, two
// for width 4. With width 4 the second window is {1, 5, 2, 7}, already holding the 5 just written,
// and its upper median is again 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioEventEngineMedian,
    ::testing::Values(
        // Each window sees the values filtered before it ([5, 5, 2, 7, 7] on a copy).
        MedianCase{3, {5, 1, 9, 2, 7}, {5, 5, 5, 5, 7}},
        // An even width takes the upper median: window {5, 1, 9, 2} sorted is {1, 2, 5, 9}.
        MedianCase{4, {5, 1, 9, 2, 7, 3}, {5, 1, 5, 5, 7, 3}},
        // A window as wide as the data, or wider, leaves it alone.
        MedianCase{5, {5, 1, 9, 2}, {5, 1, 9, 2}},
        // Width 1 is the identity; width 0 (no window) leaves the data alone.
        MedianCase{1, {3, 1, 2}, {3, 1, 2}}, MedianCase{0, {3, 1, 2}, {3, 1, 2}},
        MedianCase{-3, {3, 1, 2}, {3, 1, 2}}));

TEST(AudioEventEngine, SortsAscending) {
    // Holds a duplicate and both int16_t extremes, whose difference of 65535 does not fit in 16
    // bits.
    std::vector<int16_t> v = {4, -2, 9, 0, -2, 32767, -32768};
    sort(v.data(), static_cast<int32_t>(v.size()));
    EXPECT_EQ(v, (std::vector<int16_t>{-32768, -2, -2, 0, 4, 9, 32767}));
}

TEST(AudioEventEngine, SeparatesEveryFrame) {
    const int16_t interleaved[] = {1, -1, 2, -2, 3, -3};
    int16_t left[3] = {0, 0, 0};
    int16_t right[3] = {0, 0, 0};
    // The length counts frames, not samples: 3 frames are read from 6 interleaved values.
    channelSeparate(interleaved, left, right, 3);
    EXPECT_EQ(std::vector<int16_t>(left, left + 3), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int16_t>(right, right + 3), (std::vector<int16_t>{-1, -2, -3}));
}

TEST(AudioEventEngine, WindowDbAveragesTheSlopeTurningSamples) {
    // Rising to 16384 (-6 dB), falling to 0 (0), still falling (skipped), rising to 0 (0): -6 / 3.
    const int16_t pcm[] = {0, 16384, 0, -16384, 0};
    EXPECT_DOUBLE_EQ(getWindowDB(pcm, 0, 5), -2.0);
    // A flat window takes nothing; a window of one sample has no pair.
    const int16_t flat[] = {7, 7, 7};
    EXPECT_DOUBLE_EQ(getWindowDB(flat, 0, 3), 0.0);
    // The last two arguments are a start and an exclusive end, so 2 and 3 cover sample 2 alone.
    EXPECT_DOUBLE_EQ(getWindowDB(pcm, 2, 3), 0.0);
}

TEST(AudioEventEngine, WindowPowerOfSquareWaves) {
    std::vector<int16_t> full(100);
    std::vector<int16_t> half(100);
    for (size_t i = 0; i < full.size(); ++i) {
        // The magnitude is constant, so the mean power of a window equals the power of one sample.
        // Using -32767 instead of -32768 keeps the full-scale wave at exactly 0 dB.
        full[i] = i % 2 ? 32767 : -32767;
        half[i] = i % 2 ? 16384 : -16384;
    }
    EXPECT_NEAR(getWindowPower(reinterpret_cast<const uint8_t*>(full.data()), 0, 100), 0.0, 1e-9);
    EXPECT_NEAR(getWindowPower(reinterpret_cast<const uint8_t*>(half.data()), 10, 50),
                20.0 * std::log10(16384.0 / 32767.0), 1e-9);
}

class AudioEventEngineContext : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts non-zero so that the check for 0 below proves orloInit wrote it.
        int32_t error = -1;
        mCtx = orloInit(&mParameters, &error, kRate);
        ASSERT_NE(mCtx, nullptr);
        EXPECT_EQ(error, 0);
    }
    void TearDown() override {
        // TearDown also runs when SetUp fails, and one test releases the context itself; both
        // leave null here.
        if (mCtx != nullptr) {
            EXPECT_EQ(orloDeinit(mCtx), 0);
        }
    }

    // The third value, 7, is the one expected back as the context's option.
    OrloParameters mParameters{{0, 0, 7, 0}};
    _ORLO_CTX* mCtx = nullptr;
};

TEST_F(AudioEventEngineContext, StartsReadyWithItsRateAndOption) {
    EXPECT_EQ(std::memcmp(mCtx->magic, "VURE", 4), 0);
    EXPECT_EQ(mCtx->state, kOrloStateReady);
    EXPECT_EQ(mCtx->sampleRate, kRate);
    EXPECT_EQ(mCtx->option, 7);
}

TEST_F(AudioEventEngineContext, MeasuresOneSecondAtMost) {
    // One loud second followed by one silent second: only the first counts.
    std::vector<int16_t> samples(2 * kRate, 0);
    // Were the silent second measured too, the mean power would halve and the level would be about
    // -3 dB, far outside the tolerance.
    for (int i = 0; i < kRate; ++i) samples[i] = i % 2 ? 32767 : -32767;
    EXPECT_NEAR(analyzeDucking(mCtx, samples.data(), static_cast<int32_t>(samples.size()), 0), 0.0f, 1e-6f);
    EXPECT_EQ(mCtx->state, kOrloStateAnalysed);
    EXPECT_NEAR(mCtx->result->level, 0.0, 1e-9);
    // The count keeps all 96000 samples passed in, although only 48000 are measured.
    EXPECT_EQ(mCtx->sampleCount, 2 * kRate);
}

TEST_F(AudioEventEngineContext, ShortWindowIsMeasuredWhole) {
    platform::ScopedLogCapture log;
    // At 48 kHz, 38400 samples are 0.8 s, short of the one second wanted. Their power is zero, so
    // the logarithm gives minus infinity, which is returned unclamped.
    std::vector<int16_t> samples(38400, 0);
    const float level = analyzeDucking(mCtx, samples.data(), static_cast<int32_t>(samples.size()), 0);
    EXPECT_TRUE(std::isinf(level) && level < 0) << level;
    EXPECT_TRUE(log.contains(kOrloTag, "end of samples. : 48000 38400"));
}

TEST_F(AudioEventEngineContext, QuitHandshakeSetsTheFlag) {
    std::vector<int16_t> samples(16, 1000);
    analyzeDucking(mCtx, samples.data(), 16, 0);
    EXPECT_EQ(_orlo_quit(mCtx), 0);
    EXPECT_EQ(mCtx->quit, 1);
}

TEST_F(AudioEventEngineContext, EndsAMeasurementUnderWay) {
    // Set by hand because analyzeDucking has already left this state by the time it returns to a
    // single-threaded test.
    mCtx->state = kOrloStateAnalysing;
    EXPECT_EQ(orloDeinit(mCtx), 0);
    // The context is already released; without this TearDown would release it a second time.
    mCtx = nullptr;
}

TEST(AudioEventEngine, RefusesMissingAndForeignContexts) {
    // Four bytes are written so that the magic differs from the expected mark; the rest stays
    // zero.
    _ORLO_CTX foreign{};
    std::memcpy(foreign.magic, "NOPE", 4);
    int16_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(analyzeDucking(nullptr, samples, 4, 0), -4.0f);
    EXPECT_EQ(analyzeDucking(&foreign, samples, 4, 0), -4.0f);
    EXPECT_EQ(orloDeinit(nullptr), kOrloErrorContext);
    EXPECT_EQ(orloDeinit(&foreign), kOrloErrorContext);
    EXPECT_EQ(_orlo_quit(nullptr), kOrloErrorContext);
    EXPECT_EQ(_orlo_quit(&foreign), kOrloErrorContext);
}

TEST(AudioEventEngine, DumpToAMissingFolderIsLogged) {
    platform::ScopedLogCapture log;
    int16_t samples[4] = {1, 2, 3, 4};
    dumpPCMfile(nullptr, samples, 4);
    EXPECT_TRUE(log.contains(kOrloTag, "orlo filewrite fpwritedec is null \n"));
}

}  // namespace

}  // namespace audio_event_engine_test
