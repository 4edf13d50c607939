// The video encoder's format by case, and frames drawn on its input surface through the controller into an MP4.
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"

#include <dax/DaxCodecSolutionHelper.h>
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaDataBase.h>
#include <platform/PropertyStore.h>
#include <ui/GraphicBuffer.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "EncoderRig.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderController.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/TestSupport.h"
#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {
namespace video_encoder_test {
namespace {

// One row of the table: the chipset property and track settings that go in, then the exact key
// list and some of the values that must come out.
struct FormatCase {
    const char* name;
    const char* chipset;
    int codec;
    int width, height;
    bool hdr;
    int displayColorType;
    // Third constructor argument of the encoder. In the table, rows with 1 expect the kQp keys and
    // rows with 0 do not.
    int frameworkType;
    int outputFps;
    // Set on the input track's colour aspect, not on the output: the row with 4 expects
    // "color-standard" 4 from it.
    int primaries;
    std::vector<std::string> keys;  // in order
    // Only a subset of the keys is checked by value; an empty list leaves just the key order to
    // compare.
    std::vector<std::pair<std::string, int>> values;
};

class VideoEncoderFormat : public ::testing::TestWithParam<FormatCase> {};

// Every row's list starts with these keys. An AMessage lists its entries in the order they were
// first set, so the order here is the order of the encoder's calls.
const std::vector<std::string> kHead = {"mime", "encoder", "frame-rate", "color-format", "i-frame-interval",
                                        "width", "height", "profile"};
// Follows kHead directly, or kQp where the row has the QP ranges.
const std::vector<std::string> kTail = {"priority", "vendor.qti-ext-enc-content-adaptive-mode.value",
                                        "vendor.qti-ext-enc-bitrate-boost-margin.value"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds an output and an input track from the row, lets the encoder fill an empty message and
// compares that message entry by entry. The codec is never started.
TEST_P(VideoEncoderFormat, KeysInOrder) {
    const FormatCase& c = GetParam();
    platform::ScopedProperty chip("ro.hardware.chipname", c.chipset);
    // Comes after the property is set and before the encoder is built, so that the encoder works
    // with this row's chipset and not with one looked up earlier.
    ZUUtils::DeviceUtil::release();
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = c.codec;
    out->mWidth = c.width;
    out->mHeight = c.height;
    out->mIsHDRVideo = c.hdr;
    out->mBitDepth = c.hdr ? 10 : 8;
    out->mDisplayColorType = c.displayColorType;
    out->mFramerate = c.outputFps;
    // The same in every row, so whether the B-frame keys appear depends on the row's chipset and
    // size, not on this field.
    out->mBframeEncodeType = 0;
    out->mBitrate = 4000000;
    auto in = std::make_shared<VideoTrackInfo>();
    // Differs from the output rates in the table (0 and 30), so the "frame-rate" value shows its
    // source: 60 can only come from the input, and the Avc row's 30 is a default, since its output
    // rate is 0.
    in->mFramerate = 60;
    in->mColorAspect->mPrimaries = c.primaries;
    android::sp<VideoEncoder> encoder = new VideoEncoder(out, in, c.frameworkType, nullptr);
    android::sp<android::ALooper> looper = new android::ALooper;
    looper->start();
    ASSERT_EQ(encoder->init(looper), 0);
    // A fresh message, so that each entry counted below was put there by setMediaFormat.
    android::sp<android::AMessage> format = new android::AMessage;
    encoder->setMediaFormat(format);
    std::vector<std::string> keys;
    for (size_t i = 0; i < format->countEntries(); ++i) {
        android::AMessage::Type type;
        keys.emplace_back(format->getEntryNameAt(i, &type));
    }
    // Compares whole lists: a missing, an additional or a moved key fails the row.
    EXPECT_EQ(keys, c.keys);
    for (const auto& [key, value] : c.values) {
        // A key that is absent leaves -1 here, and both checks then name the key.
        int32_t v = -1;
        EXPECT_TRUE(format->findInt32(key.c_str(), &v)) << key;
        EXPECT_EQ(v, value) << key;
    }
    encoder->stop();
    looper->stop();
    ZUUtils::DeviceUtil::release();
}

const std::vector<std::string> kQp = {"video-qp-i-min",
                                      "video-qp-p-min",
                                      "video-qp-b-min",
                                      "video-qp-i-max",
                                      "video-qp-p-max",
                                      "video-qp-b-max",
                                      "vendor.qti-ext-enc-qp-range.qp-i-min",
                                      "vendor.qti-ext-enc-qp-range.qp-p-min",
                                      "vendor.qti-ext-enc-qp-range.qp-b-min",
                                      "vendor.qti-ext-enc-qp-range.qp-i-max",
                                      "vendor.qti-ext-enc-qp-range.qp-p-max",
                                      "vendor.qti-ext-enc-qp-range.qp-b-max"};
// Used by the SDR rows only. The HDR rows write their colour keys out because "android._dataspace"
// joins them and "level" stands after them for HLG but before them for HDR10.
const std::vector<std::string> kSdr = {"color-standard", "color-transfer", "color-range"};

// Rows are meant to be read in pairs. The two Hdr10 rows differ only in chipset, which moves the
// profile from 4096 to 8192; HierB and NoHierBAbove4K differ only by 16 lines of height, which
// removes three keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoEncoderFormat,
    ::testing::Values(
        // Framework type 1 with frame rate 0: 30, the QP ranges, AVC High.
        FormatCase{"Avc", "", CODEC_TYPE_AVC, 1280, 720, false, 0, 1, 0, 1,
                   join({kHead, kQp, kTail, kSdr, {"bitrate"}}),
                   {{"frame-rate", 30}, {"profile", 8}, {"color-standard", 1}, {"color-transfer", 3}}},
        // Framework type 0 takes the input's 60 fps; HEVC Main; BT.601 on a chipset of the list for such input.
        FormatCase{"HevcSdrBt601", "sm8650", CODEC_TYPE_HEVC, 1280, 720, false, 0, 0, 0, 4,
                   join({kHead, kTail, kSdr, {"bitrate"}}),
                   {{"frame-rate", 60}, {"profile", 1}, {"color-standard", 4}}},
        FormatCase{"Hlg", "", CODEC_TYPE_HEVC, 1280, 720, true, 2, 1, 30, 9,
                   join({kHead, kQp, kTail,
                         {"color-standard", "color-transfer", "color-range", "android._dataspace", "level", "bitrate"}}),
                   {{"profile", 2}, {"level", 1}, {"color-transfer", 7}, {"android._dataspace", 0x12060000}}},
        FormatCase{"Hdr10Sm8150", "sm8150", CODEC_TYPE_HEVC, 1280, 720, true, 1, 1, 30, 9,
                   join({kHead, kQp, kTail,
                         {"level", "color-standard", "color-transfer", "color-range", "android._dataspace",
                          "hdr-static-info", "bitrate"}}),
                   {{"profile", 4096}, {"color-transfer", 6}, {"android._dataspace", 0x11C60000}}},
        FormatCase{"Hdr10Sm8650", "sm8650", CODEC_TYPE_HEVC, 1280, 720, true, 1, 1, 30, 9,
                   join({kHead, kQp, kTail,
                         {"level", "color-standard", "color-transfer", "color-range", "android._dataspace",
                          "hdr-static-info", "bitrate"}}),
                   {{"profile", 8192}}},
        // Hierarchical B-frames on "sm8750" up to 3840×2160, not at 3840×2176.
        FormatCase{"HierB", "sm8750", CODEC_TYPE_HEVC, 3840, 2160, false, 0, 0, 30, 1,
                   join({kHead, kTail, kSdr, {"max-bframes", "ts-schema", "vendor.qti-ext-enc-open-gop.value", "bitrate"}}),
                   {{"max-bframes", 1}}},
        FormatCase{"NoHierBAbove4K", "sm8750", CODEC_TYPE_HEVC, 3840, 2176, false, 0, 0, 30, 1,
                   join({kHead, kTail, kSdr, {"bitrate"}}), {}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Frames drawn with the CPU into the encoder's input surface, read through the controller into an MP4.
TEST(VideoEncoderController, FramesToAFileWithCodecConfigFirst) {
    // 45 frames at 30 fps end at about 1467 ms, past the one-second key frame interval, so the
    // file must hold a second key frame.
    constexpr int kW = 128, kH = 96, kFrames = 45;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_AVC, kW, kH, 500000));
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    ASSERT_EQ(controller->initialize(), 0);
    ASSERT_NE(controller->getSurfaceHandle(), 0u);
    // The codec has to run before the drawing starts: without a consumer the input fills up and
    // refuses draws, as the next test shows.
    ASSERT_EQ(controller->start(), 0);

    encoderrig::Mp4File file("encoded.mp4");
    ASSERT_GE(file.startVideo(kW, kH), 0);

    // The handle is a Surface pointer stored as an integer. It is cast back to Surface first, so
    // that the conversion to its ANativeWindow base can adjust the address; a direct cast to the
    // base would skip that.
    ANativeWindow* window = reinterpret_cast<android::Surface*>(controller->getSurfaceHandle());
    encoderrig::connectRgba(window);
    encoderrig::drawFrames(
        window, kFrames, [](int i) { return static_cast<int64_t>(i) * 33333333; },
        [](int i) { return (i * 29) & 0xff; }, false);
    // Every frame is in the surface: the end of stream follows them, and the frames the encoder keeps come out.
    ASSERT_EQ(controller->signalEndOfInputStream(), 0);
    std::vector<uint32_t> flags;
    int eos = 0;
    // Bounds the loop to 90 reads for 46 expected buffers, leaving room for timeouts. A stream
    // that never ends then fails the check on eos instead of hanging.
    for (int guard = 0; guard < 2 * kFrames && !eos; ++guard) {
        android::MediaBufferBase* buffer = nullptr;
        const int err = controller->read(buffer, &eos);
        if (err == VideoEncoder::kTimedOut) continue;
        ASSERT_EQ(err, 0);
        // A read may succeed without a buffer; the loop condition then looks at eos.
        if (!buffer) continue;
        int64_t timeUs = 0;
        int32_t conf = 0, sync = 0;
        buffer->meta_data().findInt64(android::kKeyTime, &timeUs);
        const bool config = buffer->meta_data().findInt32(android::kKeyIsCodecConfig, &conf) && conf;
        const bool key = buffer->meta_data().findInt32(android::kKeyIsSyncFrame, &sync) && sync;
        // Configuration is tested first, so a configuration buffer also marked as a sync frame
        // still gets 2. Key frames get 1 and everything else 8.
        const uint32_t f = config ? 2u : key ? 1u : 8u;
        flags.push_back(f);
        // The offset is 0 because the data pointer passed below is already moved on by
        // range_offset; giving the offset here too would apply it twice.
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(buffer->range_length()), timeUs, f};
        EXPECT_EQ(file.muxer->writeVideoSampleData(
                      static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset(), &info),
                  0);
        // Only after the write, which reads the buffer's memory. The end-of-stream buffer, if
        // there is one, is also written and released before the loop ends.
        buffer->release();
    }
    EXPECT_EQ(eos, 1);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags[0], 2u) << "codec configuration first";
    // 45 frames and one configuration buffer make 46. The file's packet count below is 45, as the
    // configuration is not a packet of its own.
    EXPECT_EQ(flags.size(), static_cast<size_t>(kFrames) + 1);
    // The file is closed before it is read back.
    file.finish();
    controller->release();

