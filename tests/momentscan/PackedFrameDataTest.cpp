/*
 * Checks the compact frame record from single values up to stored blocks. Float keypoints and
 * instances are packed into small scaled integers, copied into fixed-layout pose records, and
 * written with keywords into a byte block that is read back. The stored byte offsets and sizes are
 * pinned, so a layout change shows up here. Reading is all or nothing: a block with a wrong
 * version, size, count or class index returns 256 and leaves the target record unchanged.
 */
#include "kp/FrameModule.h"
#include "kp/PackedFrameData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace packed_frame_data_test {

namespace {

using kp::PackedFrameData;

struct VersionCase {
    int version;
    int expected;
};

class PackedFrameDataVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PackedFrameDataVersion, CompatibleOnlyWithSameMajorAndMinor) {
    EXPECT_EQ(PackedFrameData::check_compatibility(GetParam().version), GetParam().expected);
}

// The version holds major, minor and patch in successive bytes, so 0x101FF differs from 0x10100
// only in the patch and passes. A lower minor is refused just like a higher one, and -1 has all
// bits set, so it matches neither part.
INSTANTIATE_TEST_SUITE_P(Table, PackedFrameDataVersion,
                         ::testing::Values(VersionCase{0x10100, 0}, VersionCase{0x101FF, 0}, VersionCase{0x10105, 0},
                                           VersionCase{0x10200, 256}, VersionCase{0x00100, 256},
                                           VersionCase{0x20100, 256}, VersionCase{-1, 256}));

TEST(PackedFrameData, VersionIs1_1_0) { EXPECT_EQ(PackedFrameData::get_version(), 0x10100); }

TEST(PackedFrameData, KeypointPacksRoundedAndUnpacksScaled) {
    // Halves round away from zero: 2.5 becomes 3 and -0.5 becomes -1. Confidence is stored in
    // hundredths, so 0.555 becomes 56 and comes back as 0.56; packing loses the fraction.
    kp::Keypoint2Df precise{2.5f, -0.5f, 0.555f};
    kp::Keypoint2Di packed{};
    packed = precise;
    EXPECT_EQ(packed.x, 3);
    EXPECT_EQ(packed.y, -1);
    EXPECT_EQ(packed.confidence, 56);
    EXPECT_EQ(packed.reserved, 0);
    kp::Keypoint2Df back{};
    back = packed;
    EXPECT_FLOAT_EQ(back.x, 3.0f);
    EXPECT_FLOAT_EQ(back.y, -1.0f);
    EXPECT_FLOAT_EQ(back.confidence, 0.56f);
}

TEST(PackedFrameData, InstancePacksShareAndConfidence) {
    // Area is stored in ten-thousandths, 0.12345 * 10000 = 1234.5 rounded to 1235, but confidence
    // in hundredths, 0.9 to 90.
    kp::InstanceFloat precise{2, 77, 0.12345f, 0.9f};
    kp::InstanceInt packed{};
    packed = precise;
    EXPECT_EQ(packed.category, 2);
    EXPECT_EQ(packed.track_id, 77);
    EXPECT_EQ(packed.area, 1235);
    EXPECT_EQ(packed.confidence, 90);
}

// Coordinates are clamped to the signed 16-bit range and confidence to a signed byte: 2.0 * 100 =
// 200 is stored as 127. Without clamping, the narrowed values could change sign.
TEST(PackedFrameData, OutOfRangeValuesSaturate) {
    kp::Keypoint2Df precise{40000.0f, -40000.0f, 2.0f};
    kp::Keypoint2Di packed{};
    packed = precise;
    EXPECT_EQ(packed.x, 32767);
    EXPECT_EQ(packed.y, -32768);
    EXPECT_EQ(packed.confidence, 127);
}

