// The encoder processor from frames on its encoder's input surface to the muxer, closed by sendEOS.
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"

#include <gtest/gtest.h>
#include <platform/PropertyStore.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "EncoderRig.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "cutline/ROVivazevazo/Media/EventRecorder.h"
#include "support/TestSupport.h"
#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {
namespace video_encoder_processor_test {
namespace {

using EncoderEvents = EventRecorder<EncoderProcessorEvent>;

TEST(VideoEncoderProcessor, FramesToTheMuxerUntilTheLastRenderedOne) {
    // 0 to 5033 ms at 30 fps: one frame follows the last rendered one (5000 ms), and every frame drawn reaches
    // the file whatever the encoder keeps back.
    constexpr int kW = 128, kH = 96, kFrames = 152;
    EncoderEvents events;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_AVC, kW, kH, 300000));
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);
    ASSERT_NE(processor->getSurfaceHandle(), 0u);

    encoderrig::Mp4File file("processor.mp4");
    auto writer = std::make_shared<MediaMuxerWrapper::writerInfo>();
    writer->videoTrackIndex = static_cast<int32_t>(file.startVideo(kW, kH));
    ASSERT_GE(writer->videoTrackIndex, 0);
    ASSERT_EQ(processor->prepareExporting(file.muxer, writer, false), 0);
    ASSERT_EQ(processor->start(), 0);

    ANativeWindow* window = reinterpret_cast<android::Surface*>(processor->getSurfaceHandle());
    encoderrig::connectRgba(window);
    encoderrig::drawFrames(
        window, kFrames, [](int i) { return static_cast<int64_t>(i) * 100000000 / 3; },
        [](int i) { return (i * 29) & 0xff; });
    processor->sendEOS(5000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeEndOfStream, 0}}));
    EXPECT_GE(file.muxer->getLastVideoSampleTimeUs(), 4967000);
    processor->stop(false);
    processor->release();
    file.finish();

    const encoderrig::Packets packets = encoderrig::readPackets(file.path);
    const std::vector<int64_t>& keyTimesMs = packets.keyTimesMs;
    EXPECT_EQ(packets.count, kFrames);
    ASSERT_FALSE(keyTimesMs.empty());
    EXPECT_EQ(keyTimesMs[0], 0);
    for (size_t k = 1; k < keyTimesMs.size(); ++k) EXPECT_LE(keyTimesMs[k] - keyTimesMs[k - 1], 1001) << k;
}

// Exports shorter than the frames the encoder keeps: nothing comes out before the end, so the input closes after
// one read that times out, and every frame reaches the file.
class VideoEncoderProcessorShort : public ::testing::TestWithParam<int> {};

TEST_P(VideoEncoderProcessorShort, EveryFrameOfAShortExportReachesTheFile) {
    const int frames = GetParam();
    constexpr int kW = 128, kH = 96;
    VideoEncoder::setReadTimeoutMsForTest(200);
    EncoderEvents events;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_AVC, kW, kH, 300000));
    auto processor = std::make_shared<VideoEncoderProcessor>(std::weak_ptr<ZUGraphics::IGraphics>(), context);
    ASSERT_EQ(processor->initialize(), 0);
    encoderrig::Mp4File file("processor-short.mp4");
    auto writer = std::make_shared<MediaMuxerWrapper::writerInfo>();
    writer->videoTrackIndex = static_cast<int32_t>(file.startVideo(kW, kH));
    ASSERT_GE(writer->videoTrackIndex, 0);
    ASSERT_EQ(processor->prepareExporting(file.muxer, writer, false), 0);
    ASSERT_EQ(processor->start(), 0);
    ANativeWindow* window = reinterpret_cast<android::Surface*>(processor->getSurfaceHandle());
    encoderrig::connectRgba(window);
    encoderrig::drawFrames(
        window, frames, [](int i) { return static_cast<int64_t>(i) * 100000000 / 3; },
        [](int i) { return (i * 29) & 0xff; });
    processor->sendEOS((frames - 1) * 100 / 3);
    const bool ended = testsupport::waitUntil([&] { return !events.get().empty(); });
    VideoEncoder::setReadTimeoutMsForTest(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeEndOfStream, 0}}));
    processor->stop(false);
    processor->release();
    file.finish();
    EXPECT_EQ(encoderrig::readPackets(file.path).count, frames);
}

INSTANTIATE_TEST_SUITE_P(Frames, VideoEncoderProcessorShort, ::testing::Values(1, 2, 3));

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
}  // namespace video_encoder_processor_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace video_encoder_processor_test {
namespace {

// A blocking HDR-buffer export with the test as its renderer: each 10-bit buffer handed over is copied into the
// encoder, and after its output is written the processor says so and unlocks the buffer.
TEST(VideoEncoderProcessor, BlockingHdrBuffersOneDoneEventPerFrame) {
    constexpr int kW = 128, kH = 96, kFrames = 8;
    auto context = encoderrig::exportContext(encoderrig::output(CODEC_TYPE_HEVC, kW, kH, 800000, 2));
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load() >= kFrames; }));
    EXPECT_EQ(done.load(), kFrames);
    // No muxer track: the first sample that could not be written says so, once.
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{VideoEncoderProcessor::kTypeError, 6}}));
    android_ycbcr ycbcr{};
    EXPECT_EQ(buffer->lockYCbCr(0x33, &ycbcr), android::OK);
    buffer->unlock();
    processor->stop(false);
    processor->release();
    EventBus::remove<EncoderOutputDoneEvent>(&doneHandle);
}

}  // namespace
}  // namespace video_encoder_processor_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace video_encoder_processor_test {
namespace {

// With B-frames the encoder holds frames back: a renderer's block request is refused and frame-rate conversion
// switched off instead.
TEST(VideoEncoderProcessor, BframesRefuseTheRendererBlock) {
    platform::ScopedProperty chip("ro.hardware.chipname", "sm8750");
    ZUUtils::DeviceUtil::release();
    auto out = encoderrig::output(CODEC_TYPE_HEVC, 128, 96, 800000);
    out->mBframeEncodeType = 0;
    auto context = encoderrig::exportContext(out);
    context->setFrcStatus(true);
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
}  // namespace video_encoder_processor_test
}  // namespace ROVivazevazo
