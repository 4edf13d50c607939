// Sizes, durations and speed regions of the time conversion.
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "AudioPipeRig.h"
#include "ROVivazevazo/Storage/Item/Region.h"

namespace time_converter_region_test {

using namespace audiopipetest;
using ROVivazevazo::Region;
using ROVivazevazo::TimeConverter;
using ROVivazevazo::Video;

namespace {

// A 10 s item at timeline 0 whose content is a video: speed 1.0 for the first second, then `secondSpeed` to 5 s.
std::shared_ptr<InputMediaItem> regionItem(float secondSpeed, bool slowMotion = false, int32_t mode = 0) {
    auto item = std::make_shared<InputMediaItem>();
    item->setID(1);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(10000);
    item->setDuration(10000);
    item->setIsSlowMotion(slowMotion);
    auto video = std::make_shared<Video>();
    video->setIsSlowMotion(slowMotion);
    video->setRecordingMode(mode);
    item->setContent(video);
    auto regions = std::make_shared<ROVivazevazo::RegionList>();
    regions->push_back(std::make_shared<Region>(0, 1000, 1.0f));
    regions->push_back(std::make_shared<Region>(1000, 5000, secondSpeed));
    item->setRegionList(regions);
    return item;
}

TEST(TimeConverterSize, SizesAndDurations) {
    EXPECT_EQ(TimeConverter::convertSizeToTimeUs(4096, 1.0f, 48000, 2, 2), 21333);
    EXPECT_EQ(TimeConverter::convertSizeToTimeUs(4096, 2.0f, 48000, 2, 2), 10666);
    EXPECT_EQ(TimeConverter::convertSizeToTimeUs(4096, 1.0f, 48000, 4), 21333);
    EXPECT_EQ(TimeConverter::convertDurationUsToSize(21333, 1.0f, 48000, 2, 2), 4096u);
    EXPECT_EQ(TimeConverter::convertDurationUsToSize(1000000, 1.0f, 44100, 2, 1), 88200u);
}

struct BadFormatCase {
    int32_t rate, depth, channels;
};
class TimeConverterBadFormat : public ::testing::TestWithParam<BadFormatCase> {};

TEST_P(TimeConverterBadFormat, GivesZero) {
    const BadFormatCase& c = GetParam();
    EXPECT_EQ(TimeConverter::convertSizeToTimeUs(4096, 1.0f, c.rate, c.depth, c.channels), 0);
    EXPECT_EQ(TimeConverter::convertSizeToTimeUs(4096, 1.0f, c.rate, c.depth * c.channels), 0);
    EXPECT_EQ(TimeConverter::convertDurationUsToSize(21333, 1.0f, c.rate, c.depth, c.channels), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeConverterBadFormat,
                         ::testing::Values(BadFormatCase{0, 2, 2}, BadFormatCase{-48000, 2, 2},
                                           BadFormatCase{48000, 0, 2}, BadFormatCase{48000, -2, 2},
                                           BadFormatCase{48000, 2, 0}, BadFormatCase{48000, 2, -1}));

TEST(TimeConverterRegion, AcrossASlowerRegion) {
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(900000, 300000, regionItem(0.5f), false), 500000);
}

TEST(TimeConverterRegion, CompressedSlowMotionIsFlattenedFirst) {
    auto item = regionItem(0.5f, true, 12);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(900000, 300000, item, true), 4700000);
    // Not compressed: no flattening.
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(900000, 300000, item, false), 500000);
}

TEST(TimeConverterRegion, TrimsToTheRegionBorder) {
    auto item = regionItem(0.5f);
    EXPECT_EQ(TimeConverter::trimDurationUntilRegionBorder(970000, 50000, item, false), 30000);
    EXPECT_EQ(TimeConverter::trimDurationUntilRegionBorder(900000, 50000, item, false), 50000);
}