TEST(PackedFrameData, PosePackUnpackRoundTrip) {
    kp::Pose83f pose{};
    pose.instance = kp::InstanceFloat{2, 9, 0.25f, 0.75f};
    // Whole-number coordinates survive packing exactly; the last point is (246, -164) with
    // confidence 0.82.
    for (int k = 0; k < 83; ++k) pose.keypoints[k] = kp::Keypoint2Df{float(k) * 3.0f, float(k) * -2.0f, 0.01f * (k % 101)};
    kp::Pose83i packed{};
    kp::pack_pose(packed, pose);
    kp::Pose83f back{};
    kp::unpack_pose(back, packed);
    EXPECT_EQ(back.instance.category, 2);
    EXPECT_EQ(back.instance.track_id, 9);
    EXPECT_FLOAT_EQ(back.instance.area, 0.25f);
    EXPECT_FLOAT_EQ(back.instance.confidence, 0.75f);
    for (int k = 0; k < 83; ++k) {
        EXPECT_FLOAT_EQ(back.keypoints[k].x, pose.keypoints[k].x);
        EXPECT_FLOAT_EQ(back.keypoints[k].y, pose.keypoints[k].y);
        // Rounding to hundredths can be off by at most half a step, which is 0.005.
        EXPECT_NEAR(back.keypoints[k].confidence, pose.keypoints[k].confidence, 0.005f);
    }

    kp::Pose21f hand{};
    // Index 20 is the last hand keypoint, so a conversion loop that stops early would fail here.
    hand.keypoints[20] = kp::Keypoint2Df{1.4f, 1.6f, 1.0f};
    kp::Pose21i packed_hand{};
    kp::pack_pose(packed_hand, hand);
    EXPECT_EQ(packed_hand.keypoints[20].x, 1);
    EXPECT_EQ(packed_hand.keypoints[20].y, 2);
    EXPECT_EQ(packed_hand.keypoints[20].confidence, 100);
}

