#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>

#include "TolvaGainmapInfo.h"
#include "ultrahdr/UltraHdrImage.h"

namespace android {
namespace {

constexpr const char* kTag = "TolvaGainmapInfo";

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::vector<uint8_t> encode(const TolvaGainmapInfo& info, bool heif) {
    TolvaGainmapISOInfo iso{};
    EXPECT_EQ(TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(&info, &iso), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, out, heif), 0);
    return out;
}

TEST(TolvaGainmapInfo, DefaultsAndDeepCopies) {
    TolvaGainmapInfo empty;
    EXPECT_TRUE(empty.version.empty());
    EXPECT_EQ(empty.maxContentBoost[2], 0.0f);
    EXPECT_FALSE(empty.baseRenditionIsHdr);

    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.mimeType, "image/jpeg");
    EXPECT_FLOAT_EQ(info.maxContentBoost[1], 2.3f);
    EXPECT_FLOAT_EQ(info.hdrCapacityMax, 2.3f);
    EXPECT_FLOAT_EQ(info.gamma[2], 1.0f);
    TolvaGainmapInfo copy = info;
    copy.mimeType = "image/heic";
    EXPECT_EQ(info.mimeType, "image/jpeg");
    TolvaGainmapInfo& self = info;
    info = self;
    EXPECT_EQ(info.mimeType, "image/jpeg");
    EXPECT_FLOAT_EQ(info.maxContentBoost[0], 2.3f);
}

TEST(TolvaGainmapIso, DefaultRecordIsOneChannel) {
    TolvaGainmapInfo info;
    info.setQorDefault("image/heic");
    const std::vector<uint8_t> jpeg = encode(info, false);
    ASSERT_EQ(jpeg.size(), 61u);
    EXPECT_EQ(be32(jpeg, 0) >> 0, 0u);  // minimum and writer version
    EXPECT_EQ(jpeg[4], 0x40);
    // Base headroom 0/1, alternate 23/10.
    EXPECT_EQ(be32(jpeg, 5), 0u);
    EXPECT_EQ(be32(jpeg, 9), 1u);
    EXPECT_EQ(be32(jpeg, 13), 23u);
    EXPECT_EQ(be32(jpeg, 17), 10u);
    // Min 0/1, max 23/10, gamma 1/1, offsets 0/1 and 0/1.
    const uint32_t channel[10] = {0, 1, 23, 10, 1, 1, 0, 1, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(be32(jpeg, 21 + 4 * i), channel[i]) << i;

    const std::vector<uint8_t> heif = encode(info, true);
    ASSERT_EQ(heif.size(), 62u);
    EXPECT_EQ(heif[0], 0);
    EXPECT_EQ(heif[5], 0x40);
}

TEST(TolvaGainmapIso, DifferingChannelsWriteThree) {
    TolvaGainmapISOInfo iso{};
    for (int c = 0; c < kGainmapChannels; ++c) {
        iso.gainMapMaxN[c] = 10 + c;
        iso.gainMapMaxD[c] = iso.gainMapMinD[c] = iso.gainMapGammaD[c] = 1;
        iso.baseOffsetD[c] = iso.alternateOffsetD[c] = 64;
        iso.baseOffsetN[c] = iso.alternateOffsetN[c] = 1;
        iso.gainMapGammaN[c] = 1;
    }
    iso.baseHdrHeadroomD = iso.alternateHdrHeadroomD = 1;
    iso.alternateHdrHeadroomN = 4;
    std::vector<uint8_t> out = {0xEE};  // appended to what is there
    ASSERT_EQ(TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, out, false), 0);
    ASSERT_EQ(out.size(), 1u + 141u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[5], 0x80);  // three channels, no base colour space
    EXPECT_EQ(be32(out, 1 + 21 + 40 + 8), 11u);  // second channel's max numerator
}

// A record whose base headroom exceeds the alternate one keeps the standard order: base headroom
// first, SDR (base) offset before HDR (alternate) offset; only the log names the direction.
TEST(TolvaGainmapIso, ReversedHeadroomsKeepTheStandardOrder) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    info.hdrCapacityMin = 3.0f;
    info.hdrCapacityMax = 1.0f;
    for (int c = 0; c < kGainmapChannels; ++c) {
        info.offsetSdr[c] = 0.25f;
        info.offsetHdr[c] = 0.5f;
    }
    const std::vector<uint8_t> b = encode(info, false);
    ASSERT_EQ(b.size(), 61u);
    EXPECT_TRUE(log.contains(kTag, "HDR"));
    EXPECT_EQ(be32(b, 5), 3u);   // base headroom numerator
    EXPECT_EQ(be32(b, 13), 1u);  // alternate headroom numerator
    EXPECT_EQ(be32(b, 45), 1u);  // SDR offset 1/4
    EXPECT_EQ(be32(b, 49), 4u);
    EXPECT_EQ(be32(b, 53), 1u);  // HDR offset 1/2
    EXPECT_EQ(be32(b, 57), 2u);
}

TEST(TolvaGainmapIso, MissingRecordsAreRefused) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    TolvaGainmapISOInfo iso{};
    std::vector<uint8_t> out;
    EXPECT_EQ(TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(nullptr, &iso), -3);
    EXPECT_EQ(TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(&info, nullptr), -3);
    EXPECT_TRUE(log.contains(kTag, "invalid input parameter"));
    EXPECT_EQ(TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(nullptr, out, false), -3);
    EXPECT_TRUE(log.contains(kTag, "invalid input parameter for encoding"));
    EXPECT_TRUE(out.empty());
}

TEST(TolvaGainmapIso, PrimaryVersionBlock) {
    const std::string block = TolvaGainmapISOInfo::generateISOForPrimary();
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(block.compare(0, 27, "urn:iso:std:iso:ts:21496:-1"), 0);
    EXPECT_EQ(block[27], '\0');
    EXPECT_EQ(block.substr(28), std::string(4, '\0'));
}

TEST(TolvaGainmapIso, StreamWritersAreBigEndian) {
    std::vector<uint8_t> out;
    streamWriteU8(out, 0x12);
    streamWriteU16(out, 0x3456);
    streamWriteU32(out, 0x789ABCDE);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}));
}

struct FractionCase {
    float value;
    bool ok;
    uint32_t num, den;
};

class UnsignedFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(UnsignedFraction, FindsTheSimplestCloseFraction) {
    const FractionCase& c = GetParam();
    uint32_t num = 77, den = 77;
    ASSERT_EQ(ultrahdr::floatToUnsignedFraction(c.value, &num, &den), c.ok);
    if (!c.ok) return;
    if (c.den != 0) {
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    } else {
        EXPECT_NEAR(static_cast<double>(num) / den, c.value, 1e-6 * c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, UnsignedFraction,
                         ::testing::Values(FractionCase{0.0f, true, 0, 1}, FractionCase{2.3f, true, 23, 10},
                                           FractionCase{0.015625f, true, 1, 64}, FractionCase{1.0f, true, 1, 1},
                                           FractionCase{4.9261084f, true, 0, 0},
                                           FractionCase{3.0e9f, true, 3000000000u, 1},
                                           FractionCase{-0.5f, false, 0, 0}, FractionCase{NAN, false, 0, 0},
                                           FractionCase{1.0e10f, false, 0, 0}));

}  // namespace
}  // namespace android
