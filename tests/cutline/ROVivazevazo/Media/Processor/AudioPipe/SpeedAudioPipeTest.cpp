// The speed pipe and its engines: speeds per item kind, engine choice and re-use, chunking, the front end below 0.5
// and the end of stream.
#include "ROVivazevazo/Media/Processor/AudioPipe/SpeedAudioPipe.h"

#include <gtest/gtest.h>
#include <media/AudioResampler.h>
#include <platform/LogCapture.h>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/MediaAudioBufferProvider.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/ResamplerAudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/SonicSpeedController.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/VspSpeedController.h"

namespace speed_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::MediaAudioBufferProvider;
using ROVivazevazo::SonicSpeedController;
using ROVivazevazo::SpeedAudioPipe;
using ROVivazevazo::SpeedController;
using ROVivazevazo::VspSpeedController;

namespace {

// The speed that getSpeedFromInput must return for a recording mode and a region speed. Mode 12
// expects a value other than the region's own, while 0, 1 and 7 expect the region speed unchanged.
struct FromInputCase {
    int32_t mode;
    float regionSpeed;
    float speed;
};
class SpeedFromInput : public ::testing::TestWithParam<FromInputCase> {};

// getSpeedFromInput is asked directly, so the pipe needs neither init nor a next pipe here.
TEST_P(SpeedFromInput, LeavesWhatTheResamplerDid) {
    const FromInputCase& c = GetParam();
    SpeedAudioPipe pipe({}, nullptr);
    // The buffer starts 100 us into the timeline, inside the first region at each tested speed:
    // even at 2.0 that region lasts 500 ms. The second region's 1.0 must not reach the result.
    auto item = videoItem(1, 10000, {{0, 1000, c.regionSpeed}, {1000, 10000, 1.0f}}, c.mode);
    EXPECT_FLOAT_EQ(pipe.getSpeedFromInput(pcmBuffer(counter(64), 48000, 2, item, 100)), c.speed);
}

// With mode 12, region speeds 0.25, 0.5 and 2.0 leave nothing for this pipe to do (1.0), and only
// 0.125 leaves 0.75.
INSTANTIATE_TEST_SUITE_P(Cases, SpeedFromInput,
                         ::testing::Values(FromInputCase{12, 0.125f, 0.75f}, FromInputCase{12, 0.25f, 1.0f},
                                           FromInputCase{12, 0.5f, 1.0f}, FromInputCase{12, 2.0f, 1.0f},
                                           FromInputCase{0, 0.125f, 0.125f}, FromInputCase{1, 0.25f, 0.25f},
                                           FromInputCase{7, 0.25f, 0.25f}));

// Runs one input per region through the pipe and returns the engine after each.
std::vector<SpeedController*> enginesFor(SpeedAudioPipe& pipe, const std::shared_ptr<InputMediaItem>& item,
                                         const std::vector<int64_t>& timesUs) {
    // Raw pointers that own nothing: an engine the pipe has since replaced may be compared here
    // but not dereferenced.
    std::vector<SpeedController*> engines;
    auto output = std::make_shared<TaskBuffer>(4096u);
    // 4096 samples are 2048 stereo frames or 8192 bytes, twice what the output buffer holds.
    const auto pcm = counter(4096);
    for (int64_t t : timesUs) {
        // Offered until taken, as the chain's owner does: an engine that is left first hands on what it held.
        auto input = pcmBuffer(pcm, 48000, 2, item, t);
        // The limit of 10 calls turns a pipe that never takes its input into a failed expectation
        // instead of an endless loop.
        for (int calls = 0; calls < 10 && input->available(); ++calls) pipe.work(input, output);
        EXPECT_FALSE(input->available()) << t;
        engines.push_back(pipe.speedController().get());
    }
    return engines;
}

TEST(SpeedAudioPipe, CrossingHalfSpeedReplacesSonicOtherChangesRetarget) {
    auto tail = std::make_shared<RecordingPipe>();
    SpeedAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    // Content 0-1 s at 0.6 (adjusted 0-1.667 s), 1-2 s at 0.4 (to 4.167 s), 2-3 s at 0.8.
    auto item = videoItem(1, 10000, {{0, 1000, 0.6f}, {1000, 2000, 0.4f}, {2000, 3000, 0.8f}, {3000, 10000, 1.0f}});
    platform::ScopedLogCapture logs;
    // Timeline times, not content times: 2 s falls between 1.667 s and 4.167 s and so in the 0.4
    // region, 4.5 s in the 0.8 region.
    const auto engines = enginesFor(pipe, item, {0, 2000000, 4500000});
    ASSERT_NE(engines[0], nullptr);
    EXPECT_NE(engines[1], engines[0]);
    EXPECT_TRUE(logs.contains("SpeedAudioPipe",
                              "[ZU M/M] isNewControllerNeeded prev speed 0.600000, current speed 0.400000"));
    EXPECT_NE(engines[2], engines[1]);  // back above 0.5
    EXPECT_FLOAT_EQ(pipe.speed(), 0.8f);

    SpeedAudioPipe again({}, std::make_shared<RecordingPipe>());
    ASSERT_EQ(again.init(makeMeta(48000, 2)), 0);
    // On the timeline the 0.6 region ends at 1.667 s and the 0.8 region at 2.917 s, so the inputs
    // at 0, 2 and 3 s meet 0.6, 0.8 and 1.0.
    auto retarget = videoItem(2, 10000, {{0, 1000, 0.6f}, {1000, 2000, 0.8f}, {2000, 10000, 1.0f}});
    const auto same = enginesFor(again, retarget, {0, 2000000, 3000000});
    EXPECT_EQ(same[0], same[1]);
    EXPECT_EQ(same[2], nullptr);  // back at 1.0: no engine
}

TEST(SpeedAudioPipe, SlowMotionV1KeepsTheVspEngine) {
    SpeedAudioPipe pipe({}, std::make_shared<RecordingPipe>());
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto item = videoItem(1, 10000, {{0, 1000, 0.6f}, {1000, 2000, 0.5f}, {2000, 3000, 0.25f}, {3000, 10000, 1.0f}}, 1);
    const auto engines = enginesFor(pipe, item, {0, 2000000, 4000000});
    ASSERT_NE(dynamic_cast<VspSpeedController*>(engines[0]), nullptr);
    EXPECT_EQ(engines[1], engines[0]);
    EXPECT_EQ(engines[2], engines[0]);
    // Exactly 0.5 is moved just above itself, and other values such as 0.25 stay. EXPECT_FLOAT_EQ
    // allows 4 float steps, and 0.500001 lies about 17 steps from 0.5, so a plain 0.5 would fail.
    EXPECT_FLOAT_EQ(VspSpeedController::processorSpeed(0.5f), 0.500001f);
    EXPECT_FLOAT_EQ(VspSpeedController::processorSpeed(0.25f), 0.25f);
}

TEST(SpeedAudioPipe, WithoutRegionsNoEngineAndBuffersUnchanged) {
    auto tail = std::make_shared<RecordingPipe>();
    SpeedAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto input = pcmBuffer(counter(4096), 48000, 2, videoItem(1, 10000, {}), 0);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    EXPECT_EQ(pipe.speedController(), nullptr);
    ASSERT_EQ(tail->seen.size(), 1u);
    // The same address proves that the input itself was handed on, not a copy with equal samples.
    EXPECT_EQ(tail->seen[0].buffer, input.get());
}

// After a refused init the pipe still has to pass audio on: the 2x region is ignored and the input
// reaches the tail as it came.
TEST(SpeedAudioPipe, InputOtherThan48kIsRefusedNotAborted) {
    auto tail = std::make_shared<RecordingPipe>();
    SpeedAudioPipe pipe({}, tail);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(pipe.init(makeMeta(50000, 2)), AudioPipe::kResultUnsupportedFormat);
    EXPECT_TRUE(logs.containsSubstring("SpeedAudioPipe", "unsupported input sampleRate 50000"));
    auto input = pcmBuffer(counter(4096), 50000, 2, videoItem(1, 10000, {{0, 10000, 2.0f}}), 0);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    // at() throws when nothing reached the tail, so the test fails without reading past the end.
    EXPECT_EQ(tail->seen.at(0).buffer, input.get());
}

// 4 s of a 1 kHz tone at one region speed through the pipe, 4096-byte inputs, the last with end of stream.
struct Played {
    std::vector<int16_t> samples;
    bool lastEos = false;
    int minusEleven = 0;
};
Played playAt(float speed, size_t frames = 4 * 48000) {
    auto tail = std::make_shared<RecordingPipe>();
    SpeedAudioPipe pipe({}, tail);
    EXPECT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto item = videoItem(1, 10000, {{0, 10000, speed}});
    const auto pcm = tone(frames, 2, 0x3, 1000.0, 10000.0);
    auto output = std::make_shared<TaskBuffer>(4096u);
    Played played;
    // In frames, 4000 bytes each. The frame count must be a multiple of 1000, because every part
    // is cut at full length; the default 192,000 gives 192 parts.
    const size_t chunk = 1000;
    for (size_t f = 0; f < frames; f += chunk) {
        std::vector<int16_t> part(pcm.begin() + f * 2, pcm.begin() + (f + chunk) * 2);
        // Content time divided by the speed gives the timeline time: at 0.25, frame 48,000 is 1 s
        // of content and is stamped 4 s.
        const int64_t t = static_cast<int64_t>(static_cast<double>(f) / 48000 / speed * 1e6);
        auto input = pcmBuffer(part, 48000, 2, item, t, f + chunk >= frames);
        // The second condition goes on calling after the input is taken, until the pipe has handed
        // on what it holds. After the last input this is what brings out the tail of the sound and
        // the end of stream.
        for (int calls = 0; calls < 10 && (input->available() || pipe.getInternalBufferAvailable()); ++calls) {
            if (pipe.work(input, output) == AudioPipe::kResultIncomplete) ++played.minusEleven;
        }
    }
    for (const auto& seen : tail->seen) {
        played.samples.insert(played.samples.end(), seen.samples.begin(), seen.samples.end());
        // Overwritten by each buffer, so an end of stream that came before the last buffer does
        // not count.
        played.lastEos = seen.eos;
    }
    return played;
}

struct PlayCase {
    float speed;
    double frequency;  // pitch kept above 0.5; × 0.7 below
    double level;      // × 0.4 below 0.5
};
class SpeedAudioPipePlays : public ::testing::TestWithParam<PlayCase> {};

TEST_P(SpeedAudioPipePlays, LengthPitchLevelAndTheDrainedEnd) {
    const PlayCase& c = GetParam();
    const Played played = playAt(c.speed);
    const double frames = static_cast<double>(played.samples.size()) / 2;
    // 192,000 input frames become 96,000 at 2.0, 320,000 at 0.6 and 768,000 at 0.25, each within
    // 1%.
    EXPECT_NEAR(frames, 4 * 48000 / c.speed, 4 * 48000 / c.speed * 0.01);
    EXPECT_TRUE(played.lastEos);
    const auto left = channel(played.samples, 2, 0);
    // Only the middle half is measured, so that the start and the drained end do not disturb pitch
    // and level.
    std::vector<int16_t> steady(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 4),
                                left.begin() + static_cast<std::ptrdiff_t>(left.size() * 3 / 4));
    EXPECT_NEAR(frequencyHz(steady, 48000), c.frequency, c.frequency * 0.02);
    // The RMS of a sine is its peak over the square root of 2: about 7071 for the input's 10,000,
    // and about 2828 at 0.4 times the level.
    EXPECT_NEAR(rms(steady), c.level * 10000 / std::sqrt(2.0), c.level * 10000 / std::sqrt(2.0) * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedAudioPipePlays,
                         ::testing::Values(PlayCase{2.0f, 1000, 1.0}, PlayCase{0.6f, 1000, 1.0},
                                           PlayCase{0.25f, 700, 0.4}));

// A clip whose content runs at 1.0, 0.25, 1.0, 4.0 and 1.0 (a second each): a tone with a short loud burst in the
// middle of each normal-speed second and of the slow one, in 1024-frame inputs that straddle the region borders, as
// the decoder gives them.
struct SpeedSpan {
    double startS, endS, speed;
};
// The spans must be in order and without gaps from 0, since timelineOf adds them up from the
// front.
constexpr SpeedSpan kRegions[] = {{0, 1, 1.0}, {1, 2, 0.25}, {2, 3, 1.0}, {3, 4, 4.0}, {4, 5, 1.0}};

// Timeline seconds at which a content time plays: each span adds its covered content divided by
// its speed. Content 1.5 s gives 1 + 0.5 / 0.25 = 3 s, and the whole 5 s give 1 + 4 + 1 + 0.25 + 1
// = 7.25 s.
double timelineOf(double contentS) {
    double t = 0;
    for (const SpeedSpan& r : kRegions) {
        if (contentS <= r.startS) break;
        t += (std::min(contentS, r.endS) - r.startS) / r.speed;
    }
    return t;
}

// Index of the first frame of the left channel at or after `from` whose level exceeds `threshold`, or -1.
long onsetAfter(const std::vector<int16_t>& left, size_t from, int threshold) {
    // The int cast comes before the comparison so that the full 16-bit range, -32768 included, has
    // a magnitude.
    for (size_t i = from; i < left.size(); ++i) {
        if (std::abs(static_cast<int>(left[i])) > threshold) return static_cast<long>(i);
    }
    return -1;
}

// The regions listed in full, or only those of another speed than 1 as the kit sends them; PCM at 48 kHz straight
// into the speed pipe, or at 44.1 kHz through the resampler in front of it.
struct SyncCase {
    int32_t rate;
    bool onlyOtherSpeeds;
};
class SpeedAudioPipeSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SpeedAudioPipeSync, RegionsKeepTheirLengthAndTheSoundStaysInSync) {
    const SyncCase& c = GetParam();
    constexpr int32_t kOutRate = 48000;
    constexpr size_t kChunkFrames = 1024;
    // Content seconds. The 4x second has no burst of its own; a wrong length there would show in
    // the burst at 4.5 s.
    constexpr double kBurstAtS[] = {0.5, 1.5, 2.5, 4.5};
    constexpr double kBurstS = 0.01;
    // Onsets may be off by 5 ms. The total length may be off by 1 ms for each of the two regions
    // that change speed.
    constexpr double kToleranceS = 0.005, kLengthPerRegionS = 0.001;
    const size_t frames = 5 * static_cast<size_t>(c.rate);
    auto tail = std::make_shared<RecordingPipe>();
    auto speed = std::make_shared<SpeedAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    // The pipe that inputs are offered to: the speed pipe itself at 48 kHz, otherwise the
    // resampler that feeds it.
    std::shared_ptr<AudioPipe> head = speed;
    if (c.rate != kOutRate) {
        head = std::make_shared<ROVivazevazo::ResamplerAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{},
                                                                  speed);
    }
    // Only the head is initialised here, so a speed pipe behind the resampler relies on the chain
    // for its format.
    ASSERT_EQ(head->init(makeMeta(c.rate, 2)), 0);
    std::vector<RegionSpec> regions;
    for (const SpeedSpan& r : kRegions) {
        if (c.onlyOtherSpeeds && r.speed == 1.0) continue;
        regions.push_back({static_cast<int64_t>(r.startS * 1000), static_cast<int64_t>(r.endS * 1000),
                           static_cast<float>(r.speed)});
    }
    auto item = videoItem(1, 5000, regions, 0, false, c.rate);
    // The steady tone peaks at 3000, below both burst thresholds used further down, so it can't be
    // mistaken for a burst.
    auto pcm = tone(frames, 2, 0x3, 1000.0, 3000.0, c.rate);
    const auto burst = tone(static_cast<size_t>(kBurstS * c.rate), 2, 0x3, 3000.0, 16000.0, c.rate);
    for (double at : kBurstAtS) {
        // Doubled after the cast, so that the index is even and the burst begins on a left sample:
        // 0.5 s at 48 kHz is frame 24,000, index 48,000.
        const size_t first = static_cast<size_t>(at * c.rate) * 2;
        // Tone and burst together reach at most 19,000, which fits 16 bits.
        for (size_t i = 0; i < burst.size(); ++i) pcm[first + i] = static_cast<int16_t>(pcm[first + i] + burst[i]);
    }
    auto output = std::make_shared<TaskBuffer>(4096u);
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        // The last input is shorter: 240,000 frames make 234 full inputs and one of 384 frames.
        const size_t n = std::min(kChunkFrames, frames - f);
        const std::vector<int16_t> part(pcm.begin() + static_cast<std::ptrdiff_t>(2 * f),
                                        pcm.begin() + static_cast<std::ptrdiff_t>(2 * (f + n)));
        // Computed anew from the content position, so rounding does not add up. Frame 48,128 lies
        // 2.667 ms into the slow second and is stamped 1.010667 s; the input before it contains
        // the border at frame 48,000.
        const auto timeUs = static_cast<int64_t>(std::llround(timelineOf(static_cast<double>(f) / c.rate) * 1e6));
        auto input = pcmBuffer(part, c.rate, 2, item, timeUs, f + n >= frames);
        // Offered until taken, and what the pipes hold handed on, as the chain's owner does.
        for (int calls = 0; calls < 20 && (input->available() || head->getInternalBufferAvailable()); ++calls) {
            head->work(input, output);
        }
        ASSERT_FALSE(input->available()) << "input at " << timeUs << " us not taken";
    }
    std::vector<int16_t> samples;
    for (const auto& seen : tail->seen) samples.insert(samples.end(), seen.samples.begin(), seen.samples.end());
    const auto left = channel(samples, 2, 0);
    const double lengthS = static_cast<double>(left.size()) / kOutRate;
    EXPECT_NEAR(lengthS, timelineOf(5.0), 2 * kLengthPerRegionS) << "the two regions' audio lost or gained length";
    for (double at : kBurstAtS) {
        const double expectedS = timelineOf(at);
        // Below speed 0.5 the level is 0.4 times the input's.
        const int threshold = at > kRegions[1].startS && at < kRegions[1].endS ? 4000 : 10000;
        // The search starts 100 ms early, so a burst that comes too soon is found and then fails
        // the tolerance, while the previous burst, more than a second earlier, stays out of reach.
        const long onset = onsetAfter(left, static_cast<size_t>((expectedS - 0.1) * kOutRate), threshold);
        ASSERT_GE(onset, 0) << "no burst after " << expectedS << " s";
        EXPECT_NEAR(static_cast<double>(onset) / kOutRate, expectedS, kToleranceS) << "burst of content " << at << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndRegionLists, SpeedAudioPipeSync,
                         ::testing::Values(SyncCase{48000, false}, SyncCase{48000, true}, SyncCase{44100, true}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                             // Test names must be unique within the suite, and two cases share a
                             // rate, so the kind of region list is part of the name.
                             return std::to_string(info.param.rate) +
                                    (info.param.onlyOtherSpeeds ? "OtherSpeedsOnly" : "AllListed");
                         });

