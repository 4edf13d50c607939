// Image caches: recency order, eviction by entry count and by bytes, replacement without eviction, the byte total.
#include "ZUGraphics/contents/ImageCache.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <vector>

namespace image_cache_test {

namespace {

using namespace ZUGraphics;

// Runs scripted sequences of puts and gets against an image cache and then checks which ids
// survive. A CacheCase carries the script, the ids expected present and absent, and the byte
// total; the parameterized test replays it on a fresh cache. Order within the script is what
// decides eviction, since both a get and a repeated put make an entry recent again. Two separate
// tests cover the log line for an oversized value and the total after removal and clearing.
struct Put {
    int id;
    int size;  // -1: a get of the id instead of a put
};

struct CacheCase {
    const char* name;
    CacheType type;
    int capacity;
    std::vector<Put> ops;
    std::vector<int> present;
    std::vector<int> absent;
    int total;  // byte total of a memory cache
};

class ImageCacheSequence : public ::testing::TestWithParam<CacheCase> {};

TEST_P(ImageCacheSequence, KeepsTheMostRecentEntries) {
    const CacheCase& c = GetParam();
    ImageCache cache(c.type, c.capacity);
    for (const Put& op : c.ops) {
        if (op.size < 0) {
            // The result is dropped; the call is made for its effect on recency.
            cache.get(op.id);
        } else {
            cache.put(op.id, std::make_shared<CacheValue>(op.id, op.size));
        }
    }
    for (int id : c.present) EXPECT_TRUE(cache.contains(id)) << id;
    for (int id : c.absent) EXPECT_FALSE(cache.contains(id)) << id;
    // The total is compared for byte-bounded caches, so the 0 in the count rows is just a filler.
    if (c.type != CACHE_TYPE_COUNT) {
        EXPECT_EQ(cache.getTotalMemorySize(), c.total);
    }
}

// Ids run from 1 to count at 10 bytes each, which leaves id 1 the oldest.
std::vector<Put> firstIds(int count) {
    std::vector<Put> ops;
    for (int id = 1; id <= count; ++id) ops.push_back({id, 10});
    return ops;
}

std::vector<Put> with(std::vector<Put> ops, std::initializer_list<Put> more) {
    ops.insert(ops.end(), more);
    return ops;
}

// BytesEvictUntilTheValueFits: 40 + 40 = 80; adding 30 would make 110, so id 1 goes and 70 remain;
// adding 50 would make 120, so id 2 goes and 80 remain. In the replacement row the old 40 bytes of
// id 1 leave the total before the new 10 count: 80 - 40 + 10 = 50.
INSTANTIATE_TEST_SUITE_P(
        Cases, ImageCacheSequence,
        ::testing::Values(
                CacheCase{"SixtyFirstEvictsTheOldest", CACHE_TYPE_COUNT, 60, firstIds(61), {2, 60, 61}, {1}, 0},
                CacheCase{"RePutAtCapacityEvictsNothing", CACHE_TYPE_COUNT, 3, with(firstIds(3), {{1, 10}}),
                          {1, 2, 3}, {}, 0},
                CacheCase{"RePutMovesToTheFront", CACHE_TYPE_COUNT, 3, with(firstIds(3), {{1, 10}, {4, 10}}),
                          {1, 3, 4}, {2}, 0},
                CacheCase{"GetMovesToTheFront", CACHE_TYPE_COUNT, 3, with(firstIds(3), {{1, -1}, {4, 10}}),
                          {1, 3, 4}, {2}, 0},
                CacheCase{"BytesEvictUntilTheValueFits", CACHE_TYPE_MEMORY, 100,
                          {{1, 40}, {2, 40}, {3, 30}, {4, 50}}, {3, 4}, {1, 2}, 80},
                CacheCase{"BytesReplacementFollowsTheTotal", CACHE_TYPE_MEMORY, 100, {{1, 40}, {2, 40}, {1, 10}},
                          {1, 2}, {}, 50},
                CacheCase{"BytesOversizedIsNotStored", CACHE_TYPE_MEMORY, 100, {{1, 40}, {2, 101}}, {1}, {2}, 40}),
        [](const ::testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.name); });

TEST(ImageCache, OversizedValueLogsItsSizeAndTheCapacity) {
    platform::ScopedLogCapture capture;
    ImageCache cache(CACHE_TYPE_MEMORY, 100);
    // One byte over the capacity, the smallest value that has to be refused.
    cache.put(7, std::make_shared<CacheValue>(7, 101));
    EXPECT_TRUE(capture.contains("ImageCache", "[ZU Graphics] put : Invalid size for caching, Capacity 100, "
                                               "MemorySize : 101"));
}

TEST(ImageCache, RemoveAndClearResetTheTotal) {
    ImageCache cache(CACHE_TYPE_MEMORY, 100);
    cache.put(1, std::make_shared<CacheValue>(1, 30));
    cache.put(2, std::make_shared<CacheValue>(2, 20));
    cache.remove(1);
    // Id 9 was never put, so removing it must leave the total at 50 - 30 = 20.
    cache.remove(9);
    EXPECT_EQ(cache.getTotalMemorySize(), 20);
    EXPECT_EQ(cache.get(1), nullptr);
    // Asserts rather than expects, because the next line dereferences the result.
    ASSERT_NE(cache.get(2), nullptr);
    EXPECT_EQ(cache.get(2)->getMemorySize(), 20);
    cache.clear();
    EXPECT_EQ(cache.getTotalMemorySize(), 0);
    EXPECT_FALSE(cache.contains(2));
}

}  // namespace

}  // namespace image_cache_test
