// The 48 kHz conversion pipe and the converter code tables.
#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"

#include <audioeffect/AudioEffectProperties.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cstring>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Common/AudioUtils.h"

namespace resampler_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::AudioUtils;
using ROVivazevazo::ResamplerAudioPipe;

namespace {

// A rate's position in the list is its expected code, so the list must stay in code order. Code
// 18, one past the last entry, is the answer for rates outside the table, including zero and
// negative ones.
TEST(AudioUtilsCodes, SampleRateTypes) {
    const int32_t rates[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100,  48000,
                             64000, 88200, 96000, 128000, 176400, 192000, 256000, 352800, 384000};
    for (int32_t code = 0; code < 18; ++code) EXPECT_EQ(AudioUtils::getBrimtoneSampleRateType(rates[code]), code);
    for (int32_t rate : {50000, 0, -8000, 6000, 768000}) EXPECT_EQ(AudioUtils::getBrimtoneSampleRateType(rate), 18);
}

struct WidthCase {
    int32_t format;
    int32_t code;
};
class AudioUtilsBitWidth : public ::testing::TestWithParam<WidthCase> {};

// Checks both directions: the error line appears for undefined formats and must stay away for the
// ones that have a code.
TEST_P(AudioUtilsBitWidth, CodeOrErrorLine) {
    platform::ScopedLogCapture logs;
    EXPECT_EQ(AudioUtils::getBrimtoneBitWidthType(static_cast<audio_format_t>(GetParam().format)), GetParam().code);
    const std::string line = "[ZU M/M] getBrimtoneBitWidthType undefined format " + std::to_string(GetParam().format);
    EXPECT_EQ(logs.contains("AudioUtils", line), GetParam().code == AudioUtils::kUndefinedBitWidthType);
}

// 8.24 (4) and packed 24-bit (6) have distinct codes: their strides differ.
INSTANTIATE_TEST_SUITE_P(Formats0To6, AudioUtilsBitWidth,
                         ::testing::Values(WidthCase{0, -1}, WidthCase{1, 0}, WidthCase{2, -1}, WidthCase{3, 2},
                                           WidthCase{4, 4}, WidthCase{5, 3}, WidthCase{6, 1}));

struct CapacityCase {
    int32_t rate;
    uint64_t capacity;
};
class ResamplerCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The expected capacities equal 192000 divided by the whole part of 48000 / rate, with 1 as the
// smallest divisor. 8000 Hz divides by 6 and gives 32000; 44100 Hz has a ratio of 1.09 and 96000
// Hz one of 0.5, so both keep 192000.
TEST_P(ResamplerCapacity, FollowsTheUpSamplingRatio) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(GetParam().rate, 2)), 0);
    EXPECT_TRUE(pipe.hasConverter());
    EXPECT_EQ(pipe.getMaxCapacity(), GetParam().capacity);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerCapacity,
                         ::testing::Values(CapacityCase{44100, 192000}, CapacityCase{24000, 96000},
                                           CapacityCase{16000, 64000}, CapacityCase{8000, 32000},
                                           CapacityCase{96000, 192000}));

