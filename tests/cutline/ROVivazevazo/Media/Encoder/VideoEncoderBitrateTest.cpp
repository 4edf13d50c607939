// The output bitrate model: its tables at and between anchors, and the chosen rate across the input kinds.
#include "ROVivazevazo/Media/Encoder/VideoEncoderBitrate.h"

#include <gtest/gtest.h>

#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {
namespace video_encoder_bitrate_test {
namespace {

// Checks the bitrate model in two layers. The static tables map a pixel count to a rate and are
// tested on their own, at exact points, between them and past their ends. The parameterised cases
// then describe an output and an input track, build the model from them and compare the rate that
// setBitrate returns. The expected numbers are exact integers, so a change in a factor, in the
// rounding or in the order of the steps shows up here.
TEST(VideoEncoderBitrate, TablesAreExactAtAnchorsAndTruncatedBetween) {
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(100), 8000000);
    // One pixel above 720x480: the step of 4000000 over 576000 pixels adds 6.9, which is cut to 6.
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(345601), 8000006);
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(921600), 12000000);
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(2073600), 17000000);
    // A straight line from 1920x1080 to 3840x2160 would give 20444444, so the table must bend at a
    // point between them.
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(2764800), 20428571);
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(8294400), 48000000);
    EXPECT_EQ(VideoEncoderBitrate::recordingRate(35389441), 80000000);
    EXPECT_EQ(VideoEncoderBitrate::tenBitRate(921600), 15000000);
    EXPECT_EQ(VideoEncoderBitrate::tenBitRate(2764800), 30000000);
    EXPECT_EQ(VideoEncoderBitrate::tenBitRate(8294400), 54000000);
    EXPECT_EQ(VideoEncoderBitrate::tenBitRate(40000000), 96000000);
}

// The input gets the output's size and the output runs at 30 fps, so neither has a field of its
// own. An input bitrate or reference fields of 0 stand for values not given.
struct BitrateCase {
    const char* name;
    int outWidth, outHeight, outCodec, outDepth;
    int inCodec, inDepth, inFps, inBitrate;
    bool kvtl;
    int frameworkType;
    bool bframes;
    int refWidth, refHeight, refBitrate;
    int expected;
};

class VideoEncoderBitrateChoice : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(VideoEncoderBitrateChoice, SetBitrate) {
    const BitrateCase& c = GetParam();
    VideoTrackInfo out, in;
    out.mWidth = c.outWidth;
    out.mHeight = c.outHeight;
    out.mCodecType = c.outCodec;
    out.mBitDepth = c.outDepth;
    out.mFramerate = 30;
    out.mReferenceInfo = std::make_shared<ContentReferenceInfo>(c.refWidth, c.refHeight, c.refBitrate);
    in.mWidth = c.outWidth;
    in.mHeight = c.outHeight;
    in.mCodecType = c.inCodec;
    in.mBitDepth = c.inDepth;
    in.mFramerate = c.inFps;
    in.mBitrate = c.inBitrate;
    in.mIsKVTL = c.kvtl;
    // The author value goes along with the KVTL flag, so the cases exercise the two together and
    // not apart.
    in.mAuthor = c.kvtl ? 0 : -1;
    EXPECT_EQ(VideoEncoderBitrate(out, in, c.frameworkType, c.bframes).setBitrate(), c.expected);
}

constexpr int kAvc = CODEC_TYPE_AVC;
constexpr int kHevc = CODEC_TYPE_HEVC;

// Fhd is the base of 13000000. HEVC output takes 0.85 of it, 11050000, and 60 fps input 1.6 times,
// 20800000, while 45 and 1001 fps leave it alone. With B-frames 17000000 * 0.6 = 10200000 is cut
// to 10000000, and 10 bits make that 12000000. A reference of 34000000 is twice the 17000000
// estimate and doubles the base to 26000000. For the HEVC source cap, 8500000 / 0.85 gives
// 10000000 in AVC terms, and a cap of 4000000 is lifted to 5000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoEncoderBitrateChoice,
    ::testing::Values(
        BitrateCase{"Fhd", 1920, 1080, kAvc, 8, kAvc, 8, 30, 0, false, 1, false, 0, 0, 0, 13000000},
        BitrateCase{"FhdHevc", 1920, 1080, kHevc, 8, kAvc, 8, 30, 0, false, 1, false, 0, 0, 0, 11050000},
        BitrateCase{"Uhd10BitFrom10Bit", 3840, 2160, kHevc, 10, kHevc, 10, 30, 0, false, 1, false, 0, 0, 0, 54000000},
        BitrateCase{"Uhd10BitFrom8Bit", 3840, 2160, kHevc, 10, kHevc, 8, 30, 0, false, 1, false, 0, 0, 0, 45900000},
        BitrateCase{"Fps45", 1920, 1080, kAvc, 8, kAvc, 8, 45, 0, false, 1, false, 0, 0, 0, 13000000},
        BitrateCase{"Fps60", 1920, 1080, kAvc, 8, kAvc, 8, 60, 0, false, 1, false, 0, 0, 0, 20800000},
        BitrateCase{"Fps1001", 1920, 1080, kAvc, 8, kAvc, 8, 1001, 0, false, 1, false, 0, 0, 0, 13000000},
        // A device recording kept at its own bitrate: raised to 5 Mbit/s from 720p up.
        BitrateCase{"Kept720p", 1280, 720, kAvc, 8, kAvc, 8, 30, 3000000, true, 0, false, 0, 0, 0, 5000000},
        BitrateCase{"Kept480p", 720, 480, kAvc, 8, kAvc, 8, 30, 3000000, true, 0, false, 0, 0, 0, 3000000},
        // B-frames: whole megabits after the 0.6 factor, then 1.2 for 10 bits.
        BitrateCase{"Bframes", 1920, 1080, kAvc, 8, kAvc, 8, 30, 0, false, 1, true, 0, 0, 0, 10000000},
        BitrateCase{"Bframes10Bit", 1920, 1080, kHevc, 10, kHevc, 10, 30, 0, false, 1, true, 0, 0, 0, 12000000},
        // A reference richer than the estimate scales the rate by their ratio; a poorer one leaves it.
        BitrateCase{"RichReference", 1920, 1080, kAvc, 8, kAvc, 8, 30, 0, false, 1, false, 1920, 1080, 34000000,
                    26000000},
        BitrateCase{"PoorReference", 1920, 1080, kAvc, 8, kAvc, 8, 30, 0, false, 1, false, 1920, 1080, 9000000,
                    13000000},
        // A device recording's own bitrate caps the rate (converted between AVC and HEVC).
        BitrateCase{"SourceCap", 1920, 1080, kAvc, 8, kAvc, 8, 24, 8000000, true, 0, false, 0, 0, 0, 8000000},
        BitrateCase{"SourceCapHevc", 1920, 1080, kAvc, 8, kHevc, 8, 24, 8500000, true, 0, false, 0, 0, 0,
                    10000000},
        BitrateCase{"SourceCapFloor", 1920, 1080, kAvc, 8, kAvc, 8, 24, 4000000, true, 0, false, 0, 0, 0, 5000000}),
    [](const ::testing::TestParamInfo<BitrateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace video_encoder_bitrate_test
}  // namespace ROVivazevazo
