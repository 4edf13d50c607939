/*
 * Checks conversion of PCM samples between 16-bit integers and floats through PcmConverter. Three
 * parameterised suites run tables through convert: integer to float, float to integer, and format
 * pairs that must be refused. A last test chains the two direct converters and compares the result
 * with its starting samples.
 */
#include "ROVivazevazo/Analyze/Module/PcmConverter.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pcm_converter_test {

namespace {

using ROVivazevazo::PcmConverter;

struct ToFloatCase {
    int16_t in;
    float out;
};

class PcmConverterToFloat : public ::testing::TestWithParam<ToFloatCase> {};

TEST_P(PcmConverterToFloat, ScalesEachHalfToFullRange) {
    const ToFloatCase& c = GetParam();
    // 7.0 lies outside the -1 to 1 output range, so a call that writes nothing fails the
    // comparison.
    float out = 7.0f;
    PcmConverter::convert(ROVivazevazo::PCM_DATA_FORMAT_INT16, &c.in, ROVivazevazo::PCM_DATA_FORMAT_FLOAT, &out, 1);
    EXPECT_FLOAT_EQ(out, c.out);
}

// Positive samples are divided by 32767 and negative ones by 32768, so both ends reach full scale:
// 16384 gives 0.50001526, while -16384 gives exactly -0.5.
INSTANTIATE_TEST_SUITE_P(Cases, PcmConverterToFloat,
                         ::testing::Values(ToFloatCase{32767, 1.0f}, ToFloatCase{16384, 0.50001526f},
                                           ToFloatCase{1, 1.0f / 32767.0f}, ToFloatCase{0, 0.0f},
                                           ToFloatCase{-16384, -0.5f}, ToFloatCase{-32768, -1.0f}));

struct ToShortCase {
    const char* name;
    std::vector<float> in;
    std::vector<int16_t> out;
};

class PcmConverterToShort : public ::testing::TestWithParam<ToShortCase> {};

// Scaling truncates: 0.5 * 32767 is 16383.5 and becomes 16383, while -0.5 * 32768 is exactly
// -16384. A clipped run alternates between the limit and the value one step inside it. At the
// start of a buffer the inner value comes first (32766, 32767); after an unclipped 0.1 the limit
// does (32767, 32766, 32767).
TEST_P(PcmConverterToShort, TruncatesAndAlternatesClippedRuns) {
    const ToShortCase& c = GetParam();
    std::vector<int16_t> out(c.in.size(), 123);
    PcmConverter::convert(ROVivazevazo::PCM_DATA_FORMAT_FLOAT, c.in.data(), ROVivazevazo::PCM_DATA_FORMAT_INT16,
                          out.data(), static_cast<uint32_t>(c.in.size()));
    EXPECT_EQ(out, c.out);
}

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Stereo order: even positions are one channel, odd ones the other; the odd ones continue the toggles the even
// ones left.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcmConverterToShort,
    ::testing::Values(
        ToShortCase{"Halves", {0.5f, -0.5f}, {16383, -16384}},
        ToShortCase{"FullScaleAtTheStart", {1.0f, 0.0f, 1.0f, 0.0f}, {32766, 0, 32767, 0}},
        ToShortCase{"ClippedRunAfterASample", {0.1f, 0.0f, 2.0f, 0.0f, 2.0f, 0.0f, 2.0f, 0.0f},
                    {3276, 0, 32767, 0, 32766, 0, 32767, 0}},
        ToShortCase{"NegativeRunAtTheStart", {-1.0f, 0.0f, -3.0f, 0.0f}, {-32767, 0, -32768, 0}},
        ToShortCase{"OddPositionsContinueTheToggle", {2.0f, 2.0f}, {32766, 32767}},
        ToShortCase{"NanAndHugeValues", {kNan, 1e20f, -1e20f}, {0, 32767, -32768}}),
    [](const ::testing::TestParamInfo<ToShortCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    int32_t in;
    int32_t out;
    int priority;
    const char* message;
};

class PcmConverterRefused : public ::testing::TestWithParam<RefusedCase> {};

// The input format is looked at first, then the output format. An input format that is known but
// has no converter logs at info level; an unknown format on either side logs an error.
TEST_P(PcmConverterRefused, LeavesTheDestinationAndLogs) {
    const RefusedCase& c = GetParam();
    // Must exist before convert runs, since the message is looked for in its lines afterwards.
    platform::ScopedLogCapture logs;
    const int16_t src[2] = {1000, -1000};
    int16_t dst[2] = {5, 6};
    PcmConverter::convert(c.in, src, c.out, dst, 2);
    EXPECT_EQ(dst[0], 5);
    EXPECT_EQ(dst[1], 6);
    bool found = false;
    // Priority and text must match on the same line; other captured lines are ignored.
    for (const auto& line : logs.lines()) found = found || (line.priority == c.priority && line.message == c.message);
    EXPECT_TRUE(found) << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcmConverterRefused,
    ::testing::Values(
        RefusedCase{1, 1, ANDROID_LOG_ERROR, "[ZU M/M] convertInt16 unexpected pcm data output format[1]"},
        RefusedCase{3, 3, ANDROID_LOG_ERROR, "[ZU M/M] convertFloat unexpected pcm data output format[3]"},
        RefusedCase{0, 3, ANDROID_LOG_INFO, "[ZU M/M] convert Convert method is not prepared yet for input format[0]"},
        RefusedCase{2, 1, ANDROID_LOG_INFO, "[ZU M/M] convert Convert method is not prepared yet for input format[2]"},
        RefusedCase{9, 1, ANDROID_LOG_ERROR, "[ZU M/M] convert unexpected pcm data input format[9]"}));

TEST(PcmConverter, RoundTripKeepsEveryUnclippedSample) {
    std::vector<int16_t> in;
    // Stops short of 32767 and -32768, which become 1.0 and -1.0 and would be clipped on the way
    // back.
    for (int v = -32767; v <= 32766; v += 7) in.push_back(static_cast<int16_t>(v));
    std::vector<float> mid(in.size());
    std::vector<int16_t> out(in.size());
    PcmConverter::convertInt16ToFloat(in.data(), mid.data(), static_cast<uint32_t>(in.size()));
    PcmConverter::convertFloatToInt16(mid.data(), out.data(), static_cast<uint32_t>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        // Float rounding followed by truncation can lose one step, so a difference of 1 is
        // accepted.
        ASSERT_LE(std::abs(out[i] - in[i]), 1) << i;
    }
}

}  // namespace

}  // namespace pcm_converter_test