// The return value is the speed really applied, which can differ from the one asked for. 48000 x
// 0.25 is 12000, a converter rate, and is kept. 0.125 would need 6000 and is raised to 8000; 16
// would need 768000 and is lowered to 384000, a speed of 8. A rate between two table entries falls
// back to 8000, not to its nearest neighbour.
TEST(ResamplerAudioPipe, UpdateNewSpeedReachesTheConverterRates) {
    ResamplerAudioPipe pipe({}, nullptr);
    EXPECT_FLOAT_EQ(pipe.updateNewSpeed(48000, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(pipe.updateNewSpeed(48000, 0.125f), 8000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(pipe.updateNewSpeed(48000, 16.0f), 8.0f);
    EXPECT_FLOAT_EQ(pipe.updateNewSpeed(48000, 0.3f), 8000.0f / 48000.0f);  // 14400 Hz is no converter rate
}

TEST(ResamplerAudioPipe, FortyEightKiloHertzPassesUntouched) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    auto meta = makeMeta(48000, 2);
    ASSERT_EQ(pipe.init(meta), 0);
    EXPECT_FALSE(pipe.hasConverter());
    auto input = pcmBuffer(counter(2048), 48000, 2, makeItem(1), 500);
    auto output = std::make_shared<TaskBuffer>(4096u);
    pipe.work(input, output);
    ASSERT_EQ(tail->seen.size(), 1u);
    // The same buffer object arrives at the next pipe, so nothing was copied or converted on the
    // way.
    EXPECT_EQ(tail->seen[0].buffer, input.get());
    EXPECT_EQ(tail->seen[0].samples, counter(2048));
}

// Interleaved stereo samples of a 1 kHz tone in the given format.
std::vector<uint8_t> toneBytes(size_t frames, int32_t rate, int32_t format) {
    const auto t = tone(frames, 2, 0x3, 1000.0, 12000.0, rate);
    std::vector<uint8_t> bytes;
    for (int16_t s : t) {
        if (format == 1) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(s & 0xff), static_cast<uint8_t>((s >> 8) & 0xff)});
        } else if (format == 3) {
            // Puts the 16 bits at the top of the 32-bit sample, so full scale stays full scale. A
            // multiplication is used because left-shifting a negative value is not well defined in
            // older C++ standards.
            const int32_t v = static_cast<int32_t>(s) * 65536;
            uint8_t b[4];
            memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
        } else {
            // Scales to [-1, 1): -32768 becomes -1.0. Any format other than 1 and 3 ends up here,
            // so a new table row with another layout needs its own branch.
            const float v = static_cast<float>(s) / 32768.0f;
            uint8_t b[4];
            memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
    }
    return bytes;
}

// Takes raw bytes with an explicit depth, because the rig's pcmBuffer starts from int16_t samples
// and cannot express 32-bit or float input. Sizes are in bytes.
std::shared_ptr<TaskBuffer> bytesBuffer(const std::vector<uint8_t>& bytes, int32_t rate, int32_t depth,
                                        const std::shared_ptr<InputMediaItem>& item, int64_t timeUs, bool eos) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    auto buffer = std::make_shared<TaskBuffer>(const_cast<uint8_t*>(bytes.data()), n, n, true);
    buffer->setSampleRate(rate, 0);
    buffer->setByteDepth(depth, 0);
    buffer->setChannelCount(2, 0);
    buffer->setMediaItem(item, 0);
    buffer->setEOS(eos, 0);
    buffer->setTimeUs(timeUs);
    return buffer;
}

struct ToneCase {
    int32_t rate;
    int32_t format;
};
class ResamplerTone : public ::testing::TestWithParam<ToneCase> {};

