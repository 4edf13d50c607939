// The slow-motion resamplers: declared rates per region speed or flatten weight, converter rebuilds, and when the
// eraser variant is on.
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionResamplerAudioPipe.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "AudioPipeRig.h"

namespace slow_motion_resampler_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::EraserSlowMotionResampler;
using ROVivazevazo::SlowMotionResamplerAudioPipe;

namespace {

// The flag decides whether the resampler gets a converter at all; passing false gives the
// pass-through setup.
std::shared_ptr<Task> v2Meta(bool v2 = true) {
    auto meta = makeMeta(48000, 2);
    meta->setBool("isSlowMotionV2", v2);
    return meta;
}

// Counts converter builds by their success message, as the tests have no direct view of a rebuild.
// The tag keeps messages from other pipes out of the count.
size_t creations(const platform::ScopedLogCapture& logs, const char* tag) {
    size_t n = 0;
    for (const auto& line : logs.lines()) {
        if (line.tag == tag && line.message.find("success inSampleRate") != std::string::npos) ++n;
    }
    return n;
}

// The declared rate is the input rate the converter is told, whatever the PCM really has. Output
// stays at 48000 Hz, so a lower declared rate gives more frames: 4800 * 48000 / 12000 = 19200.
struct SlowCase {
    int32_t mode;
    float regionSpeed;
    bool compressed;
    int32_t declaredRate;
    uint32_t outFrames;  // for 4800 input frames
};
class SlowMotionResampler : public ::testing::TestWithParam<SlowCase> {};

// For uncompressed PCM the region's speed sets the rate, 48000 * 0.25 = 12000. For compressed PCM
// the weight does so instead, 48000 * 8 = 384000, although the region speed is still 0.25.
TEST_P(SlowMotionResampler, DeclaresRateTimesSpeed) {
    const SlowCase& c = GetParam();
    auto item = videoItem(1, 10000, {{0, 1000, c.regionSpeed}, {1000, 10000, 1.0f}}, c.mode);
    auto tail = std::make_shared<RecordingPipe>();
    SlowMotionResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(v2Meta()), 0);
    EXPECT_EQ(pipe.getMaxCapacity(), 192000u);
    // Capture starts after init, so the converter built there at speed 1.0 is not seen and the
    // message must come from the rebuild that the first input causes.
    platform::ScopedLogCapture logs;
    // One input that ends the stream: its whole worth comes out at once.
    auto input = pcmBuffer(tone(4800, 2, 0x3, 1000.0, 10000.0), 48000, 2, item, 0, true);
    input->setCompressed(c.compressed, 0);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    // The trailing comma ends the number, so a rate of 8000 cannot match 80000.
    EXPECT_TRUE(logs.containsSubstring("SlowMotionResamplerAudioPipe",
                                       "success inSampleRate " + std::to_string(c.declaredRate) + ","));
    ASSERT_EQ(tail->seen.size(), 1u);
    EXPECT_EQ(tail->seen[0].size / 4, c.outFrames);
    // The size check also protects the iterators below: with the 600 frames of the compressed
    // case, cutting 2000 samples off the end would reach before the start.
    if (!c.compressed && c.outFrames > 12000) {
        // 1 kHz played 48000 / declared times slower.
        const auto left = channel(tail->seen[0].samples, 2, 0);
        // Drops the first half and the last 2000 samples to keep the filter's edges out of the
        // measurement; 19200 frames leave 7600.
        std::vector<int16_t> steady(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 2), left.end() - 2000);
        const double expected = 1000.0 * c.declaredRate / 48000;
        EXPECT_NEAR(frequencyHz(steady, 48000), expected, expected * 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowMotionResampler,
    ::testing::Values(SlowCase{12, 0.25f, false, 12000, 19200},  // four times longer, 1 kHz → 250 Hz
                      SlowCase{13, 0.25f, false, 12000, 19200},
                      SlowCase{21, 0.25f, false, 12000, 19200},
                      SlowCase{12, 0.125f, false, 8000, 28800},  // 6000 Hz is out of reach: 8000 Hz, 6× longer
                      SlowCase{12, 0.25f, true, 384000, 600}));  // compressed PCM of weight 8 is shortened 8×

// Capture begins before init here, so the count includes the first converter. It then rises once
// for the quarter-speed stretch and once more on the return to 1.0.
TEST(SlowMotionResampler, OneConverterPerConstantSpeed) {
    auto item = videoItem(1, 10000, {{0, 1000, 0.25f}, {1000, 10000, 1.0f}}, 12);
    auto tail = std::make_shared<RecordingPipe>();
    SlowMotionResamplerAudioPipe pipe({}, tail);
    platform::ScopedLogCapture logs;
    ASSERT_EQ(pipe.init(v2Meta()), 0);
    EXPECT_EQ(creations(logs, "SlowMotionResamplerAudioPipe"), 1u);  // at 1.0
    auto output = std::make_shared<TaskBuffer>(4096u);
    // All three start times lie before the region border at 1000 ms, so the speed stays constant
    // and one new converter serves them all.
    for (int64_t t : {0, 400000, 800000}) pipe.work(pcmBuffer(counter(9600), 48000, 2, item, t), output);
    EXPECT_EQ(creations(logs, "SlowMotionResamplerAudioPipe"), 2u);
    // The 1.0 region: the slowed stretch's rest goes first, then the input is taken by a new converter.
    auto normal = pcmBuffer(counter(9600), 48000, 2, item, 4000000, true);
    for (int calls = 0; calls < 8 && normal->available(); ++calls) pipe.work(normal, output);
    EXPECT_FALSE(normal->available());
    EXPECT_EQ(creations(logs, "SlowMotionResamplerAudioPipe"), 3u);
    // Null input lets the pipe hand out what it still holds after the last input has been
    // consumed.
    for (int calls = 0; calls < 8 && pipe.getInternalBufferAvailable(); ++calls) pipe.work(nullptr, output);
    // Nothing lost at the change: three inputs four times longer, then one as it is.
    uint64_t frames = 0;
    // Bytes become stereo frames at 4 bytes each; the expected sum is 57600 slowed frames plus
    // 4800 unchanged ones, 62400 in all.
    for (const auto& seen : tail->seen) frames += seen.size / 4;
    EXPECT_EQ(frames, 3u * 4800 * 4 + 4800);
    // The end mark came in with the normal input and must arrive on the last buffer, after the
    // drained rest.
    EXPECT_TRUE(tail->seen.back().eos);
}

// The item would be slowed if the flag were set. Without it no converter exists, the same buffer
// goes on, and the capacity is the tail's 64000 instead of the 192000 reported with a converter.
TEST(SlowMotionResampler, WithoutV2PassesOnAndReportsTheNextCapacity) {
    auto tail = std::make_shared<RecordingPipe>(64000);
    SlowMotionResamplerAudioPipe pipe({}, tail);
    auto meta = v2Meta(false);
    ASSERT_EQ(pipe.init(meta), 0);
    EXPECT_FALSE(pipe.hasConverter());
    EXPECT_EQ(pipe.getMaxCapacity(), 64000u);
    auto input = pcmBuffer(counter(1000), 48000, 2, videoItem(1, 10000, {{0, 1000, 0.25f}}, 12), 0);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    ASSERT_EQ(tail->seen.size(), 1u);
    EXPECT_EQ(tail->seen[0].buffer, input.get());
}

// In the cases that stay off, outFrames is 0 and is not compared.
struct EraserCase {
    int32_t mode;  // -1: slow motion without ZMF data
    bool separable;
    bool on;
    uint32_t outFrames;  // for 4800 frames at speed 1.0
};
class EraserSlowMotion : public ::testing::TestWithParam<EraserCase> {};

// The region speed is 1.0 throughout, so any stretching comes from the weight alone. Off means
// that the input buffer itself reaches the tail.
TEST_P(EraserSlowMotion, OnOnlyForSeparableV2Items) {
    const EraserCase& c = GetParam();
    auto item = videoItem(1, 10000, {{0, 10000, 1.0f}}, c.mode, c.separable);
    auto tail = std::make_shared<RecordingPipe>();
    EraserSlowMotionResampler pipe({}, tail);
    ASSERT_EQ(pipe.init(v2Meta()), 0);
    // Starting after init leaves the converter built there out of the count checked below.
    platform::ScopedLogCapture logs;
    auto input = pcmBuffer(counter(9600), 48000, 2, item, 0, true);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    EXPECT_EQ(pipe.isEnabled(), c.on);
    EXPECT_TRUE(logs.contains("EraserSlowMotionResampler", std::string("[ZU M/M] updateMediaItemFromInput "
                                                                       "EraserSlowMotionResampler is ") +
                                                               (c.on ? "on" : "off")));
    ASSERT_EQ(tail->seen.size(), 1u);
    if (!c.on) {
        EXPECT_EQ(tail->seen[0].buffer, input.get());
    } else {
        // Rebuilt at the first input after init even at 1.0; the flattened PCM is stretched back by its weight.
        EXPECT_EQ(creations(logs, "EraserSlowMotionResampler"), 1u);
        EXPECT_EQ(tail->seen[0].size / 4, c.outFrames);
    }
}

// Mode 12 stretches 4800 frames by 8 to 38400 and mode 13 by 4 to 19200. Mode 12 without the
// separable flag stays off, as do the other modes with it.
INSTANTIATE_TEST_SUITE_P(Cases, EraserSlowMotion,
                         ::testing::Values(EraserCase{1, true, false, 0}, EraserCase{2, true, false, 0},
                                           EraserCase{7, true, false, 0}, EraserCase{18, true, false, 0},
                                           EraserCase{-1, true, false, 0}, EraserCase{12, false, false, 0},
                                           EraserCase{12, true, true, 38400}, EraserCase{13, true, true, 19200}));

}  // namespace

}  // namespace slow_motion_resampler_audio_pipe_test
