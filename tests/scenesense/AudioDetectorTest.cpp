/*
 * Feeds synthetic PCM to an audio level detector and checks the power records, the four-byte
 * blocks made from them and the scores derived from stored blocks. Live analysis runs from init
 * through process to release, and one engine serves the whole process, so a test that leaves it
 * open would make a later init fail. Scoring stored levels needs no engine: blocks go in through
 * setAnalyzedData and come out as scores. Windows are 0.4 s long and start every 0.2 s, and the
 * sample counts in the tests are chosen around those limits.
 */
#include "audio/AudioDetector.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace audio_detector_test {

namespace {

using MediaContextAnalyzer::AnalyzedData;
using MediaContextAnalyzer::AudioDetector;
using MediaContextAnalyzer::AudioPowerData;
using MediaContextAnalyzer::AudioProperty;
using MediaContextAnalyzer::RawData;
using MediaContextAnalyzer::SceneScore;

constexpr char kTag[] = "MCA_AudioDetector";
// The engine logs under a tag of its own, so a test can tell its messages from those of the
// detector.
constexpr char kOrloTag[] = "MCA_AudioDetector:Orlo";
constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit PCM of `frames` frames; every channel carries the same sample.
std::vector<int16_t> makePcm(int frames, int channels, const std::function<int16_t(int)>& sampleAt) {
    // Sized in samples, not frames: 48000 stereo frames take 96000 entries.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(f) * channels + c] = sampleAt(f);
    }
    return pcm;
}

// Feeds `pcm` in buffers of `bufferFrames` frames time-stamped from 0.
void feed(AudioDetector& detector, std::vector<int16_t>& pcm, int channels, int rate, int bufferFrames) {
    const int frames = static_cast<int>(pcm.size()) / channels;
    for (int f = 0; f < frames; f += bufferFrames) {
        // The last buffer may be shorter when the length is no multiple of bufferFrames.
        const int n = std::min(bufferFrames, frames - f);
        // Widened before multiplying, since 43200 * 1000000 doesn't fit in 32 bits. At 48 kHz,
        // frame 4800 gives 100000 us.
        const int64_t timeUs = static_cast<int64_t>(f) * 1000000 / rate;
        ASSERT_EQ(detector.process(reinterpret_cast<uint8_t*>(pcm.data() + static_cast<size_t>(f) * channels),
                                   n * channels * 2, timeUs),
                  0);
    }
}

// A signal and the level it should measure, in dB relative to a constant 32767. A level of minus
// infinity selects the silence check.
struct ToneCase {
    const char* name;
    std::function<int16_t(int)> sampleAt;
    double levelDb;
    double toleranceDb;
};

class AudioDetectorLevel : public ::testing::TestWithParam<ToneCase> {};

TEST_P(AudioDetectorLevel, MeasuresOverlappingWindows) {
    AudioProperty property{48000, 2, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    auto pcm = makePcm(48000, 2, GetParam().sampleAt);
    feed(detector, pcm, 2, 48000, 4800);  // ten buffers of 0.1 s
    // Windows end at 0.4, 0.6, 0.8 and 1.0 s; each record carries the time of the call before it.
    const std::vector<AudioPowerData> records = detector.getPowerData();
    ASSERT_EQ(records.size(), 4u);
    // A record takes the time of the call that completed the previous window, and the first takes
    // 0. The window ending at 0.6 s is completed by the call at 500000 but carries 300000, the
    // call that completed the window before it.
    const int64_t times[] = {0, 300000, 500000, 700000};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].timeUs, times[i]);
        // Silence has a mean square of 0, whose logarithm is minus infinity. EXPECT_NEAR can't
        // compare that, because the difference of two infinities is not a number.
        if (std::isinf(GetParam().levelDb)) {
            EXPECT_TRUE(std::isinf(records[i].level) && records[i].level < 0) << records[i].level;
        } else {
            EXPECT_NEAR(records[i].level, GetParam().levelDb, GetParam().toleranceDb);
        }
    }
    EXPECT_EQ(detector.release(), 0);
}