// Feeds about a second of tone in equal chunks, then an empty buffer with the end of stream flag,
// then null inputs until the pipe holds nothing. The checks run over what the recorder saw: times,
// frame count, pitch and level.
TEST_P(ResamplerTone, SameFrequencyExactCountContinuousTimes) {
    const ToneCase& c = GetParam();
    const int32_t depth = c.format == 1 ? 2 : 4;
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    auto meta = makeMeta(c.rate, 2, c.format);
    ASSERT_EQ(pipe.init(meta), 0);
    int32_t v = 0;
    // init rewrites the meta it is given, so the next pipe is set up for what it will receive, 48
    // kHz in format 1, and not for the source format.
    ASSERT_TRUE(meta->findInt("inSampleRate", &v));
    EXPECT_EQ(v, 48000);
    ASSERT_TRUE(meta->findInt("inAudioFormat", &v));
    EXPECT_EQ(v, 1);

    auto item = makeItem(1, 0, 0, true, c.rate);
    // The division rounds down. 8000 Hz gives 7 chunks, 7168 frames, which are 43008 frames at 48
    // kHz and still cover the range up to 40000 examined below.
    const size_t chunkFrames = 1024, chunks = static_cast<size_t>(c.rate) / chunkFrames;  // about 1 s
    const auto bytes = toneBytes(chunkFrames * chunks, c.rate, c.format);
    auto output = std::make_shared<TaskBuffer>(4096u);
    const size_t chunkBytes = chunkFrames * 2 * depth;
    for (size_t k = 0; k < chunks; ++k) {
        std::vector<uint8_t> part(bytes.begin() + k * chunkBytes, bytes.begin() + (k + 1) * chunkBytes);
        // Each time is computed from the total frame position and not by adding up chunk lengths,
        // so rounding errors do not accumulate.
        auto input = bytesBuffer(part, c.rate, depth, item,
                                 static_cast<int64_t>(k * chunkFrames * 1000000 / static_cast<size_t>(c.rate)), false);
        pipe.work(input, output);
        EXPECT_FALSE(input->available());
    }
    auto eos = bytesBuffer({}, c.rate, depth, item,
                           static_cast<int64_t>(chunks * chunkFrames * 1000000 / static_cast<size_t>(c.rate)), true);
    pipe.work(eos, output);
    // A null input asks the pipe to go on with what it holds. The limit of 8 calls keeps the test
    // from hanging if the pipe never runs empty.
    for (int calls = 0; calls < 8 && pipe.getInternalBufferAvailable(); ++calls) pipe.work(nullptr, output);

    // Each input's output goes on at once, timed by its first frame: the converter's delay is trimmed, outputs are
    // back to back, and the end of stream brings out the rest.
    ASSERT_GT(tail->seen.size(), chunks / 2);
    uint64_t frames = 0;
    std::vector<int16_t> left;
    for (size_t k = 0; k < tail->seen.size(); ++k) {
        const auto& seen = tail->seen[k];
        if (k > 0) {
            const auto& prev = tail->seen[k - 1];
            // A 16-bit stereo frame takes 4 bytes, so size / 4 is the frame count. The tolerance
            // of 1 us covers the rounding of both times.
            EXPECT_NEAR(seen.timeUs, prev.timeUs + static_cast<int64_t>(prev.size / 4) * 1000000 / 48000, 1) << k;
        }
        frames += seen.size / 4;
        // The flag has to be on the last output and on no earlier one, or playback would end
        // before the drained rest.
        EXPECT_EQ(seen.eos, k + 1 == tail->seen.size());
        const auto l = channel(seen.samples, 2, 0);
        left.insert(left.end(), l.begin(), l.end());
    }
    // The expected count is rounded down: at 44100 Hz, 44032 input frames correspond to 47925.98
    // output frames, so 47925 must arrive.
    EXPECT_EQ(frames, chunks * chunkFrames * 48000 / static_cast<uint64_t>(c.rate));
    // Takes the middle of the signal, where neither the start nor the end of the stream affects
    // pitch and level.
    std::vector<int16_t> steady(left.begin() + 20000, left.begin() + 40000);
    EXPECT_NEAR(frequencyHz(steady, 48000), 1000.0, 5.0);
    // The RMS of a sine is its peak divided by the square root of 2, here about 8485. The
    // tolerance is 3% of the peak, 360.
    EXPECT_NEAR(rms(steady), 12000.0 / std::sqrt(2.0), 12000.0 * 0.03);
    // No delay: the tone starts at once (its first frames are at full level within the filter's settling).
    std::vector<int16_t> start(left.begin() + 48, left.begin() + 480);
    // The window covers nine whole periods of 48 frames, so no partial period distorts the level.
    // Untrimmed converter delay would show up as leading silence and pull it down.
    EXPECT_GT(rms(start), 12000.0 / std::sqrt(2.0) * 0.9);
}

INSTANTIATE_TEST_SUITE_P(RatesAndFormats, ResamplerTone,
                         ::testing::Values(ToneCase{8000, 1}, ToneCase{22050, 1}, ToneCase{44100, 1},
                                           ToneCase{96000, 1}, ToneCase{44100, 3}, ToneCase{22050, 3},
                                           ToneCase{44100, 5}, ToneCase{96000, 5}));

