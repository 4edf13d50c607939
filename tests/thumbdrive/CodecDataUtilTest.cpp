// The codec-data stand-in on clips the ffmpeg tool makes, read through the platform extractor.
#include "codecdata/CodecDataUtil.h"

#include <datasource/DataSourceFactory.h>
#include <gtest/gtest.h>
#include <media/IMediaExtractor.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "support/TestSupport.h"

namespace codec_data_util_test {

namespace {

using namespace android;

struct ClipCase {
    const char* name;
    const char* encoder;  // ffmpeg video options
    int32_t interlaced;
    int32_t dataPartitioned;
};

// The first video track's format of a clip made with those options.
sp<AMessage> videoFormatOf(const ClipCase& c) {
    const std::string path = testsupport::tempDir() + "/" + c.name + ".mp4";
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=10 "
                                            "-t 0.5 -pix_fmt yuv420p ") +
                                c.encoder + " " + path;
    if (std::system(command.c_str()) != 0) return nullptr;
    sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str());
    sp<IMediaExtractor> extractor = source != nullptr ? MediaExtractorFactory::Create(source) : nullptr;
    if (extractor == nullptr) return nullptr;
    for (size_t i = 0; i < extractor->countTracks(); ++i) {
        sp<MetaData> meta = extractor->getTrackMetaData(i);
        const char* mime = nullptr;
        if (meta == nullptr || !meta->findCString(kKeyMIMEType, &mime) || strncmp(mime, "video/", 6) != 0) continue;
        sp<AMessage> format;
        if (convertMetaDataToMessage(meta, &format) == OK) return format;
    }
    return nullptr;
}

class CodecDataClips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(CodecDataClips, GivesTheFlagsOfTheStream) {
    const ClipCase& c = GetParam();
    sp<AMessage> format = videoFormatOf(c);
    ASSERT_NE(format, nullptr);
    ASSERT_TRUE(format->contains("csd-0"));
    VideoFormatInfo in{};
    in.format = format;
    VideoConfigOutInfo out{};
    out.isInterlaced = -1;
    out.isMp4DataPartitioned = -1;
    ASSERT_EQ(getCodecData(&in, &out), OK);
    EXPECT_EQ(out.isInterlaced, c.interlaced);
    EXPECT_EQ(out.isMp4DataPartitioned, c.dataPartitioned);
}

