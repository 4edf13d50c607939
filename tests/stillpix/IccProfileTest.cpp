/*
 * Builds ICC profiles through IccHelper and reads the returned bytes back by hand. For each gamut
 * the APP2 header is checked first, then the profile header, then the tag table, which fills a map
 * from signature to tag data that the later colour and curve checks read. A separate test covers
 * the transfer and gamut arguments that must give an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "ultrahdr/IccHelper.h"

namespace ultrahdr {
namespace icc_profile_test {
namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
// The cast to a signed type comes before the division, so negative numbers survive: 0xFFFF0000
// gives -1.0.
double fixed(const uint8_t* p) { return static_cast<int32_t>(be32(p)) / 65536.0; }

class IccProfile : public ::testing::TestWithParam<uhdr_color_gamut> {};

TEST_P(IccProfile, IsAWellFormedDisplayProfile) {
    const std::vector<uint8_t> out = IccHelper::writeIccProfile(UHDR_CT_SRGB, GetParam());
    ASSERT_GT(out.size(), static_cast<size_t>(kIccApp2HeaderSize + 128));
    // The explicit length of 12 keeps the terminating NUL in the comparison; without it the
    // literal would stop at 11 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 12), std::string("ICC_PROFILE\0", 12));
    EXPECT_EQ(out[12], 1);
    EXPECT_EQ(out[13], 1);
    const uint8_t* p = out.data() + kIccApp2HeaderSize;
    const size_t size = out.size() - kIccApp2HeaderSize;
    ASSERT_EQ(be32(p), size);
    EXPECT_EQ(size % 4, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 12, 4), "mntr");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 16, 4), "RGB ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 36, 4), "acsp");
    const uint32_t count = be32(p + 128);
    std::map<std::string, const uint8_t*> tags;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 132 + 12 * i;
        const uint32_t at = be32(e + 4), len = be32(e + 8);
        ASSERT_LE(static_cast<size_t>(at) + len, size);
        tags[std::string(reinterpret_cast<const char*>(e), 4)] = p + at;
    }
    for (const char* t : {"desc", "cprt", "wtpt", "chad", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}) {
        ASSERT_TRUE(tags.count(t)) << t;
    }
    // The colorants add up to the D50 white.
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (int c = 0; c < 3; ++c) {
        // The numbers follow an 8-byte type header, so c = 1 reads Y at byte 12.
        const double sum = fixed(tags["rXYZ"] + 8 + 4 * c) + fixed(tags["gXYZ"] + 8 + 4 * c) +
                           fixed(tags["bXYZ"] + 8 + 4 * c);
        EXPECT_NEAR(sum, white[c], 2e-3) << c;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tags["rTRC"]), 4), "para");
    // The first curve parameter, the exponent, follows the signature, four reserved bytes, the
    // function type and two more reserved bytes.
    EXPECT_NEAR(fixed(tags["rTRC"] + 12), 2.4, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Gamuts, IccProfile, ::testing::Values(UHDR_CG_BT709, UHDR_CG_DISPLAY_P3, UHDR_CG_BT2100));

TEST(IccProfileRefusal, OnlySrgbTransferAndKnownGamuts) {
    EXPECT_TRUE(IccHelper::writeIccProfile(UHDR_CT_HLG, UHDR_CG_DISPLAY_P3).empty());
    EXPECT_TRUE(IccHelper::writeIccProfile(UHDR_CT_SRGB, UHDR_CG_UNSPECIFIED).empty());
}

}  // namespace
}  // namespace icc_profile_test
}  // namespace ultrahdr
