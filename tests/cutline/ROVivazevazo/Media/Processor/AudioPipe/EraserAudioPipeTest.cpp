#include "ROVivazevazo/Media/Processor/AudioPipe/EraserAudioPipe.h"

#include <gtest/gtest.h>
#include <hushkit/HushkitProperties.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include <chrono>
#include <functional>
#include <thread>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/PlayerModel.h"

namespace eraser_audio_pipe_test {

namespace {

using namespace audiopipetest;
using ROVivazevazo::AudioRegion;
using ROVivazevazo::AudioScanner;
using ROVivazevazo::AudioSegment;
using ROVivazevazo::AudioSegmentMap;
using ROVivazevazo::EraserAudioPipe;

constexpr uint32_t kBytesPerSecond = 192000;
// How long -11 (the separation engine still working on its block) is retried in a row: generous, for a sanitizer
// build on a busy machine.
constexpr auto kRetryWindow = std::chrono::seconds(30);

// An item whose Voice source has the given regions (empty: one region of 100 over the whole item).
std::shared_ptr<InputMediaItem> separableItem(int32_t id, const std::vector<AudioRegion>& regions, bool last = true) {
    auto item = makeItem(id, 0, 0, last);
    auto segment = std::make_shared<AudioSegment>();
    segment->setKey("Voice");
    auto list = std::make_shared<ROVivazevazo::AudioRegionList>();
    for (const AudioRegion& r : regions) list->push_back(std::make_shared<AudioRegion>(r));
    segment->setRegionList(list);
    auto map = std::make_shared<AudioSegmentMap>();
    (*map)["Voice"] = segment;
    item->setAudioSegmentMap(map);
    return item;
}

AudioRegion region(int64_t startMs, int64_t endMs, float volume) {
    AudioRegion r;
    r.setStartTime(startMs);
    r.setEndTime(endMs);
    r.setVolume(volume);
    return r;
}

// A pipe in front of a recorder, in a context whose registry holds a scanner when `withScanner`.
struct Rig {
    explicit Rig(bool withScanner,
                 const std::function<void(ROVivazevazo::MultimediaContext&)>& setUp = nullptr)
        : context(std::make_shared<ROVivazevazo::MultimediaContext>()) {
        context->initialize();
        if (setUp) setUp(*context);
        context->setSolutionManager(std::make_shared<ROVivazevazo::AnalyzeSolutionManager>());
        if (withScanner) {
            scanner = std::make_shared<AudioScanner>();
            EXPECT_EQ(scanner->initialize(std::make_shared<Task>(), nullptr), 0);
            context->getSolutionManager()->add(AudioScanner::SOLUTION_KEY, scanner);
        }
        recorder = std::make_shared<RecordingPipe>();
        pipe = std::make_shared<EraserAudioPipe>(context, recorder);
        EXPECT_EQ(pipe->init(makeMeta(48000, 2)), 0);
    }
    ~Rig() {
        if (scanner != nullptr) scanner->finalize();
    }

    // Offers each input until taken, then drains with null inputs as the processor does at the end; -11 is
    // retried for at most kRetryWindow in a row.
    void play(const std::vector<std::shared_ptr<TaskBuffer>>& inputs) {
        auto out = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
        auto deadline = std::chrono::steady_clock::now() + kRetryWindow;
        const auto step = [&](const std::shared_ptr<TaskBuffer>& input) {
            const int rc = pipe->work(input, out);
            if (rc == -11) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                deadline = std::chrono::steady_clock::now() + kRetryWindow;
            }
            return std::chrono::steady_clock::now() < deadline;
        };
        for (const auto& input : inputs) {
            while (input->available()) ASSERT_TRUE(step(input)) << "input not taken";
        }
        while (pipe->getInternalBufferAvailable()) ASSERT_TRUE(step(nullptr)) << "not drained";
    }

    std::vector<int16_t> played() const {
        std::vector<int16_t> all;
        for (const auto& seen : recorder->seen) all.insert(all.end(), seen.samples.begin(), seen.samples.end());
        return all;
    }

