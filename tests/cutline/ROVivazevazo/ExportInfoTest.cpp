/*
 * Tests whether a source video can be rewritten for export, and how export settings become output
 * and input track descriptions. The first half feeds real clips and hand-built MP4 box sequences
 * to the candidate check, then adds chipset and frame size through setRewritableByTrackInfo(). The
 * second half sends edit-model settings through the core converter and reads the outcome from the
 * ExportInfo held by the same context. In those tests the file descriptor decides whether a
 * conversion is refused, repeated or started anew, and the source description supplies the input
 * side.
 */
#include "ROVivazevazo/Storage/ExportInfo.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ZUUtils/DeviceUtil.h"
#include "editmodel/ExportInfo.h"
#include "support/TestSupport.h"

namespace export_info_test {

namespace {

using ROVivazevazo::CoreConverter;
using ROVivazevazo::ExportInfo;
using ROVivazevazo::VideoTrackInfo;

// Clips made once per process with ffmpeg; moov follows mdat in ffmpeg's default MP4 layout.
const std::string& media(const std::string& name) {
    // Caches paths by clip name, so later cases reuse the file. The returned reference stays good
    // as more clips are added because std::map does not move its elements.
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    // Disabling B frames keeps decode and presentation order equal, so the muxer has no need for a
    // ctts box; the bframes clip exists to have one. A name absent from this table makes args.at()
    // throw.
    static const std::map<std::string, std::string> args = {
        {"plain.mp4", "-c:v libx264 -bf 0"},
        {"bframes.mp4", "-c:v libx264 -bf 2"},
        {"fragmented.mp4", "-c:v libx264 -bf 0 -movflags frag_keyframe+empty_moov"},
        {"hevc.mp4", "-c:v libx265 -x265-params log-level=error:bframes=0 -tag:v hvc1"},
    };
    const std::string path = testsupport::tempDir() + "/" + name;
    // Half a second at 10 frames per second gives about five tiny frames, enough to fill the
    // sample tables while keeping encoding quick.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x64:rate=10 "
                                "-t 0.5 -pix_fmt yuv420p " +
                                args.at(name) + " " + path;
    // EXPECT is used since ASSERT needs a function returning void. After a failed run the path is
    // still cached and returned, and the printed command shows what went wrong.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return made.emplace(name, path).first->second;
}

std::string handMade(const std::string& name, const std::string& bytes) {
    const std::string path = testsupport::tempDir() + "/" + name;
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Writes an MP4 box header: a 32-bit big-endian size, then the four type characters. The size is
// taken as given and never checked against the body, which lets cases state false sizes; 4000
// becomes the bytes 00 00 0F A0. An honest size is 8 plus the body length.
std::string box(uint32_t size, const char* type, const std::string& body = "") {
    std::string b;
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((size >> shift) & 0xff));
    return b + std::string(type, 4) + body;
}

// In MP4 a 32-bit size of 1 says that the real size follows the type as a 64-bit number, so the
// header takes 16 bytes instead of 8.
std::string largeBox(uint64_t size, const char* type) {
    std::string b = box(1, type);
    for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<char>((size >> shift) & 0xff));
    return b;
}

std::string file(const std::string& kind) {
    if (kind == "missing") return testsupport::tempDir() + "/missing.mp4";
    if (kind == "directory") return testsupport::tempDir();
    if (kind == "empty") return handMade("empty.mp4", "");
    // The ftyp box is 8 header bytes plus 8 of filler, 16 in all. The mdat after it has size 0,
    // which in MP4 means that it runs to the end of the file.
    if (kind == "size0") return handMade("size0.mp4", box(16, "ftyp", std::string(8, 'x')) + box(0, "mdat"));
    // In this case and the next two an stts box follows the odd one. The expected verdict is still
    // a refusal, so the walk must not step over the bad size and accept that stts.
    if (kind == "large0") return handMade("large0.mp4", largeBox(0, "mdat") + box(8, "stts"));
    if (kind == "tiny") return handMade("tiny.mp4", box(3, "free") + box(8, "stts"));
    if (kind == "pastEnd") return handMade("pastend.mp4", box(4000, "free") + box(8, "stts"));
    if (kind == "nested") {
        // Sizes add up from the inside: stts 8, trak 8 + 8 = 16, moov 8 + 16 = 24. The walk has to
        // descend through moov and trak to find stts, and this file is accepted.
        return handMade("nested.mp4", box(8, "ftyp") + box(8, "mdat") + box(24, "moov", box(16, "trak", box(8, "stts"))));
    }
    return media(kind);
}

struct CandidateCase {
    const char* name;
    const char* file;
    const char* mime;
    int codec;
    int csd;
    bool rewriteMode;
    bool candidate;
};

class RewriteCandidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(RewriteCandidate, BoxWalkAndDescription) {
    const auto& c = GetParam();
    ExportInfo info{{}};
    info.setRewriteMode(c.rewriteMode);
    auto input = std::make_shared<VideoTrackInfo>();
    input->mFileMimeType = c.mime;
    input->mCodecType = c.codec;
    input->mCsdCount = c.csd;
    EXPECT_EQ(info.isRewritableCandidate(input, file(c.file)), c.candidate);
}

// Except for BFramesWithoutRewriteMode, the refused rows run with rewrite mode on, so the mode
// being off cannot be what refuses them. Several reuse plain.mp4, which the first row accepts, and
// change one part of the description: MIME type, codec or csd count.
INSTANTIATE_TEST_SUITE_P(
    Table, RewriteCandidate,
    ::testing::Values(CandidateCase{"H264NoBFrames", "plain.mp4", "video/mp4", 3, 2, false, true},
                      CandidateCase{"BFramesWithoutRewriteMode", "bframes.mp4", "video/mp4", 3, 2, false, false},
                      CandidateCase{"BFramesWithRewriteMode", "bframes.mp4", "video/mp4", 3, 2, true, true},
                      CandidateCase{"Fragmented", "fragmented.mp4", "video/mp4", 3, 2, true, false},
                      CandidateCase{"Hevc", "hevc.mp4", "video/mp4", 30, 5, false, true},
                      CandidateCase{"ThreeGpp", "plain.mp4", "video/3gpp", 3, 2, true, false},
                      CandidateCase{"H264ThreeCsd", "plain.mp4", "video/mp4", 3, 3, true, false},
                      CandidateCase{"Vp9", "plain.mp4", "video/mp4", 32, 0, true, false},
                      CandidateCase{"Nested", "nested", "video/mp4", 3, 2, false, true},
                      CandidateCase{"BoxSizeZero", "size0", "video/mp4", 3, 2, true, false},
                      CandidateCase{"LargeSizeZero", "large0", "video/mp4", 3, 2, true, false},
                      CandidateCase{"BoxSmallerThanHeader", "tiny", "video/mp4", 3, 2, true, false},
                      CandidateCase{"BoxPastTheEnd", "pastEnd", "video/mp4", 3, 2, true, false},
                      CandidateCase{"EmptyFile", "empty", "video/mp4", 3, 2, true, false},
                      CandidateCase{"Directory", "directory", "video/mp4", 3, 2, true, false},
                      CandidateCase{"MissingFile", "missing", "video/mp4", 3, 2, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriteDecision, RunsOnTheChipsetAboveUhdOrInRewriteMode) {
    // Released before the chip name is overridden and again at the end, so that device state held
    // from another test does not leak in, nor this one's out.
    ZUUtils::DeviceUtil::release();
    platform::ScopedProperty chip("ro.hardware.chipname", "SM8350");
    ExportInfo info{{}};
    auto input = std::make_shared<VideoTrackInfo>();
    input->mFileMimeType = "video/mp4";
    input->mCodecType = 3;
    info.setVideoTrackInfo(ExportInfo::INPUT, input);
    platform::ScopedLogCapture logs;
    // At 1920 x 1080 the absence of the "rewritable?" line shows that the decision stops before
    // the file is judged, even though this clip would pass.
    info.setRewritableByTrackInfo(1920, 1080, file("plain.mp4"));
    EXPECT_FALSE(info.isRewritable());
    EXPECT_FALSE(logs.containsSubstring(nullptr, "rewritable?"));
    // At 7680 x 4320 the file is examined and the ctts box rules it out. The plain clip is tried
    // last, so the final true can only come from that call.
    info.setRewritableByTrackInfo(7680, 4320, file("bframes.mp4"));
    EXPECT_FALSE(info.isRewritable());
    EXPECT_TRUE(logs.contains("ExportInfo", "[ZU M/M] isRewritableCandidate have ctts box - B Frame"));
    EXPECT_TRUE(logs.contains("ExportInfo", "[ZU M/M] setRewritableByTrackInfo end. Is file(filePath : " +
                                                file("bframes.mp4") + ") rewritable? NO chipset = SM8350 width = "
                                                                      "7680, height = 4320"));
    info.setRewritableByTrackInfo(7680, 4320, file("plain.mp4"));
    EXPECT_TRUE(info.isRewritable());
    ZUUtils::DeviceUtil::release();
}

// Baseline settings with 8-bit depth and codec 0, without a source description. Tests override
// what they need, and those wanting an input track call createOriginalInfo() themselves.
std::shared_ptr<ZUCore::ExportInfo> settings(int fd) {
    auto e = std::make_shared<ZUCore::ExportInfo>();
    e->setFd(fd);
    e->setWidth(1920);
    e->setHeight(1080);
    e->setBitDepth(8);
    e->setVideoCodecType(static_cast<::VideoCodecType>(0));
    e->setPreserveAudio(true);
    e->createReferenceInfo();
    return e;
}

class ExportConversion : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_shared<ROVivazevazo::MultimediaContext>();
        context->initialize();
        // The converter writes into this context's ExportInfo, so tests can observe a conversion
        // through x even when convert() returns false.
        x = context->getExportInfo();
    }
    std::shared_ptr<ROVivazevazo::MultimediaContext> context;
    std::shared_ptr<ExportInfo> x;
};

TEST(ExportCodecMap, Table) {
    EXPECT_EQ(CoreConverter::convertVideoCodecType(0), 3);
    EXPECT_EQ(CoreConverter::convertVideoCodecType(1), 30);
    EXPECT_EQ(CoreConverter::convertVideoCodecType(2), 3);
    EXPECT_EQ(CoreConverter::convertVideoCodecType(3), 34);
    // Values outside the known range, above or below, fall back to 3, the same result as for 0.
    EXPECT_EQ(CoreConverter::convertVideoCodecType(7), 3);
    EXPECT_EQ(CoreConverter::convertVideoCodecType(-1), 3);
}

struct HdrCase {
    int bitDepth, colorType, codec;
    bool hdr;
};

class ExportHdr : public ExportConversion, public ::testing::WithParamInterface<HdrCase> {};

// The codec is the edit-model number, where 1 maps to 30. HDR needs 10-bit depth, colour type 1 or
// 2, and codec 1 together; the false rows each break one of these. The result of convert() is
// ignored because without a source description it is false, though the output track is filled.
TEST_P(ExportHdr, OnlyTenBitColourHevc) {
    auto e = settings(9);
    e->setBitDepth(GetParam().bitDepth);
    e->setContentColorType(static_cast<ZUCore::ContentColorType>(GetParam().colorType));
    e->setVideoCodecType(static_cast<::VideoCodecType>(GetParam().codec));
    context->getCoreConverter()->convert(e);
    ASSERT_NE(x->getVideoTrackInfo(ExportInfo::OUTPUT), nullptr);
    EXPECT_EQ(x->getVideoTrackInfo(ExportInfo::OUTPUT)->mIsHDRVideo, GetParam().hdr);
}

INSTANTIATE_TEST_SUITE_P(Table, ExportHdr,
                         ::testing::Values(HdrCase{10, 1, 1, true}, HdrCase{10, 2, 1, true}, HdrCase{10, 0, 1, false},
                                           HdrCase{10, 1, 0, false}, HdrCase{8, 1, 1, false}));

TEST_F(ExportConversion, NegativeFdAndRepeatedConversions) {
    auto converter = context->getCoreConverter();
    // A negative descriptor is turned away before anything is stored: no output track appears and
    // the export fd stays -1.
    EXPECT_FALSE(converter->convert(settings(-1)));
    EXPECT_EQ(x->getVideoTrackInfo(ExportInfo::OUTPUT), nullptr);
    EXPECT_EQ(x->getExportFd(), -1);

    EXPECT_FALSE(converter->convert(settings(7)));  // no source description yet
    auto output = x->getVideoTrackInfo(ExportInfo::OUTPUT);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->mAuthor, 8);
    EXPECT_EQ(output->mCodecType, 3);
    platform::ScopedLogCapture logs;
    // The same descriptor again counts as the same export, so the existing output track is kept,
    // pointer and all. Descriptor 12 starts another export with a new track; holding the old one
    // in output keeps its address from being reused, which makes the inequality meaningful.
    converter->convert(settings(7));
    EXPECT_TRUE(logs.contains("MediaCoreConverter", "[ZU M/M] convert Export info already exists : id = 7"));
    EXPECT_EQ(x->getVideoTrackInfo(ExportInfo::OUTPUT), output);