int16_t noise(int) {
    // The fixed seed makes the noise the same on each run, and the static engine carries the
    // sequence on from one sample to the next.
    static std::mt19937 engine(12345);
    std::uniform_int_distribution<int> uniform(-10000, 10000);
    return static_cast<int16_t>(uniform(engine));
}

// Expected levels come from the mean square over 32767 squared. The square wave gives a ratio of 1
// and 0 dB, the sine about 0.125 and -9.03 dB, and the noise about 0.031 and -15.08 dB. Noise gets
// the widest tolerance, as a finite window only approximates its mean.
INSTANTIATE_TEST_SUITE_P(
    Signals, AudioDetectorLevel,
    ::testing::Values(
        ToneCase{"FullScaleSquare", [](int f) { return static_cast<int16_t>(f % 2 ? 32767 : -32767); }, 0.0, 1e-5},
        // A 1 kHz sine of amplitude 16384 over whole periods: mean square A^2 / 2.
        ToneCase{"HalfScaleSine",
                 [](int f) { return static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * kPi * 1000.0 * f / 48000.0))); },
                 10.0 * std::log10(16384.0 * 16384.0 / 2.0 / (32767.0 * 32767.0)), 0.01},
        // Uniform noise in [-10000, 10000]: mean square R^2 / 3.
        ToneCase{"UniformNoise", noise, 10.0 * std::log10(10000.0 * 10000.0 / 3.0 / (32767.0 * 32767.0)), 0.1},
        ToneCase{"Silence", [](int) { return int16_t{0}; }, -std::numeric_limits<double>::infinity(), 0}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST(AudioDetector, SizesItsBuffersForStereo48k) {
    platform::ScopedLogCapture log;
    AudioProperty property{48000, 2, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    // Sixty seconds of audio: 48000 frames * 2 channels * 2 bytes * 60 = 11520000.
    EXPECT_TRUE(log.contains(kOrloTag, "RingBuffer : allocated , size 11520000"));
    // 76,800 bytes make the first window: 38,400 samples measured against one second of 48,000.
    auto pcm = makePcm(19199, 2, [](int) { return int16_t{1000}; });
    feed(detector, pcm, 2, 48000, 19199);
    EXPECT_EQ(detector.getPowerData().size(), 0u);
    int16_t last[2] = {1000, 1000};
    // 19199 frames are 76,796 bytes, one stereo frame short of a window. These 4 bytes complete
    // it, which fixes the limit exactly.
    ASSERT_EQ(detector.process(reinterpret_cast<uint8_t*>(last), 4, 400000), 0);
    EXPECT_EQ(detector.getPowerData().size(), 1u);
    EXPECT_TRUE(log.contains(kOrloTag, "end of samples. : 48000 38400"));
    EXPECT_EQ(detector.release(), 0);
}

TEST(AudioDetector, MonoAt44k) {
    AudioProperty property{44100, 1, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    // 0.5 s: one window of 0.4 s.
    auto pcm = makePcm(22050, 1, [](int f) { return static_cast<int16_t>(f % 2 ? 8000 : -8000); });
    // 44100 bytes are 22050 mono samples. A window is 35280 bytes and a hop 17640, so the second
    // window needs 52920 bytes and stays open.
    ASSERT_EQ(detector.process(reinterpret_cast<uint8_t*>(pcm.data()), 44100, 0), 0);
    EXPECT_EQ(detector.getPowerData().size(), 1u);
    // Another 0.1 s completes the second.
    auto more = makePcm(4410, 1, [](int f) { return static_cast<int16_t>(f % 2 ? 8000 : -8000); });
    // 44100 + 8820 = 52920 bytes, exactly the end of the second window.
    ASSERT_EQ(detector.process(reinterpret_cast<uint8_t*>(more.data()), 8820, 500000), 0);
    const auto records = detector.getPowerData();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].timeUs, 0);
    // The call at time 0 completed the first window, so the second record carries 0 as well,
    // although the call at 500000 completed it.
    EXPECT_EQ(records[1].timeUs, 0);
    EXPECT_NEAR(records[1].level, 20.0 * std::log10(8000.0 / 32767.0), 1e-4);
    EXPECT_EQ(detector.release(), 0);
}