    std::shared_ptr<ROVivazevazo::MultimediaContext> context;
    std::shared_ptr<AudioScanner> scanner;
    std::shared_ptr<RecordingPipe> recorder;
    std::shared_ptr<EraserAudioPipe> pipe;
};

// The item's PCM in inputs of `chunkBytes`, the last one end of stream.
std::vector<std::shared_ptr<TaskBuffer>> inputsOf(const std::vector<int16_t>& pcm,
                                                  const std::shared_ptr<InputMediaItem>& item, uint32_t chunkBytes,
                                                  int64_t startUs = 0) {
    std::vector<std::shared_ptr<TaskBuffer>> inputs;
    const size_t perChunk = chunkBytes / 2;
    for (size_t at = 0; at < pcm.size(); at += perChunk) {
        const size_t n = std::min(perChunk, pcm.size() - at);
        std::vector<int16_t> part(pcm.begin() + at, pcm.begin() + at + n);
        const int64_t timeUs = startUs + static_cast<int64_t>(at / 2) * 1000000 / 48000;
        inputs.push_back(pcmBuffer(part, 48000, 2, item, timeUs, at + n == pcm.size()));
    }
    return inputs;
}

TEST(EraserAudioPipe, WithoutScannerPassesTheInputThrough) {
    // The missing scanner is noted when the pipe is set up.
    platform::ScopedLogCapture logs;
    Rig rig(false);
    auto item = separableItem(1, {});
    auto input = pcmBuffer(counter(2048), 48000, 2, item, 500000);
    const TaskBuffer* raw = input.get();
    ASSERT_EQ(rig.pipe->work(input, std::make_shared<TaskBuffer>(4096u)), 0);
    ASSERT_EQ(rig.recorder->seen.size(), 1u);
    EXPECT_EQ(rig.recorder->seen[0].buffer, raw);
    EXPECT_EQ(rig.recorder->seen[0].samples, counter(2048));
    EXPECT_EQ(rig.recorder->seen[0].timeUs, 500000);
    EXPECT_TRUE(logs.contains("AnalyzeSolutionManager", "[ZU Analyzer] get key with hushkit doesn't exists. Fail to "
                                                        "get a solution."));
}

struct RemixCase {
    const char* name;
    bool drc;
    int latency = 0;  // the separation engine's, in interleaved samples
};

class EraserScannerThreads : public ::testing::TestWithParam<RemixCase> {};

// The stand-in engine gives the mix back as Voice: at gain 1 the item returns bit-exact, in order and in time; an
// engine's latency is taken out of the later blocks' times and its held samples drained at the end.
TEST_P(EraserScannerThreads, VoiceAtFullVolumeGivesTheInputBack) {
    std::unique_ptr<platform::ScopedProperty> noDrc;
    if (!GetParam().drc) noDrc = std::make_unique<platform::ScopedProperty>(platform::kDrcMultisourceUnavailableProperty, "1");
    platform::ScopedProperty latency(platform::kHushkitLatencyProperty, std::to_string(GetParam().latency));
    Rig rig(true);
    std::vector<int16_t> pcm(static_cast<size_t>(kBytesPerSecond * 5 / 2 / 2));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    rig.play(inputsOf(pcm, separableItem(1, {region(0, 10000, 100)}), 19200));
    EXPECT_EQ(rig.played(), pcm);
    ASSERT_FALSE(rig.recorder->seen.empty());
    EXPECT_EQ(rig.recorder->seen.front().timeUs, 0);
    int64_t expectUs = 0;
    uint64_t bytes = 0;
    for (const auto& seen : rig.recorder->seen) {
        EXPECT_LE(seen.size, EraserAudioPipe::kMixChunk);
        EXPECT_NEAR(seen.timeUs, expectUs, 1);
        bytes += seen.size;
        expectUs = static_cast<int64_t>(bytes / 4 * 1000000 / 48000);
    }
    EXPECT_FALSE(rig.pipe->getInternalBufferAvailable());
}

TEST_P(EraserScannerThreads, FlushDuringSeparationEmptiesEverything) {
    std::unique_ptr<platform::ScopedProperty> noDrc;
    if (!GetParam().drc) noDrc = std::make_unique<platform::ScopedProperty>(platform::kDrcMultisourceUnavailableProperty, "1");
    platform::ScopedProperty latency(platform::kHushkitLatencyProperty, std::to_string(GetParam().latency));
    Rig rig(true);
    std::vector<int16_t> pcm(static_cast<size_t>(kBytesPerSecond * 2), 300);
    auto inputs = inputsOf(pcm, separableItem(1, {}), 384000);
    auto out = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    EXPECT_EQ(rig.pipe->work(inputs[0], out), -11);
    EXPECT_FALSE(inputs[0]->available());
    EXPECT_TRUE(rig.pipe->getInternalBufferAvailable());
    ASSERT_EQ(rig.pipe->flush(), 0);
    EXPECT_FALSE(rig.pipe->getInternalBufferAvailable());
    EXPECT_TRUE(rig.scanner->isAvailable());
    // The next item plays from scratch after the flush.
    std::vector<int16_t> next(9600, 5);
    rig.play(inputsOf(next, separableItem(2, {}), 19200));
    EXPECT_EQ(rig.played(), next);
}

// The analysis finalizes the shared scanner: the remix keeps being served and plays the whole item.
TEST_P(EraserScannerThreads, AnotherClientsFinalizeLeavesTheRemixRunning) {
    std::unique_ptr<platform::ScopedProperty> noDrc;
    if (!GetParam().drc) noDrc = std::make_unique<platform::ScopedProperty>(platform::kDrcMultisourceUnavailableProperty, "1");
    platform::ScopedProperty latency(platform::kHushkitLatencyProperty, std::to_string(GetParam().latency));
    Rig rig(true);
    std::vector<int16_t> pcm(static_cast<size_t>(kBytesPerSecond * 3 / 2 / 2));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 31) % 9000 - 4500);
    auto inputs = inputsOf(pcm, separableItem(1, {region(0, 10000, 100)}), 19200);
    const size_t half = inputs.size() / 2;
    rig.play({inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(half)});
    ASSERT_EQ(rig.scanner->finalize(), 0);
    rig.play({inputs.begin() + static_cast<std::ptrdiff_t>(half), inputs.end()});
    EXPECT_EQ(rig.played(), pcm);
}

