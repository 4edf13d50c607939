// The thumbnail codec capability answer: decoder present and 8-bit samples.
#include "codecdata/ThumbnailCodecAdapter.h"

#include <gtest/gtest.h>

namespace thumbnail_codec_adapter_test {

namespace {

using namespace android;

// One row of the table. The value in expected is compared exactly: 0 means the clip is accepted
// and 1 means it is refused.
struct CapabilityCase {
    const char* name;
    const char* mime;
    int32_t bits;  // 0: not recorded
    int32_t expected;
};

class ThumbnailCodecCapability : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(ThumbnailCodecCapability, Answers) {
    const CapabilityCase& c = GetParam();
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, c.mime);
    // A depth of 0 leaves the key out of the metadata, so AvcNoDepth checks a missing depth, not a
    // stored 0, and still expects 0.
    if (c.bits != 0) meta->setInt32(kKeyBitsPerSample, c.bits);
    EXPECT_EQ(c.expected, checkCodecCapabilities(c.mime, meta));
}

// The two HEVC rows differ only in depth, so the 1 for 10 bits comes from the depth alone.
// UnknownMime has 8 bits, so its 1 comes from the type.
INSTANTIATE_TEST_SUITE_P(
        Cases, ThumbnailCodecCapability,
        ::testing::Values(CapabilityCase{"Avc8Bit", "video/avc", 8, 0}, CapabilityCase{"AvcNoDepth", "video/avc", 0, 0},
                          CapabilityCase{"Hevc8Bit", "video/hevc", 8, 0}, CapabilityCase{"Hevc10Bit", "video/hevc", 10, 1},
                          CapabilityCase{"UnknownMime", "video/x-unknown", 8, 1},
                          CapabilityCase{"AudioMime", "audio/mp4a-latm", 0, 1}),
        [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST(ThumbnailCodecCapability, MissingArgumentsRefused) {
    EXPECT_EQ(1, checkCodecCapabilities(nullptr, new MetaData));
    EXPECT_EQ(1, checkCodecCapabilities("video/avc", nullptr));
}

}  // namespace

}  // namespace thumbnail_codec_adapter_test
