// The slow-motion metadata pair: which items switch it on, the compressed mark, and the cut at region borders.
#include "ROVivazevazo/Media/Processor/AudioPipe/SlowMotionMetaAudioPipe.h"

#include <gtest/gtest.h>

#include "AudioPipeRig.h"

namespace slow_motion_meta_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::AdjustMetaAudioPipe;
using ROVivazevazo::RevertMetaAudioPipe;

namespace {

// Records the compressed mark of what reaches it.
class MarkRecorder : public RecordingPipe {
public:
    // The mark is read before the base class handles the input. Null or drained inputs add no
    // entry, so the marks line up with calls that carried data.
    int work(const std::shared_ptr<TaskBuffer>& input, const std::shared_ptr<TaskBuffer>& output) override {
        if (input != nullptr && input->available()) compressed.push_back(input->isCompressed(0));
        return RecordingPipe::work(input, output);
    }
    std::vector<bool> compressed;
};

// Normal speed for the first second, then quarter speed up to 10 s.
const std::vector<RegionSpec> kTwoRegions{{0, 1000, 1.0f}, {1000, 10000, 0.25f}};

// The item switch shows two separate states: isSlow follows the current item, while isEnabled
// stays true once a slow item has been met.
TEST(AdjustMetaAudioPipe, MarksSeparableSlowMotionThenClearsForNormalItems) {
    auto tail = std::make_shared<MarkRecorder>();
    AdjustMetaAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto output = std::make_shared<TaskBuffer>(4096u);
    auto slow = videoItem(1, 10000, kTwoRegions, 12, true);
    for (int64_t t : {0, 100000, 200000}) pipe.work(pcmBuffer(counter(4096), 48000, 2, slow, t), output);
    EXPECT_TRUE(pipe.isEnabled());
    EXPECT_TRUE(pipe.isSlow());
    auto normal = videoItem(2, 10000, {});
    auto input = pcmBuffer(counter(4096), 48000, 2, normal, 0);
    // Set by hand, so that the false recorded at the tail proves the pipe clears the mark and does
    // not merely leave it alone.
    input->setCompressed(true, 0);
    pipe.work(input, output);
    EXPECT_TRUE(pipe.isEnabled());
    EXPECT_FALSE(pipe.isSlow());
    EXPECT_EQ(tail->compressed, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(tail->seen.back().samples, counter(4096));
}

// One combination of mode and separable flag that must not switch the pipe on.
struct NormalCase {
    int32_t mode;
    bool separable;
};
class MetaPairCountsAsNormal : public ::testing::TestWithParam<NormalCase> {};

// The item has a quarter-speed region in each case, so staying off follows from the mode and the
// flag, not from a lack of slow regions.
TEST_P(MetaPairCountsAsNormal, StaysOffAndPassesTheInput) {
    auto tail = std::make_shared<MarkRecorder>();
    AdjustMetaAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto input = pcmBuffer(counter(4096), 48000, 2, videoItem(1, 10000, kTwoRegions, GetParam().mode,
                                                              GetParam().separable), 0);
    pipe.work(input, std::make_shared<TaskBuffer>(4096u));
    EXPECT_FALSE(pipe.isEnabled());
    EXPECT_FALSE(pipe.isSlow());
    EXPECT_EQ(tail->seen.at(0).buffer, input.get());
}

// Mode 12 appears here with the flag false; with the flag true the same mode and regions switch
// the pipe on in the test above. The other modes stay off even with the flag true.
INSTANTIATE_TEST_SUITE_P(Items, MetaPairCountsAsNormal,
                         ::testing::Values(NormalCase{1, true}, NormalCase{2, true}, NormalCase{7, true},
                                           NormalCase{18, true}, NormalCase{12, false}, NormalCase{0, true},
                                           NormalCase{-1, true}));

TEST(RevertMetaAudioPipe, CutsAtRegionBordersAndClearsTheMark) {
    auto tail = std::make_shared<MarkRecorder>();
    RevertMetaAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto slow = videoItem(1, 10000, kTwoRegions, 12, true);
    // 200 ms of compressed PCM (weight 8): 1.6 s of content, across the border at 1 s.
    auto input = pcmBuffer(counter(19200), 48000, 2, slow, 0);
    input->setCompressed(true, 0);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // One call may take just the part up to a border, so the input is offered again until it is
    // empty; the bound keeps a stuck pipe from hanging the test.
    for (int calls = 0; calls < 10 && input->available(); ++calls) pipe.work(input, output);
    EXPECT_FALSE(input->available());
    ASSERT_EQ(tail->seen.size(), 2u);
    // The border at 1000 ms of content lies at 1000 / 8 = 125 ms of compressed PCM, which is 6000
    // frames of 4 bytes. The other 3600 of the 9600 frames follow as a second piece.
    EXPECT_EQ(tail->seen[0].size, 6000u * 4);  // 125 ms: up to the border
    EXPECT_EQ(tail->seen[1].size, 3600u * 4);
    EXPECT_EQ(tail->compressed, (std::vector<bool>{false, false}));
    // Joined again, the two pieces must equal the input, so the cut neither drops nor repeats a
    // sample.
    std::vector<int16_t> all = tail->seen[0].samples;
    all.insert(all.end(), tail->seen[1].samples.begin(), tail->seen[1].samples.end());
    EXPECT_EQ(all, counter(19200));
}

TEST(RevertMetaAudioPipe, NormalItemAfterASlowOnePassesWholeFrames) {
    auto tail = std::make_shared<MarkRecorder>();
    RevertMetaAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto output = std::make_shared<TaskBuffer>(4096u);
    // A slow item goes first so that the pipe is already enabled when the normal one arrives.
    pipe.work(pcmBuffer(counter(400), 48000, 2, videoItem(1, 10000, kTwoRegions, 12, true), 0), output);
    auto odd = pcmBuffer(counter(1001), 48000, 2, videoItem(2, 10000, {}), 0);  // half a frame at the end
    pipe.work(odd, output);
    EXPECT_TRUE(pipe.isEnabled());
    EXPECT_FALSE(pipe.isSlow());
    // 1001 samples are 2002 bytes, or 500 stereo frames and one spare sample; just the 2000 bytes
    // of whole frames reach the tail.
    EXPECT_EQ(tail->seen.back().size, 2000u);
}

// The slow decision is kept per item and dropped by flush. Changing the item's segment map between
// inputs makes the moment of each decision visible.
TEST(AdjustMetaAudioPipe, DecidesAgainAfterFlush) {
    auto tail = std::make_shared<MarkRecorder>();
    AdjustMetaAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto item = videoItem(1, 10000, kTwoRegions, 12, true);
    auto output = std::make_shared<TaskBuffer>(4096u);
    pipe.work(pcmBuffer(counter(400), 48000, 2, item, 0), output);
    ASSERT_TRUE(pipe.isSlow());
    // The empty map takes the slow regions away from the same item object, so a fresh decision
    // would come out as not slow.
    item->setAudioSegmentMap(std::make_shared<ROVivazevazo::AudioSegmentMap>());
    pipe.work(pcmBuffer(counter(400), 48000, 2, item, 10000), output);
    EXPECT_TRUE(pipe.isSlow());  // same item: no new decision
    pipe.flush();
    pipe.work(pcmBuffer(counter(400), 48000, 2, item, 20000), output);
    EXPECT_FALSE(pipe.isSlow());
}

}  // namespace

}  // namespace slow_motion_meta_audio_pipe_test