INSTANTIATE_TEST_SUITE_P(Mixers, EraserScannerThreads,
                         ::testing::Values(RemixCase{"OwnMixer", false}, RemixCase{"Drc", true},
                                           RemixCase{"OwnMixerEngineLatency", false, 960},
                                           RemixCase{"DrcEngineLatency", true, 960}),
                         [](const ::testing::TestParamInfo<RemixCase>& info) { return std::string(info.param.name); });

TEST(EraserAudioPipe, VoiceRegionOfHalfVolumeHalvesThatStretch) {
    platform::ScopedProperty noDrc(platform::kDrcMultisourceUnavailableProperty, "1");
    Rig rig(true);
    std::vector<int16_t> pcm(static_cast<size_t>(kBytesPerSecond * 3 / 2), 1000);
    rig.play(inputsOf(pcm, separableItem(1, {region(0, 1000, 100), region(1000, 2000, 50), region(2000, 3000, 100)}),
                      38400));
    EXPECT_EQ(rig.played().size(), pcm.size());
    // Gains change per mixed chunk: a chunk that starts inside the region is halved as a whole.
    for (const auto& seen : rig.recorder->seen) {
        ASSERT_LE(seen.size, EraserAudioPipe::kMixChunk);
        const int16_t expected = seen.timeUs >= 1000000 && seen.timeUs < 2000000 ? 500 : 1000;
        EXPECT_EQ(seen.samples, std::vector<int16_t>(seen.samples.size(), expected)) << seen.timeUs;
    }
}


// Wait mode (a timeline with segments somewhere): an item without segments after a separable one joins the remix
// and keeps its place in the stream.
TEST(EraserAudioPipe, WaitModeKeepsANonSeparableItemInOrder) {
    auto first = separableItem(1, {}, false);
    auto second = makeItem(2, 1500, 0, true);
    Rig rig(true, [&](ROVivazevazo::MultimediaContext& context) {
        context.setFrameworkType(1);
        auto layer = std::make_shared<ROVivazevazo::InputAudioLayer>();
        layer->addMediaItem({first, second}, 0);
        context.getPlayerModel()->attachMediaLayer("L1", layer, 0);
    });
    ASSERT_TRUE(rig.pipe->waitMode());
    std::vector<int16_t> a(kBytesPerSecond * 3 / 4, 0);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i % 5000);
    const std::vector<int16_t> b(kBytesPerSecond / 4, -7);
    auto inputs = inputsOf(a, first, 19200);
    const auto more = inputsOf(b, second, 19200, 1500000);
    inputs.insert(inputs.end(), more.begin(), more.end());
    rig.play(inputs);
    std::vector<int16_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(rig.played(), expected);
}

}  // namespace

}  // namespace eraser_audio_pipe_test
