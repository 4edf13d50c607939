// The volume pipe: gains from item and layer, ramps from the item and from the processor, clamping, and the
// refresh from the live timeline item.
#include "ROVivazevazo/Media/Processor/AudioPipe/VolumeAudioPipe.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"

namespace volume_audio_pipe_test {

using namespace audiopipetest;
using ROVivazevazo::VolumeAudioPipe;

namespace {

// Sends PCM buffers tied to a timeline item through one volume pipe and inspects what a recording
// pipe behind it receives. The constructor sets volumes, duration and fades on the item and its
// layer before the pipe is initialised. Tests then push buffers, directly or with play(), and
// compare the recorded samples with the expected gain, or read the ramp limits the pipe worked
// out. Item times are in milliseconds, buffer times and ramp limits in microseconds.
struct Rig {
    std::shared_ptr<ROVivazevazo::InputAudioLayer> layer = std::make_shared<ROVivazevazo::InputAudioLayer>();
    std::shared_ptr<InputMediaItem> item;
    std::shared_ptr<RecordingPipe> tail = std::make_shared<RecordingPipe>();
    // Stays below tail: members are built in declaration order and the pipe's initialiser is
    // handed the tail.
    VolumeAudioPipe pipe;

    // An item passed as given still gets its time, duration, volume and fades overwritten by the
    // other arguments, so a test sets special values here or after construction.
    explicit Rig(int32_t itemVolume = 100, int32_t layerVolume = 100, int64_t absoluteMs = 0,
                 int64_t durationMs = 10000, int64_t fadeInMs = 0, int64_t fadeOutMs = 0, std::shared_ptr<InputMediaItem> given = nullptr,
                 const std::weak_ptr<ROVivazevazo::MultimediaContext>& context = {})
        : item(given != nullptr ? given : makeItem(1, absoluteMs)), pipe(context, tail) {
        item->updateAbsoluteTime(absoluteMs);
        item->setDuration(durationMs);
        item->setVolume(itemVolume);
        item->setFadeInDuration(fadeInMs);
        item->setFadeOutDuration(fadeOutMs);
        layer->setVolume(layerVolume);
        // The pipe is never handed the layer itself; the layer's volume can reach the gain only
        // through the item's parent.
        item->setParent(layer);
        // EXPECT is used because the ASSERT macros return from the function and do not compile in
        // a constructor.
        EXPECT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    }
    // The samples that reach the tail for one 4096-byte buffer of constant samples at timeUs.
    std::vector<int16_t> play(int64_t timeUs, int16_t value = 10000, bool eos = false) {
        // 2048 samples of 2 bytes make the 4096 bytes of the output block, so one call can hand
        // the whole buffer on.
        pipe.work(pcmBuffer(std::vector<int16_t>(2048, value), 48000, 2, item, timeUs, eos),
                  std::make_shared<TaskBuffer>(4096u));
        // back() is the newest block, so work() must have reached the tail within this very call.
        return tail->seen.back().samples;
    }
};

TEST(VolumeAudioPipe, UnityLeavesTheBytesUntouched) {
    Rig rig;
    auto samples = counter(2048, -1000);
    rig.pipe.work(pcmBuffer(samples, 48000, 2, rig.item, 0), std::make_shared<TaskBuffer>(4096u));
    EXPECT_EQ(rig.tail->seen.at(0).samples, samples);
}

// The percentages multiply: 50/100 * 80/100 = 0.4.
TEST(VolumeAudioPipe, ItemFiftyOnLayerEightyIsTruncatedPointFour) {
    Rig rig(50, 80);
    auto samples = counter(2048, -1000);
    rig.pipe.work(pcmBuffer(samples, 48000, 2, rig.item, 0), std::make_shared<TaskBuffer>(4096u));
    std::vector<int16_t> expected;
    // The cast drops the fraction toward zero. A sample of 999 becomes 399.6 and is stored as 399,
    // where rounding would give 400.
    for (int16_t s : samples) expected.push_back(static_cast<int16_t>(0.4f * static_cast<float>(s)));
    EXPECT_EQ(rig.tail->seen.at(0).samples, expected);
    EXPECT_FLOAT_EQ(rig.pipe.volume(), 0.4f);
}

struct FadeInCase {
    int64_t timeUs;
    int16_t sample;  // of 10000
};
class VolumeFadeIn : public ::testing::TestWithParam<FadeInCase> {};

TEST_P(VolumeFadeIn, OneGainPerBufferFromItsTime) {
    // The item starts at 5 s with a 1 s fade-in, so the ramp runs from 5,000,000 to 6,000,000 us.
    // A buffer at 5,250,000 gets (5,250,000 - 5,000,000) / 1,000,000 = 0.25, or 2500 of 10000.
    Rig rig(100, 100, 5000, 10000, 1000);
    EXPECT_EQ(rig.play(GetParam().timeUs).front(), GetParam().sample);
}

// The ramp starts at exactly 0 at the item's start. Before the start and past the ramp's end the
// samples pass at full level, so 4,990,000 is not silenced.
INSTANTIATE_TEST_SUITE_P(Times, VolumeFadeIn,
                         ::testing::Values(FadeInCase{5250000, 2500}, FadeInCase{5000000, 0},
                                           FadeInCase{4990000, 10000}, FadeInCase{5500000, 5000},
                                           FadeInCase{6000001, 10000}));

// The next item's format can be announced after its first buffer went in while the next pipe took only part of it
// (the assembled block was nearly full): the rest still reaches the next pipe, in order.
TEST(VolumeAudioPipe, NextItemKeepsThePcmNotYetHandedOn) {
    // 1024 bytes are 512 samples, a quarter of the buffer sent below.
    constexpr uint32_t kTakeBytes = 1024;
    auto tail = std::make_shared<RecordingPipe>(AudioPipe::kDefaultMaxCapacity, kTakeBytes);
    VolumeAudioPipe pipe({}, tail);
    ASSERT_EQ(pipe.init(makeMeta(48000, 2)), 0);
    auto item = makeItem(2, 2000, 0, true);
    item->setDuration(2000);
    const std::vector<int16_t> samples = counter(2048);
    auto output = std::make_shared<TaskBuffer>(4096u);
    pipe.work(pcmBuffer(samples, 48000, 2, item, 2000000), output);
    ASSERT_EQ(pipe.setParameter(AudioPipe::NEXT_ITEM, makeMeta(48000, 2)), 0);
    // A null input brings no new sound and only moves the remainder on. The limit of 16 turns
    // makes a pipe that never empties fail the comparison instead of hanging.
    for (int calls = 0; calls < 16 && pipe.getInternalBufferAvailable(); ++calls)
        pipe.work(nullptr, output);
    std::vector<int16_t> handedOn;
    for (const auto& seen : tail->seen) {
        // Only the part the tail accepts from each offer counts; adding whole offers would repeat
        // samples that are offered again.
        const size_t n = std::min<size_t>(kTakeBytes / sizeof(int16_t), seen.samples.size());
        handedOn.insert(handedOn.end(), seen.samples.begin(), seen.samples.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(handedOn, samples);
}

TEST(VolumeAudioPipe, EndOfStreamPastTheFadeOutIsClampedToSilence) {
    Rig rig(100, 100, 0, 3000, 0, 1000);
    platform::ScopedLogCapture logs;
    // The fade-out runs from 2 s to 3 s. At 3.01 s the formula gives (3,000,000 - 3,010,000) /
    // 1,000,000 = -0.01, which unclamped would invert the wave faintly.
    const auto samples = rig.play(3010000, 10000, true);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_TRUE(logs.contains("VolumeAudioPipe", "[ZU M/M] adjustGain gain -0.010000 is smaller than 0.0f"));
}

TEST(VolumeAudioPipe, OverlappingRampsStayShared) {
    Rig rig(100, 100, 0, 3000, 2000, 2000);
    auto fades = std::make_shared<Task>();
    fades->setInt("fadeIn", 1);
    fades->setLong("fadeInDurationUs", 2000000);
    fades->setInt("fadeOut", 1);
    fades->setLong("fadeOutDurationUs", 2000000);
    fades->setLong("startTimeInUs", 0);
    fades->setLong("durationUs", 3000000);
    rig.pipe.setParameter(AudioPipe::UPDATE_FADE_IN_OUT, fades);
    // Two ramps of 2 s do not fit into 3 s, so they are shortened to meet at 1.5 s without
    // overlapping.
    EXPECT_EQ(rig.pipe.fadeInEndUs(), 1500000);
    EXPECT_EQ(rig.pipe.fadeOutStartUs(), 1500000);
    // The refresh from the item (2 s + 2 s on 3 s) shares them the same way.
    rig.play(0);
    EXPECT_EQ(rig.pipe.fadeInEndUs(), 1500000);
    EXPECT_EQ(rig.pipe.fadeOutStartUs(), 1500000);
    EXPECT_EQ(rig.pipe.fadeOutEndUs(), 3000000);
    // 750,000 / 1,500,000 = 0.5; with the unshortened 2 s ramp it would be 0.375.
    EXPECT_EQ(rig.play(750000).front(), 5000);  // half-way up the shortened fade-in
}

TEST(VolumeAudioPipe, InitWithoutFadeKeysKeepsTheRamps) {
    Rig rig(100, 100, 0, 3000, 1000);
    // The first buffer makes the pipe take the 1 s fade-in from the item, which gives the second
    // init() something to keep.
    rig.play(0);
    ASSERT_TRUE(rig.pipe.fadeIn());
    rig.pipe.flush();
    ASSERT_EQ(rig.pipe.init(makeMeta(48000, 2)), 0);
    EXPECT_EQ(rig.pipe.fadeInStartUs(), 0);
    EXPECT_EQ(rig.pipe.fadeInEndUs(), 1000000);
}

TEST(VolumeAudioPipe, VolumeAboveOneIsClampedWithALog) {
    Rig rig;
    auto volume = std::make_shared<Task>();
    volume->setFloat("volume", 1.5f);
    platform::ScopedLogCapture logs;
    rig.pipe.setParameter(AudioPipe::UPDATE_VOLUME, volume);
    EXPECT_FLOAT_EQ(rig.pipe.volume(), 1.0f);
    EXPECT_TRUE(logs.contains("VolumeAudioPipe", "[ZU M/M] setParameter volume 1.500000 is out of range, clamped to "
                                                 "1.000000"));
    // An undefined volume is silence.
    volume->setFloat("volume", std::nanf(""));
    // NaN is neither below 0 nor above 1, so a plain range check would let it through into the
    // samples.
    rig.pipe.setParameter(AudioPipe::UPDATE_VOLUME, volume);
    EXPECT_FLOAT_EQ(rig.pipe.volume(), 0.0f);
}

TEST(VolumeAudioPipe, AnimatedFragmentAudioFadesOutOverTwoSeconds) {
    auto fragment =
        std::make_shared<ROVivazevazo::InputFragmentAudioItem>(std::weak_ptr<ROVivazevazo::MultimediaContext>{});
    fragment->setID(4);
    fragment->setContent(std::make_shared<ROVivazevazo::FragmentAudio>());
    fragment->setEnableAnimation(true);
    // Both fade durations are 0, so the ramp found below comes from the fragment's animation: 10 s
    // - 2 s = 8 s.
    Rig rig(100, 100, 0, 10000, 0, 0, fragment);
    rig.play(0);
    EXPECT_TRUE(rig.pipe.fadeOut());
    EXPECT_EQ(rig.pipe.fadeOutStartUs(), 8000000);
    EXPECT_EQ(rig.pipe.fadeOutEndUs(), 10000000);
}

TEST(VolumeAudioPipe, RegistryVolumeChangeAppliesAtTheNextBuffer) {
    auto context = std::make_shared<ROVivazevazo::MultimediaContext>();
    context->initialize();
    auto live = makeItem(1);
    context->getItemManager()->add("I1", live);
    live->setVolume(100);
    Rig rig(100, 100, 0, 10000, 0, 0, makeItem(1), context);
    // The constructor configured only the buffer's own item. The registered one is a separate
    // object with the same ID and needs its own parent and duration.
    live->setParent(rig.layer);
    live->setDuration(10000);
    EXPECT_EQ(rig.play(0).front(), 10000);
    live->setVolume(50);
    // 1024 stereo frames at 48 kHz last 21,333 us, so this is the directly following buffer. Its
    // own item still has volume 100; the halving can come only from the registered item.
    EXPECT_EQ(rig.play(21333).front(), 5000);
}

}  // namespace

}  // namespace volume_audio_pipe_test
