/*
 * Checks how a speed map turns an item's speed regions into a chain of records and converts times
 * through it, from content to adjusted time and back. The parameterized suite compares both with
 * worked numbers and then with a second map of the same item. The plain tests cover rebuilding
 * after an item change, the audio skip flag and unusable speeds. Items and regions are given in
 * milliseconds, records and conversions in microseconds.
 */
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace speed_time_generator_test {
namespace {

struct RegionMs {
    int64_t startMs;
    int64_t endMs;
    float speed;
};

std::shared_ptr<InputVideoItem> makeItem(int64_t startMs, int64_t endMs, const std::vector<RegionMs>& regions) {
    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(endMs);
    item->setDuration(endMs - startMs);
    auto list = std::make_shared<RegionList>();
    for (const RegionMs& r : regions) list->push_back(std::make_shared<Region>(r.startMs, r.endMs, r.speed));
    item->setRegionList(list);
    return item;
}

// Original start and end, then adjusted start and end. The adjusted length is the original length
// divided by the speed, with the fraction dropped.
struct Record {
    int64_t os, oe, as, ae;
};

struct MapCase {
    const char* name;
    int64_t startMs, endMs;
    std::vector<RegionMs> regions;
    std::vector<Record> records;
    std::vector<std::pair<int64_t, int64_t>> toAdjusted;  // content -> adjusted
    std::vector<std::pair<int64_t, int64_t>> toOriginal;  // adjusted -> content
};

class SpeedTimeMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(SpeedTimeMap, BuildsRecordsAndConverts) {
    const MapCase& c = GetParam();
    auto item = makeItem(c.startMs, c.endMs, c.regions);
    SpeedTimeGenerator map(item);
    ASSERT_TRUE(map.isValid());
    const auto& infos = *map.getRegionInfos();
    ASSERT_EQ(c.records.size(), infos.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(c.records[i].os, infos[i]->originalStartTimeUs) << i;
        EXPECT_EQ(c.records[i].oe, infos[i]->originalEndTimeUs) << i;
        EXPECT_EQ(c.records[i].as, infos[i]->adjustedStartTimeUs) << i;
        EXPECT_EQ(c.records[i].ae, infos[i]->adjustedEndTimeUs) << i;
        EXPECT_EQ(1, infos[i]->frcMultiplier);
        if (i > 0) {
            // Neighbours must join without a gap or overlap, or an adjusted time between them
            // would belong to no record or to two.
            EXPECT_EQ(infos[i - 1]->adjustedEndTimeUs, infos[i]->adjustedStartTimeUs);
        }
    }
    for (const auto& [t, a] : c.toAdjusted) EXPECT_EQ(a, map.getAdjustedSpeedTimeUs(t)) << t;
    for (const auto& [a, t] : c.toOriginal) EXPECT_EQ(t, map.getOriginalTimeUs(a)) << a;
    // A second map of the same item (as the audio pipes build) agrees everywhere.
    SpeedTimeGenerator again(item);
    // The range runs 600 ms past both ends, so times outside the chain are compared as well.
    for (int64_t t = c.startMs * 1000 - 600000; t < c.endMs * 1000 + 600000; t += 33367) {
        EXPECT_EQ(map.getAdjustedSpeedTimeUs(t), again.getAdjustedSpeedTimeUs(t));
        EXPECT_EQ(map.getOriginalTimeUs(t), again.getOriginalTimeUs(t));
        // Inside the chain a round trip never gives a later time.
        if (t >= c.startMs * 1000 && t < c.endMs * 1000) {
            // Both directions drop fractions, so the loss goes toward earlier times: at 0.3f,
            // 3000000 becomes 5333333 and returns as 2999999.
            EXPECT_LE(map.getOriginalTimeUs(map.getAdjustedSpeedTimeUs(t)), t);
        }
    }
}

// In HalfSpeed the slowed 2 s take 4 s, so later times shift by 2 s; 500000, which lies before the
// item, gets that full shift too and becomes 2500000. In DroppedAndStraddling the first region
// ends before the item starts and leaves no record, the second is cut to 2000-3000 ms and shrinks
// to 500 ms, and the gap before the third gets its own record at speed one.
INSTANTIATE_TEST_SUITE_P(
    Items, SpeedTimeMap,
    ::testing::Values(
        MapCase{"NoRegions", 2000, 9000, {}, {{2000000, 9000000, 2000000, 9000000}},
                {{2000000, 2000000}, {500000, 500000}, {12000000, 12000000}}, {{100, 100}, {9500000, 9500000}}},
        MapCase{"HalfSpeed", 1000, 11000, {{3000, 5000, 0.5f}},
                {{1000000, 3000000, 1000000, 3000000}, {3000000, 5000000, 3000000, 7000000},
                 {5000000, 11000000, 7000000, 13000000}},
                {{4000000, 5000000}, {12000000, 14000000}, {500000, 2500000}, {1000000, 1000000}},
                {{5000000, 4000000}, {12000000, 10000000}}},
        MapCase{"PointThreeAsFloat", 2000, 4000, {{2000, 4000, 0.3f}}, {{2000000, 4000000, 2000000, 8666666}},
                {{3000000, 5333333}}, {{5333333, 2999999}}},
        MapCase{"OneThirdAsFloat", 0, 3000, {{0, 3000, 1.0f / 3.0f}}, {{0, 3000000, 0, 8999999}},
                {{1000000, 2999999}, {2000000, 5999999}}, {{2999999, 999999}, {8999998, 2999999}}},
        MapCase{"DroppedAndStraddling", 2000, 8000, {{0, 1000, 2.0f}, {1000, 3000, 2.0f}, {5000, 6000, 0.5f}},
                {{2000000, 3000000, 2000000, 2500000}, {3000000, 5000000, 2500000, 4500000},
                 {5000000, 6000000, 4500000, 6500000}, {6000000, 8000000, 6500000, 8500000}},
                {{2500000, 2250000}}, {{2250000, 2500000}}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(SpeedTimeGenerator, RebuildsOnlyWhenTheItemChanged) {
    auto item = makeItem(1000, 11000, {{3000, 5000, 0.5f}});
    SpeedTimeGenerator map(item);
    platform::ScopedLogCapture logs;
    map.update(item, false);
    EXPECT_TRUE(logs.contains("SpeedTimeGenerator", "[ZU M/M] update RegionList is not updated"));
    EXPECT_FALSE(map.isRegionUpdated(item));
    // The regions stay as they were; a new duration alone must count as a change until update
    // takes it in.
    item->setDuration(9000);
    EXPECT_TRUE(map.isRegionUpdated(item));
    map.update(item, false);
    EXPECT_FALSE(map.isRegionUpdated(item));
    // The limit is the item's end in content time, inclusive. The adjusted end would be 13000000
    // because of the slowed region.
    EXPECT_TRUE(map.isFrameWithinRegion(11000000));
    EXPECT_FALSE(map.isFrameWithinRegion(11000001));
}

TEST(SpeedTimeGenerator, AudioSkipDecision) {
    auto normal = makeItem(0, 10000, {{1000, 2000, 0.25f}, {3000, 4000, 0.1f}});
    SpeedTimeGenerator normalMap(normal);
    bool skip = false;
    // The lookup takes adjusted time, so the middle of the region is converted first: 1000000 +
    // 500000 / 0.25 = 3000000.
    normalMap.getSpeedFromAdjustedTimeUs(normalMap.getAdjustedSpeedTimeUs(1500000), &skip, true);
    EXPECT_FALSE(skip);
    platform::ScopedLogCapture logs;
    normalMap.getSpeedFromAdjustedTimeUs(normalMap.getAdjustedSpeedTimeUs(3500000), &skip, true);
    EXPECT_TRUE(skip);
    EXPECT_TRUE(logs.containsSubstring("SpeedTimeGenerator", "skip region 0.1"));

    auto slow = makeItem(0, 10000, {{1000, 2000, 0.25f}});
    // The 0.25 speed that was kept for the normal item is skipped for this slow motion item, but
    // only while the last argument is true.
    slow->setIsSlowMotion(true);
    slow->setZMFData(std::make_shared<ZMFData>(1, 240, 30, 12));
    ASSERT_NE(1, slow->getZmfData()->getRecordingMode());
    ASSERT_NE(2, slow->getZmfData()->getRecordingMode());
    SpeedTimeGenerator slowMap(slow);
    skip = false;
    slowMap.getSpeedFromAdjustedTimeUs(slowMap.getAdjustedSpeedTimeUs(1500000), &skip, true);
    EXPECT_TRUE(skip);
    skip = false;
    slowMap.getSpeedFromAdjustedTimeUs(slowMap.getAdjustedSpeedTimeUs(1500000), &skip, false);
    EXPECT_FALSE(skip);
}

TEST(SpeedTimeGenerator, InvalidSpeedsMarkTheMapAndMapAtSpeedOne) {
    // NaN needs its own case because ordered comparisons with it are false, so a check such as
    // speed <= 0 would let it through.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto item = makeItem(0, 4000, {{1000, 2000, bad}});
        SpeedTimeGenerator map(item);
        EXPECT_FALSE(map.isValid()) << bad;
        EXPECT_EQ(1500000, map.getAdjustedSpeedTimeUs(1500000)) << bad;
    }
}

}  // namespace
}  // namespace speed_time_generator_test
}  // namespace ROVivazevazo
