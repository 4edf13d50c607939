/*
 * Checks the conversion of PCM with other channel counts to stereo. Init picks the conversion from
 * the channel count in the meta and writes the new count back for the pipes behind. Work then
 * hands stereo on as it is, doubles mono and mixes wider layouts down, passing the converted data
 * from an internal buffer to the next pipe, here mostly a recording tail. The tests cover sample
 * accuracy, mixing weights, clipping, cut-off frames, inputs larger than the buffer, 32-bit
 * samples sent on through the resampler, and flushing.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/ChannelAudioPipe.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"

namespace channel_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::ChannelAudioPipe;

namespace {

// The tail is declared before the pipe because the pipe's initialiser uses it. The meta is kept so
// that a test can read what init wrote into it.
struct ChannelRig {
    std::shared_ptr<RecordingPipe> tail = std::make_shared<RecordingPipe>();
    std::shared_ptr<ChannelAudioPipe> pipe = std::make_shared<ChannelAudioPipe>(
        std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    std::shared_ptr<Task> meta;
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed init
    // is reported but does not stop the test.
    explicit ChannelRig(int32_t channels) : meta(makeMeta(48000, channels)) { EXPECT_EQ(pipe->init(meta), 0); }
};

// The tail must see the very same buffer object, not an equal copy: stereo costs no copy and
// leaves nothing behind in the pipe.
TEST(ChannelAudioPipe, StereoPassesUntouchedWithoutBuffer) {
    ChannelRig rig(2);
    int32_t channels = 0;
    EXPECT_TRUE(rig.meta->findInt("inChannelCount", &channels));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rig.pipe->convertType(), ChannelAudioPipe::NONE);
    auto input = pcmBuffer(counter(2048), 48000, 2, makeItem(1), 5000);
    // A null output is fine in these tests because the recording tail never uses it.
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].buffer, input.get());
    EXPECT_EQ(rig.tail->seen[0].samples, counter(2048));
    EXPECT_FALSE(rig.pipe->getInternalBufferAvailable());
}

// Init changes inChannelCount from 1 to 2 in the caller's own meta, which tells whatever reads it
// next that the data is now stereo. The 4096 input bytes become 8192, and the input's time is
// carried over.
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
    // Starting at -1000 puts negative samples into the run, so a lost sign would show as well as a
    // lost frame.
    const auto samples = counter(GetParam(), -1000);
    auto input = pcmBuffer(samples, 48000, 1, makeItem(2), 300);
    rig.pipe->work(input, nullptr);
    EXPECT_EQ(input->size(), 0u);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    // Two channels of two bytes each make four bytes per mono frame.
    EXPECT_EQ(rig.tail->seen[0].size, 4 * GetParam());
    EXPECT_EQ(channel(rig.tail->seen[0].samples, 2, 0), samples);
    EXPECT_EQ(channel(rig.tail->seen[0].samples, 2, 1), samples);
}

// Counts such as 9, 33 and 65 leave one frame over after groups of 8, 32 or 64, and 7, 31 and 63
// fall one short, so the handling of the remainder is reached.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelAudioPipeMonoFrames, ::testing::Values(1, 7, 8, 9, 31, 33, 63, 65, 4095));

TEST(ChannelAudioPipe, MonoToneKeepsFrequencyLevelAndLength) {
    ChannelRig rig(1);
    auto input = pcmBuffer(tone(48000, 1, 1, 1000, 10000), 48000, 1, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    const auto left = channel(rig.tail->seen[0].samples, 2, 0);
    EXPECT_EQ(left.size(), 48000u);  // one second
    EXPECT_NEAR(frequencyHz(left, 48000), 1000, 10);
    // A sine of amplitude 10000 has an RMS of 10000 / sqrt(2), about 7071. Mono goes to each side
    // at full level, without the 0.7071 a centre channel gets.
    EXPECT_NEAR(rms(left), 10000 / std::sqrt(2.0), 20);
    EXPECT_EQ(left, channel(rig.tail->seen[0].samples, 2, 1));
}

TEST(ChannelAudioPipe, CentreToneOfFivePointOneReachesBothSidesAtMinusThreeDecibels) {
    ChannelRig rig(6);
    EXPECT_EQ(rig.pipe->convertType(), ChannelAudioPipe::SIX_TO_STEREO);
    // Tone on FC (channel 2), another frequency on the LFE (channel 3), which stays out.
    auto samples = tone(48000, 6, 1u << 2, 440, 10000);
    const auto lfe = tone(48000, 6, 1u << 3, 60, 10000);
    // The two tones sit on different channels, so at each index at least one of them is 0 and the
    // sum cannot overflow.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(samples[i] + lfe[i]);
    rig.pipe->work(pcmBuffer(samples, 48000, 6, makeItem(1), 0), nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    for (int side = 0; side < 2; ++side) {
        const auto s = channel(rig.tail->seen[0].samples, 2, side);
        EXPECT_EQ(s.size(), 48000u);
        EXPECT_NEAR(frequencyHz(s, 48000), 440, 5);
        // The expected RMS is 0.7071 * 7071, about 5000. An LFE mixed in with the same weight
        // would raise it to about 7071, far beyond the tolerance of 20.
        EXPECT_NEAR(rms(s), 0.7071 * 10000 / std::sqrt(2.0), 20);
    }
}

struct DownmixCase {
    int32_t channels;
    // One sample per channel, interleaved in the order the input carries them.
    std::vector<int16_t> frame;
    int16_t left;
    int16_t right;
};

class ChannelAudioPipeDownmix : public ::testing::TestWithParam<DownmixCase> {};

// The frame is repeated three times, so a wrong step between input frames or output pairs shows
// from the second pair on.
TEST_P(ChannelAudioPipeDownmix, MixesInWaveOrderAndSaturates) {
    const DownmixCase& c = GetParam();
    ChannelRig rig(c.channels);
    std::vector<int16_t> samples;
    for (int i = 0; i < 3; ++i) samples.insert(samples.end(), c.frame.begin(), c.frame.end());
    rig.pipe->work(pcmBuffer(samples, 48000, c.channels, makeItem(1), 0), nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].samples, (std::vector<int16_t>{c.left, c.right, c.left, c.right, c.left, c.right}));
}

// In the 7.1 row the left side is 100 + 0.7071 * 1000 = 807.1 and the right 200 - 707.1 = -507.1,
// giving 807 and -507. In the first loud row the left side sums to 30000 + 0.7071 * 40000, about
// 58284, and is held at 32767; the right sums to about -37071 and is held at -32768.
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

// The 23 samples are 46 bytes and a frame is 10, so 40 bytes convert to four stereo frames of 16
// bytes in all.
TEST(ChannelAudioPipe, PartialTrailingFrameIsDropped) {
    ChannelRig rig(5);
    auto samples = counter(5 * 4 + 3);  // four frames and three samples of a fifth
    platform::ScopedLogCapture logs;
    auto input = pcmBuffer(samples, 48000, 5, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    // The 6 odd bytes have to be consumed too. Left in the input, they would keep it available,
    // and a loop that offers it until it is taken would never get further.
    EXPECT_EQ(input->size(), 0u);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].size, 16u);
    EXPECT_TRUE(logs.contains("ChannelAudioPipe", "[ZU M/M] convertToStereo last chunk of bytes will be discard i = "
                                                  "40, inputSize = 46 because it is not aligned."));
}

// Doubling 600,000 bytes gives 1,200,000, but the first pass yields 1,024,768, which is 256,192
// frames. The other 43,808 frames stay in the input for the second call.
TEST(ChannelAudioPipe, LargeMonoInputConvertsWhatFitsAndLeavesTheRest) {
    auto tail = std::make_shared<RecordingPipe>();
    auto pipe = std::make_shared<ChannelAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    ASSERT_EQ(pipe->init(makeMeta(48000, 1)), 0);
    const size_t total = 300000;  // 600,000 bytes of mono: more than fits once doubled
    auto samples = counter(total);
    auto input = pcmBuffer(samples, 48000, 1, makeItem(1), 0, true);
    // The limit of ten calls turns an input that is never used up into a failed check instead of
    // an endless loop.
    for (int calls = 0; calls < 10 && input->available(); ++calls) pipe->work(input, nullptr);
    ASSERT_EQ(tail->seen.size(), 2u);
    EXPECT_EQ(tail->seen[0].size, 1024768u);
    // End of stream belongs to the last part only; set on the first, it would announce the end
    // while 43,808 frames are still to come.
    EXPECT_FALSE(tail->seen[0].eos);
    EXPECT_TRUE(tail->seen[1].eos);
    // The rest is stamped with the time of its first frame.
    EXPECT_EQ(tail->seen[1].timeUs, 256192LL * 1000000 / 48000);
    // Joining the left channel of both parts and comparing it with the input shows that no frame
    // is lost or repeated at the seam.
    std::vector<int16_t> left = channel(tail->seen[0].samples, 2, 0);
    const auto more = channel(tail->seen[1].samples, 2, 0);
    left.insert(left.end(), more.begin(), more.end());
    EXPECT_EQ(left, samples);
}

// Wider PCM as a decoder hands it: float or 32-bit integer samples, as bytes, in a buffer of their byte depth.
struct WidePcm {
    std::vector<uint8_t> bytes;
    std::shared_ptr<TaskBuffer> buffer(int32_t rate, int32_t channels, int32_t sampleBytes) {
        const auto size = static_cast<uint32_t>(bytes.size());
        auto b = std::make_shared<TaskBuffer>(bytes.data(), size, size, true);
        b->setSampleRate(rate, 0);
        b->setChannelCount(channels, 0);
        b->setByteDepth(sampleBytes, 0);
        b->setMediaItem(makeItem(1, 0, 0, false, rate, channels), 0);
        // The buffer holds the whole signal, so it carries the end of the stream as well.
        b->setEOS(true, 0);
        b->setTimeUs(0);
        return b;
    }
};

struct WideCase {
    const char* name;
    int32_t format;  // native audio format
    int32_t channels;
    uint32_t mask;   // channels carrying the tone
    double gain;     // the tone's share in each side of the stereo output
};

// The test framework prints parameters through this operator; without it a failure would show the
// raw bytes of the struct.
inline std::ostream& operator<<(std::ostream& os, const WideCase& c) { return os << c.name; }

class ChannelAudioPipeWide : public ::testing::TestWithParam<WideCase> {};

// Through the channel pipe and the resampler, as on an item's chain: a 44.1 kHz tone at -21 dBFS comes out as
// 16-bit stereo at 48 kHz with its level and frequency on both sides.
TEST_P(ChannelAudioPipeWide, ToneKeepsItsLevelAndFrequencyOnBothSides) {
    const WideCase& c = GetParam();
    constexpr int32_t kInRate = 44100;
    constexpr int32_t kOutRate = 48000;
    constexpr double kToneHz = 440;
    constexpr double kAmplitude = 0.125;  // of full scale: -21 dBFS RMS
    constexpr double kFullScale16 = 32768;
    constexpr double kFullScale32 = 2147483648.0;
    constexpr double kMaxLevelErrorDb = 0.2;
    constexpr double kMaxFrequencyErrorHz = 2;
    // The resampler's start-up is left out of the measure.
    constexpr size_t kSkipFrames = kOutRate / 10;
    const size_t frames = kInRate;  // one second
    const bool isFloat = c.format == AUDIO_FORMAT_PCM_FLOAT;
    // Holds for both formats tested here, float and 32-bit integer.
    constexpr int32_t kSampleBytes = 4;
    WidePcm pcm;
    // All-zero bytes are silence in either format, so channels outside the mask need no further
    // writing.
    pcm.bytes.assign(frames * c.channels * kSampleBytes, 0);
    for (size_t k = 0; k < frames; ++k) {
        const double v = kAmplitude * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(k) / kInRate);
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            if (!(c.mask & (1u << ch))) continue;
            uint8_t* p = pcm.bytes.data() + (k * c.channels + ch) * kSampleBytes;
            if (isFloat) {
                const float f = static_cast<float>(v);
                memcpy(p, &f, sizeof(f));
            } else {
                // The peak is 0.125 * 2^31 = 268,435,456, well inside the range of int32_t.
                const int32_t i = static_cast<int32_t>(std::lround(v * kFullScale32));
                memcpy(p, &i, sizeof(i));
            }
        }
    }
    // Built from the tail upwards, since each pipe takes its next one in the constructor. Init
    // then goes to the head alone, with the input's format.
    auto tail = std::make_shared<RecordingPipe>();
    auto resampler =
        std::make_shared<ROVivazevazo::ResamplerAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    auto pipe = std::make_shared<ChannelAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, resampler);
    ASSERT_EQ(pipe->init(makeMeta(kInRate, c.channels, c.format)), 0);
    Driver driver(pipe, 4096);
    // Offers the same buffer again until it is used up and the chain holds no more data, as one
    // second of PCM need not pass in a single call.
    driver.feed(pcm.buffer(kInRate, c.channels, kSampleBytes));
    driver.drain();
    std::vector<int16_t> out;
    for (const auto& seen : tail->seen) out.insert(out.end(), seen.samples.begin(), seen.samples.end());
    // The erase below needs more than 9600 samples to be there; without this guard a short output
    // would make it run past the end.
    ASSERT_GT(out.size(), 2 * kSkipFrames);
    // The samples are interleaved stereo, so the 4800 frames skipped (0.1 s) are 9600 samples.
    out.erase(out.begin(), out.begin() + 2 * kSkipFrames);
    // Full gain gives 0.125 * 32768 / sqrt(2), about 2896; the centre's share of 0.7071 gives
    // about 2048.
    const double expectedRms = c.gain * kAmplitude * kFullScale16 / std::sqrt(2.0);
    for (int side = 0; side < 2; ++side) {
        const auto s = channel(out, 2, side);
        // Compared as a ratio in decibels, so the tolerance is the same for loud and quiet rows:
        // 0.2 dB is about 2.3 percent.
        EXPECT_NEAR(20 * std::log10(rms(s) / expectedRms), 0, kMaxLevelErrorDb) << c.name << " side " << side;
        EXPECT_NEAR(frequencyHz(s, kOutRate), kToneHz, kMaxFrequencyErrorHz) << c.name << " side " << side;
    }
}

// The front pair and mono keep their full level, while a centre tone reaches each side at 0.7071,
// the same weights as for 16-bit input.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelAudioPipeWide,
    ::testing::Values(WideCase{"float stereo", AUDIO_FORMAT_PCM_FLOAT, 2, 0x3, 1.0},
                      WideCase{"float mono", AUDIO_FORMAT_PCM_FLOAT, 1, 0x1, 1.0},
                      WideCase{"float 5.1, centre", AUDIO_FORMAT_PCM_FLOAT, 6, 1u << 2, 0.7071},
                      WideCase{"float 5.1, front pair", AUDIO_FORMAT_PCM_FLOAT, 6, 0x3, 1.0},
                      WideCase{"32-bit mono", AUDIO_FORMAT_PCM_32_BIT, 1, 0x1, 1.0},
                      WideCase{"32-bit 5.1, centre", AUDIO_FORMAT_PCM_32_BIT, 6, 1u << 2, 0.7071}));

// The 1000 mono frames become 4000 bytes, but the tail takes at most 100 per call, so data is
// still held when work returns. After the flush none of it may remain, or it would come out ahead
// of the next input.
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
