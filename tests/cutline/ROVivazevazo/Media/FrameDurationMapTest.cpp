/*
 * Checks that FrameDurationMap keeps one value per time key, whatever the order of insertion, and
 * that it stays usable after erase and clear. One map goes through the whole test, so each step
 * relies on the entries left by those before it.
 */
#include "ROVivazevazo/Media/Track/FrameDurationMap.h"

#include <gtest/gtest.h>

namespace ROVivazevazo {
namespace frame_duration_map_test {
namespace {

TEST(FrameDurationMap, DecodingOrderInsertsLookUpByPresentationTime) {
    FrameDurationMap map;
    map.reserve(4);
    // I P B B in decoding order; the times arrive out of presentation order.
    const int64_t times[] = {0, 100000, 33333, 66667};
    // Each value is its key plus one, so a lookup that lands on the wrong entry shows.
    for (int64_t t : times) EXPECT_TRUE(map.insert(t, t + 1));
    EXPECT_FALSE(map.insert(33333, 5));
    EXPECT_EQ(4u, map.size());
    for (int64_t t : times) {
        ASSERT_NE(nullptr, map.find(t)) << t;
        EXPECT_EQ(t + 1, *map.find(t));
    }
    EXPECT_EQ(nullptr, map.find(50000));
    EXPECT_EQ(nullptr, map.find(200000));

    map.erase(33333);
    map.erase(50000);
    EXPECT_EQ(nullptr, map.find(33333));
    EXPECT_EQ(66668, *map.find(66667));
    EXPECT_EQ(3u, map.size());

    map.clear();
    EXPECT_EQ(nullptr, map.find(0));
    EXPECT_TRUE(map.insert(0, 7));
    EXPECT_EQ(7, *map.find(0));
}

}  // namespace
}  // namespace frame_duration_map_test
}  // namespace ROVivazevazo
