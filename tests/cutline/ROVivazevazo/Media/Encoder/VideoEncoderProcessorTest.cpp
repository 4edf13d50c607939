// The encoder processor from frames on its encoder's input surface to the muxer, closed by sendEOS.
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <platform/PropertyStore.h>
#include <gui/Surface.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"
#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {
namespace {

struct EncoderEvents {
    std::mutex lock;
    std::vector<std::pair<int, int>> events;
    size_t handle = EventBus::listen<EncoderProcessorEvent>([this](const EncoderProcessorEvent& e) {
        int32_t type = 0, detail = -1;
        e.task->findInt("type", &type);
        e.task->findInt("detail", &detail);
        std::lock_guard<std::mutex> l(lock);
        events.emplace_back(type, detail);
    });
    ~EncoderEvents() { EventBus::remove<EncoderProcessorEvent>(&handle); }
    std::vector<std::pair<int, int>> get() {
        std::lock_guard<std::mutex> l(lock);
        return events;
    }
};

TEST(VideoEncoderProcessor, FramesToTheMuxerUntilTheLastRenderedOne) {
    // 0 to 5033 ms at 30 fps: the platform's encoder gives a frame out when the next one comes in, so one frame
    // follows the last rendered one (5000 ms).
    constexpr int kW = 128, kH = 96, kFrames = 152;
    EncoderEvents events;
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = CODEC_TYPE_AVC;
    out->mWidth = kW;
    out->mHeight = kH;
    out->mFramerate = 30;
    out->mBitrate = 300000;
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);
    ASSERT_NE(processor->getSurfaceHandle(), 0u);

    const std::string path = testsupport::tempDir() + "/processor.mp4";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    auto muxer = MediaMuxerWrapper::Create();
    ASSERT_EQ(muxer->initialize(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), 0);
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME, "video/avc");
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
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), android::OK);
    ASSERT_EQ(native_window_set_buffers_format(window, HAL_PIXEL_FORMAT_RGBA_8888), android::OK);
    for (int i = 0; i < kFrames; ++i) {
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->dequeueBuffer(window, &anb, &fence) == android::OK; }));
        android::sp<android::GraphicBuffer> gb = android::GraphicBuffer::from(anb);
        std::memset(gb->cpuData(), (i * 29) & 0xff, gb->cpuSize());
        native_window_set_buffers_timestamp(window, static_cast<int64_t>(i) * 100000000 / 3);
        ASSERT_EQ(window->queueBuffer(window, anb, -1), android::OK);
    }
    processor->sendEOS(5000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeEndOfStream, 0}}));
    EXPECT_GE(muxer->getLastVideoSampleTimeUs(), 4967000);
    processor->stop(false);
    processor->release();
    ASSERT_EQ(muxer->stop(), 0);
    muxer->finalize();
    close(fd);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<int64_t> keyTimesMs;
    int packets = 0;
    while (av_read_frame(in, packet) == 0) {
        if (packet->flags & AV_PKT_FLAG_KEY)
            keyTimesMs.push_back(av_rescale_q(packet->pts, in->streams[0]->time_base, AVRational{1, 1000}));
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    EXPECT_EQ(packets, kFrames);
    ASSERT_FALSE(keyTimesMs.empty());
    EXPECT_EQ(keyTimesMs[0], 0);
    for (size_t k = 1; k < keyTimesMs.size(); ++k) EXPECT_LE(keyTimesMs[k] - keyTimesMs[k - 1], 1001) << k;
}

