/*
 * Checks that PCM larger than the next pipe's capacity reaches it in pieces, in order and without
 * loss. SplitRig puts the split pipe before a recording tail with a settable capacity and, if
 * wanted, a limit on the bytes taken per call. Tests call work until the input is taken and the
 * pipe holds nothing more, then compare what the tail saw. The capacity is picked up by init and
 * flush, so the tests that change it call one of them afterwards.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/SplitPcmAudioPipe.h"

#include <gtest/gtest.h>

#include "AudioPipeRig.h"

namespace split_pcm_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::SplitPcmAudioPipe;

namespace {

// In bytes: one second of 48 kHz stereo 16-bit PCM.
constexpr uint64_t kNextCapacity = 192000;

struct SplitRig {
    // Declared before pipe because members are initialised in this order and pipe is built from
    // it.
    std::shared_ptr<RecordingPipe> tail;
    std::shared_ptr<SplitPcmAudioPipe> pipe;
    explicit SplitRig(uint32_t take = 0)
        : tail(std::make_shared<RecordingPipe>(kNextCapacity, take)),
          pipe(std::make_shared<SplitPcmAudioPipe>(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, tail)) {
        EXPECT_EQ(pipe->init(makeMeta(48000, 2)), 0);
    }
};

TEST(SplitPcmAudioPipe, CutsAnOversizedInputIntoPiecesOfTheNextCapacity) {
    SplitRig rig;
    auto samples = counter(240000);  // 480,000 bytes
    auto input = pcmBuffer(samples, 48000, 2, makeItem(1), 1000000, true);
    rig.pipe->work(input, nullptr);
    EXPECT_FALSE(input->available());
    // The first call already takes the whole input; these calls bring out the pieces still held.
    for (int calls = 0; calls < 10 && rig.pipe->getInternalBufferAvailable(); ++calls) rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 3u);
    const uint32_t sizes[] = {192000, 192000, 96000};
    // Each full piece lasts 1 s, so the times advance by that from the input's own 1 s.
    const int64_t times[] = {1000000, 2000000, 3000000};
    std::vector<int16_t> joined;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.tail->seen[i].size, sizes[i]);
        EXPECT_EQ(rig.tail->seen[i].timeUs, times[i]);
        EXPECT_EQ(rig.tail->seen[i].eos, i == 2);
        joined.insert(joined.end(), rig.tail->seen[i].samples.begin(), rig.tail->seen[i].samples.end());
    }
    EXPECT_EQ(joined, samples);
}

TEST(SplitPcmAudioPipe, InputOfExactlyTheCapacityPassesUntouched) {
    SplitRig rig;
    auto input = pcmBuffer(counter(96000), 48000, 2, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].buffer, input.get());
    EXPECT_FALSE(rig.pipe->getInternalBufferAvailable());
}

TEST(SplitPcmAudioPipe, PartlyTakenPieceIsHandedAgainBeforeHolderBytes) {
    // The tail takes 100,000 bytes per call, so 192,000 leaves 92,000 to be offered again, and
    // 108,000 leaves 8,000.
    SplitRig rig(100000);
    auto samples = counter(150000);  // 300,000 bytes: pieces of 192,000 and 108,000
    auto input = pcmBuffer(samples, 48000, 2, makeItem(1), 0);
    for (int calls = 0; calls < 20 && (input->available() || rig.pipe->getInternalBufferAvailable()); ++calls) {
        rig.pipe->work(input, nullptr);
    }
    std::vector<uint32_t> sizes;
    std::vector<int16_t> taken;
    for (const auto& s : rig.tail->seen) {
        sizes.push_back(s.size);
        // The tail records all it was offered; only the first 50,000 samples, 100,000 bytes, were
        // taken.
        taken.insert(taken.end(), s.samples.begin(), s.samples.begin() + std::min<size_t>(s.samples.size(), 50000));
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{192000, 92000, 108000, 8000}));
    EXPECT_EQ(taken, samples);
}

TEST(SplitPcmAudioPipe, FlushFollowsAChangedNextCapacity) {
    SplitRig rig;
    rig.tail->setMaxCapacity(32000);
    rig.pipe->flush();
    EXPECT_EQ(rig.pipe->nextCapacity(), 32000u);
    // 40,000 bytes, so the single call below delivers one full piece of the new capacity.
    auto input = pcmBuffer(counter(20000), 48000, 2, makeItem(1), 0);
    rig.pipe->work(input, nullptr);
    ASSERT_EQ(rig.tail->seen.size(), 1u);
    EXPECT_EQ(rig.tail->seen[0].size, 32000u);
}

TEST(SplitPcmAudioPipe, InitFollowsTheNextCapacity) {
    SplitRig rig;
    rig.tail->setMaxCapacity(32000);
    ASSERT_EQ(rig.pipe->init(makeMeta(8000, 2)), 0);
    EXPECT_EQ(rig.pipe->nextCapacity(), 32000u);
}

}  // namespace

}  // namespace split_pcm_audio_pipe_test
