/*
 * Checks how audio pipes are linked into a chain and how the assembling pipe fills the caller's
 * output. A chain is built from flags, initialised through its head with a format meta, then
 * worked with an input and an output. Without the assembling pipe the output stays untouched. With
 * it, work on PCM returns 0 once the output is full or the last item has ended, and
 * kResultIncomplete while the same output still needs more input. Further tests cover the item a
 * pipe remembers, the notes logged on idle turns and the formats refused at init or at a change of
 * item.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <string>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/AssembleAudioPipe.h"

namespace audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::AssembleAudioPipe;

namespace {

// Follows next() from the head, so the first name is the pipe that sees the input first and the
// last name is the tail.
std::vector<std::string> dataOrder(const std::shared_ptr<AudioPipe>& head) {
    std::vector<std::string> names;
    for (const AudioPipe* p = head.get(); p != nullptr; p = p->next().get()) names.push_back(p->className());
    return names;
}

// No flags give a null head, not an empty chain, so the result has to be checked before init is
// called on it.
TEST(AudioPipeFactory, NoFlagGivesNoChain) {
    EXPECT_EQ(AudioPipe::Create({}, 0), nullptr);
}

// The twelve bits of 0xFFF give twelve pipes. Each pipe is handed its next one on construction, so
// the tail has to exist first and the construction log reads as the data order backwards.
TEST(AudioPipeFactory, BuildsEveryPipeInDataOrderTailFirst) {
    platform::ScopedLogCapture logs;
    auto head = AudioPipe::Create({}, 0xFFF);
    ASSERT_NE(head, nullptr);
    const std::vector<std::string> order{"SilenceAudioPipe",    "ChannelAudioPipe",
                                         "SplitPcmAudioPipe",   "AdjustMetaAudioPipe",
                                         "SlowMotionResamplerAudioPipe", "ResamplerAudioPipe",
                                         "EraserAudioPipe",     "RevertMetaAudioPipe", "EraserSlowMotionResampler",
                                         "SpeedAudioPipe",      "VolumeAudioPipe",
                                         "AssembleAudioPipe"};
    EXPECT_EQ(dataOrder(head), order);
    std::vector<std::string> constructed;
    for (const auto& line : logs.lines()) {
        // Keeps only lines whose message is the prefix followed by their own tag; anything else
        // logged while the chain is built would spoil the comparison.
        if (line.message == "[ZU M/M] " + line.tag) constructed.push_back(line.tag);
    }
    EXPECT_EQ(constructed, std::vector<std::string>(order.rbegin(), order.rend()));
}

// 2048 samples are 4096 bytes, exactly the output's capacity, so the result is 0 although the item
// is not the last one.
TEST(AudioPipeFactory, AssemblyAloneFillsTheOutput) {
    auto head = AudioPipe::Create({}, AudioPipe::kAssemble);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(dataOrder(head), std::vector<std::string>{"AssembleAudioPipe"});
    ASSERT_EQ(head->init(makeMeta(48000, 2)), 0);
    auto samples = counter(2048);
    auto input = pcmBuffer(samples, 48000, 2, makeItem(1), 0);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    EXPECT_EQ(head->work(input, output), 0);
    EXPECT_EQ(samplesOf(*output), samples);
    EXPECT_EQ(input->size(), 0u);
}

// The result is 0 here too, yet the output has neither bytes nor a time: its time stays at -1. A
// result of 0 therefore does not prove that there is something to collect.
TEST(AudioPipeFactory, ChainWithoutAssemblyLeavesTheOutputUntouched) {
    auto head = AudioPipe::Create({}, AudioPipe::kChannel | AudioPipe::kSilence);
    ASSERT_EQ(head->init(makeMeta(48000, 1)), 0);
    auto input = pcmBuffer(counter(512), 48000, 1, makeItem(1), 0);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    EXPECT_EQ(head->work(input, output), 0);
    EXPECT_EQ(output->size(), 0u);
    EXPECT_EQ(output->timeUs(), -1);
}

// Each pipe is given the item directly, so a null item afterwards shows that the single flush on
// the head got that far. The count in the tail shows that it arrived once and not once per pipe
// above.
TEST(AudioPipeFactory, FlushReachesEveryPipeAndClearsEachItem) {
    auto tail = std::make_shared<RecordingPipe>();
    auto middle = std::make_shared<AudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail, "AudioPipe");
    auto head = std::make_shared<AudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, middle, "AudioPipe");
    auto input = pcmBuffer(counter(16), 48000, 2, makeItem(3), 0);
    head->updateMediaItemFromInput(input);
    middle->updateMediaItemFromInput(input);
    tail->updateMediaItemFromInput(input);
    head->flush();
    EXPECT_EQ(head->mediaItem(), nullptr);
    EXPECT_EQ(middle->mediaItem(), nullptr);
    EXPECT_EQ(tail->mediaItem(), nullptr);
    EXPECT_EQ(tail->flushes, 1);
}

// The item is exchanged in both directions: an input without one has the pipe's current item
// written into it, while an input with an item replaces the current one. An item with id -1 is the
// exception and leaves the current item in place.
TEST(AudioPipeBase, InputWithoutItemGetsTheCurrentItemAndIdMinusOneKeepsIt) {
    AudioPipe pipe({}, nullptr, "AudioPipe");
    auto current = makeItem(5);
    pipe.updateMediaItemFromInput(pcmBuffer(counter(4), 48000, 2, current, 0));
    auto bare = pcmBuffer(counter(4), 48000, 2, nullptr, 0);
    pipe.updateMediaItemFromInput(bare);
    EXPECT_EQ(bare->getMediaItem(0), current);
    pipe.updateMediaItemFromInput(pcmBuffer(counter(4), 48000, 2, makeItem(-1), 0));
    EXPECT_EQ(pipe.mediaItem(), current);
    auto other = makeItem(6);
    pipe.updateMediaItemFromInput(pcmBuffer(counter(4), 48000, 2, other, 0));
    EXPECT_EQ(pipe.mediaItem(), other);
}

// ---- assembly

struct AssembleCase {
    uint32_t outputFilled;  // bytes already in the 4096-byte output
    uint32_t inputBytes;
    bool lastItem;
    bool inputEos;
    // 0 when the output can be handed on, kResultIncomplete when it has to be kept and offered
    // again.
    int result;
    uint32_t outputSize;
    uint32_t inputLeft;
    // Can differ from inputEos: a full output of an item that is not the last drops the mark.
    bool outputEos;
};

class AssembleAudioPipeWork : public ::testing::TestWithParam<AssembleCase> {};

// The bytes moved are the smaller of the free space and the input. With 3096 of 4096 bytes filled,
// 1000 bytes (500 samples) move and 3096 of the input's 4096 stay for the next call.
TEST_P(AssembleAudioPipeWork, FillsTheOutputAndJudgesCompletion) {
    const AssembleCase& c = GetParam();
    AssembleAudioPipe pipe({}, nullptr);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto item = makeItem(1, 0, 0, c.lastItem);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    std::vector<int16_t> expected;
    // The output is prefilled through the pipe itself, so it is in the state an earlier call
    // leaves behind. The two counters start at 100 and 7, which makes a swapped or overwritten
    // part visible.
    if (c.outputFilled > 0) {
        auto head = counter(c.outputFilled / 2, 100);
        pipe.work(pcmBuffer(head, 48000, 2, item, 0), output);
        expected = head;
    }
    auto samples = counter(c.inputBytes / 2, 7);
    auto input = pcmBuffer(samples, 48000, 2, item, 0, c.inputEos);
    // Opened after the prefill, so that lines logged by that call are not taken for those of the
    // call under test.
    platform::ScopedLogCapture logs;
    EXPECT_EQ(pipe.work(input, output), c.result);
    EXPECT_EQ(output->size(), c.outputSize);
    EXPECT_EQ(input->size(), c.inputLeft);
    EXPECT_EQ(output->isEOS(0), c.outputEos);
    // Only the samples that fitted are expected, appended after the prefill; the rest must still
    // be in the input.
    expected.insert(expected.end(), samples.begin(), samples.begin() + (c.outputSize - c.outputFilled) / 2);
    EXPECT_EQ(samplesOf(*output), expected);
    if (c.result != 0) {
        EXPECT_TRUE(logs.containsSubstring("AssembleAudioPipe", "[ZU M/M] work NO : input"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssembleAudioPipeWork,
                         ::testing::Values(
                             // 1000 free bytes: 1000 move, full, 3096 left.
                             AssembleCase{3096, 4096, false, false, 0, 4096, 3096, false},
                             // not full, not the last item: incomplete.
                             AssembleCase{0, 1000, false, false, AudioPipe::kResultIncomplete, 1000, 0, false},
                             // not full, not last, even with end of stream: incomplete.
                             AssembleCase{0, 1000, false, true, AudioPipe::kResultIncomplete, 1000, 0, true},
                             // not full, last item with end of stream: complete, end of stream kept.
                             AssembleCase{0, 1000, true, true, 0, 1000, 0, true},
                             // full output of a non-last item: end of stream cleared.
                             AssembleCase{0, 4096, false, true, 0, 4096, 0, false},
                             // full output of the last item keeps end of stream.
                             AssembleCase{0, 4096, true, true, 0, 4096, 0, true}));

// Both calls return 0 with nothing written, so a caller has to look at the output's size as well
// as the result, as Driver::collect does.
TEST(AssembleAudioPipe, EmptyOrAbsentInputLeavesTheOutput) {
    AssembleAudioPipe pipe({}, nullptr);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    EXPECT_EQ(pipe.work(nullptr, output), 0);
    EXPECT_EQ(pipe.work(std::make_shared<TaskBuffer>(16u), output), 0);
    EXPECT_EQ(output->size(), 0u);
}

// The processor works the chain each turn until input comes or the layer ends, however long that takes: each note
// of a stretch of turns without input comes once, again after input has come between, and the eraser's missing
// separation engine once, when the chain is set up.
TEST(AudioPipeFactory, TurnsWithoutInputAreLoggedOncePerStretch) {
    constexpr int kTurnsWithoutInput = 1000;
    auto context = std::make_shared<ROVivazevazo::MultimediaContext>();
    context->initialize();
    context->setSolutionManager(std::make_shared<ROVivazevazo::AnalyzeSolutionManager>());
    auto head = AudioPipe::Create(context, AudioPipe::kRevertMeta | AudioPipe::kEraser | AudioPipe::kAssemble);
    ASSERT_NE(head, nullptr);
    // Opened before init, because the note about the missing solution is expected while the chain
    // is set up.
    platform::ScopedLogCapture logs;
    ASSERT_EQ(head->init(makeMeta(48000, 2)), 0);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    // Null and empty inputs alternate within one stretch, so switching between the two forms must
    // not count as a new stretch.
    auto idle = [&] {
        // No buffer, or an empty one.
        for (int turn = 0; turn < kTurnsWithoutInput; ++turn)
            head->work(turn % 2 == 0 ? nullptr : std::make_shared<TaskBuffer>(16u), output);
    };
    // Compares the whole message, so a reworded log line makes the count 0 and fails the test.
    auto noted = [&](const char* tag, const std::string& message) {
        size_t n = 0;
        for (const auto& line : logs.lines()) n += line.tag == tag && line.message == message ? 1 : 0;
        return n;
    };
    idle();
    // 2048 bytes of real input end the first stretch, which lets the next idle turn log its note
    // again.
    head->work(pcmBuffer(counter(1024), 48000, 2, makeItem(1), 0), output);
    idle();
    // Two stretches of 1000 turns give two notes, not 2000.
    EXPECT_EQ(noted("RevertMetaAudioPipe", "[ZU M/M] work no input"), 2u);
    EXPECT_EQ(noted("AssembleAudioPipe", "[ZU M/M] work input is not available"), 2u);
    EXPECT_EQ(noted("AnalyzeSolutionManager", "[ZU Analyzer] get key with hushkit doesn't exists. Fail to get a solution."),
              1u);
}

// The pipe has never seen an item, so it has none to fall back on. End of stream alone does not
// complete a partly filled output: the 200 bytes are taken, but the result stays incomplete.
TEST(AssembleAudioPipe, PcmWithoutItemIsNotTheLastItems) {
    AssembleAudioPipe pipe({}, nullptr);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto output = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    auto input = pcmBuffer(counter(100), 48000, 2, nullptr, 0, true);
    EXPECT_EQ(pipe.work(input, output), AudioPipe::kResultIncomplete);
    EXPECT_EQ(output->size(), 200u);
}

// ---- formats a file can carry

struct FormatCase {
    int32_t rate;
    int32_t channels;
    int32_t format;
};

class AudioPipeRefusesFormat : public ::testing::TestWithParam<FormatCase> {};

// Init and NEXT_ITEM are separate ways for a format to enter the chain, and both have to refuse
// it.
TEST_P(AudioPipeRefusesFormat, AtInitAndNextItem) {
    const FormatCase& c = GetParam();
    auto head = AudioPipe::Create({}, AudioPipe::kSilence | AudioPipe::kChannel | AudioPipe::kSplitPcm |
                                          AudioPipe::kAssemble);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(head->init(makeMeta(c.rate, c.channels, c.format)), AudioPipe::kResultUnsupportedFormat);
    // The silence pipe is the head of this chain, so it is the one that reports the refusal.
    EXPECT_TRUE(logs.containsSubstring("SilenceAudioPipe", "unsupported format"));
    // A refused init must leave the chain usable: the same pipes accept a good format straight
    // afterwards.
    ASSERT_EQ(head->init(makeMeta(48000, 2)), 0);
    EXPECT_EQ(head->setParameter(AudioPipe::NEXT_ITEM, makeMeta(c.rate, c.channels, c.format)),
              AudioPipe::kResultUnsupportedFormat);
}

// Each row spoils one field and keeps the other two good, so a failing row names the missing
// check. Channel counts 0 and 9 lie outside the range, while eight channels are still mixed down
// in the channel pipe's tests.
INSTANTIATE_TEST_SUITE_P(Cases, AudioPipeRefusesFormat,
                         ::testing::Values(FormatCase{48000, 0, 1}, FormatCase{48000, 9, 1}, FormatCase{0, 2, 1},
                                           FormatCase{-44100, 2, 1}, FormatCase{48000, 2, 0},
                                           FormatCase{48000, 2, 77}));

}  // namespace

}  // namespace audio_pipe_test
