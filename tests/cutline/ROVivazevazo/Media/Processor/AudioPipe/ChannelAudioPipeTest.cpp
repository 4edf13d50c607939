#include "ROVivazevazo/Media/Processor/AudioPipe/ChannelAudioPipe.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "AudioPipeRig.h"

namespace channel_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::ChannelAudioPipe;

namespace {

struct ChannelRig {
    std::shared_ptr<RecordingPipe> tail = std::make_shared<RecordingPipe>();
    std::shared_ptr<ChannelAudioPipe> pipe = std::make_shared<ChannelAudioPipe>(
        std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    std::shared_ptr<Task> meta;
    explicit ChannelRig(int32_t channels) : meta(makeMeta(48000, channels)) { EXPECT_EQ(pipe->init(meta), 0); }
};

TEST(ChannelAudioPipe, StereoPassesUntouchedWithoutBuffer) {
    ChannelRig rig(2);
    int32_t channels = 0;
    EXPECT_TRUE(rig.meta->findInt("inChannelCount", &channels));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rig.pipe->convertType(), ChannelAudioPipe::NONE);
    auto input = pcmBuffer(counter(2048), 48000, 2, makeItem(1), 5000);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].buffer, input.get());
    EXPECT_EQ(rig.tail->seen[0].samples, counter(2048));
    EXPECT_FALSE(rig.pipe->getInternalBufferAvailable());
}

TEST(ChannelAudioPipe, MonoBecomesStereoWithEqualSides) {
    ChannelRig rig(1);
    int32_t channels = 0;
    rig.meta->findInt("inChannelCount", &channels);
    EXPECT_EQ(channels, 2);
    auto item = makeItem(4);
    auto input = pcmBuffer(counter(2048), 48000, 1, item, 7000);
    rig.pipe->work(input, nullptr);
    EXPECT_EQ(input->size(), 0u);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    const auto& seen = rig.tail->seen[0];
    EXPECT_EQ(seen.size, 8192u);
    EXPECT_EQ(seen.timeUs, 7000);
    EXPECT_EQ(channel(seen.samples, 2, 0), counter(2048));
    EXPECT_EQ(channel(seen.samples, 2, 1), counter(2048));
}

// Frame counts around the widths the conversion works in: every frame, the last ones included, is doubled.
class ChannelAudioPipeMonoFrames : public ::testing::TestWithParam<size_t> {};

TEST_P(ChannelAudioPipeMonoFrames, EveryFrameHasTheSampleOnBothSides) {
    ChannelRig rig(1);
    const auto samples = counter(GetParam(), -1000);
    auto input = pcmBuffer(samples, 48000, 1, makeItem(2), 300);
    rig.pipe->work(input, nullptr);
    EXPECT_EQ(input->size(), 0u);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].size, 4 * GetParam());
    EXPECT_EQ(channel(rig.tail->seen[0].samples, 2, 0), samples);
    EXPECT_EQ(channel(rig.tail->seen[0].samples, 2, 1), samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelAudioPipeMonoFrames, ::testing::Values(1, 7, 8, 9, 31, 33, 63, 65, 4095));

