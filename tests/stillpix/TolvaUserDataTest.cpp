// Camera information: copies, and the debugging block appended as a chunk or inside a leading APP4 segment.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <string>

#include "StillFixtures.h"
#include "TolvaUserData.h"

namespace android {
namespace tolva_user_data_test {
namespace {

using stilltest::Bytes;

constexpr const char* kTag = "TolvaUserData";

// The length comes back through the reference argument. A null pointer becomes an empty vector, so
// the tests compare cleared and never-set data by value without touching the pointer.
Bytes cameraInfo(const sp<TolvaUserData>& data) {
    int length = 0;
    const uint8_t* p = data->getCameraInfo(length);
    return p ? Bytes(p, p + length) : Bytes();
}

sp<TolvaUserData> userData(const Bytes& bytes) {
    sp<TolvaUserData> data = new TolvaUserData();
    data->setCameraInfo(bytes.data(), int(bytes.size()));
    return data;
}

// An APP4 segment of the given length field, followed by a tail that must survive the append.
Bytes app4Block(int length, const Bytes& tail) {
    // The length field counts its own two bytes but not the two marker bytes. Length 65525
    // therefore gives 65523 bytes of 0x5A and a segment of 65527 bytes in total.
    Bytes block = stilltest::segment(0xE4, Bytes(size_t(length - 2), 0x5A));
    block.insert(block.end(), tail.begin(), tail.end());
    return block;
}

TEST(TolvaUserData, CopiesAndEmpties) {
    Bytes source = {1, 2, 3};
    sp<TolvaUserData> data = userData(source);
    // Changing the caller's array after the set shows that the object holds its own copy, since
    // the first byte must still read 1.
    source[0] = 9;
    EXPECT_EQ((Bytes{1, 2, 3}), cameraInfo(data));
    // A null pointer clears the three stored bytes even though the length given with it is 5.
    data->setCameraInfo(nullptr, 5);
    EXPECT_TRUE(cameraInfo(data).empty());
    data->setCameraInfo(source.data(), 0);
    EXPECT_TRUE(cameraInfo(data).empty());
}

TEST(TolvaUserData, RawBytesTakeTheBlockAsAChunk) {
    sp<TolvaUserData> data = userData({1, 2, 3});
    const Bytes lumeq = {7, 8};
    platform::ScopedLogCapture logs;
    data->appendLumeqInfo(lumeq.data(), int(lumeq.size()));
    EXPECT_EQ((Bytes{1, 2, 3, 7, 8}), cameraInfo(data));
    EXPECT_TRUE(logs.contains(kTag, "success to appped debugging information (3+2=5) of lumeq in chunk"));
}

TEST(TolvaUserData, App4GrowsToTheSixteenBitLimit) {
    const Bytes tail = stilltest::segment(0xE5, {1, 2});
    // 65525 + 10 = 65535 is the largest value two length bytes can hold, so this append only just
    // fits.
    sp<TolvaUserData> data = userData(app4Block(65525, tail));
    const Bytes lumeq(10, 0x33);
    data->appendLumeqInfo(lumeq.data(), int(lumeq.size()));
    const Bytes block = cameraInfo(data);
    ASSERT_EQ(size_t(65535 + 2) + tail.size(), block.size());
    EXPECT_EQ(0xFF, block[0]);
    EXPECT_EQ(0xE4, block[1]);
    EXPECT_EQ(65535, (block[2] << 8) | block[3]);
    // This is the last old payload byte, at index 2 + 65525 - 1 = 65526. The ten new bytes follow
    // it directly, and the 0xE5 segment moves back behind them.
    EXPECT_EQ(0x5A, block[65525 + 1]);
    EXPECT_EQ(Bytes(lumeq), Bytes(block.begin() + 65527, block.begin() + 65537));
    EXPECT_EQ(tail, Bytes(block.end() - long(tail.size()), block.end()));
}

TEST(TolvaUserData, App4PastTheLimitIsRefused) {
    // One more than in the test above: 65526 + 10 = 65536 no longer fits in 16 bits, so the block
    // must stay byte for byte as it was.
    const Bytes before = app4Block(65526, {});
    sp<TolvaUserData> data = userData(before);
    const Bytes lumeq(10, 0x33);
    platform::ScopedLogCapture logs;
    data->appendLumeqInfo(lumeq.data(), int(lumeq.size()));
    EXPECT_EQ(before, cameraInfo(data));
    EXPECT_TRUE(logs.contains(kTag, "overflow detected (65526, 10)"));
}

TEST(TolvaUserData, OtherSegmentsAndEmptyInfoStayUnchanged) {
    // A leading marker other than 0xE4 blocks the append, whereas bytes without a marker, as in
    // the chunk test, simply grow at the end.
    const Bytes app1 = stilltest::segment(0xE1, {1, 2, 3});
    sp<TolvaUserData> data = userData(app1);
    const Bytes lumeq = {7};
    platform::ScopedLogCapture logs;
    data->appendLumeqInfo(lumeq.data(), 1);
    EXPECT_EQ(app1, cameraInfo(data));
    EXPECT_TRUE(logs.contains(kTag, "can not append lumeq debugging info because there is no app4 segment"));
    sp<TolvaUserData> empty = new TolvaUserData();
    empty->appendLumeqInfo(lumeq.data(), 1);
    EXPECT_TRUE(cameraInfo(empty).empty());
    EXPECT_TRUE(logs.contains(kTag, "no user debug information, can not set lumeq info"));
}

}  // namespace
}  // namespace tolva_user_data_test
}  // namespace android