TEST(AudioDetector, OneEngineAtATime) {
    platform::ScopedLogCapture log;
    AudioProperty property{48000, 2, 16};
    AudioDetector first(&property);
    auto second = std::make_unique<AudioDetector>(&property);
    ASSERT_EQ(first.init(), 0);
    // The refusal comes from the engine held by the first detector; the format is the same and
    // valid.
    EXPECT_EQ(second->init(), -1);
    EXPECT_TRUE(log.contains(kTag, "orlo_init is failed. already opened. "));
    // The refused detector neither analyses nor ends the running engine.
    int16_t pcm[4] = {0, 0, 0, 0};
    EXPECT_EQ(second->process(reinterpret_cast<uint8_t*>(pcm), sizeof(pcm), 0), -1);
    EXPECT_EQ(second->release(), -1);
    EXPECT_TRUE(log.contains(kTag, "orlo_deinit() is failed. no instance"));
    // Dropping one detector leaves the engine lock to the other.
    second.reset();
    EXPECT_EQ(first.release(), 0);
    AudioDetector third(&property);
    // Shows that release hands the engine back for a new detector.
    EXPECT_EQ(third.init(), 0);
    EXPECT_EQ(third.release(), 0);
}

TEST(AudioDetector, WithoutEngineDropsBuffers) {
    AudioDetector detector;
    // This detector was never initialised, so both process and release have to report failure.
    int16_t pcm[4] = {0, 0, 0, 0};
    EXPECT_EQ(detector.process(reinterpret_cast<uint8_t*>(pcm), sizeof(pcm), 0), -1);
    EXPECT_EQ(detector.release(), -1);
}

// Formats whose window or ring cannot be sized. At 20 MHz stereo the ring would need 4.8 billion
// bytes, beyond int32. At 2 Hz mono a second is 4 bytes, so 0.4 s is 1.6 bytes, less than one
// sample.
struct FormatCase {
    int32_t sampleRate;
    int32_t channels;
};
class AudioDetectorUnusableFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioDetectorUnusableFormat, IsRefusedAtInit) {
    AudioProperty property{GetParam().sampleRate, GetParam().channels, 16};
    AudioDetector detector(&property);
    EXPECT_EQ(detector.init(), AudioDetector::kInvalidFormat);
    int16_t pcm[4] = {0, 0, 0, 0};
    // After a refused init the detector has no engine, so buffers are turned away as well.
    EXPECT_EQ(detector.process(reinterpret_cast<uint8_t*>(pcm), sizeof(pcm), 0), -1);
}

// A rate of 0 or no channels give windows of 0 bytes; a huge rate overflows the 60-second ring.
INSTANTIATE_TEST_SUITE_P(Cases, AudioDetectorUnusableFormat,
                         ::testing::Values(FormatCase{0, 2}, FormatCase{-48000, 2}, FormatCase{48000, 0},
                                           FormatCase{20000000, 2}, FormatCase{2, 1}));

TEST(AudioDetector, MissingPropertyKeepsTheDefaults) {
    platform::ScopedLogCapture log;
    AudioDetector detector(nullptr);
    EXPECT_TRUE(log.contains(kTag, "ERROR : audioProperty is MISSING"));
    EXPECT_EQ(detector.init(), AudioDetector::kInvalidFormat);  // rate 0
}

