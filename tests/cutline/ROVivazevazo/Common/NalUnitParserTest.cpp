/*
 * Feeds hand-built H.264 and H.265 byte streams to NalUnitParser and checks two answers: whether a
 * sample is an I-frame, and where its HDR static metadata lies. Small builders frame the units
 * with start codes or length prefixes, and parameter tables pair the resulting samples with
 * expected results. The parameterized tests copy a sample into a heap block of its exact size
 * before parsing it. A last test covers the AudioUtils mappings from encoding to format and from
 * format to sample size.
 */
#include "ROVivazevazo/Common/NalUnitParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace nal_unit_parser_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kH264 = 3;
constexpr int32_t kH265 = 30;

// One start-code NAL unit: 00 00 00 01, the header byte(s), a payload.
Bytes annexB(std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// One length-prefixed NAL unit per entry.
Bytes lengthPrefixed(std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& u : units) {
        const uint32_t n = static_cast<uint32_t>(u.size());
        // The length goes out big-endian and counts the unit without its own four prefix bytes: a
        // default h265Unit() has 2 header and 2 payload bytes, so its prefix is 00 00 00 04.
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

Bytes h265Unit(int type, Bytes payload = {0xAA, 0xBB}) {
    // An H.265 NAL header is two bytes with the type in bits 1 to 6 of the first, hence the shift:
    // type 19 becomes 0x26 and type 32 becomes 0x40. The second byte, 1, means layer 0 and the
    // lowest temporal layer.
    Bytes u = {uint8_t(type << 1), 1};
    u.insert(u.end(), payload.begin(), payload.end());
    return u;
}

struct IFrameCase {
    const char* name;
    int32_t codec;
    Bytes sample;
    bool expected;
};

class NalUnitParserIFrame : public ::testing::TestWithParam<IFrameCase> {};

TEST_P(NalUnitParserIFrame, ClassifiesTheAccessUnit) {
    NalUnitParser parser{std::weak_ptr<MultimediaContext>()};
    const IFrameCase& c = GetParam();
    // An exact-size heap copy: any read past the end is caught by the address sanitizer.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[c.sample.size()]);
    std::copy(c.sample.begin(), c.sample.end(), buf.get());
    EXPECT_EQ(c.expected, parser.IsIFrame(c.codec, buf.get(), static_cast<uint32_t>(c.sample.size()))) << c.name;
}

// For H.264 the type is the low five bits of the header byte: 0x65 gives 5, an IDR slice, and 0x41
// gives 1, a non-IDR slice. The position of an H.265 unit matters too: type 41 in first place ends
// in false although an IDR follows, while type 41 after a type 35 unit is passed over and the IDR
// is found. The truncated rows end right after a start code, or claim 200 bytes in a 7-byte
// buffer, and must give false without reading on.
INSTANTIATE_TEST_SUITE_P(
    Samples, NalUnitParserIFrame,
    ::testing::Values(
        IFrameCase{"h264 AUD SPS PPS IDR", kH264, annexB({{0x09, 0xF0}, {0x67, 0x42}, {0x68, 0xCE}, {0x65, 0x88}}), true},
        IFrameCase{"h264 AUD SPS PPS slice", kH264, annexB({{0x09, 0xF0}, {0x67, 0x42}, {0x68, 0xCE}, {0x41, 0x9A}}), false},
        IFrameCase{"h264 IDR first", kH264, annexB({{0x65, 0x88}}), true},
        IFrameCase{"h264 SEI then end of buffer right after a start code", kH264, Bytes{0, 0, 0, 1, 0x06, 5, 0, 0, 0, 1}, false},
        IFrameCase{"h265 length-prefixed VPS SPS PPS IDR_W_RADL", kH265,
                   lengthPrefixed({h265Unit(32), h265Unit(33), h265Unit(34), h265Unit(19)}), true},
        IFrameCase{"h265 length-prefixed VPS SPS PPS TRAIL_R", kH265,
                   lengthPrefixed({h265Unit(32), h265Unit(33), h265Unit(34), h265Unit(1)}), false},
        IFrameCase{"h265 length-prefixed length past the end", kH265, Bytes{0, 0, 0, 200, 32 << 1, 1, 0xAA}, false},
        IFrameCase{"h265 CRA", kH265, annexB({h265Unit(21)}), true},
        IFrameCase{"h265 start codes VPS SPS PPS IDR_N_LP", kH265,
                   annexB({h265Unit(32), h265Unit(33), h265Unit(34), h265Unit(20)}), true},
        IFrameCase{"h265 first unit type 41", kH265, annexB({h265Unit(41), h265Unit(19)}), false},
        IFrameCase{"h265 type 41 skipped by the scan", kH265, annexB({h265Unit(35), h265Unit(41), h265Unit(19)}), true},
        IFrameCase{"h265 end of buffer right after a start code", kH265, Bytes{0, 0, 0, 1, 35 << 1, 1, 0, 0, 0, 1}, false},
        IFrameCase{"h265 four bytes", kH265, Bytes{0, 0, 0, 1}, false}),
    [](const ::testing::TestParamInfo<IFrameCase>& info) {
        // Test names may hold only letters, digits and underscores, so "h265 CRA" becomes
        // "h265_CRA". Case names must stay distinct after this replacement. The cast matters
        // because isalnum() is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(NalUnitParser, NullBufferIsRefusedWithItsLog) {
    NalUnitParser parser{std::weak_ptr<MultimediaContext>()};
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(parser.IsIFrame(kH265, nullptr, 10));
    EXPECT_TRUE(logs.contains("NalUnitParser", "[ZU M/M] IsIFrame Invalid buf, codecType : 30 "));
}

// A prefix SEI unit (type 39) whose first payload is the 24-byte mastering display colour volume; the light
// level follows in the same unit or in the next one.
Bytes masteringSei(bool withLightLevel) {
    Bytes u = {39 << 1, 1, 137, 24};
    for (int i = 0; i < 24; ++i) u.push_back(uint8_t(0x10 + i));
    // Payload type 144 with 4 bytes is the content light level: 0x03E8 is a maximum of 1000 and
    // 0x00C8 a frame average of 200, both big-endian.
    if (withLightLevel) u.insert(u.end(), {144, 4, 0x03, 0xE8, 0x00, 0xC8});
    // 0x80 is the stop bit and padding that close the unit. The result is 35 bytes long with the
    // light level and 29 without.
    u.push_back(0x80);
    return u;
}

struct HdrCase {
    const char* name;
    Bytes sample;
    bool found;
    uint32_t start;
    uint32_t size;
};

class NalUnitParserHdr : public ::testing::TestWithParam<HdrCase> {};

TEST_P(NalUnitParserHdr, FindsTheStaticMetadataRange) {
    NalUnitParser parser{std::weak_ptr<MultimediaContext>()};
    const HdrCase& c = GetParam();
    std::unique_ptr<uint8_t[]> buf(new uint8_t[c.sample.size()]);
    std::copy(c.sample.begin(), c.sample.end(), buf.get());
    // 777 is a marker: the rows that find nothing expect it back, so a failed search must leave
    // both outputs untouched.
    uint32_t start = 777, size = 777;
    EXPECT_EQ(c.found, parser.getHdrStaticMetaStream(start, size, buf.get(), static_cast<uint32_t>(c.sample.size())));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.size, size);
}

const Bytes kAud = {35 << 1, 1, 0x50};
const Bytes kLightSei = {39 << 1, 1, 144, 4, 0x03, 0xE8, 0x00, 0xC8, 0x80};
// These sizes include the 4-byte start codes. The first unit takes 4 + 3 = 7 bytes, one full SEI
// unit 4 + 35 = 39, and the split pair 4 + 29 + 4 + 9 = 46.
const size_t kAudUnit = 4 + kAud.size();
const size_t kOneSei = 4 + masteringSei(true).size();
const size_t kTwoSei = 4 + masteringSei(false).size() + 4 + kLightSei.size();

// The range begins at the start code of the first SEI unit and ends where the next other unit
// begins: bytes 7 to 45 for one SEI unit, 7 to 52 for two. Both metadata payloads must be present,
// and some unit must follow them; with the SEI last in the buffer, the search reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Samples, NalUnitParserHdr,
    ::testing::Values(
        HdrCase{"one SEI unit", annexB({kAud, masteringSei(true), h265Unit(19)}), true, uint32_t(kAudUnit), uint32_t(kOneSei)},
        HdrCase{"two SEI units", annexB({kAud, masteringSei(false), kLightSei, h265Unit(19)}), true, uint32_t(kAudUnit),
                uint32_t(kTwoSei)},
        HdrCase{"no light level", annexB({kAud, masteringSei(false), h265Unit(19)}), false, 777, 777},
        HdrCase{"no unit after the SEI", annexB({kAud, masteringSei(true)}), false, 777, 777},
        HdrCase{"no mastering display", annexB({kAud, kLightSei, h265Unit(19)}), false, 777, 777}),
    [](const ::testing::TestParamInfo<HdrCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(AudioUtils, EncodingsAndSampleSizes) {
    // The two mappings chain: encoding 2 becomes format 1, which takes 2 bytes a sample, and
    // encoding 22 becomes format 3, which takes 4.
    EXPECT_EQ(1, AudioUtils::audioFormatFromEncoding(2));
    EXPECT_EQ(2, AudioUtils::audioFormatFromEncoding(3));
    EXPECT_EQ(5, AudioUtils::audioFormatFromEncoding(4));
    EXPECT_EQ(3, AudioUtils::audioFormatFromEncoding(22));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(-1, AudioUtils::audioFormatFromEncoding(7));
    EXPECT_TRUE(logs.contains("AudioUtils", "[ZU M/M] audioFormatFromEncoding Invalid encoding: 7"));
    // The pairs are format and bytes per sample. Format 9 stands for an unknown one: it yields 0
    // and a log line, so a caller that divides by the size has to check it first.
    const std::pair<int, int> kSizes[] = {{1, 2}, {3, 4}, {4, 4}, {5, 4}, {6, 3}, {2, 1}, {9, 0}};
    for (const auto& [format, bytes] : kSizes) {
        EXPECT_EQ(bytes, AudioUtils::getPcmSize(static_cast<audio_format_t>(format))) << format;
    }
    EXPECT_TRUE(logs.contains("AudioUtils", "[ZU M/M] getPcmSize undefined format 9"));
}

}  // namespace
}  // namespace nal_unit_parser_test
}  // namespace ROVivazevazo
