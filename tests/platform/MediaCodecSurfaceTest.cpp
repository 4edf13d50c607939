#include <datasource/DataSourceFactory.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "support/TestSupport.h"

using namespace android;

namespace {

constexpr int64_t kTimeoutUs = 10000;
constexpr auto kRunTimeout = std::chrono::milliseconds(60000);

struct FrameCollector : public ConsumerListener {
    sp<IGraphicBufferConsumer> consumer;
    std::mutex lock;
    std::vector<int64_t> timestamps;
    std::vector<PixelFormat> formats;
    void onFrameAvailable(const BufferItem&) override {
        BufferItem item;
        ASSERT_EQ(consumer->acquireBuffer(&item, 0), OK);
        std::lock_guard<std::mutex> l(lock);
        timestamps.push_back(item.mTimestamp);
        if (item.mGraphicBuffer != nullptr) formats.push_back(item.mGraphicBuffer->getPixelFormat());
        consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}
};

struct SurfaceCase {
    const char* file;
    PixelFormat expectedFormat;
};

class MediaCodecSurfaceThreads : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(MediaCodecSurfaceThreads, DecoderRendersEveryFrameToTheConsumer) {
    sp<IMediaExtractor> ex = MediaExtractorFactory::Create(
        DataSourceFactory::getInstance()->CreateFromURI(nullptr, testsupport::testMedia(GetParam().file).c_str()));
    ASSERT_NE(ex, nullptr);
    sp<AMessage> format;
    ASSERT_EQ(convertMetaDataToMessage(ex->getTrackMetaData(0), &format), OK);
    sp<IMediaSource> source = ex->getTrack(0);
    ASSERT_EQ(source->start(), OK);

    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    sp<FrameCollector> collector = new FrameCollector;
    collector->consumer = consumer;
    consumer->consumerConnect(new BufferQueue::ProxyConsumerListener(collector), false);
    sp<Surface> surface = new Surface(producer);

    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    AString mime;
    format->findString("mime", &mime);
    sp<MediaCodec> codec = MediaCodec::CreateByType(looper, mime, false);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->configure(format, surface, nullptr, 0), OK);
    ASSERT_EQ(codec->start(), OK);
    bool inputDone = false, eos = false;
    int rendered = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (!eos && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        if (!inputDone && codec->dequeueInputBuffer(&index, kTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            codec->getInputBuffer(index, &buf);
            MediaBufferBase* sample = nullptr;
            if (source->read(&sample) != OK) {
                codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                inputDone = true;
            } else {
                int64_t t = 0;
                sample->meta_data().findInt64(kKeyTime, &t);
                memcpy(buf->data(), static_cast<uint8_t*>(sample->data()) + sample->range_offset(), sample->range_length());
                codec->queueInputBuffer(index, 0, sample->range_length(), t, 0);
                sample->release();
            }
        }
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        if (codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0) == OK) {
            if (flags & MediaCodec::BUFFER_FLAG_EOS) {
                eos = true;
                codec->releaseOutputBuffer(index);
            } else {
                const size_t before = [&] {
                    std::lock_guard<std::mutex> l(collector->lock);
                    return collector->timestamps.size();
                }();
                ASSERT_EQ(codec->renderOutputBufferAndRelease(index), OK);
                std::lock_guard<std::mutex> l(collector->lock);
                EXPECT_EQ(collector->timestamps.size(), before + 1) << "delivered before the call returns";
                EXPECT_EQ(collector->timestamps.back(), t * 1000);
                ++rendered;
            }
        }
    }
    EXPECT_TRUE(eos);
    EXPECT_EQ(rendered, 30);
    {
        std::lock_guard<std::mutex> l(collector->lock);
        ASSERT_FALSE(collector->formats.empty());
        EXPECT_EQ(collector->formats[0], GetParam().expectedFormat);
    }
    codec->release();
    looper->stop();
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaCodecSurfaceThreads,
                         ::testing::Values(SurfaceCase{"h264_plain.mp4", HAL_PIXEL_FORMAT_YCBCR_420_888},
                                           SurfaceCase{"hevc_hlg10.mp4", HAL_PIXEL_FORMAT_YCBCR_P010}));