TEST(TimeConverterRegion, TimeOutsideEveryRegionKeepsTheDuration) {
    auto item = regionItem(1.0f);
    platform::ScopedLogCapture logs;
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(7000000, 300000, item, false), 300000);
    EXPECT_EQ(TimeConverter::trimDurationUntilRegionBorder(7000000, 300000, item, false), 300000);
    EXPECT_TRUE(logs.contains("TimeConverter", "[ZU M/M] convertPcmDurationToRegionDurationUs cannot find region "
                                               "return duration recived by param 300000"));
    EXPECT_TRUE(logs.contains("TimeConverter", "[ZU M/M] trimDurationUntilRegionBorder cannot find region return "
                                               "duration received by param timeUs 7000000, durationUs 300000"));
}

TEST(TimeConverterRegion, RelativeTimeOfAnItem) {
    auto item = makeItem(1, 2000, 250);
    item->setStartContentTimeMs(500);
    EXPECT_EQ(TimeConverter::convertAbsoluteTimeToRelativeTimeUs(2250000, item), 500000);
}

// A video clip at timeline 0 with its content from 0 and this one speed region.
std::shared_ptr<InputMediaItem> clipWithRegion(int64_t endContentMs, int64_t durationMs, int64_t regionStartMs,
                                               int64_t regionEndMs, float speed) {
    auto item = std::make_shared<InputMediaItem>();
    item->setID(1);
    item->setContent(std::make_shared<Video>());
    item->setEndContentTimeMs(endContentMs);
    item->setDuration(durationMs);
    auto regions = std::make_shared<ROVivazevazo::RegionList>();
    regions->push_back(std::make_shared<Region>(regionStartMs, regionEndMs, speed));
    item->setRegionList(regions);
    return item;
}

TEST(TimeConverterRegion, SplitAdvancesTimeThroughADoubleSpeedRegion) {
    auto item = clipWithRegion(10000, 10000, 0, 10000, 2.0f);
    auto buffer = pcmBuffer(counter(96000), 48000, 2, item, 0);  // 1 s of PCM
    buffer->setUseRegionForTime(true, 0);
    ASSERT_EQ(buffer->split(nullptr, 96000), 0);  // half of it
    EXPECT_EQ(buffer->timeUs(), 250000);
}

// The conversion follows each exchange of the item's region list, and a copy of the item keeps the regions of its
// source: 1 s of PCM at timeline 0 lasts 0.5 s under a 2x region and 1 s without one.
TEST(TimeConverterRegion, FollowsEachExchangeOfTheRegionList) {
    auto item = clipWithRegion(10000, 10000, 0, 10000, 2.0f);
    const std::shared_ptr<ROVivazevazo::RegionList> doubled = item->getRegionList();
    auto duration = [](const std::shared_ptr<InputMediaItem>& i) {
        return TimeConverter::convertPcmDurationToRegionDurationUs(0, 1000000, i, false);
    };
    EXPECT_EQ(500000, duration(item));
    item->setRegionList(nullptr);
    EXPECT_EQ(1000000, duration(item));
    item->setRegionList(doubled);
    EXPECT_EQ(500000, duration(item));
    auto copy = std::make_shared<InputMediaItem>(*item);
    EXPECT_EQ(500000, duration(copy));
    copy->copyRegionList(std::make_shared<ROVivazevazo::RegionList>());
    EXPECT_EQ(1000000, duration(copy));
    EXPECT_EQ(500000, duration(item));
    item->copyRegionList(nullptr);
    EXPECT_EQ(1000000, duration(item));
    copy->copyRegionList(doubled);
    EXPECT_EQ(500000, duration(copy));
}

// A clip whose middle half alone has a speed region (2x, content 1 s to 3 s of 4 s), as the kit sends it: the PCM
// of the parts before and after it lies in no region and keeps its length, logged once per 4096-byte block split
// off there, and the whole clip's PCM advances the buffer to the clip's 3 s on the timeline, give or take the one
// block that straddles each border.
TEST(TimeConverterRegion, PartsOutsideTheOnlyRegionPlayAtSpeedOne) {
    auto item = clipWithRegion(4000, 3000, 1000, 3000, 2.0f);
    auto buffer = pcmBuffer(counter(4 * 96000), 48000, 2, item, 0);  // 4 s of PCM
    buffer->setUseRegionForTime(true, 0);
    platform::ScopedLogCapture logs;
    while (buffer->size() > 0) ASSERT_EQ(buffer->split(nullptr, 4096), 0);
    constexpr int64_t kBlockUs = 21333;
    EXPECT_NEAR(buffer->timeUs(), 3000000, kBlockUs);
    int misses = 0;
    for (const auto& line : logs.lines()) {
        if (line.message.find("cannot find region") != std::string::npos) ++misses;
    }
    // 2 s outside the region in blocks of 21.3 ms.
    EXPECT_NEAR(misses, 2000000 / kBlockUs, 2);
}