TEST(ResamplerAudioPipe, NextItemInTheSameFormatKeepsTheConverter) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    // Capturing starts after init, so the absence of the creation message at the end refers to the
    // NEXT_ITEM call alone.
    platform::ScopedLogCapture logs;
    auto meta = makeMeta(44100, 2);
    EXPECT_EQ(pipe.setParameter(AudioPipe::NEXT_ITEM, meta), 0);
    EXPECT_TRUE(logs.contains("ResamplerAudioPipe",
                              "[ZU M/M] ResamplerAudioPipe reuse resampler SampleRate 44100 channelCount 2"));
    int32_t rate = 0;
    // The new item comes with its own meta, which has to be rewritten to 48 kHz even though no
    // converter is created for it.
    ASSERT_TRUE(meta->findInt("inSampleRate", &rate));
    EXPECT_EQ(rate, 48000);
    EXPECT_FALSE(logs.containsSubstring("ResamplerAudioPipe", "success inSampleRate"));
}

TEST(ResamplerAudioPipe, HeldOutputLeavesTheInputUntouched) {
    auto tail = std::make_shared<RecordingPipe>(RecordingPipe::kDefaultMaxCapacity, 100);
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    auto item = makeItem(1, 0, 0, false, 44100);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // Inputs are taken until an output is ready; the tail keeps it.
    int64_t timeUs = 0;
    for (int calls = 0; calls < 8 && !pipe.getInternalBufferAvailable(); ++calls) {
        pipe.work(pcmBuffer(counter(8192), 44100, 2, item, timeUs), output);
        // 4096 frames at 44100 Hz last 92879 us, so the inputs follow one another without a gap.
        timeUs += 92879;
    }
    ASSERT_TRUE(pipe.getInternalBufferAvailable());
    // The count is taken before the next call, so the entry at this index is the one that call
    // adds.
    const size_t seen = tail->seen.size();
    auto next = pcmBuffer(counter(8192), 44100, 2, item, timeUs);
    // While an output is still held, the pipe offers it again before converting anything new. The
    // input keeps its 16384 bytes and its time, so the caller can present it again unchanged, and
    // the recorder sees the same output buffer twice.
    pipe.work(next, output);
    EXPECT_EQ(next->size(), 16384u);
    EXPECT_EQ(next->timeUs(), timeUs);
    ASSERT_EQ(tail->seen.size(), seen + 1);
    EXPECT_EQ(tail->seen[seen].buffer, tail->seen[seen - 1].buffer);
}

TEST(ResamplerAudioPipe, FlushDropsWhatTheConverterHeldBeforeTheSeek) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    auto item = makeItem(1, 0, 0, true, 44100);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // Leaves the converter with history and samples not yet delivered, which the flush has to
    // discard.
    for (int k = 0; k < 3; ++k) pipe.work(pcmBuffer(counter(8192), 44100, 2, item, k * 92879), output);
    pipe.flush();
    // Forgets the output from before the seek, so the counts below cover only what follows it.
    tail->seen.clear();
    // After the seek: exactly the new inputs' worth, from the new time on.
    const int64_t seekUs = 5000000;
    for (int k = 0; k < 3; ++k) {
        // The third input ends the stream, which makes the converter give up the samples it still
        // holds; without that the exact count below could not be reached.
        pipe.work(pcmBuffer(counter(8192), 44100, 2, item, seekUs + k * 92879, k == 2), output);
    }
    for (int calls = 0; calls < 8 && pipe.getInternalBufferAvailable(); ++calls) pipe.work(nullptr, output);
    ASSERT_FALSE(tail->seen.empty());
    EXPECT_EQ(tail->seen.front().timeUs, seekUs);
    uint64_t frames = 0;
    for (const auto& seen : tail->seen) frames += seen.size / 4;
    // 12288 input frames make 13374.69 output frames, rounded down to 13374. Samples left over
    // from before the flush would push the count above this. The product, 589824000, still fits 32
    // bits.
    EXPECT_EQ(frames, 3u * 4096 * 48000 / 44100);
    EXPECT_TRUE(tail->seen.back().eos);
}

