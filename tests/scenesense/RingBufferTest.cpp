/*
 * Checks a byte ring of fixed capacity: write stores a whole block or nothing, peek copies the
 * oldest bytes without removing them, and skip is what removes them. A reader therefore peeks
 * first and skips afterwards.
 */
#include "audio/RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace ring_buffer_test {

namespace {

using MediaContextAnalyzer::RingBuffer;

// Consecutive values make a lost or misplaced byte visible in the comparison.
std::vector<uint8_t> bytes(int n, uint8_t first) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(RingBuffer, WritesWholeOrNothing) {
    RingBuffer ring(10);
    const auto a = bytes(6, 0);
    EXPECT_TRUE(ring.write(a.data(), 6));
    // Four bytes are free, so five are refused and the size stays 6; the later write of exactly
    // four shows that nothing was stored in part.
    EXPECT_FALSE(ring.write(a.data(), 5));
    EXPECT_EQ(ring.size(), 6);
    EXPECT_TRUE(ring.write(a.data(), 4));
    EXPECT_EQ(ring.size(), 10);
    EXPECT_EQ(ring.freeSpace(), 0);
    EXPECT_FALSE(ring.write(a.data(), 1));
}

TEST(RingBuffer, PeeksWithoutConsumingAcrossTheWrap) {
    RingBuffer ring(8);
    const auto a = bytes(6, 10);
    ASSERT_TRUE(ring.write(a.data(), 6));
    // Drops 10 to 13 and leaves 14 and 15, so the next five bytes fit only by reusing freed space.
    ring.skip(4);
    const auto b = bytes(5, 100);
    ASSERT_TRUE(ring.write(b.data(), 5));  // wraps: 3 bytes at the end, 2 at the start
    EXPECT_EQ(ring.size(), 7);
    std::vector<uint8_t> out(7);
    ASSERT_TRUE(ring.peek(out.data(), 7));
    EXPECT_EQ(out, (std::vector<uint8_t>{14, 15, 100, 101, 102, 103, 104}));
    // Nothing was consumed; more than is held cannot be read.
    EXPECT_EQ(ring.size(), 7);
    EXPECT_FALSE(ring.peek(out.data(), 8));
    // Removes 14, 15 and 100, so the next peek starts at 101.
    ring.skip(3);
    ASSERT_TRUE(ring.peek(out.data(), 4));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{101, 102, 103, 104}));
}

TEST(RingBuffer, SkipOfAFullRingClearsTheFullFlag) {
    RingBuffer ring(4);
    const auto a = bytes(4, 0);
    ASSERT_TRUE(ring.write(a.data(), 4));
    EXPECT_EQ(ring.size(), 4);
    ring.skip(2);
    EXPECT_EQ(ring.size(), 2);
    ring.skip(10);  // at most what is held
    EXPECT_EQ(ring.size(), 0);
}

TEST(RingBuffer, WithoutCapacityHoldsNothing) {
    RingBuffer ring(0);
    const uint8_t one = 1;
    EXPECT_EQ(ring.capacity(), 0);
    EXPECT_FALSE(ring.write(&one, 1));
    EXPECT_EQ(ring.size(), 0);
}

}  // namespace

}  // namespace ring_buffer_test