TEST(ChannelAudioPipe, MonoToneKeepsFrequencyLevelAndLength) {
    ChannelRig rig(1);
    auto input = pcmBuffer(tone(48000, 1, 1, 1000, 10000), 48000, 1, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    const auto left = channel(rig.tail->seen[0].samples, 2, 0);
    EXPECT_EQ(left.size(), 48000u);  // one second
    EXPECT_NEAR(frequencyHz(left, 48000), 1000, 10);
    EXPECT_NEAR(rms(left), 10000 / std::sqrt(2.0), 20);
    EXPECT_EQ(left, channel(rig.tail->seen[0].samples, 2, 1));
}

TEST(ChannelAudioPipe, CentreToneOfFivePointOneReachesBothSidesAtMinusThreeDecibels) {
    ChannelRig rig(6);
    EXPECT_EQ(rig.pipe->convertType(), ChannelAudioPipe::SIX_TO_STEREO);
    // Tone on FC (channel 2), another frequency on the LFE (channel 3), which stays out.
    auto samples = tone(48000, 6, 1u << 2, 440, 10000);
    const auto lfe = tone(48000, 6, 1u << 3, 60, 10000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(samples[i] + lfe[i]);
    rig.pipe->work(pcmBuffer(samples, 48000, 6, makeItem(1), 0), nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    for (int side = 0; side < 2; ++side) {
        const auto s = channel(rig.tail->seen[0].samples, 2, side);
        EXPECT_EQ(s.size(), 48000u);
        EXPECT_NEAR(frequencyHz(s, 48000), 440, 5);
        EXPECT_NEAR(rms(s), 0.7071 * 10000 / std::sqrt(2.0), 20);
    }
}

struct DownmixCase {
    int32_t channels;
    std::vector<int16_t> frame;
    int16_t left;
    int16_t right;
};

class ChannelAudioPipeDownmix : public ::testing::TestWithParam<DownmixCase> {};

TEST_P(ChannelAudioPipeDownmix, MixesInWaveOrderAndSaturates) {
    const DownmixCase& c = GetParam();
    ChannelRig rig(c.channels);
    std::vector<int16_t> samples;
    for (int i = 0; i < 3; ++i) samples.insert(samples.end(), c.frame.begin(), c.frame.end());
    rig.pipe->work(pcmBuffer(samples, 48000, c.channels, makeItem(1), 0), nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].samples, (std::vector<int16_t>{c.left, c.right, c.left, c.right, c.left, c.right}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelAudioPipeDownmix,
    ::testing::Values(
        // FL FR FC LFE BL: left = FL + .7071 (FC + BL), right = FR + .7071 FC.
        DownmixCase{5, {1000, 2000, -500, 3000, 400}, 929, 1646},
        // 5.1: s0 1000, s1 2000, s2 -500 (FC), s3 2000 (LFE, unused), s4 0, s5 100.
        DownmixCase{6, {1000, 2000, -500, 2000, 0, 100}, 646, 1717},
        // 7.1: the side pair joins its side; the LFE stays out.
        DownmixCase{8, {100, 200, 0, 9999, 0, 0, 1000, -1000}, 807, -507},
        DownmixCase{3, {100, 200, 1000}, 807, 907},
        // loud sums clip instead of wrapping
        DownmixCase{6, {30000, -30000, 20000, 0, 20000, -30000}, 32767, -32768},
        DownmixCase{6, {-30000, 30000, -20000, 0, -20000, 30000}, -32768, 32767}));

TEST(ChannelAudioPipe, PartialTrailingFrameIsDropped) {
    ChannelRig rig(5);
    auto samples = counter(5 * 4 + 3);  // four frames and three samples of a fifth
    platform::ScopedLogCapture logs;
    auto input = pcmBuffer(samples, 48000, 5, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    EXPECT_EQ(input->size(), 0u);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].size, 16u);
    EXPECT_TRUE(logs.contains("ChannelAudioPipe", "[ZU M/M] convertToStereo last chunk of bytes will be discard i = "
                                                  "40, inputSize = 46 because it is not aligned."));
}

TEST(ChannelAudioPipe, LargeMonoInputConvertsWhatFitsAndLeavesTheRest) {
    auto tail = std::make_shared<RecordingPipe>();
    auto pipe = std::make_shared<ChannelAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    ASSERT_EQ(pipe->init(makeMeta(48000, 1)), 0);
    const size_t total = 300000;  // 600,000 bytes of mono: more than fits once doubled
    auto samples = counter(total);
    auto input = pcmBuffer(samples, 48000, 1, makeItem(1), 0, true);
    for (int calls = 0; calls < 10 && input->available(); ++calls) pipe->work(input, nullptr);
    ASSERT_EQ(tail->seen.size(), 2u);
    EXPECT_EQ(tail->seen[0].size, 1024768u);
    EXPECT_FALSE(tail->seen[0].eos);
    EXPECT_TRUE(tail->seen[1].eos);
    // The rest is stamped with the time of its first frame.
    EXPECT_EQ(tail->seen[1].timeUs, 256192LL * 1000000 / 48000);
    std::vector<int16_t> left = channel(tail->seen[0].samples, 2, 0);
    const auto more = channel(tail->seen[1].samples, 2, 0);
    left.insert(left.end(), more.begin(), more.end());
    EXPECT_EQ(left, samples);
}

TEST(ChannelAudioPipe, FlushEmptiesTheBuffer) {
    auto tail = std::make_shared<RecordingPipe>(ChannelAudioPipe::kDefaultMaxCapacity, 100);
    auto pipe = std::make_shared<ChannelAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    ASSERT_EQ(pipe->init(makeMeta(48000, 1)), 0);
    pipe->work(pcmBuffer(counter(1000), 48000, 1, makeItem(1), 0), nullptr);
    EXPECT_TRUE(pipe->getInternalBufferAvailable());
    pipe->flush();
    EXPECT_FALSE(pipe->getInternalBufferAvailable());
}

}  // namespace

}  // namespace channel_audio_pipe_test
