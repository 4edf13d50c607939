// The stereo user-data block: camera information, XMP APP1 with its padding, stereo APP2 and MPF in order,
// and XMP that a 16-bit segment length cannot hold refused.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaJpegMpf.h"
#include "TolvaJpegUtils.h"

namespace android {
namespace tolva_stereo_user_data_test {
namespace {

using stilltest::Bytes;

constexpr int kXmpOverhead = 29 + 1024;  // namespace with its zero, and the padding

// Copies the bytes out, so the result stays usable after the user data is released. The length
// comes back through the reference argument, and a length of zero gives an empty block.
Bytes blockOf(const sp<TolvaUserData>& data) {
    int length = 0;
    const uint8_t* p = data->getCameraInfo(length);
    return Bytes(p, p + length);
}

// `at` is the offset of the segment's first marker byte, so its payload begins at `at + 4`.
// `length` is the big-endian field as stored, which counts its own two bytes but not the marker.
struct Seg {
    int marker;
    int length;
    size_t at;
};

// Steps from segment to segment by the stored lengths alone, so one wrong length shifts everything
// found after it. A tail shorter than four bytes ends the walk without an entry.
std::vector<Seg> walk(const Bytes& block) {
    std::vector<Seg> out;
    for (size_t at = 0; at + 4 <= block.size();) {
        const int length = (block[at + 2] << 8) | block[at + 3];
        out.push_back({block[at + 1], length, at});
        // The two extra bytes are the marker: a stored length of 6 moves on by 8.
        at += size_t(length) + 2;
    }
    return out;
}

TEST(TolvaStereoUserData, SegmentsInOrder) {
    sp<TolvaUserData> user = new TolvaUserData();
    // These bytes do not begin with a segment marker, so the call logs a message and wraps them in
    // an APP4 segment of length 2 + 4 = 6.
    const Bytes raw = {1, 2, 3, 4};
    user->setCameraInfo(raw.data(), int(raw.size()));
    const std::string xmp = "<x:xmpmeta/>";
    const Bytes record(kStereoMetadataRecordSize, 0x77);
    platform::ScopedLogCapture logs;
    sp<TolvaUserData> out = TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(
        user, record.data(), xmp.c_str(), int(xmp.size()) + kXmpOverhead, 2, true);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(logs.contains("TolvaJpegUtils", "user data was not started with app maker"));
    const Bytes block = blockOf(out);
    const std::vector<Seg> segs = walk(block);
    ASSERT_EQ(4u, segs.size());
    EXPECT_EQ(0xE4, segs[0].marker);
    EXPECT_EQ(6, segs[0].length);
    EXPECT_EQ(0xE1, segs[1].marker);
    // With the 12 characters of XMP used here: 2 + 12 + 1053 = 1067.
    EXPECT_EQ(2 + int(xmp.size()) + kXmpOverhead, segs[1].length);
    EXPECT_EQ(0, memcmp(&block[segs[1].at + 4], "http://ns.adobe.com/xap/1.0/\0", 29));
    // The text starts at 33: four header bytes, then the 29 of the namespace.
    EXPECT_EQ(xmp, std::string(block.begin() + long(segs[1].at) + 33, block.begin() + long(segs[1].at) + 33 + long(xmp.size())));
    // The byte just before APP2 is the last of the XMP padding, which is made of spaces.
    EXPECT_EQ(' ', block[segs[2].at - 1]);
    EXPECT_EQ(0xE2, segs[2].marker);
    // 2 for the length field, 43 for the identifier with its zero, 188 for the record.
    EXPECT_EQ(233, segs[2].length);
    EXPECT_EQ(0, memcmp(&block[segs[2].at + 4], "urn:com:korvane:photo:2025:aux:stereoimage\0", 43));
    EXPECT_EQ(record, Bytes(block.begin() + long(segs[2].at) + 47, block.begin() + long(segs[2].at) + 235));
    const std::string mpf = TolvaJpegMpf::makePrimaryMpfSegment();
    // Comparing up to the end of the block also proves that nothing follows the MPF segment.
    EXPECT_EQ(Bytes(mpf.begin(), mpf.end()), Bytes(block.begin() + long(segs[3].at), block.end()));
    EXPECT_EQ(raw, blockOf(user));  // the given user data is not changed
}

TEST(TolvaStereoUserData, UnsupportedPictureCountLeavesOutTheMpf) {
    platform::ScopedLogCapture logs;
    sp<TolvaUserData> out = TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(nullptr, nullptr, nullptr, 0, 4, true);
    ASSERT_NE(nullptr, out);
    // With no other input the result is an empty block, not a null pointer.
    EXPECT_TRUE(blockOf(out).empty());
    EXPECT_TRUE(logs.contains("TolvaJpegUtils", "can not support number of multi picture format(4)"));
}

// 65533 is the largest length that leaves room for the length field itself.
TEST(TolvaStereoUserData, XmpPastSixteenBitsIsRefused) {
    // 64480 characters; one more would need a stored length of 65536.
    const std::string fits(65533 - kXmpOverhead, 'a');
    sp<TolvaUserData> ok = TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(nullptr, nullptr, fits.c_str(),
                                                                           int(fits.size()) + kXmpOverhead, 2, false);
    ASSERT_NE(nullptr, ok);
    const std::vector<Seg> segs = walk(blockOf(ok));
    ASSERT_EQ(1u, segs.size());
    EXPECT_EQ(65535, segs[0].length);
    const std::string tooLong(fits.size() + 1, 'a');
    platform::ScopedLogCapture logs;
    EXPECT_EQ(nullptr, TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(nullptr, nullptr, tooLong.c_str(),
                                                                       int(tooLong.size()) + kXmpOverhead, 2, false));
    EXPECT_TRUE(logs.containsSubstring("TolvaJpegUtils", "xmp segment size exceeds uint16_t("));
    // A length that disagrees with the text would also corrupt the file.
    EXPECT_EQ(nullptr, TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(nullptr, nullptr, "abc", 100, 2, false));
}

}  // namespace
}  // namespace tolva_stereo_user_data_test
}  // namespace android