TEST(SpeedController, CreateByType) {
    EXPECT_NE(dynamic_cast<SonicSpeedController*>(SpeedController::Create(SpeedController::Sonic).get()), nullptr);
    EXPECT_NE(dynamic_cast<VspSpeedController*>(SpeedController::Create(SpeedController::Vsp).get()), nullptr);
    platform::ScopedLogCapture logs;
    // No engine has the value 3: the result is null and the type is logged.
    EXPECT_EQ(SpeedController::Create(static_cast<SpeedController::SpeedType>(3)), nullptr);
    EXPECT_TRUE(logs.contains("SpeedController", "[ZU M/M] undefined speedType 3"));
}

// setSpeed decides on the front end, so a controller initialised at 0.6 gains it once its speed
// drops to 0.25.
TEST(SonicSpeedController, FrontEndBelowHalfSpeedOnly) {
    SonicSpeedController sonic;
    ASSERT_EQ(sonic.init(48000, 2, 4, 0.6f), 0);
    ASSERT_EQ(sonic.setSpeed(0.6f), 0);
    EXPECT_FALSE(sonic.hasFrontEnd());
    ASSERT_EQ(sonic.setSpeed(0.25f), 0);
    EXPECT_TRUE(sonic.hasFrontEnd());
    // 48,000 / 68,570 is about 0.7: audio resampled to this rate but played at 48 kHz sounds at
    // 0.7 times its pitch, hence the 700 Hz expected of a 1 kHz tone at 0.25.
    EXPECT_EQ(sonic.frontEndRate(), 68570);
}