// Regions as the kit sends them, only those of another speed: content 1-2 s at 0.25 and 3-4.2 s at 4, speed 1 in
// between. 100 ms of PCM across each border lasts its parts at their own speeds.
struct GapCase {
    int64_t timeUs;  // timeline time of the PCM's start
    int64_t durationUs;
};
class TimeConverterAcrossGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(TimeConverterAcrossGaps, PartsBetweenRegionsPlayAtSpeedOne) {
    auto item = clipWithRegion(5200, 7300, 1000, 2000, 0.25f);
    auto regions = std::make_shared<ROVivazevazo::RegionList>(*item->getRegionList());
    regions->push_back(std::make_shared<Region>(3000, 4200, 4.0f));
    item->setRegionList(regions);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(GetParam().timeUs, 100000, item, false),
              GetParam().durationUs);
}

INSTANTIATE_TEST_SUITE_P(Borders, TimeConverterAcrossGaps,
                         ::testing::Values(GapCase{950000, 50000 + 200000},    // into the slow region
                                           GapCase{4800000, 200000 + 50000},   // out of it
                                           GapCase{5950000, 50000 + 12500},    // into the fast one
                                           GapCase{6287500, 12500 + 50000},    // out of it
                                           GapCase{7000000, 100000}));         // past the last one

struct WeightCase {
    bool slowMotion;
    int32_t mode;
    int32_t captureFps;
    float weight;
};
class TimeConverterFlattenWeight : public ::testing::TestWithParam<WeightCase> {};

TEST_P(TimeConverterFlattenWeight, FollowsModeAndCaptureRate) {
    const WeightCase& c = GetParam();
    auto video = std::make_shared<Video>();
    video->setIsSlowMotion(c.slowMotion);
    video->setRecordingMode(c.mode);
    ROVivazevazo::SlowVideoInfo info;
    info.captureFrameRate = c.captureFps;
    video->setSlowVideoInfo(info);
    EXPECT_EQ(TimeConverter::getFlattenWeight(video), c.weight);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeConverterFlattenWeight,
                         ::testing::Values(WeightCase{false, 12, 0, 1.0f}, WeightCase{true, 12, 0, 8.0f},
                                           WeightCase{true, 19, 0, 8.0f}, WeightCase{true, 13, 0, 4.0f},
                                           WeightCase{true, 15, 0, 4.0f}, WeightCase{true, 21, 120, 4.0f},
                                           WeightCase{true, 21, 240, 8.0f}, WeightCase{true, 21, 60, 1.0f},
                                           WeightCase{true, 1, 0, 1.0f}, WeightCase{true, 0, 0, 1.0f}));

}  // namespace

namespace {

TEST(TimeConverterBuffer, MultiSegmentSkipsItemsWithoutContent) {
    auto withContent = makeItem(1);
    auto noContent = std::make_shared<InputMediaItem>();
    noContent->setID(2);
    auto b = std::make_shared<TaskBuffer>(4096u, VUVurevoruvo::MULTI_SEGMENT);
    TaskBuffer::SegmentInfoQueue q;
    for (const auto& item : {withContent, noContent, withContent}) {
        auto s = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>();
        s->size = 1920;  // 10 ms at 48 kHz stereo 16-bit
        s->mediaItem = item;
        q.push_back(s);
    }
    b->setSegmentInfoQueue(q);
    b->setTimeUs(0);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(b, 1920 * 3), 20000);
}

}  // namespace

}  // namespace time_converter_region_test