// Receives an encoder's callbacks; there must be no input-available callback in surface mode.
struct EncoderClient : public AHandler {
    sp<MediaCodec> codec;
    std::atomic<int> inputCallbacks{0};
    std::atomic<int> frames{0};
    std::atomic<int> configs{0};
    std::atomic<bool> eos{false};

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t id = 0, index = 0, flags = 0;
        msg->findInt32("callbackID", &id);
        if (id == MediaCodec::CB_INPUT_AVAILABLE) ++inputCallbacks;
        if (id != MediaCodec::CB_OUTPUT_AVAILABLE) return;
        ASSERT_TRUE(msg->findInt32("index", &index));
        ASSERT_TRUE(msg->findInt32("flags", &flags));
        if (flags & MediaCodec::BUFFER_FLAG_EOS) {
            eos = true;
        } else if (flags & MediaCodec::BUFFER_FLAG_CODECCONFIG) {
            ++configs;
        } else {
            ++frames;
        }
        codec->releaseOutputBuffer(static_cast<size_t>(index));
    }
};

struct InputSurfaceCase {
    const char* mime;
    int32_t profile;
    PixelFormat format;
};

class MediaCodecInputSurfaceThreads : public ::testing::TestWithParam<InputSurfaceCase> {};

TEST_P(MediaCodecInputSurfaceThreads, EncodesWhatIsQueuedOnItsInputSurface) {
    constexpr int kW = 128, kH = 96, kFrames = 15;
    sp<ALooper> codecLooper = new ALooper;
    sp<ALooper> clientLooper = new ALooper;
    ASSERT_EQ(codecLooper->start(), OK);
    ASSERT_EQ(clientLooper->start(), OK);
    sp<EncoderClient> client = new EncoderClient;
    clientLooper->registerHandler(client);
    client->codec = MediaCodec::CreateByType(codecLooper, AString(GetParam().mime), true);
    ASSERT_NE(client->codec, nullptr);
    sp<AMessage> format = new AMessage;
    format->setString("mime", GetParam().mime);
    format->setInt32("encoder", 1);
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("frame-rate", 30);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("bitrate", 300000);
    format->setInt32("color-format", COLOR_FormatSurface);
    format->setInt32("profile", GetParam().profile);
    format->setInt32("color-standard", GetParam().profile == HEVCProfileMain10 ? 6 : 1);
    format->setInt32("color-transfer", GetParam().profile == HEVCProfileMain10 ? 7 : 3);
    format->setInt32("color-range", 2);
    ASSERT_EQ(client->codec->setCallback(new AMessage('cdNo', client)), OK);
    ASSERT_EQ(client->codec->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    sp<IGraphicBufferProducer> producer;
    ASSERT_EQ(client->codec->createInputSurface(&producer), OK);
    uint64_t id = 0;
    EXPECT_EQ(producer->getUniqueId(&id), OK);
    ASSERT_EQ(client->codec->start(), OK);

    sp<Surface> surface = new Surface(producer);
    ANativeWindow* window = surface.get();
    ASSERT_EQ(native_window_api_connect(window, NATIVE_WINDOW_API_EGL), OK);
    ASSERT_EQ(native_window_set_buffers_format(window, GetParam().format), OK);
    for (int i = 0; i < kFrames; ++i) {
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_EQ(window->dequeueBuffer(window, &anb, &fence), OK);
        sp<GraphicBuffer> gb = GraphicBuffer::from(anb);
        EXPECT_EQ(gb->getWidth(), static_cast<uint32_t>(kW));
        memset(gb->cpuData(), (i * 13) & 0x7f, gb->cpuSize());
        native_window_set_buffers_timestamp(window, i * 33333333LL);
        ASSERT_EQ(window->queueBuffer(window, anb, -1), OK);
    }
    ASSERT_EQ(client->codec->signalEndOfInputStream(), OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return client->eos.load(); }, kRunTimeout));
    EXPECT_EQ(client->inputCallbacks.load(), 0);
    EXPECT_EQ(client->configs.load(), 1);
    EXPECT_EQ(client->frames.load(), kFrames);
    client->codec->release();
    clientLooper->stop();
    codecLooper->stop();
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaCodecInputSurfaceThreads,
                         ::testing::Values(InputSurfaceCase{"video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_RGBA_8888},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_1010102},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_FP16},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10,
                                                            HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS},
                                           InputSurfaceCase{"video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_YCBCR_420_888}));

}  // namespace
