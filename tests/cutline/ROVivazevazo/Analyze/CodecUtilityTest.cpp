/*
 * Checks how a media track is described and prepared for decoding: MIME types become codec
 * numbers, PCM encodings become sample sizes, and the input format is adjusted before a decoder
 * sees it. The table-driven tests work on bare tracks that have a format but no item, extractor or
 * decoder. The media tests open real files and go through init, startSource and configureCodec in
 * that order, with failures returned as negative codes at the step that detects them. The codec
 * numbers are written as literals, so renumbering them in the library fails here.
 */
#include <gtest/gtest.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/LogCapture.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/TestSupport.h"

namespace codec_utility_test {

namespace {

using namespace ROVivazevazo;
using android::sp;

struct MimeCase {
    const char* mime;
    int code;
};
// Both suites share MimeCase but query different tables, and the answer depends on which one is
// asked: "audio/mp4a-latm" is 20 for audio and 34 for video.
class VideoCodecType : public ::testing::TestWithParam<MimeCase> {};
class AudioCodecType : public ::testing::TestWithParam<MimeCase> {};

TEST_P(VideoCodecType, FollowsTheTable) {
    EXPECT_EQ(CodecUtility::getVideoCodecTypeFromMetaData(GetParam().mime), GetParam().code);
}
TEST_P(AudioCodecType, FollowsTheTable) {
    EXPECT_EQ(CodecUtility::getAudioCodecTypeFromMetaData(GetParam().mime), GetParam().code);
}

// "VIDEO/AVC" gives 3 just like the lower-case form, so case is ignored in this lookup. The video
// table answers 34 for an audio MIME type, which makes 34 its result for a type it does not know,
// and MPEG-2 falls there too.
INSTANTIATE_TEST_SUITE_P(Cases, VideoCodecType,
                         ::testing::Values(MimeCase{"video/avc", 3}, MimeCase{"VIDEO/AVC", 3},
                                           MimeCase{"video/3gpp", 2}, MimeCase{"video/hevc", 30},
                                           MimeCase{"video/mp4v-es", 1}, MimeCase{"video/raw", 4},
                                           MimeCase{"video/x-ms-wmv", 5}, MimeCase{"video/wvc1", 9},
                                           MimeCase{"video/mp43", 28}, MimeCase{"video/x-flv-sorenson", 29},
                                           MimeCase{"video/x-vnd.on2.vp8", 31}, MimeCase{"video/x-vnd.on2.vp9", 32},
                                           MimeCase{"video/mpeg2", 34}, MimeCase{"audio/mp4a-latm", 34}));
// Several names extend another one: "audio/eac3-joc" is 12 while "audio/eac3" is 11, and the two
// layer variants of "audio/mpeg" have their own codes. Matching by prefix would merge them.
INSTANTIATE_TEST_SUITE_P(Cases, AudioCodecType,
                         ::testing::Values(MimeCase{"audio/3gpp", 21}, MimeCase{"audio/amr-wb", 22},
                                           MimeCase{"audio/mp4a-latm", 20}, MimeCase{"audio/ac3", 10},
                                           MimeCase{"audio/eac3", 11}, MimeCase{"audio/eac3-joc", 12},
                                           MimeCase{"audio/ac4", 13}, MimeCase{"audio/mpeg", 23},
                                           MimeCase{"audio/mpeg-L1", 24}, MimeCase{"audio/mpeg-L2", 25},
                                           MimeCase{"audio/raw", 14}, MimeCase{"audio/g711-alaw", 15},
                                           MimeCase{"audio/g711-mlaw", 16}, MimeCase{"audio/gsm", 17},
                                           MimeCase{"audio/x-ms-wma", 18}, MimeCase{"audio/vorbis", 26},
                                           MimeCase{"audio/flac", 33}, MimeCase{"audio/opus", 27},
                                           MimeCase{"audio/aac-adts", 35}));

struct EncodingCase {
    int encoding;
    int bytes;
};
class SampleBytes : public ::testing::TestWithParam<EncodingCase> {};
TEST_P(SampleBytes, OfPcmEncoding) {
    EXPECT_EQ(CodecUtility::getSampleByteFromEncoding(GetParam().encoding), GetParam().bytes);
}
// Encoding 5 is not recognized and falls back to 2 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, SampleBytes,
                         ::testing::Values(EncodingCase{2, 2}, EncodingCase{3, 1}, EncodingCase{4, 4},
                                           EncodingCase{22, 4}, EncodingCase{5, 2}));

TEST(SampleBytesLog, UnknownEncodingIsLogged) {
    platform::ScopedLogCapture log;
    // The fallback equals the genuine answer for encoding 2, so the returned value alone does not
    // reveal a bad encoding; the log line does.
    EXPECT_EQ(CodecUtility::getSampleByteFromEncoding(5), 2);
    EXPECT_TRUE(log.containsSubstring(nullptr, "invalid encoding: 5"));
}

struct HdrCase {
    const char* name;
    int32_t bits;  // 0: absent
    int32_t standard;
    int32_t transfer;
    bool hasRange;
    bool hdr;
};
class HdrDetection : public ::testing::TestWithParam<HdrCase> {};
// All the conditions must hold together: 10 bits, BT.2020, a PQ (ST2084) or HLG transfer, and a
// color range that is present. Each negative row differs from one of the two positive rows in a
// single field, so a failure points to the condition that broke.
TEST_P(HdrDetection, NeedsTenBitBt2020WithPqOrHlg) {
    const HdrCase& c = GetParam();
    sp<android::AMessage> format = new android::AMessage;
    // An absent key is left out of the message instead of being stored as 0, because a failed
    // lookup is the case under test.
    if (c.bits != 0)
        format->setInt32("bits-per-sample", c.bits);
    format->setInt32("color-standard", c.standard);
    format->setInt32("color-transfer", c.transfer);
    if (c.hasRange)
        format->setInt32("color-range", android::COLOR_RANGE_LIMITED);
    EXPECT_EQ(CodecUtility::isHdr(format), c.hdr) << c.name;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, HdrDetection,
    ::testing::Values(
        HdrCase{"hlg", 10, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_HLG, true, true},
        HdrCase{"pq", 10, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_ST2084, true, true},
        HdrCase{"bt709 transfer", 10, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_SDR_VIDEO, true, false},
        HdrCase{"8 bit", 8, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_HLG, true, false},
        HdrCase{"no bit depth", 0, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_HLG, true, false},
        HdrCase{"no range", 10, android::COLOR_STANDARD_BT2020, android::COLOR_TRANSFER_HLG, false, false},
        HdrCase{"bt709", 10, android::COLOR_STANDARD_BT709, android::COLOR_TRANSFER_ST2084, true, false}));

// The null item and extractor suffice for tests that touch just the format. No source fills in the
// input format here, so it is created by hand, and the track has no decoder, which the last test
// relies on.
std::shared_ptr<AnalyzeTrack> bareTrack(bool isVideo) {
    auto track = std::make_shared<AnalyzeTrack>(nullptr, nullptr, isVideo);
    track->mInputFormat = new android::AMessage;
    return track;
}

struct AudioRuleCase {
    const char* key;
    int32_t in;
    int32_t out;
};
class AudioInputRules : public ::testing::TestWithParam<AudioRuleCase> {};
TEST_P(AudioInputRules, DecodeToStereoWithoutTrimming) {
    auto track = bareTrack(false);
    track->mInputFormat->setInt32(GetParam().key, GetParam().in);
    CodecUtility::configureInputFormat(track, false);
    int32_t value = -1;
    ASSERT_TRUE(track->mInputFormat->findInt32(GetParam().key, &value));
    EXPECT_EQ(value, GetParam().out);
    // This key was not in the input. It is added with the value 2 in every case, including mono.
    ASSERT_TRUE(track->mInputFormat->findInt32("max-output-channel-count", &value));
    EXPECT_EQ(value, 2);
}
// The channel count is capped, not forced: 6 becomes 2 while 1 stays 1. Delay and padding are
// zeroed, for example 1105 to 0, so that the decoder does not cut samples from the ends of the
// stream.
INSTANTIATE_TEST_SUITE_P(Cases, AudioInputRules,
                         ::testing::Values(AudioRuleCase{"channel-count", 6, 2}, AudioRuleCase{"channel-count", 2, 2},
                                           AudioRuleCase{"channel-count", 1, 1},
                                           AudioRuleCase{"encoder-delay", 1105, 0},
                                           AudioRuleCase{"encoder-delay", 0, 0},
                                           AudioRuleCase{"encoder-padding", 64, 0}));

struct VideoRuleCase {
    const char* fileMime;
    int32_t width;
    int32_t height;
    bool linear;
};
class VideoInputRules : public ::testing::TestWithParam<VideoRuleCase> {};
TEST_P(VideoInputRules, LinearColourUpTo4kOutsideMpegTs) {
    auto track = bareTrack(true);
    auto info = std::make_shared<VideoTrackInfo>();
    info->mFileMimeType = GetParam().fileMime;
    info->mWidth = GetParam().width;
    info->mHeight = GetParam().height;
    track->mTrackInfo = info;
    CodecUtility::configureInputFormat(track, true);
    int32_t value = 0;
    // Compares whether the key exists, not its value. The color format and priority below are set
    // in both outcomes; the vendor key alone depends on size and container.
    EXPECT_EQ(track->mInputFormat->findInt32("vendor.qti-ext-dec-linear-color-format.value", &value),
              GetParam().linear);
    ASSERT_TRUE(track->mInputFormat->findInt32("color-format", &value));
    EXPECT_EQ(value, 21);
    ASSERT_TRUE(track->mInputFormat->findInt32("priority", &value));
    EXPECT_EQ(value, 1);
}
// 4096 by 2160 is still within the limit, while 16 more rows go over it. The container check is
// case sensitive, unlike the codec lookup: "video/MP2TS" is not taken for MPEG-TS and gets the
// linear format.
INSTANTIATE_TEST_SUITE_P(Cases, VideoInputRules,
                         ::testing::Values(VideoRuleCase{"video/mp4", 3840, 2160, true},
                                           VideoRuleCase{"video/mp4", 4096, 2160, true},
                                           VideoRuleCase{"video/mp4", 4096, 2176, false},
                                           VideoRuleCase{"video/mp2ts", 1920, 1080, false},
                                           VideoRuleCase{"video/MP2TS", 1920, 1080, true}));

TEST(VideoInputRulesHdr, HdrInputGetsNoColourFormat) {
    auto track = bareTrack(true);
    // A default track info is enough here, since the HDR decision is made from the keys of the
    // format itself.
    track->mTrackInfo = std::make_shared<VideoTrackInfo>();
    track->mInputFormat->setInt32("bits-per-sample", 10);
    track->mInputFormat->setInt32("color-standard", android::COLOR_STANDARD_BT2020);
    track->mInputFormat->setInt32("color-transfer", android::COLOR_TRANSFER_HLG);
    track->mInputFormat->setInt32("color-range", android::COLOR_RANGE_LIMITED);
    CodecUtility::configureInputFormat(track, true);
    int32_t value = 0;
    // The key is missing altogether, whereas the non-HDR cases above get 21. Code that reads it
    // back has to allow for that.
    EXPECT_FALSE(track->mInputFormat->findInt32("color-format", &value));
}

// The path belongs to the content and the end time to the item. The end may lie past the end of
// the file: openedTrack passes 10000 ms for a clip of about two seconds.
std::shared_ptr<InputMediaItem> itemOf(const std::string& path, int64_t endMs) {
    auto video = std::make_shared<Video>();
    video->setFilePath(path);
    auto item = std::make_shared<InputMediaItem>();
    item->setContent(video);
    item->setEndContentTimeMs(endMs);
    return item;
}

std::shared_ptr<AnalyzeTrack> openedTrack(const std::string& path, bool isVideo) {
    auto track = std::make_shared<AnalyzeTrack>(itemOf(path, 10000), std::make_shared<MediaExtractorWrapper>(),
                                                isVideo);
    // Has to be EXPECT, because ASSERT returns without a value and cannot be used in a function
    // that returns one. The track is handed back even if init failed.
    EXPECT_EQ(CodecUtility::init(track, isVideo ? "video/" : "audio/"), 0);
    return track;
}

TEST(AnalyzeTrackDescription, VideoOfAnMp4) {
    auto track = openedTrack(testsupport::testMedia("h264_aac.mp4"), true);
    ASSERT_EQ(CodecUtility::startSource(track), 0);
    EXPECT_EQ(track->mMime, "video/avc");
    auto info = std::dynamic_pointer_cast<VideoTrackInfo>(track->mTrackInfo);
    // The track holds its info through a base pointer, so a null here means either no description
    // or one of the wrong kind. The test stops before dereferencing it.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mCodecType, 3);
    EXPECT_EQ(info->mWidth, 320);
    EXPECT_EQ(info->mHeight, 240);
    EXPECT_EQ(info->cropInfo.cropWidth, 320);
    EXPECT_EQ(info->cropInfo.cropHeight, 240);
    EXPECT_EQ(info->mFramerate, 30);
    EXPECT_EQ(info->mAuthor, -1);
    EXPECT_FALSE(info->mIsKVTL);
}

TEST(AnalyzeTrackDescription, AudioOfAnMp4) {
    auto track = openedTrack(testsupport::testMedia("h264_aac.mp4"), false);
    ASSERT_EQ(CodecUtility::startSource(track), 0);
    auto info = std::dynamic_pointer_cast<AudioTrackInfo>(track->mTrackInfo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mCodecType, 20);
    EXPECT_EQ(info->mSamplingFreq, 48000);
    EXPECT_EQ(info->mNumOfChannel, 2);
    // A window of 100 ms either side of two seconds. AAC is coded in frames of 1024 samples, about
    // 21 ms at 48000 Hz, so the length does not land on an exact figure.
    EXPECT_GE(info->mDuration, 1900);
    EXPECT_LE(info->mDuration, 2100);
    EXPECT_GT(info->mBitrate, 0);
    EXPECT_GT(info->mTimeScale, 0);
}

TEST(AnalyzeTrackDescription, UnknownCodecFailsTheSource) {
    const std::string path = testsupport::tempDir() + "/mpeg2.mp4";
    // Makes a five-frame clip (0.2 s at 25 frames per second) on the spot, so ffmpeg has to be on
    // the path. The -y option overwrites a file left by an earlier run, where ffmpeg would
    // otherwise refuse.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "testsrc2=size=160x120:rate=25 -t 0.2 -c:v mpeg2video " + path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto track = openedTrack(path, true);
    // Opening succeeded because the file does have a video track; the codec is judged here, and
    // the track is left without a description.
    EXPECT_EQ(CodecUtility::startSource(track), -19);
    EXPECT_EQ(track->mTrackInfo, nullptr);
}

TEST(AnalyzeTrackSource, SecondExtractorIsRefused) {
    platform::ScopedLogCapture log;
    auto track = openedTrack(testsupport::testMedia("h264_aac.mp4"), true);
    // init has already created the extractor. The second request is refused, and the first source
    // stays in place.
    EXPECT_FALSE(track->createExtractor("video/"));
    EXPECT_TRUE(log.containsSubstring(nullptr, "extractor/source already exists!!!"));
    EXPECT_TRUE(track->hasSource());
}

TEST(AnalyzeTrackSource, MissingTrackKindFailsInit) {
    // A WAV file holds no video, so the failure comes from init itself, one step earlier than for
    // an unknown codec.
    auto track = std::make_shared<AnalyzeTrack>(itemOf(testsupport::testMedia("pcm_stereo.wav"), 1000),
                                                std::make_shared<MediaExtractorWrapper>(), true);
    EXPECT_EQ(CodecUtility::init(track, "video/"), -19);
}

TEST(AnalyzeTrackCodec, SecondCreateKeepsTheDecoder) {
    auto track = openedTrack(testsupport::testMedia("h264_aac.mp4"), true);
    ASSERT_EQ(CodecUtility::startSource(track), 0);
    ASSERT_EQ(CodecUtility::configureCodec(track, nullptr, nullptr), 0);
    auto decoder = track->codec();
    ASSERT_NE(decoder, nullptr);
    // Success does not mean that a new decoder was made. The existing one is kept, as a
    // replacement would lose the configuration applied above.
    EXPECT_EQ(track->createCodec(false), 0);
    EXPECT_EQ(track->codec(), decoder);
    EXPECT_FALSE(track->mCodecName.empty());
}

TEST(AnalyzeTrackCodec, OperationsWithoutDecoderFail) {
    auto track = bareTrack(true);
    // With no decoder each operation returns the same code, even when its argument is null.
    // getOutputFormat has no status to return and gives null instead.
    EXPECT_EQ(track->startCodec(), -38);
    EXPECT_EQ(track->flush(), -38);
    EXPECT_EQ(track->setCallback(new android::AMessage), -38);
    EXPECT_EQ(track->configure(nullptr), -38);
    EXPECT_EQ(track->getOutputFormat(), nullptr);
}

}  // namespace

}  // namespace codec_utility_test
