// The ZMF stand-in's stream forms: trailers found, absent, truncated or claiming bytes they do not have; the
// default block and the slow-motion mode tables.
#include <zmf/ZmfStream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace zmf_stream_test {

namespace {

// One input stream and what reading it must give. The count and first text are compared only when
// the result is 0.
struct TrailerCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    int32_t result;
    uint32_t count;
    const char* first;
};

std::vector<uint8_t> mediaThen(const std::vector<uint8_t>& trailer) {
    // Puts 300 filler bytes in front, so the trailer has to be located from the end of the stream.
    std::vector<uint8_t> out(300, 0x5a);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

class ZmfTrailers : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(ZmfTrailers, ReadsOnlyWhatTheTrailerHolds) {
    // fmemopen reads straight from this buffer without copying it, so the vector must outlive the
    // stream.
    std::vector<uint8_t> bytes = GetParam().bytes();
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    ASSERT_NE(nullptr, stream);
    char* data[2] = {nullptr, nullptr};
    // A start value that no case expects, so a successful read has to have written the count.
    uint32_t count = 99;
    EXPECT_EQ(GetParam().result, extractNativeZMFData(stream, data, &count));
    if (GetParam().result == 0) {
        EXPECT_EQ(GetParam().count, count);
        ASSERT_NE(nullptr, data[0]);
        EXPECT_STREQ(GetParam().first, data[0]);
    } else {
        // A refused trailer must leave both slots null, with nothing half-filled for the caller to
        // release.
        EXPECT_EQ(nullptr, data[0]);
        EXPECT_EQ(nullptr, data[1]);
    }
    // The texts belong to the caller and are released with free, which does nothing for the null
    // slots of a failed read.
    free(data[0]);
    free(data[1]);
    fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZmfTrailers,
    ::testing::Values(
        TrailerCase{"Found", [] { return mediaThen(platform::zmf::makeTrailer({{"SlowMotion_Data", "one"}, {"Other", "two"}})); }, 0, 2,
                    "one"},
        TrailerCase{"Absent", [] { return std::vector<uint8_t>(300, 0x5a); }, -1, 0, nullptr},
        TrailerCase{"Truncated",
                    [] {
                        // Used without filler in front, so the bytes removed next leave the
                        // claimed size larger than the whole stream.
                        std::vector<uint8_t> t = platform::zmf::makeTrailer({{"SlowMotion_Data", "one"}});
                        t.erase(t.begin(), t.begin() + 3);  // the trailer size now reaches before the units
                        return t;
                    },
                    -1, 0, nullptr},
        TrailerCase{"SizePastTheFile",
                    [] {
                        std::vector<uint8_t> t = platform::zmf::makeTrailer({{"SlowMotion_Data", "one"}});
                        // With both low bytes set the size is at least 65535, far more than this
                        // short stream holds.
                        t[t.size() - 8] = 0xff;  // trailer size low byte
                        t[t.size() - 7] = 0xff;
                        return t;
                    },
                    -1, 0, nullptr},
        TrailerCase{"UnitLengthPastTheTrailer",
                    [] {
                        std::vector<uint8_t> t = platform::zmf::makeTrailer({{"SlowMotion_Data", "one"}});
                        // The length field starts at 8 + 4 + 15 = 27 and this sets its second
                        // byte, raising the length from 3 to 0x7f03, or 32515. The trailer's own
                        // size stays right, so the unit itself has to be checked.
                        t[8 + 4 + 15 + 1] = 0x7f;  // data length of the unit, after its 15-byte name
                        return mediaThen(t);
                    },
                    -1, 0, nullptr}),
    [](const ::testing::TestParamInfo<TrailerCase>& info) { return std::string(info.param.name); });

TEST(ZmfDefaultBlock, NeverWritesPastFiftyBytes) {
    char buf[60];
    memset(buf, 0x7e, sizeof(buf));
    // The minimum values have the longest decimal forms of their types: 11 characters for an int32
    // and 20 for an int64.
    makeDefaultZMFblock(buf, INT32_MIN, INT32_MIN, INT64_MIN);
    EXPECT_EQ('\0', buf[strlen(buf)]);
    EXPECT_LT(strlen(buf), 50u);
    // The last ten bytes are a guard area that must keep the fill value. The length check above
    // leaves room for the terminator within the first 50.
    for (size_t i = 50; i < sizeof(buf); ++i) EXPECT_EQ(0x7e, buf[i]);
}

TEST(ZmfModes, SlowMotionTables) {
    // Runs past both ends of the tables, negative numbers included, so a mode missing from a list
    // must answer false. No mode belongs to both lists.
    for (int32_t mode = -1; mode < 30; ++mode) {
        EXPECT_EQ(mode == 7 || mode == 8 || mode == 9 || mode == 22, isSuperSlowMotion(mode)) << mode;
        EXPECT_EQ(mode == 12 || mode == 13 || mode == 15 || mode == 19, isSlowFastMotion(mode)) << mode;
    }
}

}  // namespace

}  // namespace zmf_stream_test
