/*
 * Checks what the video decoder asks of its codec and how it takes a bad answer. The parameterized
 * suite opens a clip under a faked chipset name and reads the keys of the codec input format. The
 * other tests count the booster messages around an exact seek and feed the decoder an output
 * format without a size. The chipset name must be set before the clip is opened, and reset
 * afterwards so that it does not reach other tests.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "VideoTrackRig.h"
#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {
namespace video_decoder_configure_test {
namespace {

using testing::VideoRig;

// Stands for a key missing from the format. In the colorFormat column it means that the key is not
// checked at all.
constexpr int32_t kAbsent = -1;

struct KeyCase {
    const char* name;
    const char* chip;
    const char* clip;
    int32_t linear;
    int32_t priority;
    int32_t lowLatency;
    int32_t colorFormat;
    int32_t forceNonUbwc;
};

class VideoDecoderConfigureKeys : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override {
        platform::setProperty("ro.hardware.chipname", GetParam().chip);
        // Drops the device information after the property is set, so that it is read again under
        // the new name; the other way round, the old chipset could still be in use.
        ZUUtils::DeviceUtil::release();
    }
    void TearDown() override {
        platform::resetProperties();
        ZUUtils::DeviceUtil::release();
    }
};

int32_t keyOf(const android::sp<android::AMessage>& format, const char* key) {
    int32_t value = kAbsent;
    return format->findInt32(key, &value) ? value : kAbsent;
}

TEST_P(VideoDecoderConfigureKeys, InputFormatKeysByChipsetAndKind) {
    const KeyCase c = GetParam();
    VideoRig rig;
    ASSERT_TRUE(rig.open(c.clip, 0, 1000));
    auto decoder = static_cast<VideoDecoder*>(rig.track->decoder().get());
    android::sp<android::AMessage> format = decoder->getCodecInputFormat();
    EXPECT_EQ(keyOf(format, "vendor.qti-ext-dec-linear-color-format.value"), c.linear);
    EXPECT_EQ(keyOf(format, "priority"), c.priority);
    EXPECT_EQ(keyOf(format, "low-latency"), c.lowLatency);
    EXPECT_EQ(keyOf(format, "vendor.qti-ext-dec-forceNonUBWC.value"), c.forceNonUbwc);
    if (c.colorFormat != kAbsent) {
        EXPECT_EQ(keyOf(format, "color-format"), c.colorFormat);
    }
}

// The size limit for the linear key lies between 4096x2160, which is 8847360 pixels and still gets
// it, and 4096x2162, which is 8855552 and does not. HDR clips and the transport stream go without
// it at any size here, and the two HDR cases differ only in the color format their chipset gets.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoDecoderConfigureKeys,
    ::testing::Values(KeyCase{"Sdr", "sm8450", "idx30.mp4", 1, 1, kAbsent, kAbsent, kAbsent},
                      KeyCase{"NoPriorityChip", "t4q6125", "idx30.mp4", 1, kAbsent, kAbsent, kAbsent, kAbsent},
                      KeyCase{"LowLatencyChip", "sm7225", "idx30.mp4", 1, 1, 1, kAbsent, kAbsent},
                      KeyCase{"HdrCodec2", "sm8450", "hevc_pq10.mp4", kAbsent, 1, kAbsent, 2141391882, 1},
                      KeyCase{"HdrCodec2P010Chip", "sm8650", "hevc_pq10.mp4", kAbsent, 1, kAbsent, 54, 1},
                      KeyCase{"SdrAtThePixelLimit", "sm8450", "uhd_4096x2160.mp4", 1, 1, kAbsent, kAbsent, kAbsent},
                      KeyCase{"SdrBeyondThePixelLimit", "sm8450", "uhd_4096x2162.mp4", kAbsent, 1, kAbsent, kAbsent,
                              kAbsent},
                      KeyCase{"TransportStream", "sm8450", "idx30.ts", kAbsent, 1, kAbsent, kAbsent, kAbsent}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// An exact seek asks the codec for its boost once, and the first frame after it ends the boost: one parameter
// message per change.
TEST(VideoDecoderBooster, OneMessageEachTimeTheBoostChanges) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    // Starts after the clip is open, so messages from opening it are not counted.
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.track->seekTo(2100000, kSeekExact));
    // At 30 frames a second, 2100000 us is frame 63. The next frame is pulled as well, to show
    // that it sends no further message.
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 63);
    EXPECT_EQ(VideoRig::take(rig.pull()).index, 64);
    size_t boosts = 0;
    for (const auto& line : log.lines()) {
        if (line.message.find("ignores parameter request-booster") != std::string::npos) ++boosts;
    }
    // One message when the seek turns the boost on and one when frame 63 turns it off.
    EXPECT_EQ(boosts, 2u);
}

// A decoder output format without a picture size fails the item with an error, and the process runs on.
TEST(VideoDecoderFormat, AFormatWithoutSizeIsRefusedWithAnError) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 1000));
    ASSERT_TRUE(rig.pull());
    // Built like the codec's own callback, so the format takes the same path through the decoder
    // as a real one.
    android::sp<android::AMessage> callback = new android::AMessage(MediaDecoder::kWhatCodecNotify, rig.track->decoder());
    callback->setInt32("callbackID", android::MediaCodec::CB_OUTPUT_FORMAT_CHANGED);
    android::sp<android::AMessage> format = new android::AMessage;
    format->setInt32("color-format", 21);
    callback->setMessage("format", format);
    callback->post();
    // Posting returns before the message is handled, so the error has to be waited for before the
    // state is read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.track->errors.load() > 0; }));
    EXPECT_EQ(rig.track->getDecoderState(), MediaDecoder::kStateError);
}

}  // namespace
}  // namespace video_decoder_configure_test
}  // namespace ROVivazevazo