TEST(SonicSpeedController, FeedsSonicInChunksOf2048Bytes) {
    SonicSpeedController sonic;
    ASSERT_EQ(sonic.init(48000, 2, 4, 0.25f), 0);
    ASSERT_EQ(sonic.setSpeed(0.25f), 0);
    // 2500 samples are 1250 stereo frames or 5000 bytes, which split into 2048 + 2048 + 904.
    std::vector<int16_t> pcm(2500, 100);
    auto input = pcmBuffer(pcm, 48000, 2, makeItem(1), 0);
    platform::ScopedLogCapture logs;
    sonic.process(input);
    std::vector<std::string> chunks;
    for (const auto& line : logs.lines()) {
        // The front end logs other lines too, and only those that announce a chunk are collected,
        // in order.
        if (line.message.find("postProcessResampler. bufferSize(") != std::string::npos) chunks.push_back(line.message);
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{
                          "[ZU M/M]  processResampler postProcessResampler. bufferSize(2048), inputFrames(512)",
                          "[ZU M/M]  processResampler postProcessResampler. bufferSize(2048), inputFrames(512)",
                          "[ZU M/M]  processResampler postProcessResampler. bufferSize(904), inputFrames(226)"}));
    // A full chunk of 512 frames grows by 68,570 / 48,000 to 731.4, of which 731 whole frames come
    // out.
    EXPECT_TRUE(logs.contains("SonicSpeedController",
                              "[ZU M/M]  processResampler outputFrames(731), framesResampled(731)"));
    EXPECT_FALSE(input->available());
}