    const encoderrig::Packets packets = encoderrig::readPackets(file.path);
    EXPECT_EQ(packets.width, kW);
    EXPECT_EQ(packets.count, kFrames);
    EXPECT_GE(packets.keyTimesMs.size(), 2u) << "a key frame every second";
}

// Frames drawn before the codec starts fill its input; the next draw is refused after a bounded wait instead of
// waiting for a consumer that is not running.
TEST(VideoEncoderController, ADrawIntoAFullInputBeforeTheStartIsRefused) {
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_AVC, 64, 64, 500000));
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    ASSERT_EQ(controller->initialize(), 0);
    ANativeWindow* window = reinterpret_cast<android::Surface*>(controller->getSurfaceHandle());
    encoderrig::connectRgba(window);
    // Carries the number of draws accepted before the refusal, or -1 when none was refused.
    std::promise<int> refused;
    // Draws on a thread of its own, so that a dequeue that blocks cannot hang the test itself.
    std::thread drawer([&] {
        constexpr int kMaxDraws = 64;
        for (int i = 0; i < kMaxDraws; ++i) {
            ANativeWindowBuffer* anb = nullptr;
            int fence = -1;
            if (window->dequeueBuffer(window, &anb, &fence) != android::OK) {
                refused.set_value(i);
                return;
            }
            // Queued without drawing and with no fence to wait for: only the number of buffers
            // taken matters.
            window->queueBuffer(window, anb, -1);
        }
        refused.set_value(-1);
    });
    std::future<int> draws = refused.get_future();
    // Recorded before the release below, so a draw that only the release brings back still counts
    // as not returned.
    const bool returned = draws.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Releasing abandons the input, which ends a wait that did not end by itself.
    controller->release();
    // Joined before the assertion: leaving the test with a joinable thread would terminate the
    // whole process.
    drawer.join();
    ASSERT_TRUE(returned) << "the draw into the full input did not return";
    // Rejects both -1, no refusal in 64 draws, and 0, a first draw refused.
    EXPECT_GT(draws.get(), 0);
}