// An end of stream without samples must still reach the next pipe, which would otherwise not learn
// that the stream is over. There is nothing to time it by except its own input time.
TEST(ResamplerAudioPipe, BareEndOfStreamComesOutEmptyWithItsFlagAndTime) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    auto eos = pcmBuffer({}, 44100, 2, makeItem(1, 0, 0, true, 44100), 777000, true);
    pipe.work(eos, std::make_shared<TaskBuffer>(4096u));
    ASSERT_EQ(tail->seen.size(), 1u);
    EXPECT_EQ(tail->seen[0].size, 0u);
    EXPECT_TRUE(tail->seen[0].eos);
    EXPECT_EQ(tail->seen[0].timeUs, 777000);
}

TEST(ResamplerAudioPipe, LargeInputIsConvertedAsFarAsTheOutputHolds) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(8000, 2)), 0);
    // 100,000 frames of 8 kHz would be 600,000 frames (2.4 MB) at 48 kHz.
    auto input = pcmBuffer(counter(200000), 8000, 2, makeItem(1, 0, 0, false, 8000), 0, true);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // The same input is offered repeatedly, since each call takes only as much as fits in one
    // output. The loop goes on after the input is used up, until the held output is gone too, and
    // its limit turns a stall into a failure instead of a hang.
    for (int calls = 0; calls < 40 && (input->available() || pipe.getInternalBufferAvailable()); ++calls) {
        pipe.work(input, output);
    }
    EXPECT_FALSE(input->available());
    ASSERT_GT(tail->seen.size(), 4u);
    uint64_t frames = 0;
    for (const auto& seen : tail->seen) {
        ASSERT_LE(seen.size, ResamplerAudioPipe::kOutputBufferBytes);
        frames += seen.size / 4;
    }
    // Six output frames per input frame, with no rounding: none may be lost or doubled where the
    // input was cut.
    EXPECT_EQ(frames, 600000u);
    // The second output comes from the middle of the same input, so its time must move on by the
    // length of the first and not repeat the input's time.
    EXPECT_NEAR(tail->seen[1].timeUs, static_cast<int64_t>(tail->seen[0].size / 4) * 1000000 / 48000, 1);
}

// One converter call per input, its output handed on in the same call with the input's item: 1 s of 44.1 kHz in
// 100 ms inputs gives 48,000 frames. The converter lags its input, so an output is timed by its first frame: the
// first at its input's time, each later one back to back with the one before and within the lag of its input.
TEST(ResamplerAudioPipe, EachInputsOutputGoesOnAtOnceTimedAsItsInput) {
    constexpr size_t kChunkFrames = 4410, kChunks = 10;
    constexpr int64_t kChunkUs = 100000;
    // The converter lags by less than ⌈max(1, out ÷ in) × 1024⌉ output frames.
    constexpr int64_t kMaxLagUs = 1115 * 1000000LL / 48000 + 1;
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    auto item = makeItem(1, 0, 0, true, 44100);
    auto output = std::make_shared<TaskBuffer>(4096u);
    const auto pcm = tone(kChunkFrames * kChunks, 2, 0x3, 1000.0, 12000.0, 44100);
    uint64_t frames = 0;
    for (size_t k = 0; k < kChunks; ++k) {
        const std::vector<int16_t> part(pcm.begin() + static_cast<std::ptrdiff_t>(2 * k * kChunkFrames),
                                        pcm.begin() + static_cast<std::ptrdiff_t>(2 * (k + 1) * kChunkFrames));
        const int64_t inputUs = static_cast<int64_t>(k) * kChunkUs;
        pipe.work(pcmBuffer(part, 44100, 2, item, inputUs, k + 1 == kChunks), output);
        // Asserted inside the loop because each call has to add exactly one output; a later total
        // could not show which input was delayed.
        ASSERT_EQ(tail->seen.size(), k + 1) << "input " << k << " gave no output in its own call";
        const auto& seen = tail->seen.back();
        EXPECT_GT(seen.size, 0u) << k;
        EXPECT_EQ(seen.item, item) << k;
        EXPECT_EQ(seen.eos, k + 1 == kChunks) << k;
        EXPECT_LE(seen.timeUs, inputUs) << k;
        // The converter's lag is below 1115 output frames, which with rounding allows a time at
        // most 23230 us before the input's.
        EXPECT_GE(seen.timeUs, inputUs - kMaxLagUs) << k;
        if (k == 0) {
            EXPECT_EQ(seen.timeUs, inputUs);
        } else {
            const auto& prev = tail->seen[k - 1];
            EXPECT_NEAR(seen.timeUs, prev.timeUs + static_cast<int64_t>(prev.size / 4) * 1000000 / 48000, 1) << k;
        }
        frames += seen.size / 4;
    }
    // 44100 frames convert to exactly 48000. The last input carries the end of stream, so the
    // frames held by the lag come out in that same call, without null inputs.
    EXPECT_EQ(frames, 48000u);
    EXPECT_FALSE(pipe.getInternalBufferAvailable()) << "nothing is held back";
    EXPECT_EQ(tail->unavailable, 0);
}