TEST(PackedFrameData, ConvertedPoseKeepsActionAndReservedBytesZero) {
    kp::Pose83i packed{};
    packed.instance = kp::InstanceInt{2, 513, 1234, 88};
    packed.keypoints[5] = kp::Keypoint2Di{-7, 300, 99, 0};
    PackedFrameData::packed_pose_t record;
    // Clearing the record first gives the bytes that the conversion does not fill a known value,
    // so the zero check below is meaningful.
    std::memset(&record, 0, sizeof(record));
    kp::VideoPose::convert(record, packed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The 83 keypoints take 6 bytes each, 498 in all, and the instance fields fill 498..503. The
    // remaining 64 bytes up to 568 have no source in a Pose83i and must stay zero.
    for (int i = 504; i < 568; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(bytes[500], 2);
    EXPECT_EQ(bytes[501], 88);
    // The low byte comes first. 513 is 0x0201, so swapped bytes would read as 258 and be noticed.
    EXPECT_EQ(bytes[502] | bytes[503] << 8, 513);
    EXPECT_EQ(int16_t(bytes[498] | bytes[499] << 8), 1234);
    // The cast to int16_t restores the sign; without it the two bytes of -7 would read as 65529.
    EXPECT_EQ(int16_t(bytes[30] | bytes[31] << 8), -7);  // keypoint 5 x at offset 6 * 5

    kp::Pose83f back{};
    kp::VideoPose::convert(back, record);
    EXPECT_FLOAT_EQ(back.keypoints[5].x, -7.0f);
    EXPECT_FLOAT_EQ(back.keypoints[5].y, 300.0f);
    EXPECT_FLOAT_EQ(back.instance.area, 0.1234f);
    EXPECT_EQ(back.instance.track_id, 513);
}

TEST(PackedFrameData, RectanglesFromCorners) {
    // The larger corner comes first here, so the origin must be taken from the smaller
    // coordinates, and the size 6 x 12 stays positive.
    const float f[4] = {10, 20, 4, 8};
    const cv::Rect2f rf = kp::xyxy2rect2f(f);
    EXPECT_EQ(rf, cv::Rect2f(4, 8, 6, 12));
    const int i[4] = {10, 20, 4, 8};
    EXPECT_EQ(kp::xyxy2rect2i(i), cv::Rect2i(4, 8, 6, 12));
}

// Builds a record with one pose and two keywords, the second using 1491, the highest class index
// accepted. The pose is cleared first so that all its bytes are defined for the later memcmp.
PackedFrameData sample_record() {
    PackedFrameData r;
    r.ts = 123456;
    PackedFrameData::packed_pose_t pose;
    std::memset(&pose, 0, sizeof(pose));
    pose.track_id = 4;
    pose.actions[18] = 150;
    r.poses.push_back(pose);
    r.keywords.push_back({5, 100, 0});
    r.keywords.push_back({1491, 25, 0});
    return r;
}

TEST(PackedFrameData, StoredBlockRoundTrip) {
    const PackedFrameData r = sample_record();
    std::vector<uint8_t> block(r.block_size());
    // An 8-byte header, one pose of 568 bytes and two keywords of 4 bytes each make 584.
    EXPECT_EQ(block.size(), 8u + 568u + 8u);
    r.write_block(block.data());

    PackedFrameData back;
    // The timestamp and version are passed separately, because the block itself does not carry
    // them.
    ASSERT_EQ(PackedFrameData::read_block(back, r.ts, 0x10100, block.data(), block.size()), 0);
    EXPECT_EQ(back.ts, r.ts);
    ASSERT_EQ(back.poses.size(), 1u);
    EXPECT_EQ(std::memcmp(&back.poses[0], &r.poses[0], 568), 0);
    ASSERT_EQ(back.keywords.size(), 2u);
    EXPECT_EQ(back.keywords[1].class_index, 1491);
    EXPECT_EQ(back.keywords[1].confidence, 25);

    PackedFrameData empty;
    std::vector<uint8_t> empty_block(empty.block_size());
    empty.write_block(empty_block.data());
    EXPECT_EQ(empty_block, std::vector<uint8_t>(8, 0));
    // The target still holds the earlier pose and keywords, so a successful read must replace the
    // lists rather than append to them.
    ASSERT_EQ(PackedFrameData::read_block(back, 7, 0x10100, empty_block.data(), empty_block.size()), 0);
    EXPECT_EQ(back.ts, 7);
    EXPECT_TRUE(back.poses.empty());
    EXPECT_TRUE(back.keywords.empty());
}

// A stored block that does not fit is refused and leaves the record as it was.
struct BadBlockCase {
    const char* name;
    int version;
    // Applied after writing, so the header counts still describe the uncut block.
    long size_change;     // bytes added to (or cut from) the block
    int16_t first_class;  // class index written into the first keyword entry
};

class PackedFrameDataRefused : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(PackedFrameDataRefused, BlockIsRefusedAndRecordUntouched) {
    const BadBlockCase& c = GetParam();
    PackedFrameData r = sample_record();
    r.keywords[0].class_index = c.first_class;
    std::vector<uint8_t> block(r.block_size());
    r.write_block(block.data());
    // The sum is done in signed long so that a negative change shortens the block; -580 leaves 4
    // of the 584 bytes, less than the header.
    block.resize(static_cast<size_t>(static_cast<long>(block.size()) + c.size_change), 0);

    PackedFrameData out;
    // These values differ from what the block and the timestamp argument would supply, so even a
    // partial write before the refusal would show.
    out.ts = -5;
    out.keywords.push_back({1, 1, 0});
    EXPECT_EQ(PackedFrameData::read_block(out, 1, c.version, block.data(), block.size()), 256);
    EXPECT_EQ(out.ts, -5);
    ASSERT_EQ(out.keywords.size(), 1u);
    EXPECT_TRUE(out.poses.empty());
}

// Each row breaks one condition and keeps the rest valid, with class 5 as the harmless index.
// Sizes must match exactly, so one extra byte is refused as well as one missing. The names become
// test name suffixes, which GoogleTest requires to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, PackedFrameDataRefused,
                         ::testing::Values(BadBlockCase{"OtherMinor", 0x10200, 0, 5},
                                           BadBlockCase{"OtherMajor", 0x20100, 0, 5},
                                           BadBlockCase{"OneByteShort", 0x10100, -1, 5},
                                           BadBlockCase{"OneByteLong", 0x10100, 1, 5},
                                           BadBlockCase{"ShorterThanHeader", 0x10100, -580, 5},
                                           BadBlockCase{"ClassTooLarge", 0x10100, 0, 1492},
                                           BadBlockCase{"ClassNegative", 0x10100, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackedFrameData, CountsClaimingMoreThanTheBlockAreRefused) {
    std::vector<uint8_t> block(8 + 4, 0);
    // The pose count fills the first four bytes and the keyword count the next four. Counts must
    // be checked against the block length before anything is read or allocated from them.
    block[0] = 0xFF;  // 0xFFFFFFFF poses in a 12-byte block
    block[1] = 0xFF;
    block[2] = 0xFF;
    block[3] = 0xFF;
    block[4] = 1;
    PackedFrameData out;
    EXPECT_EQ(PackedFrameData::read_block(out, 0, 0x10100, block.data(), block.size()), 256);
    // A null block of length zero is refused like any other block shorter than the header.
    EXPECT_EQ(PackedFrameData::read_block(out, 0, 0x10100, nullptr, 0), 256);
}

TEST(PackedFrameData, ValidEntriesNameKnownClasses) {
    PackedFrameData r = sample_record();
    EXPECT_TRUE(r.has_valid_entries());
    // Classes run from 0 to 1491, so 1492 is the first invalid index. It is appended last, so the
    // check has to reach the end of the list.
    r.keywords.push_back({1492, 30, 0});
    EXPECT_FALSE(r.has_valid_entries());
}

}  // namespace

}  // namespace packed_frame_data_test