// The provider lends pointers into the caller's PCM instead of copying it: 100 frames, asked for
// as 60 and 60, come as 60 and 40, and then there is nothing left.
TEST(MediaAudioBufferProvider, GrantsTheRestThenNotEnoughData) {
    std::vector<int16_t> pcm(2 * 100);
    MediaAudioBufferProvider provider(pcm.data(), 100, 4);
    android::AudioBufferProvider::Buffer buffer;
    buffer.frameCount = 60;
    ASSERT_EQ(provider.getNextBuffer(&buffer), 0);
    EXPECT_EQ(buffer.raw, pcm.data());
    provider.releaseBuffer(&buffer);
    EXPECT_EQ(buffer.raw, nullptr);
    EXPECT_EQ(buffer.frameCount, 0u);
    // releaseBuffer has cleared the count, so each request must set it again.
    buffer.frameCount = 60;
    ASSERT_EQ(provider.getNextBuffer(&buffer), 0);
    EXPECT_EQ(buffer.frameCount, 40u);
    // The second grant starts 60 frames in, which is 120 samples of stereo.
    EXPECT_EQ(buffer.raw, pcm.data() + 2 * 60);
    provider.releaseBuffer(&buffer);
    buffer.frameCount = 10;
    EXPECT_EQ(provider.getNextBuffer(&buffer), android::AudioBufferProvider::NOT_ENOUGH_DATA);
    EXPECT_EQ(buffer.raw, nullptr);
}

}  // namespace

}  // namespace speed_audio_pipe_test