    converter->convert(settings(12));
    EXPECT_EQ(x->getExportFd(), 12);
    EXPECT_NE(x->getVideoTrackInfo(ExportInfo::OUTPUT), output);
}

TEST_F(ExportConversion, InputFromTheSourceDescription) {
    auto e = settings(5);
    e->createOriginalInfo();
    auto& o = *e->getOriginalInfo();
    o.setWidth(3840);
    o.setHeight(2160);
    o.setIsKvtl(true);
    o.setAuthor(2);
    o.setAudioBitrate(256000);
    o.setMimeType("video/mp4");
    o.setColorPrimaries(6);
    // Turning audio off clears the enable flag but does not suppress the track description: the
    // input audio track still exists with its 256000 bitrate.
    o.setIsAudioEnabled(false);
    EXPECT_TRUE(context->getCoreConverter()->convert(e));
    auto input = x->getVideoTrackInfo(ExportInfo::INPUT);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->mWidth, 3840);
    EXPECT_EQ(input->mColorAspect->mPrimaries, 6);
    EXPECT_FALSE(x->getEnableAudioTrack());
    ASSERT_NE(x->getAudioTrackInfo(ExportInfo::INPUT), nullptr);
    EXPECT_EQ(x->getAudioTrackInfo(ExportInfo::INPUT)->mBitrate, 256000);
    EXPECT_FALSE(x->isRewritable());
}

// Framework type 1 yields no input track and a false result even though a source description is
// present. The audio switch is still taken from that description, and the type itself is stored.
TEST_F(ExportConversion, FrameworkTypeOneMakesNoInput) {
    auto e = settings(5);
    e->setFrameworkType(1);
    e->createOriginalInfo();
    e->getOriginalInfo()->setIsAudioEnabled(false);
    EXPECT_FALSE(context->getCoreConverter()->convert(e));
    EXPECT_EQ(x->getVideoTrackInfo(ExportInfo::INPUT), nullptr);
    EXPECT_FALSE(x->getEnableAudioTrack());
    EXPECT_EQ(x->getFrameworkType(), 1);
}

}  // namespace

}  // namespace export_info_test