TEST(VideoEncoderController, NoTrackDescriptionGivesNoSurface) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    EXPECT_EQ(controller->initialize(), INT_MIN);
    EXPECT_EQ(controller->getSurfaceHandle(), 0u);
    android::MediaBufferBase* buffer = nullptr;
    int eos = 0;
    // Reading after the failed initialize must return an error and leave the caller's pointer
    // null.
    EXPECT_NE(controller->read(buffer, &eos), 0);
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace video_encoder_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace video_encoder_test {
namespace {

// An HDR10 10-bit configuration hands its recording parameters to the codec-solution service once.
TEST(VideoEncoderController, Hdr10TenBitPassesTheRecordingParameters) {
    // The helper's record outlives a single test, so it is cleared first; the count of 1 then
    // belongs to this controller.
    android::DaxCodecSolutionHelper::reset();
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_HEVC, 128, 96, 800000, 1));
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    // The parameters are handed over during initialize; start is not called here.
    ASSERT_EQ(controller->initialize(), 0);
    const auto call = android::DaxCodecSolutionHelper::lastCall();
    EXPECT_EQ(call.count, 1);
    EXPECT_NE(call.producerId, 0u);
    const auto& p = call.parameter;
    EXPECT_EQ(std::vector<int>({p.width, p.height, p.bitrate, p.frameRate, p.param1, p.param2, p.param3, p.param4,
                                p.param5}),
              std::vector<int>({128, 96, 800000, 30, 1, 5, 10, 1, 8}));
    controller->release();
}

}  // namespace
}  // namespace video_encoder_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace video_encoder_test {
namespace {

// HDR output without RGB encoding: 10-bit frames copied with the CPU into the input surface (the vendor's P010
// layout), every one of them encoded.
TEST(VideoEncoderController, TenBitFramesWrittenWithTheCpu) {
    constexpr int kW = 128, kH = 96, kFrames = 10;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_HEVC, kW, kH, 800000, 2));
    auto controller = VideoEncoderController::Create({}, context, nullptr);
    ASSERT_EQ(controller->initialize(), 0);
    ASSERT_EQ(controller->start(), 0);
    // One 16-bit sample per pixel for luma, 12288 in all. Chroma has half as many, 6144, because U
    // and V are interleaved at half the width and half the height.
    std::vector<uint16_t> luma(static_cast<size_t>(kW) * kH), chroma(static_cast<size_t>(kW) * kH / 2);
    for (int i = 0; i < kFrames; ++i) {
        // P010 keeps its ten bits at the top of each 16-bit word, hence the shift by 6. Luma runs
        // from 64 to 514 at the tenth frame; with this step a 21st frame would reach 1064, past
        // the 10-bit limit of 1023.
        std::fill(luma.begin(), luma.end(), static_cast<uint16_t>((64 + i * 50) << 6));
        // 512 is the middle of the 10-bit range, which is neutral chroma, so the frames are plain
        // grey.
        std::fill(chroma.begin(), chroma.end(), static_cast<uint16_t>(512 << 6));
        ASSERT_EQ(controller->write(luma.data(), chroma.data(), static_cast<int64_t>(i) * 33333333, kW, kH, kW), 0);
    }
    int frames = 0, configs = 0, eos = 0;
    // Keeps the end of stream from being signalled again on later turns, when the condition below
    // still holds.
    bool closed = false;
    for (int guard = 0; guard < 4 * kFrames && !eos; ++guard) {
        // The configuration and nine frames make 10, which closes the input; the tenth frame comes
        // out after that.
        if (!closed && frames + configs >= kFrames) {  // all but the frame the encoder holds back
            ASSERT_EQ(controller->signalEndOfInputStream(), 0);
            closed = true;
        }
        android::MediaBufferBase* buffer = nullptr;
        // Timeouts and errors are passed over alike, but each uses up one of the 40 turns.
        if (controller->read(buffer, &eos) != 0 || buffer == nullptr) continue;
        // Starts at 0 for every buffer, so one without the key counts as a frame. The conditional
        // below picks which of the two counters is incremented.
        int32_t conf = 0;
        (buffer->meta_data().findInt32(android::kKeyIsCodecConfig, &conf) && conf ? configs : frames)++;
        buffer->release();
    }
    // Shows that the loop stopped at the end of the stream and not because its turns ran out.
    EXPECT_EQ(eos, 1);
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(frames, kFrames);
    controller->release();
}

}  // namespace
}  // namespace video_encoder_test
}  // namespace ROVivazevazo
