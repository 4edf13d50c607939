/*
 * Checks how gain map metadata is turned from floating-point values into fractions and then into
 * the ISO 21496-1 byte block. A record goes through two steps, conversion to numerators and
 * denominators and then serialisation, which a shared helper joins. Some tests compare bytes at
 * fixed offsets, others run the block through an independent decoder written here and compare
 * values, so an error in order or sign shows up either way. The two fraction routines underneath
 * are also tested alone, with tables that include the values they must refuse.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "TolvaGainmapInfo.h"
#include "ultrahdr/UltraHdrImage.h"

namespace android {
namespace tolva_gainmap_info_test {
namespace {

constexpr const char* kTag = "TolvaGainmapInfo";

// Each byte is widened to uint32_t before the shift; a plain byte would become a signed int, and
// 0x80 shifted by 24 does not fit in one. The caller must make sure that at + 3 is inside the
// vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Runs both steps and records a failure of either without stopping the test, so callers assert the
// size before reading offsets. With heif set, the block has one more byte in front.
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
    // Changing the copy must not show in the original, which rules out shared string storage.
    TolvaGainmapInfo copy = info;
    copy.mimeType = "image/heic";
    EXPECT_EQ(info.mimeType, "image/jpeg");
    TolvaGainmapInfo& self = info;
    // Assigning a record to itself must keep strings and arrays intact; an assignment that clears
    // its target before copying would lose them here.
    info = self;
    EXPECT_EQ(info.mimeType, "image/jpeg");
    EXPECT_FLOAT_EQ(info.maxContentBoost[0], 2.3f);
}

// The 61 bytes are 4 for versions, 1 for flags, 16 for two headroom fractions and 40 for one
// channel. The three equal channels of the default record are collapsed into one. The HEIF form
// puts a zero byte in front, which moves the flags from index 4 to index 5.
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
    // The channel data starts at 5 + 16 = 21 and holds five fractions, ten words of 4 bytes,
    // ending exactly at 61.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(be32(jpeg, 21 + 4 * i), channel[i]) << i;

    const std::vector<uint8_t> heif = encode(info, true);
    ASSERT_EQ(heif.size(), 62u);
    EXPECT_EQ(heif[0], 0);
    EXPECT_EQ(heif[5], 0x40);
}

TEST(TolvaGainmapIso, DifferingChannelsWriteThree) {
    TolvaGainmapISOInfo iso{};
    for (int c = 0; c < kGainmapChannels; ++c) {
        // The maxima 10, 11 and 12 are the only values that differ between channels, and this
        // alone must be enough to switch to the three-channel form.
        iso.gainMapMaxN[c] = 10 + c;
        iso.gainMapMaxD[c] = iso.gainMapMinD[c] = iso.gainMapGammaD[c] = 1;
        iso.baseOffsetD[c] = iso.alternateOffsetD[c] = 64;
        iso.baseOffsetN[c] = iso.alternateOffsetN[c] = 1;
        iso.gainMapGammaN[c] = 1;
    }
    // Every denominator has to be filled by hand here, because the encoder refuses a record in
    // which one is zero.
    iso.baseHdrHeadroomD = iso.alternateHdrHeadroomD = 1;
    iso.alternateHdrHeadroomN = 4;
    std::vector<uint8_t> out = {0xEE};  // appended to what is there
    ASSERT_EQ(TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&iso, out, false), 0);
    ASSERT_EQ(out.size(), 1u + 141u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[5], 0x80);  // three channels, no base colour space
    // The offset skips the 0xEE already present, 21 fixed bytes, the whole first channel (40) and
    // the second channel's minimum (8). Its 11 is 10 + 1, the value given to channel 1.
    EXPECT_EQ(be32(out, 1 + 21 + 40 + 8), 11u);  // second channel's max numerator
}

// A record whose base headroom exceeds the alternate one keeps the standard order: base headroom
// first, SDR (base) offset before HDR (alternate) offset; only the log names the direction.
TEST(TolvaGainmapIso, ReversedHeadroomsKeepTheStandardOrder) {
    platform::ScopedLogCapture log;
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    // The remaining fields keep their defaults; only the headrooms are swapped in size, and the
    // two offsets differ so that an exchange of them would be seen.
    info.hdrCapacityMin = 3.0f;
    info.hdrCapacityMax = 1.0f;
    for (int c = 0; c < kGainmapChannels; ++c) {
        info.offsetSdr[c] = 0.25f;
        info.offsetHdr[c] = 0.5f;
    }
    const std::vector<uint8_t> b = encode(info, false);
    ASSERT_EQ(b.size(), 61u);
    EXPECT_TRUE(log.contains(kTag, "HDR"));
    // Headrooms sit at 5 and 13. The channel begins at 21 with minimum, maximum and gamma of 8
    // bytes each, so the offsets follow at 45 and 53.
    EXPECT_EQ(be32(b, 5), 3u);   // base headroom numerator
    EXPECT_EQ(be32(b, 13), 1u);  // alternate headroom numerator
    EXPECT_EQ(be32(b, 45), 1u);  // SDR offset 1/4
    EXPECT_EQ(be32(b, 49), 4u);
    EXPECT_EQ(be32(b, 53), 1u);  // HDR offset 1/2
    EXPECT_EQ(be32(b, 57), 2u);
}

// The block as an ISO 21496-1 reader takes it: signed min, max and offsets, unsigned gamma and headrooms.
struct DecodedIso {
    // Either 1 or 3 after a successful decode. With one channel only index 0 of the arrays below
    // is filled, and the others stay zero.
    int channels = 0;
    uint8_t flags = 0;
    double baseHeadroom = 0, alternateHeadroom = 0;
    double min[3] = {}, max[3] = {}, gamma[3] = {}, baseOffset[3] = {}, alternateOffset[3] = {};
};

// Returns false for a nonzero version, a size that does not match the channel count, or a zero
// denominator. It takes the form without the leading HEIF byte: in a 62 byte HEIF block index 4 is
// still a version byte, so one channel is assumed and the size check for 61 fails.
bool decodeIso(const std::vector<uint8_t>& b, DecodedIso* out) {
    size_t at = 0;
    auto u32 = [&] {
        const uint32_t v = be32(b, at);
        at += 4;
        return v;
    };
    auto fraction = [&](bool isSigned, double* value) {
        // Declarators are initialised from left to right, so the numerator is read before the
        // denominator. As two arguments of one call their order would be unspecified.
        const uint32_t n = u32(), d = u32();
        if (d == 0) return false;
        *value = (isSigned ? static_cast<double>(static_cast<int32_t>(n)) : static_cast<double>(n)) / d;
        return true;
    };
    if (b.size() < 5 || b[0] || b[1] || b[2] || b[3]) return false;
    out->flags = b[4];
    out->channels = (out->flags & 0x80) ? 3 : 1;
    at = 5;
    // Valid sizes are 61 and 141. Checking this before any fraction is read keeps the unchecked
    // word reader inside the block.
    if (b.size() != 5 + 16 + 40u * out->channels) return false;
    if (!fraction(false, &out->baseHeadroom) || !fraction(false, &out->alternateHeadroom)) return false;
    for (int c = 0; c < out->channels; ++c) {
        if (!fraction(true, &out->min[c]) || !fraction(true, &out->max[c]) || !fraction(false, &out->gamma[c]) ||
            !fraction(true, &out->baseOffset[c]) || !fraction(true, &out->alternateOffset[c])) {
            return false;
        }
    }
    return true;
}

// The rows are filled by position, and the maximum comes before the minimum. The values are
// already log2 figures, so negative ones are legitimate for everything except gamma and the
// capacities.
struct IsoCase {
    const char* name;
    float max, min, gamma, offsetSdr, offsetHdr, capacityMin, capacityMax;
};

class TolvaGainmapIsoFields : public ::testing::TestWithParam<IsoCase> {};

// Written log2 values, negative ones included, read back field by field.
TEST_P(TolvaGainmapIsoFields, DecodeToTheRecordsValues) {
    const IsoCase& c = GetParam();
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    // All channels get the same numbers, which keeps the block in its one-channel form; the
    // decoder then fills index 0 only.
    for (int ch = 0; ch < kGainmapChannels; ++ch) {
        info.maxContentBoost[ch] = c.max;
        info.minContentBoost[ch] = c.min;
        info.gamma[ch] = c.gamma;
        info.offsetSdr[ch] = c.offsetSdr;
        info.offsetHdr[ch] = c.offsetHdr;
    }
    info.hdrCapacityMin = c.capacityMin;
    info.hdrCapacityMax = c.capacityMax;
    DecodedIso d;
    ASSERT_TRUE(decodeIso(encode(info, false), &d));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.flags, 0x40);
    // A fraction only approximates a float such as 2.2835, so exact equality can not be asked for.
    constexpr double kTolerance = 1e-6;
    EXPECT_NEAR(d.baseHeadroom, c.capacityMin, kTolerance);
    EXPECT_NEAR(d.alternateHeadroom, c.capacityMax, kTolerance);
    EXPECT_NEAR(d.max[0], c.max, kTolerance);
    EXPECT_NEAR(d.min[0], c.min, kTolerance);
    EXPECT_NEAR(d.gamma[0], c.gamma, kTolerance);
    EXPECT_NEAR(d.baseOffset[0], c.offsetSdr, kTolerance);
    EXPECT_NEAR(d.alternateOffset[0], c.offsetHdr, kTolerance);
}

// Distinct offsets such as -0.01 and -0.25 reveal swapped fields. In the last row even the maximum
// is negative, so its numerator has to be read as signed as well.
INSTANTIATE_TEST_SUITE_P(
    Records, TolvaGainmapIsoFields,
    ::testing::Values(IsoCase{"Defaults", 2.3f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.3f},
                      // The HLG capture's range: 2.28 stops up, just below 0 at the bottom.
                      IsoCase{"HlgCapture", 2.2835f, -0.0222f, 1.0f, 0.015625f, 0.015625f, 0.0f, 2.2835f},
                      IsoCase{"NegativeMinAndOffsets", 3.0f, -0.5f, 2.2f, -0.01f, -0.25f, 0.5f, 3.0f},
                      IsoCase{"AllBelowZero", -0.25f, -4.75f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<IsoCase>& info) { return info.param.name; });

// What the block can not hold is refused instead of written as 0/0.
TEST(TolvaGainmapIso, ValuesWithoutAFractionAreRefused) {
    platform::ScopedLogCapture log;
    // Starts from a record that converts without error and changes one field, so a refusal can be
    // put down to that field.
    auto refused = [](const std::function<void(TolvaGainmapInfo&)>& change) {
        TolvaGainmapInfo info;
        info.setQorDefault("image/jpeg");
        change(info);
        TolvaGainmapISOInfo iso{};
        return TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(&info, &iso) == -1;
    };
    EXPECT_TRUE(refused([](TolvaGainmapInfo& i) { i.maxContentBoost[0] = NAN; }));
    // The numerator is a signed 32-bit number that ends at -2147483648, so -3.0e9 has no place in
    // it.
    EXPECT_TRUE(refused([](TolvaGainmapInfo& i) { i.minContentBoost[0] = -3.0e9f; }));
    EXPECT_TRUE(refused([](TolvaGainmapInfo& i) { i.offsetHdr[0] = INFINITY; }));
    // Headrooms are written unsigned. A negative one is refused, although the same value would be
    // accepted as a minimum or an offset.
    EXPECT_TRUE(refused([](TolvaGainmapInfo& i) { i.hdrCapacityMin = -1.0f; }));
    EXPECT_TRUE(refused([](TolvaGainmapInfo& i) { i.gamma[0] = 0.0f; }));
    EXPECT_TRUE(log.contains(kTag, "can not write gamma(0.000000) as a fraction"));
    EXPECT_TRUE(log.contains(kTag, "can not write base headroom(-1.000000) as a fraction"));

    // A record nobody filled has zero denominators: nothing is written.
    TolvaGainmapISOInfo zeroed{};
    std::vector<uint8_t> out;
    // Even the leading HEIF byte must be absent after the refusal, so the caller's vector is not
    // left with the beginning of a block.
    EXPECT_EQ(TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(&zeroed, out, true), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.contains(kTag, "zero denominator in gain map metadata"));
}

// The numerator alone carries the sign, since the denominator is unsigned. Both are ignored when
// ok is false.
struct SignedFractionCase {
    float value;
    bool ok;
    int32_t num;
    uint32_t den;
};

class SignedFraction : public ::testing::TestWithParam<SignedFractionCase> {};

TEST_P(SignedFraction, KeepsTheSign) {
    const SignedFractionCase& c = GetParam();
    int32_t num = 77;
    uint32_t den = 77;
    ASSERT_EQ(ultrahdr::floatToSignedFraction(c.value, &num, &den), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(den, c.den);
}

// The limit is that of int32_t, 2147483647: 2.0e9 passes in either direction with denominator 1,
// while 3.0e9 fails here although the unsigned table below accepts it.
INSTANTIATE_TEST_SUITE_P(Values, SignedFraction,
                         ::testing::Values(SignedFractionCase{-0.5f, true, -1, 2}, SignedFractionCase{0.0f, true, 0, 1},
                                           SignedFractionCase{-2.3f, true, -23, 10},
                                           SignedFractionCase{2.0e9f, true, 2000000000, 1},
                                           SignedFractionCase{-2.0e9f, true, -2000000000, 1},
                                           SignedFractionCase{3.0e9f, false, 0, 0},
                                           SignedFractionCase{NAN, false, 0, 0}),
                         [](const ::testing::TestParamInfo<SignedFractionCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Missing pointers give -3, which keeps them apart from the -1 for values that can not be written.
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

// The 32 bytes are 27 characters of the identifier, its terminating zero and 4 zero bytes of
// version numbers. The zeros are compared with explicit lengths because a C string comparison
// would stop at the first one.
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

// A zero denominator with ok set is not an expected result; it marks a value that is checked only
// for closeness.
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
        // The tolerance is relative, about 4.9e-6 for 4.9261084, because its fraction is not
        // pinned to one pair.
        EXPECT_NEAR(static_cast<double>(num) / den, c.value, 1e-6 * c.value);
    }
}

// The upper limit is that of uint32_t, 4294967295, so 3.0e9 fits and 1.0e10 does not. Simple
// values must come out in lowest terms: 2.3 as 23/10 and 0.015625 as 1/64.
INSTANTIATE_TEST_SUITE_P(Values, UnsignedFraction,
                         ::testing::Values(FractionCase{0.0f, true, 0, 1}, FractionCase{2.3f, true, 23, 10},
                                           FractionCase{0.015625f, true, 1, 64}, FractionCase{1.0f, true, 1, 1},
                                           FractionCase{4.9261084f, true, 0, 0},
                                           FractionCase{3.0e9f, true, 3000000000u, 1},
                                           FractionCase{-0.5f, false, 0, 0}, FractionCase{NAN, false, 0, 0},
                                           FractionCase{1.0e10f, false, 0, 0}),
                         [](const ::testing::TestParamInfo<FractionCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace tolva_gainmap_info_test
}  // namespace android
