// A chain of silence, channel, split and assembly pipes driven by the owners' protocol across an item change.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"

namespace audio_pipe_chain_test {

using namespace audiopipetest;
using ROVivazevazo::TimeConverter;

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kOutputBytes = 4096;
constexpr size_t kChunkFrames = 2048;
// How long -11 (the separation engine still working on its block) is retried in a row: generous, for a sanitizer
// build on a busy machine.
constexpr auto kRetryWindow = std::chrono::seconds(30);

// Decoder-like chunks of one item, stamped with the time of their first frame.
std::vector<std::shared_ptr<TaskBuffer>> chunks(const std::vector<int16_t>& samples, int32_t channels,
                                                const std::shared_ptr<InputMediaItem>& item, int64_t startUs) {
    std::vector<std::shared_ptr<TaskBuffer>> out;
    const size_t frames = samples.size() / channels;
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - f);
        std::vector<int16_t> part(samples.begin() + f * channels, samples.begin() + (f + n) * channels);
        out.push_back(pcmBuffer(part, kRate, channels, item, startUs + static_cast<int64_t>(f) * 1000000 / kRate,
                                f + n == frames));
    }
    return out;
}

TEST(AudioPipeChain, TwoPaddedItemsMonoThenFivePointOne) {
    auto head = AudioPipe::Create({}, AudioPipe::kSilence | AudioPipe::kChannel | AudioPipe::kSplitPcm |
                                          AudioPipe::kAssemble);
    ASSERT_EQ(head->init(makeMeta(kRate, 1, 1, 0)), 0);

    // Item 1: 100 ms padding, then 200 ms of mono. Item 2 follows at 300 ms: 50 ms padding, 100 ms of 5.1.
    auto first = makeItem(1, 0, 100, false, kRate, 1);
    auto second = makeItem(2, 300, 50, true, kRate, 6);
    const size_t monoFrames = 9600, surroundFrames = 4800;
    const auto mono = counter(monoFrames, 1);
    std::vector<int16_t> surround(surroundFrames * 6, 0);
    for (size_t k = 0; k < surroundFrames; ++k) {  // counters on the front pair only: the mix leaves them exact
        surround[k * 6] = static_cast<int16_t>(20000 + k);
        surround[k * 6 + 1] = static_cast<int16_t>(-20000 - static_cast<int32_t>(k));
    }

    Driver driver(head, kOutputBytes);
    for (const auto& input : chunks(mono, 1, first, 100000)) driver.feed(input);
    head->flush();
    ASSERT_EQ(head->setParameter(AudioPipe::NEXT_ITEM, makeMeta(kRate, 6, 1, 0)), 0);
    for (const auto& input : chunks(surround, 6, second, 350000)) driver.feed(input);
    driver.drain();

    // Expected stereo stream: silence, item 1 on both sides, silence, item 2's front pair.
    std::vector<int16_t> expected(4800 * 2, 0);
    for (int16_t s : mono) {
        expected.push_back(s);
        expected.push_back(s);
    }
    expected.insert(expected.end(), 2400 * 2, 0);
    for (size_t k = 0; k < surroundFrames; ++k) {
        expected.push_back(surround[k * 6]);
        expected.push_back(surround[k * 6 + 1]);
    }

    std::vector<int16_t> produced;
    size_t frame = 0;
    ASSERT_FALSE(driver.outputs.empty());
    for (size_t i = 0; i < driver.outputs.size(); ++i) {
        const auto& out = driver.outputs[i];
        const bool last = i + 1 == driver.outputs.size();
        EXPECT_EQ(out->size() == kOutputBytes, !last || expected.size() * 2 % kOutputBytes == 0) << i;
        // Stamped with the time of its first byte: the timeline is continuous at 48 kHz.
        // (input chunks carry whole microseconds, so the stamp may sit one below the exact time)
        EXPECT_LE(std::abs(out->timeUs() - static_cast<int64_t>(frame) * 1000000 / kRate), 1) << i;
        bool eos = false;
        for (size_t s = 0; s < out->segmentCount(); ++s) eos = eos || out->isEOS(static_cast<int>(s));
        EXPECT_EQ(eos, last) << i;
        const auto samples = samplesOf(*out);
        produced.insert(produced.end(), samples.begin(), samples.end());
        frame += samples.size() / 2;
    }
    EXPECT_EQ(produced, expected);
    EXPECT_EQ(driver.pending()->size(), 0u);
}

}  // namespace