// Input times that jump inside a stream: the output jumps with them, keeping its distance behind its input.
TEST(ResamplerAudioPipe, AJumpOfTheInputTimeMovesTheOutputWithIt) {
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(44100, 2)), 0);
    auto item = makeItem(1, 0, 0, true, 44100);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // Each input lasts 100 ms, so 300000 would be the regular fourth time. The jump to 5000000
    // happens there, and the fifth input continues from it.
    const int64_t times[] = {0, 100000, 200000, 5000000, 5100000};
    for (int64_t timeUs : times) pipe.work(pcmBuffer(counter(2 * 4410), 44100, 2, item, timeUs), output);
    ASSERT_EQ(tail->seen.size(), 5u);
    // Measured on the third output, once the converter has settled; the first is timed at its
    // input and shows no lag.
    const int64_t lagUs = times[2] - tail->seen[2].timeUs;
    EXPECT_GT(lagUs, 0);
    // Only the input's jump may appear in the output time. Timing the output back to back would
    // leave it at the old position, and using the input time directly would lose the lag.
    EXPECT_EQ(times[3] - tail->seen[3].timeUs, lagUs);
    const int64_t thirdUs = static_cast<int64_t>(tail->seen[3].size / 4) * 1000000 / 48000;
    // After the jump the outputs are back to back again, continuing from the new position.
    EXPECT_NEAR(tail->seen[4].timeUs, tail->seen[3].timeUs + thirdUs, 1);
}

// Inputs shorter than the converter's lag: nothing goes on until the converter has made something, and then only
// output that is timed and carries its input's item; no emptied input reaches the next pipe.
TEST(ResamplerAudioPipe, NothingEmptyGoesOnWhileTheConverterFillsItsLag) {
    constexpr size_t kChunkFrames = 80, kChunks = 50;  // 10 ms at 8 kHz
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(8000, 2)), 0);
    auto item = makeItem(1, 0, 0, true, 8000);
    auto output = std::make_shared<TaskBuffer>(4096u);
    for (size_t k = 0; k < kChunks; ++k) {
        pipe.work(pcmBuffer(counter(2 * kChunkFrames), 8000, 2, item, static_cast<int64_t>(k) * 10000,
                            k + 1 == kChunks),
                  output);
    }
    EXPECT_EQ(tail->unavailable, 0);
    ASSERT_FALSE(tail->seen.empty());
    // By the bound used for the lag above, it can reach nearly 6 x 1024 = 6144 output frames here,
    // while one input makes only 480. Several inputs can therefore pass before the first output.
    EXPECT_LT(tail->seen.size(), kChunks) << "the first inputs are within the converter's lag";
    uint64_t frames = 0;
    for (size_t k = 0; k < tail->seen.size(); ++k) {
        const auto& seen = tail->seen[k];
        EXPECT_GT(seen.size, 0u) << k;
        EXPECT_EQ(seen.item, item) << k;
        if (k == 0) {
            // The first output appears during a later call but starts with the first frame of the
            // stream, so it has time 0 and not that of the input which released it.
            EXPECT_EQ(seen.timeUs, 0);
        } else {
            const auto& prev = tail->seen[k - 1];
            EXPECT_NEAR(seen.timeUs, prev.timeUs + static_cast<int64_t>(prev.size / 4) * 1000000 / 48000, 1) << k;
        }
        frames += seen.size / 4;
    }
    EXPECT_TRUE(tail->seen.back().eos);
    // 50 x 80 x 6 = 24000 frames: what the lag held back at the start must have come out by the
    // end.
    EXPECT_EQ(frames, kChunks * kChunkFrames * 6);
}

