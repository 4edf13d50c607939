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

