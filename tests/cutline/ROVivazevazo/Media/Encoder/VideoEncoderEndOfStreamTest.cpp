// The encoder processor's end of stream on the device profile that turns hierarchical B-frames on: whether the
// encoder holds frames back or not, every frame drawn into its surface reaches the muxer and the end is reported.
// An encoder that says how many frames it keeps (H.264 on frame threads) is closed as soon as its last frame is
// in, without waiting for a read to time out; a last frame drawn well after the end was announced still gets
// in, with held frames (H.264) and without (HEVC at 25 fps, whose interval is a whole number of milliseconds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gui/Surface.h>
#include <platform/PropertyStore.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/DeviceUtil.h"
#include "cutline/ROVivazevazo/Media/EventRecorder.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace video_encoder_end_of_stream_test {
namespace {

struct EndCase {
    const char* name;
    int codecType;
    const char* mime;
    bool reordered;  // the stream holds B-frames
    bool closedAtOnce;  // closed without a read time-out
    int frameRate = 30;
    bool bframes = true;  // the profile's B-frames asked for
    bool lastFrameLate = false;  // the end is announced first, the last frame drawn a second later
    bool allFramesLate = false;  // the end is announced first, every frame drawn after more than one read time-out
};
class VideoEncoderEndOfStream : public ::testing::TestWithParam<EndCase> {};

TEST_P(VideoEncoderEndOfStream, EveryFrameReachesTheMuxer) {
    const EndCase& c = GetParam();
    constexpr int kW = 128, kH = 96, kFrames = 60;
    constexpr auto kLateBy = std::chrono::seconds(1);
    constexpr auto kAllLateBy = std::chrono::milliseconds(1500);
    const int frameRate = c.frameRate;
    const int64_t lastFrameMs = (kFrames - 1) * 1000 / frameRate;
    platform::ScopedProperty chip("ro.hardware.chipname", "sm8750");
    ZUUtils::DeviceUtil::release();
    // A read time-out longer than the wait below: an end that needed one would not be seen.
    if (c.closedAtOnce) VideoEncoder::setReadTimeoutMsForTest(600000);
    EventRecorder<EncoderProcessorEvent> events;
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = c.codecType;
    out->mWidth = kW;
    out->mHeight = kH;
    out->mFramerate = frameRate;
    out->mBitrate = 300000;
    out->mBframeEncodeType = c.bframes ? 0 : 1;  // 0: on
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);

    const std::string path = testsupport::tempDir() + "/end-" + c.name + ".mp4";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, c.mime);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, kW);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, kH);
    auto writer = std::make_shared<MediaMuxerWrapper::writerInfo>();
    writer->videoTrackIndex = static_cast<int32_t>(muxer->addVideoTrack(format, false));
    AMediaFormat_delete(format);
    ASSERT_GE(writer->videoTrackIndex, 0);
    ASSERT_EQ(muxer->start(), 0);
    ASSERT_EQ(processor->prepareExporting(muxer, writer, false), 0);
    ASSERT_EQ(processor->start(), 0);

    ANativeWindow* window = reinterpret_cast<android::Surface*>(processor->getSurfaceHandle());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), android::OK);
    ASSERT_EQ(native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_RGBA_8888), android::OK);
    if (c.allFramesLate) {
        processor->sendEOS(lastFrameMs);
        std::this_thread::sleep_for(kAllLateBy);  // the scenario: the drawing far behind the renderer
    }
    for (int i = 0; i < kFrames; ++i) {
        if (c.lastFrameLate && i == kFrames - 1) {
            processor->sendEOS(lastFrameMs);
            std::this_thread::sleep_for(kLateBy);  // the scenario: the renderer draws its last frame late
        }
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->dequeueBuffer(window, &anb, &fence) == android::OK; }));
        android::sp<android::GraphicBuffer> gb = android::GraphicBuffer::from(anb);
        std::memset(gb->cpuData(), (i * 29) & 0xff, gb->cpuSize());
        native_window_set_buffers_timestamp(window, static_cast<int64_t>(i) * 1000000000 / frameRate);
        ASSERT_EQ(window->queueBuffer(window, anb, -1), android::OK);
    }
    if (!c.lastFrameLate && !c.allFramesLate) processor->sendEOS(lastFrameMs);
    const bool ended = testsupport::waitUntil([&] { return !events.get().empty(); });
    VideoEncoder::setReadTimeoutMsForTest(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeEndOfStream, 0}}));
    processor->stop(false);
    processor->release();
    ASSERT_EQ(muxer->stop(), 0);
    muxer->finalize();
    close(fd);
    ZUUtils::DeviceUtil::release();

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<int64_t> pts;
    while (av_read_frame(in, packet) == 0) {
        pts.push_back(packet->pts);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    EXPECT_EQ(pts.size(), static_cast<size_t>(kFrames));
    bool reordered = false;
    for (size_t i = 1; i < pts.size(); ++i) reordered |= pts[i] < pts[i - 1];
    EXPECT_EQ(reordered, c.reordered);
}

// HEVC takes the profile's B-frames; H.264 never does.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderEndOfStream,
                         ::testing::Values(EndCase{"Hevc", CODEC_TYPE_HEVC, "video/hevc", true, false},
                                           EndCase{"Avc", CODEC_TYPE_AVC, "video/avc", false, true},
                                           EndCase{"AvcLastFrameLate", CODEC_TYPE_AVC, "video/avc", false, true, 30,
                                                   true, true},
                                           EndCase{"HevcLastFrameLate25", CODEC_TYPE_HEVC, "video/hevc", false, true,
                                                   25, false, true},
                                           EndCase{"AvcAllFramesLate", CODEC_TYPE_AVC, "video/avc", false, false, 30,
                                                   true, false, true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace video_encoder_end_of_stream_test
}  // namespace ROVivazevazo