// What no converter can take still plays: as 48 kHz silence of the same length, with the error reported.
struct UnconvertibleCase {
    int32_t rate;
    int32_t format;
    bool factoryGone;
    const char* line;
};
class ResamplerUnconvertible : public ::testing::TestWithParam<UnconvertibleCase> {};

TEST_P(ResamplerUnconvertible, GivesSilenceOfTheSameLength) {
    const UnconvertibleCase& c = GetParam();
    // Held by a pointer outside the condition, so the property stays set for the whole test; a
    // plain local inside the if would be gone before init runs.
    std::unique_ptr<ScopedProperty> gone;
    if (c.factoryGone) gone = std::make_unique<ScopedProperty>(platform::kSrcUnavailableProperty, "1");
    auto tail = std::make_shared<RecordingPipe>();
    ResamplerAudioPipe pipe({}, tail);
    platform::ScopedLogCapture logs;
    auto meta = makeMeta(c.rate, 2, c.format);
    // The result reports the problem, yet the pipe remains usable: the meta still announces 48
    // kHz, because that is the rate of the silence it will deliver.
    EXPECT_EQ(pipe.init(meta), ResamplerAudioPipe::kResultNoConverter);
    EXPECT_TRUE(logs.contains("ResamplerAudioPipe", std::string("[ZU M/M] ResamplerAudioPipe ") + c.line));
    EXPECT_FALSE(pipe.hasConverter());
    int32_t rate = 0;
    ASSERT_TRUE(meta->findInt("inSampleRate", &rate));
    EXPECT_EQ(rate, 48000);
    // Format 2 uses one byte per sample and the others in this table use two, so the byte count
    // for the same duration differs.
    const int32_t sample = c.format == 2 ? 1 : 2;
    const size_t frames = static_cast<size_t>(c.rate) / 10;
    // The samples are non-zero, so the silence measured at the end must have been made by the pipe
    // and not passed through. The extra element is spare.
    std::vector<int16_t> pcm(frames * 2 * sample / 2 + 1, 1234);
    auto input = pcmBuffer(pcm, c.rate, 2, makeItem(1), 0, true);
    // Cuts the spare sample off again. The range and the segment size have to agree; for format 2
    // both become 4410 x 2 x 1 = 8820 bytes.
    input->setRange(0, static_cast<uint32_t>(frames * 2 * sample));
    input->getSegmentInfo(0)->size = static_cast<uint32_t>(frames * 2 * sample);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    ASSERT_EQ(tail->seen.size(), 1u);
    // A tenth of a second at either source rate is 4800 frames of 4 bytes at 48 kHz.
    EXPECT_EQ(tail->seen[0].size, 4800u * 4);
    EXPECT_TRUE(tail->seen[0].eos);
    EXPECT_EQ(rms(tail->seen[0].samples), 0.0);
}

// Covers the two points of failure: the factory gives no converter, or the converter exists but
// refuses its setup. The refused values are the ones the code tables reject, 50000 as a rate and 2
// as a format.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResamplerUnconvertible,
    ::testing::Values(UnconvertibleCase{44100, 1, true, "Brimtone_SRC384_Factory::Create failed"},
                      UnconvertibleCase{50000, 1, false, "mResampler->init failed"},
                      UnconvertibleCase{44100, 2, false, "mResampler->init failed"}));

}  // namespace

}  // namespace resampler_audio_pipe_test