TEST(AudioDetector, RingOverflowDropsTheBufferButCountsIt) {
    platform::ScopedLogCapture log;
    // 100 Hz mono: windows of 80 bytes, hops of 40, a ring of 12,000 bytes.
    AudioProperty property{100, 1, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    // One sample more than the 12,000-byte ring holds, so the write is refused as a whole and
    // nothing is left to read. The call still returns 0.
    std::vector<uint8_t> big(12002, 0);
    ASSERT_EQ(detector.process(big.data(), static_cast<int32_t>(big.size()), 0), 0);
    EXPECT_TRUE(log.contains(kOrloTag, "RingBuffer : Count exceeds buffer capacity"));
    EXPECT_TRUE(log.contains(kOrloTag, "RingBuffer : Data size is smaller than count, only read (0) size of asked size 80"));
    EXPECT_TRUE(log.contains(kOrloTag, "buffer size is not enough : 12002 80"));
    EXPECT_EQ(detector.getPowerData().size(), 0u);
    // Audio that arrives later is analysed against the pending count.
    std::vector<uint8_t> window(80, 0);
    // The pending count already exceeded a window, and what was lacking was data in the ring.
    // These 80 bytes supply one window, so one record appears.
    ASSERT_EQ(detector.process(window.data(), 80, 1000), 0);
    EXPECT_EQ(detector.getPowerData().size(), 1u);
    EXPECT_EQ(detector.release(), 0);
}

TEST(AudioDetector, BlocksHoldTheLevelBits) {
    AudioProperty property{100, 1, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    auto pcm = makePcm(60, 1, [](int f) { return static_cast<int16_t>(f % 2 ? 32767 : -32767); });
    // 60 samples at 100 Hz: windows are 40 samples long with a hop of 20, so they end at samples
    // 40 and 60, both within this one call.
    ASSERT_EQ(detector.process(reinterpret_cast<uint8_t*>(pcm.data()), 120, 5000), 0);  // windows at 0.4 and 0.6 s
    AnalyzedData& data = detector.getAnalyzedData();
    ASSERT_EQ(data.rawDataList.size(), 2u);
    // Two blocks of four bytes, each holding the bits of one float level.
    EXPECT_EQ(data.totalSize, 8u);
    EXPECT_EQ(data.frameCount, 2u);
    EXPECT_EQ(data.solutionType, 1u);
    for (const RawData& raw : data.rawDataList) {
        ASSERT_EQ(raw.size, 4);
        EXPECT_EQ(raw.flag, 0);
        float level = -1.0f;
        std::memcpy(&level, raw.data, 4);
        EXPECT_NEAR(level, 0.0f, 1e-5f);
    }
    EXPECT_EQ(data.rawDataList[0].timestamp, 0);
    EXPECT_EQ(data.rawDataList[1].timestamp, 5000);
    // A second collection returns the same blocks.
    AnalyzedData& again = detector.getAnalyzedData();
    EXPECT_EQ(again.rawDataList.size(), 2u);
    EXPECT_EQ(again.totalSize, 8u);
    EXPECT_EQ(detector.release(), 0);
}

RawData levelBlock(std::vector<std::unique_ptr<uint8_t[]>>& store, float level, int64_t timeUs) {
    // The store owns the bytes and the returned block merely points at them, so the store has to
    // outlive the block's use. Growing the vector moves the pointers but not the arrays they own.
    store.emplace_back(new uint8_t[4]);
    std::memcpy(store.back().get(), &level, 4);
    return RawData{store.back().get(), 4, 0, timeUs};
}

TEST(AudioDetector, StoredLevelsBecomeShiftedScores) {
    std::vector<std::unique_ptr<uint8_t[]>> store;
    AnalyzedData stored;
    stored.solutionType = 1;
    stored.rawDataList.push_back(levelBlock(store, -20.7f, 0));
    stored.rawDataList.push_back(levelBlock(store, -50.0f, 200000));
    uint8_t shortBlock[2] = {1, 2};
    stored.rawDataList.push_back(RawData{shortBlock, 2, 0, 300000});  // too short: no record
    stored.rawDataList.push_back(RawData{nullptr, 4, 0, 350000});     // no data: no record
    stored.rawDataList.push_back(levelBlock(store, -50.0f, 400000));
    stored.rawDataList.push_back(levelBlock(store, -std::numeric_limits<float>::infinity(), 600000));
    stored.rawDataList.push_back(levelBlock(store, -35.5f, 800000));

    AudioDetector detector;
    detector.setAnalyzedData(stored);
    const auto records = detector.getPowerData();
    // Seven blocks went in and two were unusable, leaving five. The third record is the one at
    // 400000, so dropped blocks leave no gap.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2].timeUs, 400000);

    // -20 -> 15 (loud), -50 -> 1 (right after a loud one), -50 -> 0, silence -> 0, -35 -> 0 + 35 = 0.
    const std::vector<SceneScore>& scores = detector.getAnalyzedScores();
    ASSERT_EQ(scores.size(), 5u);
    // The level is cut towards zero and 35 is added: -20.7 becomes -20 and scores 15. -50 would
    // give -15 and is raised to 0, or to 1 when the level before it was loud.
    const int32_t expected[] = {15, 1, 0, 0, 0};
    const int64_t times[] = {0, 200000, 400000, 600000, 800000};
    for (size_t i = 0; i < scores.size(); ++i) {
        EXPECT_EQ(scores[i].score, expected[i]) << i;
        EXPECT_EQ(scores[i].time, times[i]);
        EXPECT_EQ(scores[i].solutionType, 1u);
        EXPECT_FALSE(scores[i].isPeak);
    }
    // Asking again gives the same list.
    EXPECT_EQ(detector.getAnalyzedScores().size(), 5u);
    EXPECT_EQ(detector.getAnalyzedScores()[0].score, 15);
}

// Loud levels near and past the int32 range: the shift saturates instead of overflowing.
TEST(AudioDetector, StoredLoudLevelsSaturateTheShiftedScore) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // 3e9 and infinity lie beyond int32 and stop at its maximum. 2147483520 is the largest float
    // below 2^31, and adding 35 gives 2147483555, which still fits, so it must come out exact and
    // not clamped.
    const std::vector<std::pair<float, int32_t>> cases = {{3e9f, kMax},
                                                          {std::numeric_limits<float>::infinity(), kMax},
                                                          {2147483520.0f, 2147483555},
                                                          {1000.0f, 1035}};
    std::vector<std::unique_ptr<uint8_t[]>> store;
    AnalyzedData stored;
    stored.solutionType = 1;
    for (size_t i = 0; i < cases.size(); ++i) {
        stored.rawDataList.push_back(levelBlock(store, cases[i].first, static_cast<int64_t>(i) * 200000));
    }
    AudioDetector detector;
    detector.setAnalyzedData(stored);
    const std::vector<SceneScore>& scores = detector.getAnalyzedScores();
    ASSERT_EQ(scores.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(scores[i].score, cases[i].second) << i;
}

TEST(AudioDetector, NoScoresAfterRelease) {
    platform::ScopedLogCapture log;
    AudioProperty property{100, 1, 16};
    AudioDetector detector(&property);
    ASSERT_EQ(detector.init(), 0);
    EXPECT_EQ(detector.release(), 0);
    // Once released, the detector has no score list, so the call logs an error and returns an
    // empty list.
    EXPECT_TRUE(detector.getAnalyzedScores().empty());
    EXPECT_TRUE(log.contains(kTag, "Error : mScenceScoreList is not present."));
}

TEST(AudioDetector, RawRoundTrip) {
    AudioDetector detector;
    // The detector stays alive until the block has been read back.
    const RawData raw = detector.audio2Raw(AudioPowerData{123456, -12.5f});
    EXPECT_EQ(raw.size, 4);
    EXPECT_EQ(raw.timestamp, 123456);
    const AudioPowerData back = AudioDetector::raw2Audio(raw);
    EXPECT_EQ(back.timeUs, 123456);
    // Compared exactly, because the four bytes carry the float's bits unchanged and no rounding
    // takes place.
    EXPECT_EQ(back.level, -12.5f);
}

}  // namespace

}  // namespace audio_detector_test
