/*
 * Covers the engine's audio segments, their regions and the speaker values: conversion from the
 * edit model, equality and copying. The helpers build small maps in both models, the converter
 * fills an output map given by the caller, and the checks compare keys, values and object
 * identity. Entries already in the output map survive a conversion.
 */
#include "ROVivazevazo/Storage/AudioSegment.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "ROVivazevazo/Common/CoreConverter.h"

namespace audio_segment_test {

namespace {

using ROVivazevazo::AudioRegion;
using ROVivazevazo::AudioRegionList;
using ROVivazevazo::AudioSegment;
using ROVivazevazo::AudioSegmentMap;
using ROVivazevazo::CoreConverter;
using ROVivazevazo::SpeakerIDInfo;
using ROVivazevazo::SpeakerIDInfoMap;

// The two times and the two fades are set one by one, and the main test gives them different
// numbers, so a swapped pair would show.
std::shared_ptr<ZUCore::AudioRegion> editRegion(int64_t start, int64_t end, int64_t fadeIn, int64_t fadeOut,
                                                float volume) {
    auto r = std::make_shared<ZUCore::AudioRegion>();
    r->setStartTime(start);
    r->setEndTime(end);
    r->setFadeInDuration(fadeIn);
    r->setFadeOutDuration(fadeOut);
    r->setVolume(volume);
    return r;
}

// The map key and the segment's own key are separate arguments, because the conversion has to keep
// both, even when they differ.
std::shared_ptr<ZUCore::AudioSegmentMap> editMap(const std::string& mapKey, const std::string& segmentKey,
                                                 ZUCore::AudioRegionList regions) {
    auto segment = std::make_shared<ZUCore::AudioSegment>();
    segment->setKey(segmentKey);
    segment->setEnable(true);
    segment->setRegionList(std::make_shared<ZUCore::AudioRegionList>(std::move(regions)));
    auto map = std::make_shared<ZUCore::AudioSegmentMap>();
    (*map)[mapKey] = segment;
    return map;
}

// The regions differ only in volume, so an equality test can change one property at a time. An
// empty vector gives an empty list, not a null one.
std::shared_ptr<AudioSegment> segment(const std::string& key, bool enable, std::vector<float> volumes) {
    auto s = std::make_shared<AudioSegment>();
    s->setKey(key);
    s->setEnable(enable);
    auto list = std::make_shared<AudioRegionList>();
    for (float v : volumes) {
        auto r = std::make_shared<AudioRegion>();
        r->setVolume(v);
        list->push_back(r);
    }
    s->setRegionList(list);
    return s;
}

TEST(AudioEnvelopeConversion, KeepsMapKeySegmentKeyAndRegionValues) {
    // Built with an empty context pointer: converting segments and speaker values needs no engine
    // behind it.
    CoreConverter converter{{}};
    auto out = std::make_shared<AudioSegmentMap>();
    ASSERT_TRUE(converter.convertAudioSegmentMap(
        out, editMap("A", "B", {editRegion(0, 1000, 300, 0, 0.5f), editRegion(1000, 2500, 10, 20, 80.0f)})));
    ASSERT_EQ(out->size(), 1u);
    const auto& s = out->at("A");
    // The segment is filed under "A" but keeps its own key "B".
    EXPECT_EQ(s->getKey(), "B");
    EXPECT_TRUE(s->isEnable());
    ASSERT_EQ(s->getRegionList()->size(), 2u);
    const AudioRegion& first = *s->getRegionList()->at(0);
    EXPECT_EQ(first.getStartTime(), 0);
    EXPECT_EQ(first.getEndTime(), 1000);
    EXPECT_EQ(first.getFadeInDuration(), 300);
    EXPECT_EQ(first.getFadeOutDuration(), 0);
    EXPECT_FLOAT_EQ(first.getVolume(), 0.5f);
    const AudioRegion& second = *s->getRegionList()->at(1);
    EXPECT_EQ(second.getStartTime(), 1000);
    EXPECT_EQ(second.getEndTime(), 2500);
    EXPECT_EQ(second.getFadeInDuration(), 10);
    EXPECT_EQ(second.getFadeOutDuration(), 20);
    EXPECT_FLOAT_EQ(second.getVolume(), 80.0f);
}

TEST(AudioEnvelopeConversion, SecondConversionIntoOneMapKeepsTheFirstSegments) {
    CoreConverter converter{{}};
    auto out = std::make_shared<AudioSegmentMap>();
    converter.convertAudioSegmentMap(out, editMap("A", "A", {editRegion(0, 1000, 0, 0, 50.0f)}));
    auto first = out->at("A");
    converter.convertAudioSegmentMap(out, editMap("A", "A", {editRegion(0, 9000, 0, 0, 10.0f)}));
    ASSERT_EQ(out->size(), 1u);
    // A key that is already present is skipped: the same object stays and its region still ends at
    // 1000, not 9000.
    EXPECT_EQ(out->at("A"), first);
    EXPECT_EQ(out->at("A")->getRegionList()->at(0)->getEndTime(), 1000);
}

TEST(AudioEnvelopeConversion, SegmentWithoutRegionListGetsAnEmptyOne) {
    CoreConverter converter{{}};
    // This segment never gets a region list. The conversion must supply an empty one, so users of
    // the result can read the list without a null check.
    auto in = std::make_shared<ZUCore::AudioSegmentMap>();
    (*in)["vocals"] = std::make_shared<ZUCore::AudioSegment>();
    auto out = std::make_shared<AudioSegmentMap>();
    converter.convertAudioSegmentMap(out, in);
    ASSERT_NE(out->at("vocals")->getRegionList(), nullptr);
    EXPECT_TRUE(out->at("vocals")->getRegionList()->empty());
}

TEST(AudioEnvelopeEquality, Maps) {
    auto a = std::make_shared<AudioSegmentMap>();
    auto b = std::make_shared<AudioSegmentMap>();
    (*a)["k"] = segment("k", true, {50.0f});
    (*b)["k"] = segment("k", false, {50.0f});
    // Each step changes one thing against map a: first the enable flag, then nothing, then the
    // volume by 0.5, and last the segment's own key under an unchanged map key.
    EXPECT_FALSE(AudioSegment::isAudioSegmentMapEqual(a, b));
    (*b)["k"] = segment("k", true, {50.0f});
    EXPECT_TRUE(AudioSegment::isAudioSegmentMapEqual(a, b));
    (*b)["k"] = segment("k", true, {50.5f});
    EXPECT_FALSE(AudioSegment::isAudioSegmentMapEqual(a, b));
    (*b)["k"] = segment("other", true, {50.0f});
    EXPECT_FALSE(AudioSegment::isAudioSegmentMapEqual(a, b));

    // Two null maps are equal, null and empty differ whichever side is null, and two empty maps
    // are equal.
    EXPECT_TRUE(AudioSegment::isAudioSegmentMapEqual(nullptr, nullptr));
    EXPECT_FALSE(AudioSegment::isAudioSegmentMapEqual(nullptr, std::make_shared<AudioSegmentMap>()));
    EXPECT_FALSE(AudioSegment::isAudioSegmentMapEqual(std::make_shared<AudioSegmentMap>(), nullptr));
    EXPECT_TRUE(AudioSegment::isAudioSegmentMapEqual(std::make_shared<AudioSegmentMap>(),
                                                     std::make_shared<AudioSegmentMap>()));
}

TEST(AudioEnvelopeEquality, NullRegionListDiffersFromEmptyList) {
    AudioSegment withNull;
    AudioSegment withEmpty;
    withEmpty.setRegionList(std::make_shared<AudioRegionList>());
    // A missing list and an empty one are different states, although neither holds a region.
    EXPECT_NE(withNull, withEmpty);
    EXPECT_EQ(withNull, AudioSegment());
    // Only the list was set on withEmpty, so this also fixes that a new segment starts enabled.
    EXPECT_EQ(withEmpty, *segment("", true, {}));
}

TEST(AudioEnvelopeEquality, CopyIsDeep) {
    auto source = segment("k", true, {10.0f, 20.0f});
    AudioSegment copy(*source);
    EXPECT_EQ(copy, *source);
    // Equal by value but separate at both levels, the list and the regions in it, so changing a
    // region of the copy cannot reach the source.
    EXPECT_NE(copy.getRegionList(), source->getRegionList());
    EXPECT_NE(copy.getRegionList()->at(0), source->getRegionList()->at(0));
}

TEST(SpeakerConversion, CopiesExactlyCountValuesIndependentOfTheSource) {
    float values[4] = {0.25f, 0.5f, 0.75f, 9.0f};
    SpeakerIDInfo info(values, 3, "spk");
    // Changes the source after construction. The first value below must still be 0.25, which
    // proves the values were copied.
    values[0] = 100.0f;
    ASSERT_EQ(info.getCount(), 3);
    EXPECT_FLOAT_EQ(info.getValues()[0], 0.25f);
    EXPECT_FLOAT_EQ(info.getValues()[2], 0.75f);

    // A negative count is treated as 0 and leaves no array. A null source gives a count of 0 as
    // well, whatever count was passed.
    SpeakerIDInfo negative(values, -4, "neg");
    EXPECT_EQ(negative.getCount(), 0);
    EXPECT_EQ(negative.getValues(), nullptr);
    SpeakerIDInfo null(nullptr, 3, "null");
    EXPECT_EQ(null.getCount(), 0);
}

TEST(SpeakerConversion, ConvertsUnderTheMapKeyAndLogsTheLastValue) {
    const float values[3] = {1.0f, 2.0f, 3.5f};
    auto in = std::make_shared<ZUCore::SpeakerIDInfoMap>();
    (*in)["mapKey"] = std::make_shared<ZUCore::SpeakerIDInfo>(values, 3, "ownKey");
    (*in)["silent"] = std::make_shared<ZUCore::SpeakerIDInfo>(values, 0, "silent");
    auto out = std::make_shared<SpeakerIDInfoMap>();
    (*out)["silent"] = std::make_shared<SpeakerIDInfo>(values, 1, "kept");
    platform::ScopedLogCapture logs;
    CoreConverter converter{{}};
    ASSERT_TRUE(converter.convertSpeakerIDInfoMap(out, in));
    ASSERT_EQ(out->size(), 2u);
    const auto& info = out->at("mapKey");
    EXPECT_EQ(info->getKey(), "mapKey");
    ASSERT_EQ(info->getCount(), 3);
    EXPECT_FLOAT_EQ(info->getValues()[2], 3.5f);
    // The result owns its array and does not point into the edit model's data.
    EXPECT_NE(info->getValues(), (*in)["mapKey"]->getData());
    EXPECT_EQ(out->at("silent")->getKey(), "kept");
    // The log shows the last of the three values, 3.5, and 0 when the count is 0, as no last
    // element exists to be read.
    EXPECT_TRUE(logs.contains("MediaCoreConverter",
                              "[ZU M/M] convertSpeakerIDInfoMap key:mapKey, size:3, data:3.500000"));
    EXPECT_TRUE(logs.contains("MediaCoreConverter",
                              "[ZU M/M] convertSpeakerIDInfoMap key:silent, size:0, data:0.000000"));
}

}  // namespace

}  // namespace audio_segment_test