// Every pipe on a slow-motion recording whose sources are remixed: one second of content at 1.0, then one played at
// 0.25, which lasts five seconds on the timeline. With a scanner the remix separates on its looper.
class FullChainSlowMotion : public ::testing::TestWithParam<bool> {};

TEST_P(FullChainSlowMotion, LastsTheRegionsTimelineWithContiguousTimes) {
    auto context = std::make_shared<ROVivazevazo::MultimediaContext>();
    context->initialize();
    context->setSolutionManager(std::make_shared<ROVivazevazo::AnalyzeSolutionManager>());
    std::shared_ptr<ROVivazevazo::AudioScanner> scanner;
    if (GetParam()) {
        scanner = std::make_shared<ROVivazevazo::AudioScanner>();
        ASSERT_EQ(scanner->initialize(std::make_shared<Task>(), nullptr), 0);
        context->getSolutionManager()->add(ROVivazevazo::AudioScanner::SOLUTION_KEY, scanner);
    }
    auto head = AudioPipe::Create(context, 0xFFF);
    auto meta = makeMeta(kRate, 2, 1, 0);
    meta->setBool("isSlowMotionV2", true);
    ASSERT_EQ(head->init(meta), 0);
    auto item = videoItem(1, 2000, {{0, 1000, 1.0f}, {1000, 2000, 0.25f}}, 12, true);
    const auto pcm = tone(kRate * 2, 2, 0x3, 440.0, 8000.0);

    // Decoder chunks stamped on the timeline; -11 is retried for at most kRetryWindow in a row.
    std::vector<std::shared_ptr<TaskBuffer>> outputs;
    auto out = std::make_shared<TaskBuffer>(kOutputBytes, VUVurevoruvo::MULTI_SEGMENT);
    auto deadline = std::chrono::steady_clock::now() + kRetryWindow;
    const auto step = [&](const std::shared_ptr<TaskBuffer>& input) {
        const int rc = head->work(input, out);
        if (rc == -11) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return std::chrono::steady_clock::now() < deadline;
        }
        deadline = std::chrono::steady_clock::now() + kRetryWindow;
        if (rc == 0 && out->size() > 0) {
            outputs.push_back(out);
            out = std::make_shared<TaskBuffer>(kOutputBytes, VUVurevoruvo::MULTI_SEGMENT);
        }
        return rc == 0;
    };
    const size_t frames = pcm.size() / 2;
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - f);
        std::vector<int16_t> part(pcm.begin() + f * 2, pcm.begin() + (f + n) * 2);
        const int64_t contentUs = static_cast<int64_t>(f) * 1000000 / kRate;
        const int64_t timeUs = contentUs < 1000000 ? contentUs : 1000000 + (contentUs - 1000000) * 4;
        auto input = pcmBuffer(part, kRate, 2, item, timeUs, f + n == frames);
        while (input->available()) ASSERT_TRUE(step(input)) << timeUs;
    }
    while (head->getInternalBufferAvailable()) ASSERT_TRUE(step(nullptr));
    if (scanner != nullptr) scanner->finalize();

    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front()->timeUs(), 0);
    EXPECT_TRUE(outputs.back()->isEOS(static_cast<int>(outputs.back()->segmentCount()) - 1));
    // The regions' five seconds are covered without gap or overlap, each output timed by its own length.
    const int64_t chunkUs = 1000000 * kOutputBytes / (kRate * 4);
    int64_t coveredUs = 0;
    for (size_t i = 0; i + 1 < outputs.size() && outputs[i]->timeUs() < 5000000; ++i) {
        const int64_t durationUs = TimeConverter::convertPcmDurationToRegionDurationUs(outputs[i], outputs[i]->size());
        EXPECT_EQ(durationUs, static_cast<int64_t>(outputs[i]->size()) * 1000000 / (kRate * 4)) << i;
        // Region borders are found to the millisecond.
        EXPECT_NEAR(outputs[i + 1]->timeUs(), outputs[i]->timeUs() + durationUs, 1100) << i;
        coveredUs = outputs[i]->timeUs() + durationUs;
    }
    EXPECT_NEAR(coveredUs, 5000000, chunkUs);
    // And the PCM is as long, to a chunk: the converters' delays are trimmed, not played.
    uint64_t bytes = 0;
    for (const auto& o : outputs) bytes += o->size();
    EXPECT_NEAR(static_cast<double>(bytes), 5.0 * kRate * 4, kOutputBytes);
}

INSTANTIATE_TEST_SUITE_P(Remix, FullChainSlowMotion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithScanner" : "PassingThrough");
                         });

}  // namespace audio_pipe_chain_test
