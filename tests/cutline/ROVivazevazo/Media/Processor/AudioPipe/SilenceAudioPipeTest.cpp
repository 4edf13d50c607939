/*
 * Checks how the pipe fills the time between the start position and an item's first PCM with zero
 * samples before it lets that PCM through. The rig puts the pipe in front of a recording tail and
 * hands the seek position to init; the tests then offer input and compare the sizes, times and
 * samples that reached the tail. Where a test flushes between inputs, it also clears the tail's
 * record, so the later assertions count from zero.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/SilenceAudioPipe.h"

#include <gtest/gtest.h>

#include "AudioPipeRig.h"

namespace silence_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::SilenceAudioPipe;

namespace {

struct SilenceRig {
    // Must stay declared before the pipe: members are initialised in declaration order, and the
    // pipe's initialiser uses the tail.
    std::shared_ptr<RecordingPipe> tail = std::make_shared<RecordingPipe>();
    std::shared_ptr<SilenceAudioPipe> pipe = std::make_shared<SilenceAudioPipe>(
        std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail);
    SilenceRig(int64_t seekUs, int32_t channels = 2) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // does not allow that.
        EXPECT_EQ(pipe->init(makeMeta(48000, channels, 1, seekUs)), 0);
    }
    // Offers the input until it is taken; bounded.
    void feed(const std::shared_ptr<TaskBuffer>& input) {
        for (int calls = 0; calls < 100 && input->available(); ++calls) pipe->work(input, nullptr);
        EXPECT_FALSE(input->available());
    }
};

// Sizes are in bytes and times in microseconds; both vectors run in parallel, one entry per silent
// slice, without the item's own PCM.
struct SliceCase {
    int64_t seekUs;
    int64_t paddingMs;
    std::vector<uint32_t> sizes;
    std::vector<int64_t> times;
};

class SilenceAudioPipeSlices : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SilenceAudioPipeSlices, CoverThePaddingBeforeTheItemPasses) {
    const SliceCase& c = GetParam();
    const int64_t startMs = 2000;
    SilenceRig rig(c.seekUs);
    auto item = makeItem(1, startMs, c.paddingMs);
    // The PCM starts where the padding ends, for example 2000 ms + 250 ms = 2250000 us.
    const int64_t pcmUs = startMs * 1000 + c.paddingMs * 1000;
    auto input = pcmBuffer(counter(960), 48000, 2, item, pcmUs);
    rig.feed(input);
    // One more than the slices, for the item's PCM; the assertion stops the test before the loop
    // could index past the end.
    ASSERT_EQ(rig.tail->seen.size(), c.sizes.size() + 1);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        EXPECT_EQ(rig.tail->seen[i].size, c.sizes[i]) << i;
        EXPECT_EQ(rig.tail->seen[i].timeUs, c.times[i]) << i;
        EXPECT_EQ(rig.tail->seen[i].samples, std::vector<int16_t>(c.sizes[i] / 2, 0)) << i;
    }
    EXPECT_EQ(rig.tail->seen.back().samples, counter(960));
    EXPECT_EQ(rig.tail->seen.back().timeUs, pcmUs);
}

// At 48000 Hz stereo, 100 ms is 4800 frames of 4 bytes, or 19200 bytes. 250 ms of padding
// therefore gives two full slices and one of 9600 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilenceAudioPipeSlices,
    ::testing::Values(SliceCase{2000000, 250, {19200, 19200, 9600}, {2000000, 2100000, 2200000}},
                      // exactly 100 ms left: one computed slice
                      SliceCase{2150000, 250, {19200}, {2150000}},
                      SliceCase{2000000, 100, {19200}, {2000000}},
                      // seeking past the padding: no silence
                      SliceCase{2300000, 250, {}, {}},
                      SliceCase{2000000, 0, {}, {}}));

TEST(SilenceAudioPipe, MonoSliceIsSizedByTheInputFormat) {
    SilenceRig rig(0, 1);
    rig.feed(pcmBuffer(counter(100), 48000, 1, makeItem(1, 0, 50), 50000));
    ASSERT_EQ(rig.tail->seen.size(), 2u);
    EXPECT_EQ(rig.tail->seen[0].size, 4800u);  // 2400 frames of one channel
}

// The second item starts at 5 s with the seek position still 0. One slice at 5000000 shows that
// the window begins at the item's start; counted from the old seek it would span 5.1 s.
TEST(SilenceAudioPipe, LaterItemWithoutNewSeekGetsOnlyItsOwnPadding) {
    SilenceRig rig(0);
    rig.feed(pcmBuffer(counter(100), 48000, 2, makeItem(1, 0, 100), 100000));
    rig.pipe->flush();  // the processor flushes at an item change
    rig.tail->seen.clear();
    rig.feed(pcmBuffer(counter(100), 48000, 2, makeItem(2, 5000, 100), 5100000));
    ASSERT_EQ(rig.tail->seen.size(), 2u);
    EXPECT_EQ(rig.tail->seen[0].timeUs, 5000000);
    EXPECT_EQ(rig.tail->seen[0].size, 19200u);
}

// The new seek to 150 ms leaves 150 ms before the PCM at 300 ms: 19200 bytes at 150000, 9600 bytes
// at 250000, then the PCM itself.
TEST(SilenceAudioPipe, FlushAndNewSeekRestartTheWindowThere) {
    SilenceRig rig(0);
    auto item = makeItem(1, 0, 300);
    rig.pipe->work(pcmBuffer(counter(100), 48000, 2, item, 300000), nullptr);
    rig.pipe->flush();
    ASSERT_EQ(rig.pipe->init(makeMeta(48000, 2, 1, 150000)), 0);
    rig.tail->seen.clear();
    rig.feed(pcmBuffer(counter(100), 48000, 2, item, 300000));
    ASSERT_EQ(rig.tail->seen.size(), 3u);
    EXPECT_EQ(rig.tail->seen[0].timeUs, 150000);
    EXPECT_EQ(rig.tail->seen[1].timeUs, 250000);
    EXPECT_EQ(rig.tail->seen[1].size, 9600u);
}

TEST(SilenceAudioPipe, InputWithoutItemPassesWhenNoSilenceIsPending) {
    SilenceRig rig(0);
    auto input = pcmBuffer(counter(100), 48000, 2, nullptr, 0);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    // Comparing addresses shows that the very same buffer is handed on, not a copy.
    EXPECT_EQ(rig.tail->seen[0].buffer, input.get());
}

}  // namespace

}  // namespace silence_audio_pipe_test