TEST(VideoEncoderProcessor, NoEncoderWithoutTheOutputDescription) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    EXPECT_EQ(processor->initialize(), -19);
    EXPECT_EQ(processor->getSurfaceHandle(), 0u);
    EncoderEvents events;
    EXPECT_EQ(processor->start(), INT_MIN);
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeError, 6}}));
}

}  // namespace
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace {

// A blocking HDR-buffer export with the test as its renderer: each 10-bit buffer handed over is copied into the
// encoder, and after its output is written the processor says so and unlocks the buffer.
TEST(VideoEncoderProcessor, BlockingHdrBuffersOneDoneEventPerFrame) {
    constexpr int kW = 128, kH = 96, kFrames = 8;
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = CODEC_TYPE_HEVC;
    out->mWidth = kW;
    out->mHeight = kH;
    out->mFramerate = 30;
    out->mBitrate = 800000;
    out->mBitDepth = 10;
    out->mIsHDRVideo = true;
    out->mDisplayColorType = 2;
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
    std::atomic<int> done{0};
    size_t doneHandle = EventBus::listen<EncoderOutputDoneEvent>([&](const EncoderOutputDoneEvent&) { ++done; });
    EncoderEvents events;
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);
    auto muxer = MediaMuxerWrapper::Create();
    auto writer = std::make_shared<MediaMuxerWrapper::writerInfo>();
    ASSERT_EQ(processor->prepareExporting(muxer, writer, true), 0);
    ASSERT_EQ(processor->start(), 0);
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCBCR_P010, 0x33);
    for (int i = 0; i < kFrames; ++i) {
        android_ycbcr ycbcr{};
        ASSERT_EQ(buffer->lockYCbCr(0x33, &ycbcr), android::OK) << "unlocked again after its frame";
        std::memset(ycbcr.y, i * 20, ycbcr.ystride * kH);
        buffer->unlock();
        EventBus::publish(HdrBufferAvailableEvent{buffer, static_cast<int64_t>(i) * 33333333});
        // The encoder gives a frame out when the next one comes in: the wait is for the frame before.
        if (i > 0) EXPECT_TRUE(testsupport::waitUntil([&] { return done.load() >= i; })) << i;
    }
    processor->sendEOS(-1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(done.load(), kFrames);
    // No muxer track: the samples could not be written, and the end says so.
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeError, 6}}));
    android_ycbcr ycbcr{};
    EXPECT_EQ(buffer->lockYCbCr(0x33, &ycbcr), android::OK);
    buffer->unlock();
    processor->stop(false);
    processor->release();
    EventBus::remove<EncoderOutputDoneEvent>(&doneHandle);
}

}  // namespace
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace {

// With B-frames the encoder holds frames back: a renderer's block request is refused and frame-rate conversion
// switched off instead.
TEST(VideoEncoderProcessor, BframesRefuseTheRendererBlock) {
    platform::ScopedProperty chip("ro.hardware.chipname", "sm8750");
    ZUUtils::DeviceUtil::release();
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->setFrcStatus(true);
    auto out = std::make_shared<VideoTrackInfo>();
    out->mCodecType = CODEC_TYPE_HEVC;
    out->mWidth = 128;
    out->mHeight = 96;
    out->mFramerate = 30;
    out->mBitrate = 800000;
    out->mBframeEncodeType = 0;
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, out);
    std::atomic<int> frcOff{0};
    size_t frcHandle = EventBus::listen<FrcRunningEvent>([&](const FrcRunningEvent& e) {
        if (!e.running) ++frcOff;
    });
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);
    ASSERT_EQ(processor->prepareExporting(MediaMuxerWrapper::Create(),
                                          std::make_shared<MediaMuxerWrapper::writerInfo>(), false),
              0);
    ASSERT_EQ(processor->start(), 0);  // the start report tells the processor about the B-frames
    ASSERT_TRUE(testsupport::waitUntil([&] {
        EventBus::publish(RendererBlockEvent{true});
        return frcOff.load() > 0;
    }));
    EXPECT_FALSE(EventBus::previousFrcEvent().running);
    processor->stop(false);
    processor->release();
    EventBus::remove<FrcRunningEvent>(&frcHandle);
    ZUUtils::DeviceUtil::release();
}

}  // namespace
}  // namespace ROVivazevazo
