/*
 * Drives PcmMap, which keeps one PCM buffer and one gain per source key and turns them into a
 * single stream. The tests load the sources through fill, then follow the data through
 * prepareAudioPcmList, which sets the gains from the media item's regions, mix, which writes the
 * sum to a target, and split, which takes bytes off the front of the sources. Mixing does not
 * consume its input, so a caller pairs each mix with a split of the same size. The last test
 * repeats this with an attached control that delays its output.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMap.h"

#include <gtest/gtest.h>
#include <hushkit/DRC_multisource.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/ElementManagers.h"

namespace pcm_map_test {

namespace {

using namespace audiopipetest;
using ROVivazevazo::AudioRegion;
using ROVivazevazo::AudioSegment;
using ROVivazevazo::AudioSegmentMap;
using ROVivazevazo::PcmMap;

const std::vector<std::string> kKeys = {"Voice", "Music", "Wind", "Others", "Speaker_0", "Speaker_1", "SpeakerOthers"};

// Region volumes are percentages: 50 becomes a gain of 0.5. An empty region list gives a source
// that is enabled but has no gain of its own.
std::shared_ptr<AudioSegment> segment(const std::string& key, bool enable, const std::vector<AudioRegion>& regions) {
    auto s = std::make_shared<AudioSegment>();
    s->setKey(key);
    s->setEnable(enable);
    auto list = std::make_shared<ROVivazevazo::AudioRegionList>();
    for (const AudioRegion& r : regions) list->push_back(std::make_shared<AudioRegion>(r));
    s->setRegionList(list);
    return s;
}

AudioRegion region(int64_t startMs, int64_t endMs, float volume) {
    AudioRegion r;
    r.setStartTime(startMs);
    r.setEndTime(endMs);
    r.setVolume(volume);
    return r;
}

// Fills every source of the map with the same descriptors and time; `samples` per key, silence for keys not given.
void fill(PcmMap& map, const std::map<std::string, std::vector<int16_t>>& samples, size_t count,
          const std::shared_ptr<InputMediaItem>& item, int64_t timeUs, bool eos = false) {
    for (const auto& entry : map.get()) {
        const auto found = samples.find(entry.first);
        // The silence must be as long as the given samples, so `count` has to match their length;
        // otherwise the sources would no longer advance in step.
        const std::vector<int16_t> pcm = found != samples.end() ? found->second : std::vector<int16_t>(count, 0);
        auto input = pcmBuffer(pcm, 48000, 2, item, timeUs, eos);
        // The split carries the descriptors and the time over with the bytes. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(input->splitFrontTo(entry.second->getBuffer(), input->size()), 0);
    }
}

// Reads from offset(), because the valid bytes need not begin at data(), and copies them, so the
// result survives a later reset of the buffer.
std::vector<int16_t> samplesOf(const std::shared_ptr<TaskBuffer>& buffer) {
    const auto* p = reinterpret_cast<const int16_t*>(buffer->data() + buffer->offset());
    return std::vector<int16_t>(p, p + buffer->size() / 2);
}

// One row of the gain table. When emptyMap is set, `present` and `enabled` have no effect, because
// no segment is created at all.
struct GainCase {
    const char* name;
    bool emptyMap;
    bool present;
    bool enabled;
    int64_t timelineMs;
    float expectedVoice;
    float regionVolume = 50;
};

class PcmMapGain : public ::testing::TestWithParam<GainCase> {};

// Voice has a region of 50 over content [1000, 2000) ms; the item plays its content at 2x from timeline 0.
TEST_P(PcmMapGain, VoiceGainFollowsTheContentPosition) {
    const GainCase& c = GetParam();
    auto item = videoItem(1, 4000, {{0, 4000, 2.0f}});
    auto map = std::make_shared<AudioSegmentMap>();
    // Music is added whenever the map is not meant to be empty, so a case without Voice tests a
    // key absent from a filled map (gain 0) and not an empty map (gain 1).
    if (!c.emptyMap) {
        if (c.present) (*map)["Voice"] = segment("Voice", c.enabled, {region(1000, 2000, c.regionVolume)});
        (*map)["Music"] = segment("Music", true, {});
    }
    item->setAudioSegmentMap(map);
    // With an expired context there is no registry to consult, so the gains come from the item
    // attached to the buffers.
    PcmMap pcm(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    fill(pcm, {}, 16, item, c.timelineMs * 1000);
    ASSERT_EQ(pcm.prepareAudioPcmList(pcm.getEraserAudioPcm("Voice")->getBuffer()), 0);
    EXPECT_FLOAT_EQ(pcm.getEraserAudioPcm("Voice")->getVolume(), c.expectedVoice);
    // Music has no region anywhere: unity, as every source of an empty map.
    EXPECT_FLOAT_EQ(pcm.getEraserAudioPcm("Music")->getVolume(), 1.0f);
}

// At 2x, timeline 600 ms is content 1200 ms, inside [1000, 2000). Timeline 500 lands on 1000, the
// inclusive start, 1000 lands on 2000, the exclusive end, and 400 lands on 800, before the region.
// A volume of -30 or NaN must end as gain 0, not as an inverted or undefined signal.
INSTANTIATE_TEST_SUITE_P(
    Table, PcmMapGain,
    ::testing::Values(GainCase{"EmptyMap", true, false, false, 600, 1.0f},
                      GainCase{"InsideRegion", false, true, true, 600, 0.5f},
                      GainCase{"TimelinePositionWouldBeOutside", false, true, true, 500, 0.5f},
                      GainCase{"RegionEndIsExclusive", false, true, true, 1000, 1.0f},
                      GainCase{"BeforeRegion", false, true, true, 400, 1.0f},
                      GainCase{"Disabled", false, true, false, 600, 0.0f},
                      GainCase{"KeyAbsent", false, false, true, 600, 0.0f},
                      GainCase{"NegativeVolumeIsSilence", false, true, true, 600, 0.0f, -30},
                      GainCase{"UndefinedVolumeIsSilence", false, true, true, 600, 0.0f, std::nanf("")}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// Two items share id 7, but only the registered one carries a Voice region. A gain of 0.25 can
// therefore come only from looking the item up in the manager, which lets volume edits reach
// buffers already queued with an older item object.
TEST(PcmMap, GainsFollowTheRegisteredItem) {
    auto context = std::make_shared<ROVivazevazo::MultimediaContext>();
    context->initialize();
    auto played = videoItem(7, 4000, {});
    auto live = videoItem(7, 4000, {});
    auto map = std::make_shared<AudioSegmentMap>();
    (*map)["Voice"] = segment("Voice", true, {region(0, 4000, 25)});
    live->setAudioSegmentMap(map);
    context->getItemManager()->add("I7", live);
    PcmMap pcm(context, kKeys);
    fill(pcm, {}, 16, played, 0);
    ASSERT_EQ(pcm.prepareAudioPcmList(pcm.getEraserAudioPcm("Voice")->getBuffer()), 0);
    EXPECT_FLOAT_EQ(pcm.getEraserAudioPcm("Voice")->getVolume(), 0.25f);
}

// `gain` is linear and is turned into a percentage for the regions; it applies to both voice and
// music, whose vectors must have equal length.
struct MixCase {
    const char* name;
    std::vector<int16_t> voice, music;
    float gain;
    std::vector<int16_t> expected;
};

class PcmMapOwnMixer : public ::testing::TestWithParam<MixCase> {};

// Output in sample order; the mixer visits even samples first, then odd ones.
TEST_P(PcmMapOwnMixer, SaturatesWithAlternation) {
    const MixCase& c = GetParam();
    PcmMap pcm(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    fill(pcm, {{"Voice", c.voice}, {"Music", c.music}}, c.voice.size(), nullptr, 0);
    auto voiceRegions = std::make_shared<AudioSegmentMap>();
    auto item = makeItem(1);
    // The map is handed over empty and filled further down; this works because the item and the
    // test share the same object.
    item->setAudioSegmentMap(voiceRegions);
    for (const auto& entry : pcm.get()) entry.second->getBuffer()->setMediaItem(item, 0);
    // An empty segment map gives unity; the gain is then set on the item's own regions.
    if (c.gain != 1.0f) {
        (*voiceRegions)["Voice"] = segment("Voice", true, {region(0, 10000, c.gain * 100)});
        (*voiceRegions)["Music"] = segment("Music", true, {region(0, 10000, c.gain * 100)});
    }
    auto target = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::SINGLE_SEGMENT);
    ASSERT_EQ(pcm.mix(target, static_cast<uint32_t>(c.voice.size() * 2)), 0);
    EXPECT_EQ(samplesOf(target), c.expected);
}

// Clipped samples alternate between the limit and one step inside it. In Positive, 30000 + 30000
// clips at even positions 0, 2, 4, 6 as 32767, 32766, 32767, 32766, and the odd positions repeat
// that. An unclipped sample restarts the alternation, as the 100 at position 2 shows. At half
// gain, 1.5 and -1.5 become 2 and -2, and 0.5 becomes 1. A gain of 1e6 gives 3e10, beyond 32-bit
// range, so clipping has to happen before any conversion to int32.
INSTANTIATE_TEST_SUITE_P(
    Table, PcmMapOwnMixer,
    ::testing::Values(
        MixCase{"Positive", {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}, 1.0f,
                {32767, 32767, 32766, 32766, 32767, 32767, 32766, 32766}},
        MixCase{"Negative", {-20000, -20000, -20000, -20000}, {-20000, -20000, -20000, -20000}, 1.0f,
                {-32768, -32768, -32767, -32767}},
        MixCase{"RestartAfterUnsaturated", {30000, 0, 100, 0, 30000, 0}, {30000, 0, 0, 0, 30000, 0}, 1.0f,
                {32767, 0, 100, 0, 32767, 0}},
        MixCase{"PlainSum", {-17, 1000, 3, -3}, {5, -2000, 4, 4}, 1.0f, {-12, -1000, 7, 1}},
        MixCase{"HalfGainRoundsHalvesAway", {3, -3, 1, 0}, {0, 0, 0, 0}, 0.5f, {2, -2, 1, 0}},
        MixCase{"GainFarAboveInt32", {30000, -30000, 30000, -30000}, {0, 0, 0, 0}, 1.0e6f,
                {32767, -32768, 32766, -32767}}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

struct MixErrorCase {
    const char* name;
    bool targetHoldsData;
    uint32_t targetCapacity;
    bool noSources;
    int expected;
    const char* log;
};

class PcmMapMixErrors : public ::testing::TestWithParam<MixErrorCase> {};

TEST_P(PcmMapMixErrors, RefusesAndChangesNothing) {
    const MixErrorCase& c = GetParam();
    PcmMap pcm(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, c.noSources ? std::vector<std::string>{} : kKeys);
    if (!c.noSources) fill(pcm, {{"Voice", counter(8)}}, 8, makeItem(1), 0);
    auto target = std::make_shared<TaskBuffer>(c.targetCapacity, VUVurevoruvo::SINGLE_SEGMENT);
    // Four bytes already in the target are enough for a refusal: mix wants an empty target and
    // does not append.
    if (c.targetHoldsData) {
        auto held = pcmBuffer({9, 9}, 48000, 2, makeItem(1), 0);
        ASSERT_EQ(held->splitFrontTo(target, 4), 0);
    }
    platform::ScopedLogCapture logs;
    EXPECT_EQ(pcm.mix(target, 16), c.expected);
    EXPECT_TRUE(logs.contains("PcmMap", std::string("[ZU M/M] mix ") + c.log));
    // Eight samples of two bytes are still in the sources, so a caller can repeat the mix with a
    // suitable target.
    EXPECT_EQ(pcm.getBufferSize(), c.noSources ? 0u : 16u);
    EXPECT_EQ(target->size(), c.targetHoldsData ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, PcmMapMixErrors,
                         ::testing::Values(MixErrorCase{"TargetHoldsData", true, 4096, false, -17, "remained data"},
                                           MixErrorCase{"SizeBeyondCapacity", false, 8, false, -12,
                                                        "size > target capacity"},
                                           MixErrorCase{"NoSources", false, 4096, true, -2,
                                                        "no data in mEraserAudioMap"}),
                         [](const ::testing::TestParamInfo<MixErrorCase>& info) { return std::string(info.param.name); });

// The gains are zeroed by hand to stand for leftovers from an earlier item. Without an item mix
// has to reset them to 1: 100 + 1 and 200 + 2. Stale gains would give silence.
TEST(PcmMap, ChunkWithoutItemMixesAtUnityNotWithTheLastGains) {
    PcmMap pcm(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    fill(pcm, {{"Voice", {100, 200}}, {"Music", {1, 2}}}, 2, nullptr, 0);
    for (const auto& entry : pcm.get()) entry.second->setVolume(0.0f);
    auto target = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::SINGLE_SEGMENT);
    ASSERT_EQ(pcm.mix(target, 4), 0);
    EXPECT_EQ(samplesOf(target), (std::vector<int16_t>{101, 202}));
}

TEST(PcmMap, SplitMovesInStepAndDropsWithoutDestination) {
    PcmMap source(0, kKeys, 4096);
    fill(source, {{"Voice", counter(8)}}, 8, makeItem(1), 1000);
    source.getEraserAudioPcm("Voice")->setVolume(0.5f);
    auto destination = std::make_shared<PcmMap>(1, std::vector<std::string>{"Voice", "Music"}, 4096);
    platform::ScopedLogCapture logs;
    // Takes 8 of the 16 bytes, samples 1 to 4. Keys the destination does not know are logged and
    // skipped, and the call still succeeds.
    ASSERT_EQ(source.split(destination, 8), 0);
    EXPECT_TRUE(logs.contains("PcmMap", "[ZU M/M] split cannot find key Wind, skip it"));
    EXPECT_EQ(samplesOf(destination->getEraserAudioPcm("Voice")->getBuffer()), (std::vector<int16_t>{1, 2, 3, 4}));
    // The gain travels with the samples, as does the time, so the destination can be mixed without
    // preparing it again.
    EXPECT_FLOAT_EQ(destination->getEraserAudioPcm("Voice")->getVolume(), 0.5f);
    EXPECT_EQ(destination->getTimeUs(), 1000);
    // With no destination the bytes are discarded from every source: Voice loses 5 and 6, and
    // Wind, skipped before, goes from 16 bytes to 12.
    ASSERT_EQ(source.split(nullptr, 4), 0);
    EXPECT_EQ(samplesOf(source.getEraserAudioPcm("Voice")->getBuffer()), (std::vector<int16_t>{7, 8}));
    // A key the destination lacks keeps its bytes.
    EXPECT_EQ(source.getEraserAudioPcm("Wind")->getBuffer()->size(), 12u);
    // A destination without a single key is an error, unlike one that lacks only some of them.
    EXPECT_EQ(source.split(std::make_shared<PcmMap>(2, std::vector<std::string>{}, 16), 4), -2);
}

// A map with no sources counts as finished, so code waiting for the end of stream is not held up
// by it. Asking for an unknown key throws and does not create an entry.
TEST(PcmMap, EmptyMapReportsEndOfStreamAndUnknownKeysThrow) {
    PcmMap pcm(0, {}, 16);
    platform::ScopedLogCapture logs;
    EXPECT_TRUE(pcm.isEos());
    EXPECT_TRUE(logs.contains("PcmMap", "[ZU M/M] isEos Map is empty!!"));
    EXPECT_THROW(pcm.getEraserAudioPcm("Voice"), std::out_of_range);
    PcmMap flushed(0, kKeys, 4096);
    fill(flushed, {}, 4, makeItem(1), 500);
    flushed.flush();
    EXPECT_TRUE(flushed.isBufferEmpty());
    // After a flush there is no first sample to take a time from, which is reported as -1.
    EXPECT_EQ(flushed.getTimeUs(), -1);
}

// Through the delaying control: each output keeps the time of the input that made it, and the held samples follow
// the item's last chunk at once, so the whole item comes back bit-exact.
TEST(PcmMap, ControlOutputKeepsInputTimesAndDrainsAtTheLastChunk) {
    auto drc = DRC_multisource_Factory::Create(48000, 2);
    ASSERT_NE(drc, nullptr);
    PcmMap pcm(std::weak_ptr<ROVivazevazo::MultimediaContext>{}, kKeys);
    pcm.attachDrcSolution(drc);
    auto item = makeItem(1, 0, 0, true);
    // An empty segment map keeps the gains at 1, which the bit-exact comparison depends on.
    item->setAudioSegmentMap(std::make_shared<AudioSegmentMap>());
    // 6144 samples are 3072 stereo frames or 12288 bytes, so the loop makes three mixes of 4096
    // bytes.
    const std::vector<int16_t> voice = counter(3 * 2048, -3000);
    fill(pcm, {{"Voice", voice}}, voice.size(), item, 0, true);
    std::vector<int16_t> out;
    std::vector<int64_t> times;
    auto target = std::make_shared<TaskBuffer>(PcmMap::kDrcBlockSize, VUVurevoruvo::SINGLE_SEGMENT);
    while (!pcm.isBufferEmpty()) {
        // mix refuses a target that still holds data, so it has to be emptied before each round.
        target->reset();
        const uint32_t chunk = std::min<uint32_t>(4096, pcm.getAvailableSize());
        ASSERT_EQ(pcm.mix(target, chunk), 0);
        // Drops what was just mixed. Without it the sources would never become empty and the same
        // chunk would be mixed again.
        ASSERT_EQ(pcm.split(nullptr, chunk), 0);
        times.push_back(target->timeUs());
        const auto got = samplesOf(target);
        out.insert(out.end(), got.begin(), got.end());
    }
    EXPECT_EQ(out, voice);
    // 64 frames held: the second output starts at input frame 1024 - 64 = 960 (20 ms).
    ASSERT_EQ(times.size(), 3u);
    // The outputs hold 960, 1024 and 1088 frames. The third starts at frame 1984, which is 41333
    // us, and carries the 64 held frames on top of its own 1024, so the target needs room for 4352
    // bytes, more than one input chunk.
    EXPECT_EQ(times[0], 0);
    EXPECT_EQ(times[1], 20000);
    EXPECT_EQ(times[2], 41333);
}

}  // namespace

}  // namespace pcm_map_test