INSTANTIATE_TEST_SUITE_P(
        Clips, CodecDataClips,
        ::testing::Values(ClipCase{"AvcProgressive", "-c:v libx264", 0, 0},
                          ClipCase{"AvcInterlaced", "-c:v libx264 -x264-params interlaced=1", 1, 0},
                          ClipCase{"AvcHighInterlaced", "-c:v libx264 -profile:v high -x264-params interlaced=1:cqm=jvt",
                                   1, 0},
                          ClipCase{"HevcProgressive", "-c:v libx265 -x265-params log-level=error", 0, 0},
                          ClipCase{"HevcFields", "-c:v libx265 -x265-params log-level=error:interlace=tff", 1, 0},
                          ClipCase{"Mpeg4Plain", "-c:v mpeg4", 0, 0},
                          ClipCase{"Mpeg4DataPartitioned", "-c:v mpeg4 -data_partitioning 1", 0, 1}),
        [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(CodecData, AbsentOrBrokenDataGivesZero) {
    VideoConfigOutInfo out{};
    EXPECT_EQ(getCodecData(nullptr, &out), BAD_VALUE);
    VideoFormatInfo in{};
    out.isInterlaced = 7;
    EXPECT_EQ(getCodecData(&in, &out), OK);  // no format
    EXPECT_EQ(out.isInterlaced, 0);
    in.format = new AMessage;
    in.format->setString("mime", "video/avc");
    EXPECT_EQ(getCodecData(&in, &out), OK);  // no csd-0
    EXPECT_EQ(out.isInterlaced, 0);
    // Truncated parameter sets and records read nothing beyond their bytes.
    const uint8_t sps[] = {0, 0, 0, 1, 0x67, 100, 0, 30, 0xff};
    const uint8_t avcc[] = {1, 100, 0, 30, 0xff, 0xe1, 0x7f, 0xff, 0x67};
    const uint8_t vol[] = {0, 0, 1, 0x20, 0xff};
    for (size_t n = 0; n <= sizeof(sps); ++n) EXPECT_FALSE(avcIsInterlaced(sps, n));
    for (size_t n = 0; n <= sizeof(avcc); ++n) EXPECT_FALSE(avcIsInterlaced(avcc, n));
    for (size_t n = 0; n <= sizeof(avcc); ++n) EXPECT_FALSE(hevcIsInterlaced(avcc, n));
    for (size_t n = 0; n <= sizeof(vol); ++n) EXPECT_FALSE(mpeg4IsDataPartitioned(vol, n));
}

// Bits of an RBSP, MSB first, then made a NAL unit with emulation-prevention bytes.
class BitWriter {
public:
    void bits(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void ue(uint64_t v) {
        int zeros = 0;
        while ((v + 1) >> (zeros + 1)) ++zeros;
        bits(0, zeros);
        bits(v + 1, zeros + 1);
    }
    void se(int64_t v) { ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
    std::vector<uint8_t> annexB(uint8_t header) {
        bits(1, 1);  // rbsp_stop_one_bit
        while (mCount % 8) bit(0);
        std::vector<uint8_t> out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (uint8_t b : mBytes) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            out.push_back(b);
        }
        return out;
    }

private:
    void bit(uint64_t b) {
        if (mCount % 8 == 0) mBytes.push_back(0);
        mBytes.back() |= uint8_t(b << (7 - mCount % 8));
        ++mCount;
    }
    std::vector<uint8_t> mBytes;
    size_t mCount = 0;
};

// A High-profile SPS of field pictures whose first 4x4 scaling list has these delta_scale values.
std::vector<uint8_t> highSpsWithScalingDeltas(const std::vector<int64_t>& deltas) {
    BitWriter w;
    w.bits(100, 8);  // profile_idc
    w.bits(0, 8);
    w.bits(30, 8);   // level_idc
    w.ue(0);         // seq_parameter_set_id
    w.ue(1);         // chroma_format_idc
    w.ue(0);
    w.ue(0);
    w.bits(0, 1);
    w.bits(1, 1);    // seq_scaling_matrix_present_flag
    for (int i = 0; i < 8; ++i) {
        w.bits(i == 0, 1);
        if (i == 0) {
            for (int64_t d : deltas) w.se(d);
        }
    }
    w.ue(0);         // log2_max_frame_num_minus4
    w.ue(0);         // pic_order_cnt_type
    w.ue(0);
    w.ue(1);         // max_num_ref_frames
    w.bits(0, 1);
    w.ue(3);
    w.ue(3);
    w.bits(0, 1);    // frame_mbs_only_flag: fields
    w.bits(0, 1);
    w.bits(1, 1);
    w.bits(0, 1);
    w.bits(0, 1);
    return w.annexB(0x67);
}

struct ScalingCase {
    const char* name;
    std::vector<int64_t> deltas;
    bool readable;
};

class AvcScalingList : public ::testing::TestWithParam<ScalingCase> {};

// delta_scale lies in [-128, 127]; one outside makes the set unreadable (no flag) instead of wrapping around.
TEST_P(AvcScalingList, DeltasOutsideTheirRangeMakeTheSetUnreadable) {
    const ScalingCase& c = GetParam();
    const std::vector<uint8_t> sps = highSpsWithScalingDeltas(c.deltas);
    EXPECT_EQ(avcIsInterlaced(sps.data(), sps.size()), c.readable);
}

std::vector<int64_t> thenZeros(int64_t first) {
    std::vector<int64_t> d(16, 0);
    d[0] = first;
    return d;
}

INSTANTIATE_TEST_SUITE_P(
        Cases, AvcScalingList,
        ::testing::Values(ScalingCase{"EndsAtOnce", {-8}, true}, ScalingCase{"Highest", thenZeros(127), true},
                          ScalingCase{"Lowest", thenZeros(-128), true},
                          ScalingCase{"AboveTheRange", thenZeros(128), false},
                          ScalingCase{"BelowTheRange", thenZeros(-129), false},
                          ScalingCase{"NearIntMax", thenZeros(2147483520), false},
                          ScalingCase{"NearIntMin", thenZeros(-2147483647), false}),
        [](const ::testing::TestParamInfo<ScalingCase>& info) { return std::string(info.param.name); });

struct ConfigCase {
    const char* name;
    const char* mime;
    std::vector<std::vector<uint8_t>> csd;
    std::vector<uint8_t> joined;
};

class VideoConfigData : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(VideoConfigData, JoinsTheCsdBuffers) {
    const ConfigCase& c = GetParam();
    sp<AMessage> format = new AMessage;
    format->setString("mime", c.mime);
    for (size_t i = 0; i < c.csd.size(); ++i) {
        sp<ABuffer> buffer = new ABuffer(c.csd[i].size());
        if (!c.csd[i].empty()) memcpy(buffer->data(), c.csd[i].data(), c.csd[i].size());
        format->setBuffer(("csd-" + std::to_string(i)).c_str(), buffer);
    }
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    size_t size = 99;
    ASSERT_EQ(OK, getVideoConfigData(format, &data, &size));
    std::vector<uint8_t> got(data, data + size);
    delete[] data;
    EXPECT_EQ(c.joined, got);
    if (c.joined.empty()) {
        EXPECT_EQ(nullptr, data);
    }
}

INSTANTIATE_TEST_SUITE_P(
        Cases, VideoConfigData,
        ::testing::Values(
                ConfigCase{"AvcAnnexB", "video/avc", {{0, 0, 0, 1, 0x67, 1}, {0, 0, 1, 0x68, 2}},
                           {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}},
                ConfigCase{"AvcBare", "video/avc", {{0x67, 1}, {0x68, 2}}, {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2}},
                ConfigCase{"HevcBare", "video/hevc", {{0x40, 1}}, {0, 0, 0, 1, 0x40, 1}},
                ConfigCase{"Mpeg4Raw", "video/mp4v-es", {{0, 0, 1, 0xb0, 1}, {5}}, {0, 0, 1, 0xb0, 1, 5}},
                ConfigCase{"Vp9Raw", "video/x-vnd.on2.vp9", {{1, 2, 3}}, {1, 2, 3}},
                ConfigCase{"EmptyBufferSkipped", "video/avc", {{}, {0x68}}, {0, 0, 0, 1, 0x68}},
                ConfigCase{"NoCsd", "video/avc", {}, {}}),
        [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(VideoConfigData, RefusesMissingArguments) {
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(BAD_VALUE, getVideoConfigData(nullptr, &data, &size));
    EXPECT_EQ(BAD_VALUE, getVideoConfigData(new AMessage, nullptr, &size));
    EXPECT_EQ(BAD_VALUE, getVideoConfigData(new AMessage, &data, nullptr));
}

}  // namespace

}  // namespace codec_data_util_test
