/*
 * Runs real decodes and encodes through surfaces and checks the pictures, times and colours that
 * come out. On the decoding side, samples from a clip go into a codec whose output surface feeds a
 * FrameCollector. On the encoding side, encodeThroughWindow sets up an encoder and lets a callback
 * fill its input surface, while an EncoderClient gathers the output on a looper of its own;
 * decodeStream then turns that output back into raw frames with the ffmpeg tool. The colour tests
 * compare those frames with values computed from the standard luma and chroma equations.
 */
#include <datasource/DataSourceFactory.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include <platform/YuvToRgba.h>

#include "support/GlThread.h"
#include "support/TestSupport.h"

namespace media_codec_surface_test {

using namespace android;

namespace {

constexpr int64_t kTimeoutUs = 10000;
// Upper bound for a whole decode, and for the wait for an encoder's end of stream, so that a stuck
// codec fails the test instead of hanging it.
constexpr auto kRunTimeout = std::chrono::milliseconds(60000);

// Consumer end of the decoder's output queue: it notes each frame and hands the buffer back at
// once. `consumer` has to be set before the listener is connected, because onFrameAvailable uses
// it without a check. The lists are read by the test, hence the lock.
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
        // The queue passes the buffer itself along when a slot is first acquired and may leave it
        // null later, so `formats` can be shorter than `timestamps`.
        if (item.mGraphicBuffer != nullptr) formats.push_back(item.mGraphicBuffer->getPixelFormat());
        // Returns the slot to the producer. Without this the decoder would run out of free buffers
        // after a few frames.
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
    // The proxy refers to the collector weakly, so the queue does not keep it alive; the local
    // strong pointer does so until the test ends.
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
    // Each turn offers at most one input sample and takes at most one output. Feeding and draining
    // alternate because the codec has a limited number of buffers: filling its input without
    // taking output would stall it.
    while (!eos && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        if (!inputDone && codec->dequeueInputBuffer(&index, kTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            codec->getInputBuffer(index, &buf);
            MediaBufferBase* sample = nullptr;
            // A read that does not return OK is taken as the end of the track. An early failure
            // would still show up, as fewer than 30 frames would be rendered.
            if (source->read(&sample) != OK) {
                codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                inputDone = true;
            } else {
                int64_t t = 0;
                sample->meta_data().findInt64(kKeyTime, &t);
                // The valid bytes start at range_offset inside the sample's buffer. They are
                // copied into the codec's own buffer, so the sample can be released right after
                // queueing.
                memcpy(buf->data(), static_cast<uint8_t*>(sample->data()) + sample->range_offset(), sample->range_length());
                codec->queueInputBuffer(index, 0, sample->range_length(), t, 0);
                sample->release();
            }
        }
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        if (codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0) == OK) {
            // The buffer that marks the end is given back without being rendered, so it does not
            // count as a frame.
            if (flags & MediaCodec::BUFFER_FLAG_EOS) {
                eos = true;
                codec->releaseOutputBuffer(index);
            } else {
                // The count is taken in a lambda so that the lock is dropped before the render
                // call. Rendering runs onFrameAvailable, which takes the same lock, and the call
                // would wait forever if it were still held here.
                const size_t before = [&] {
                    std::lock_guard<std::mutex> l(collector->lock);
                    return collector->timestamps.size();
                }();
                ASSERT_EQ(codec->renderOutputBufferAndRelease(index), OK);
                std::lock_guard<std::mutex> l(collector->lock);
                EXPECT_EQ(collector->timestamps.size(), before + 1) << "delivered before the call returns";
                // The codec counts in microseconds and the buffer queue in nanoseconds: 33333
                // becomes 33333000.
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

// One 8-bit and one 10-bit clip: the decoder has to pick the surface format from the stream's
// depth, as the test asks for none.
INSTANTIATE_TEST_SUITE_P(Clips, MediaCodecSurfaceThreads,
                         ::testing::Values(SurfaceCase{"h264_plain.mp4", HAL_PIXEL_FORMAT_YCBCR_420_888},
                                           SurfaceCase{"hevc_hlg10.mp4", HAL_PIXEL_FORMAT_YCBCR_P010}));

// Receives an encoder's callbacks; there must be no input-available callback in surface mode.
struct EncoderClient : public AHandler {
    // Has to be set before the callback is installed, since onMessageReceived uses it without a
    // null check.
    sp<MediaCodec> codec;
    std::atomic<int> inputCallbacks{0};
    std::atomic<int> frames{0};
    std::atomic<int> configs{0};
    std::atomic<bool> eos{false};
    std::mutex lock;
    std::vector<uint8_t> stream;  // every output in order, in start-code form
    std::vector<int64_t> times;   // presentation times of the frames, µs

protected:
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t id = 0, index = 0, flags = 0;
        msg->findInt32("callbackID", &id);
        // Counted only so that a test can demand zero; such a callback is otherwise ignored.
        if (id == MediaCodec::CB_INPUT_AVAILABLE) ++inputCallbacks;
        if (id != MediaCodec::CB_OUTPUT_AVAILABLE) return;
        ASSERT_TRUE(msg->findInt32("index", &index));
        ASSERT_TRUE(msg->findInt32("flags", &flags));
        int64_t timeUs = 0;
        msg->findInt64("timeUs", &timeUs);
        sp<MediaCodecBuffer> buffer;
        if (codec->getOutputBuffer(static_cast<size_t>(index), &buffer) == OK && buffer != nullptr) {
            std::lock_guard<std::mutex> l(lock);
            // Codec configuration is appended along with the frames, because the decoder needs
            // those parameter sets ahead of the first picture. The bytes are copied now, as the
            // buffer goes back to the codec below.
            stream.insert(stream.end(), buffer->data(), buffer->data() + buffer->size());
            if (!(flags & (MediaCodec::BUFFER_FLAG_EOS | MediaCodec::BUFFER_FLAG_CODECCONFIG))) times.push_back(timeUs);
        }
        // The end flag is tested first: a buffer that carries it counts neither as a frame nor as
        // a configuration, whatever other flags it has.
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

// Runs a video encoder in callback mode, 30 frames a second, on what `feed` puts on its input surface; returns the
// client once the end of stream came out (null on a failure).
sp<EncoderClient> encodeThroughWindow(const sp<AMessage>& format, const std::function<bool(ANativeWindow*)>& feed) {
    // Two loopers keep the client's callbacks, which call back into the codec, off the looper the
    // codec itself runs on.
    sp<ALooper> codecLooper = new ALooper;
    sp<ALooper> clientLooper = new ALooper;
    EXPECT_EQ(codecLooper->start(), OK);
    EXPECT_EQ(clientLooper->start(), OK);
    sp<EncoderClient> client = new EncoderClient;
    clientLooper->registerHandler(client);
    AString mime;
    format->findString("mime", &mime);
    // These keys are written into the caller's message, so they replace values the caller may have
    // set under the same names.
    format->setInt32("frame-rate", 30);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", COLOR_FormatSurface);
    client->codec = MediaCodec::CreateByType(codecLooper, mime, true);
    bool ok = client->codec != nullptr;
    EXPECT_TRUE(ok);
    sp<IGraphicBufferProducer> producer;
    // The order is fixed: the callback goes in before configure, and the input surface can be
    // created only between configure and start. The chain of && stops at the first failure, so
    // later steps never run on a half-made encoder.
    ok = ok && client->codec->setCallback(new AMessage('cdNo', client)) == OK &&
         client->codec->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE) == OK &&
         client->codec->createInputSurface(&producer) == OK;
    uint64_t id = 0;
    ok = ok && producer->getUniqueId(&id) == OK && client->codec->start() == OK;
    EXPECT_TRUE(ok) << "encoder set-up";
    // Its frames come from the surface: it has no input buffers to offer or to hold memory.
    Vector<sp<MediaCodecBuffer>> inputs;
    if (ok) EXPECT_EQ(client->codec->getInputBuffers(&inputs), OK);
    EXPECT_TRUE(inputs.empty());
    if (ok) {
        sp<Surface> surface = new Surface(producer);
        ok = feed(surface.get());
        // Sent after `feed` has queued its last picture. The encoder has no input buffer that
        // could carry an end flag, so this call is what makes the end of stream come out.
        ok = ok && client->codec->signalEndOfInputStream() == OK;
        EXPECT_TRUE(ok) << "input surface";
        ok = ok && testsupport::waitUntil([&] { return client->eos.load(); }, kRunTimeout);
        EXPECT_TRUE(ok) << "end of stream";
    }
    // Reached on failures too. The codec is released while both loopers still run, and the loopers
    // stop afterwards.
    if (client->codec != nullptr) client->codec->release();
    clientLooper->stop();
    codecLooper->stop();
    return ok ? client : nullptr;
}

// One thirtieth of a second in nanoseconds, rounded down, to match the frame rate of 30 set above.
constexpr int64_t kFrameNs = 33333333;

// `frames` pictures queued on the input surface in `pixelFormat` (and `dataSpace`), each filled by `fill`.
sp<EncoderClient> encodeThroughSurface(const sp<AMessage>& format, PixelFormat pixelFormat, int frames,
                                       const std::function<void(const sp<GraphicBuffer>&, int)>& fill,
                                       android_dataspace dataSpace = HAL_DATASPACE_UNKNOWN) {
    return encodeThroughWindow(format, [&](ANativeWindow* window) {
        // Format and dataspace are set before the first dequeue, so they apply from the first
        // buffer on.
        bool ok = native_window_api_connect(window, NATIVE_WINDOW_API_EGL) == OK &&
                  native_window_set_buffers_format(window, pixelFormat) == OK &&
                  native_window_set_buffers_data_space(window, dataSpace) == OK;
        for (int i = 0; ok && i < frames; ++i) {
            ANativeWindowBuffer* anb = nullptr;
            int fence = -1;
            ok = window->dequeueBuffer(window, &anb, &fence) == OK;
            if (!ok) break;
            fill(GraphicBuffer::from(anb), i);
            // The time belongs to the next buffer queued, so it has to be set before queueBuffer:
            // picture 0 gets 0, picture 1 gets 33333333 and picture 2 gets 66666666.
            native_window_set_buffers_timestamp(window, i * kFrameNs);
            // A fence of -1 says that the picture is already complete, which holds because `fill`
            // writes it with the CPU before this call.
            ok = window->queueBuffer(window, anb, -1) == OK;
        }
        return ok;
    });
}

// The elementary stream of an encoder run decoded by the ffmpeg tool into raw frames (all of them, or the first
// `frames`).
std::vector<char> decodeStream(EncoderClient& client, const std::string& base, const char* demuxer,
                               const char* pixelFormat = "yuv420p", int frames = 0) {
    {
        std::lock_guard<std::mutex> l(client.lock);
        // The stream object is a temporary, so the file is flushed and closed at the end of this
        // statement, before ffmpeg opens it.
        std::ofstream(base + ".es", std::ios::binary).write(reinterpret_cast<const char*>(client.stream.data()),
                                                            static_cast<std::streamsize>(client.stream.size()));
    }
    // -y overwrites the output of an earlier run. The files share the base name, so each caller
    // needs its own base.
    const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f ") + demuxer + " -i '" + base + ".es'" +
                            (frames > 0 ? " -frames:v " + std::to_string(frames) : std::string()) +
                            " -f rawvideo -pix_fmt " + pixelFormat + " '" + base + ".yuv'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(base + ".yuv", std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Frames drawn with GL into an EGL window surface on the encoder's input surface come out encoded, one per
// swap, at the swap's presentation time and in the colour drawn (BT.709 limited range).
TEST(MediaCodecEglInputThreads, SwapsIntoTheInputSurfaceAreEncodedAtTheirTimesAndColours) {
    constexpr int kW = 64, kH = 48, kFrames = 5;
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("bitrate", 4000000);
    format->setInt32("profile", AVCProfileHigh);
    format->setInt32("color-standard", COLOR_STANDARD_BT709);
    format->setInt32("color-transfer", COLOR_TRANSFER_SDR_VIDEO);
    format->setInt32("color-range", COLOR_RANGE_LIMITED);
    // Red rises from 0.2 to 0.8 in steps of 0.15 while blue falls as 1 - red, so each frame has
    // its own colour and a swapped or repeated frame would show.
    auto level = [](int i) { return 0.2f + 0.15f * static_cast<float>(i); };
    sp<EncoderClient> client = encodeThroughWindow(format, [&](ANativeWindow* window) {
        // Stays false if an ASSERT leaves the lambda early, so a failed EGL set-up is reported to
        // encodeThroughWindow as a failed feed.
        bool ok = false;
        testsupport::runOnGlThread([&] {
            EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            ASSERT_TRUE(eglInitialize(dpy, nullptr, nullptr));
            EGLConfig config = testsupport::chooseTestConfig(dpy, false);
            const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
            EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
            EGLSurface surface = eglCreateWindowSurface(dpy, config, window, nullptr);
            ok = surface != EGL_NO_SURFACE && eglMakeCurrent(dpy, surface, surface, ctx);
            for (int i = 0; ok && i < kFrames; ++i) {
                glClearColor(level(i), 0.5f, 1.0f - level(i), 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                // The time applies to the swap that follows, so it has to be given first.
                ok = eglPresentationTimeANDROID(dpy, surface, i * kFrameNs) && eglSwapBuffers(dpy, surface);
            }
            // The context is detached before the surface and the context are destroyed; while
            // current, they would outlive their destroy calls.
            eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
            eglDestroyContext(dpy, ctx);
        });
        return ok;
    });
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->frames.load(), kFrames);
    {
        std::lock_guard<std::mutex> l(client->lock);
        std::vector<int64_t> expected;
        // The division comes after the multiplication and truncates: the list is 0, 33333, 66666,
        // 99999, 133333.
        for (int i = 0; i < kFrames; ++i) expected.push_back(i * kFrameNs / 1000);
        std::vector<int64_t> times = client->times;
        // An encoder delivers frames in coding order, which need not be display order, so the
        // times are compared as a sorted list.
        std::sort(times.begin(), times.end());
        EXPECT_EQ(times, expected);
    }
    const std::vector<char> raw = decodeStream(*client, testsupport::tempDir() + "/egl-swaps", "h264");
    // 4:2:0 stores a full luma plane and two quarter-size chroma planes: 64 x 48 gives 3072 luma
    // bytes and 4608 bytes a frame.
    const size_t frameBytes = static_cast<size_t>(kW) * kH * 3 / 2, luma = static_cast<size_t>(kW) * kH;
    ASSERT_EQ(raw.size(), frameBytes * kFrames);
    constexpr double kr = 0.2126, kb = 0.0722;
    for (int i = 0; i < kFrames; ++i) {
        // The colour passes through an 8-bit buffer, so the expectation starts from rounded
        // values: a level of 0.2 is 51/255, and the green of 0.5 becomes 128/255.
        const double r = std::lround(level(i) * 255) / 255.0, g = 128 / 255.0, b = std::lround((1 - level(i)) * 255) / 255.0;
        const double y = kr * r + (1 - kr - kb) * g + kb * b;
        // Limited range puts luma on 16 to 235 and centres chroma on 128. Frame 0 has r 0.2, g
        // 0.502 and b 0.8, so y is about 0.459 and the codes are about 116.6, 169.1 and 91.1.
        const double expected[3] = {16 + 219 * y, 128 + 224 * (b - y) / (2 * (1 - kb)), 128 + 224 * (r - y) / (2 * (1 - kr))};
        const char* frame = raw.data() + frameBytes * static_cast<size_t>(i);
        // One sample near the middle of each plane: row 24, column 32 for luma, and row 12, column
        // 16 in the 32-wide chroma planes. U starts after the luma bytes and V a quarter of luma
        // later, hence luma * 5 / 4.
        const size_t at[3] = {luma / 2 + kW / 2, luma + luma / 8 + kW / 4, luma * 5 / 4 + luma / 8 + kW / 4};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(static_cast<uint8_t>(frame[at[c]]), expected[c], 2.0) << "frame " << i << ", plane " << "YUV"[c];
        }
    }
}

struct InputSurfaceCase {
    const char* mime;
    int32_t profile;
    PixelFormat format;
};

class MediaCodecInputSurfaceThreads : public ::testing::TestWithParam<InputSurfaceCase> {};

TEST_P(MediaCodecInputSurfaceThreads, EncodesWhatIsQueuedOnItsInputSurface) {
    constexpr int kW = 128, kH = 96, kFrames = 15;
    sp<AMessage> format = new AMessage;
    format->setString("mime", GetParam().mime);
    format->setInt32("encoder", 1);
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("bitrate", 300000);
    format->setInt32("profile", GetParam().profile);
    // The main10 cases ask for a different standard and transfer than the 8-bit ones; the range is
    // the same for both.
    format->setInt32("color-standard", GetParam().profile == HEVCProfileMain10 ? 6 : 1);
    format->setInt32("color-transfer", GetParam().profile == HEVCProfileMain10 ? 7 : 3);
    format->setInt32("color-range", 2);
    sp<EncoderClient> client = encodeThroughSurface(format, GetParam().format, kFrames, [](const sp<GraphicBuffer>& gb, int i) {
        EXPECT_EQ(gb->getWidth(), static_cast<uint32_t>(kW));
        // Fills the raw bytes whatever the format's layout, as this test counts outputs and does
        // not check colours. The value changes with each picture: 0, 13, 26, and so on, wrapping
        // from 117 to 2 at picture 10.
        memset(gb->cpuData(), (i * 13) & 0x7f, gb->cpuSize());
    });
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->inputCallbacks.load(), 0);
    // The configuration has to come out exactly once and must not be counted among the frames.
    EXPECT_EQ(client->configs.load(), 1);
    EXPECT_EQ(client->frames.load(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaCodecInputSurfaceThreads,
                         ::testing::Values(InputSurfaceCase{"video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_RGBA_8888},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_1010102},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_FP16},
                                           InputSurfaceCase{"video/hevc", HEVCProfileMain10,
                                                            HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS},
                                           InputSurfaceCase{"video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_YCBCR_420_888}));


// Colour bars through the encoder's RGB input, decoded back, against the limited-range conversion of
// their R'G'B' values with the matrix the format names.
struct BarsCase {
    // Used in the output file's name and as the test's name, so it has to be unique and made of
    // letters, digits and underscores.
    const char* name;
    const char* mime;
    int32_t profile;
    PixelFormat format;
    int32_t standard;  // COLOR_STANDARD_*
};

constexpr int kBars = 8, kBarWidth = 16, kBarsW = kBars * kBarWidth, kBarsH = 32;
// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr float kBarLevel = 0.75f;
// Factors of 0 or 1 for R, G and B; kBarLevel scales them.
constexpr int kBarRgb[kBars][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

uint16_t floatToHalf(float v) {
    // Exact for the values used here (0 and normal numbers).
    if (v == 0.0f) return 0;
    int exp = 0;
    const float m = std::frexp(v, &exp);  // v = m * 2^exp, m in [0.5, 1)
    // frexp gives a mantissa in [0.5, 1), while the half format stores 1.x with a bias of 15, so
    // the exponent is one lower and the offset is 14. For 0.75 the parts are 14 and 512, which
    // gives 0x3a00; for 1.0 they are 15 and 0, which gives 0x3c00. Signs and out-of-range
    // exponents are not handled.
    return static_cast<uint16_t>(((exp + 14) << 10) | (static_cast<int>(std::lround((m * 2 - 1) * 1024)) & 0x3ff));
}

// Writes the bars into `gb` and returns the R'G'B' values each bar holds, in [0, 1].
std::vector<std::array<double, 3>> fillBars(const sp<GraphicBuffer>& gb) {
    std::vector<std::array<double, 3>> values(kBars);
    const size_t stride = gb->getStride();
    for (int b = 0; b < kBars; ++b) {
        for (int c = 0; c < 3; ++c) {
            const float v = kBarRgb[b][c] * kBarLevel;
            // The returned value is what the buffer can really hold, so rounding at the input is
            // not blamed on the encoder: 0.75 becomes 191/255 in 8 bits and 767/1023 in 10 bits.
            // Half floats hold it exactly.
            switch (gb->getPixelFormat()) {
                case HAL_PIXEL_FORMAT_RGBA_8888: values[b][c] = std::lround(v * 255) / 255.0; break;
                case HAL_PIXEL_FORMAT_RGBA_1010102: values[b][c] = std::lround(v * 1023) / 1023.0; break;
                default: values[b][c] = v; break;
            }
        }
    }
    for (int y = 0; y < kBarsH; ++y) {
        for (int x = 0; x < kBarsW; ++x) {
            const auto& v = values[x / kBarWidth];
            // The stride counts pixels and may exceed the width, so the byte offset is this index
            // times the pixel size: 4 for the two packed formats, 8 for half floats.
            const size_t at = static_cast<size_t>(y) * stride + x;
            switch (gb->getPixelFormat()) {
                case HAL_PIXEL_FORMAT_RGBA_8888: {
                    uint8_t* p = gb->cpuData() + at * 4;
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(v[c] * 255));
                    p[3] = 255;
                    break;
                }
                case HAL_PIXEL_FORMAT_RGBA_1010102: {
                    // Alpha takes the top two bits and is set to opaque. Red goes to bits 0 to 9,
                    // green to 10 to 19 and blue to 20 to 29.
                    uint32_t word = 3u << 30;
                    for (int c = 0; c < 3; ++c) word |= static_cast<uint32_t>(std::lround(v[c] * 1023)) << (10 * c);
                    memcpy(gb->cpuData() + at * 4, &word, 4);
                    break;
                }
                default: {
                    auto* p = reinterpret_cast<uint16_t*>(gb->cpuData() + at * 8);
                    for (int c = 0; c < 3; ++c) p[c] = floatToHalf(static_cast<float>(v[c]));
                    p[3] = floatToHalf(1.0f);
                    break;
                }
            }
        }
    }
    return values;
}

class MediaCodecRgbInputThreads : public ::testing::TestWithParam<BarsCase> {};

TEST_P(MediaCodecRgbInputThreads, ConvertsColourBarsWithTheFormatsMatrixInLimitedRange) {
    constexpr int kFrames = 3;
    const BarsCase& p = GetParam();
    const bool tenBit = p.profile == HEVCProfileMain10;
    sp<AMessage> format = new AMessage;
    format->setString("mime", p.mime);
    format->setInt32("width", kBarsW);
    format->setInt32("height", kBarsH);
    format->setInt32("bitrate", 20000000);  // flat bars come back all but exact
    format->setInt32("profile", p.profile);
    // For 0 the key is left out altogether, which tests the encoder's default instead of an
    // explicit value.
    if (p.standard != 0) format->setInt32("color-standard", p.standard);
    format->setInt32("color-transfer", p.standard == COLOR_STANDARD_BT2020 ? COLOR_TRANSFER_HLG : COLOR_TRANSFER_SDR_VIDEO);
    format->setInt32("color-range", COLOR_RANGE_LIMITED);
    std::vector<std::array<double, 3>> rgb;
    // The pictures are identical, so it does no harm that `rgb` is overwritten for each one; the
    // comparison below uses the first decoded frame.
    sp<EncoderClient> client =
        encodeThroughSurface(format, p.format, kFrames, [&](const sp<GraphicBuffer>& gb, int) { rgb = fillBars(gb); });
    ASSERT_NE(client, nullptr);

    const std::vector<char> raw = decodeStream(*client, testsupport::tempDir() + "/bars-" + p.name,
                                               strcmp(p.mime, "video/hevc") == 0 ? "hevc" : "h264",
                                               tenBit ? "yuv420p10le" : "yuv420p", 1);
    const size_t sampleBytes = tenBit ? 2 : 1;
    ASSERT_EQ(raw.size(), static_cast<size_t>(kBarsW) * kBarsH * 3 / 2 * sampleBytes);
    // Reads one sample by its index, not by its byte offset; 10-bit samples take two bytes, low
    // byte first. The casts to uint8_t matter because char may be signed, and codes above 127
    // would turn negative.
    auto sample = [&](size_t i) {
        return tenBit ? static_cast<double>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8))
                      : static_cast<double>(static_cast<uint8_t>(raw[i]));
    };
    // No standard asked for is encoded as BT.601.
    const bool bt601 = p.standard == 0 || p.standard == COLOR_STANDARD_BT601_PAL;
    const double kr = p.standard == COLOR_STANDARD_BT2020 ? 0.2627 : bt601 ? 0.299 : 0.2126;
    const double kb = p.standard == COLOR_STANDARD_BT2020 ? 0.0593 : bt601 ? 0.114 : 0.0722;
    // Limited-range codes in 10 bits are four times the 8-bit ones: black is 64 instead of 16, and
    // the chroma centre 512 instead of 128.
    const double scale = tenBit ? 4.0 : 1.0;
    const double tolerance = 2.0 * scale;  // codes of the output depth, for the codec's loss on flat bars
    const size_t lumaBytes = static_cast<size_t>(kBarsW) * kBarsH, chromaW = kBarsW / 2;
    for (int b = 0; b < kBars; ++b) {
        const double r = rgb[b][0], g = rgb[b][1], bl = rgb[b][2];
        const double y = kr * r + (1 - kr - kb) * g + kb * bl;
        // The white bar from an 8-bit buffer has y = 191/255, which gives a luma code of about 180
        // in 8 bits or 720 in 10 bits, with both chroma codes at their centre.
        const double expected[3] = {(16 + 219 * y) * scale, (128 + 224 * (bl - y) / (2 * (1 - kb))) * scale,
                                    (128 + 224 * (r - y) / (2 * (1 - kr))) * scale};
        // Means over the middle of the bar, away from its edges.
        double got[3] = {0, 0, 0};
        int n = 0;
        // Uses rows 8 to 23 and the inner 8 of each bar's 16 columns, so n is 128. Chroma is
        // shared between neighbouring bars near the edges and smeared by the codec, which would
        // pull the mean off.
        for (int row = kBarsH / 4; row < kBarsH * 3 / 4; ++row) {
            for (int x = b * kBarWidth + 4; x < (b + 1) * kBarWidth - 4; ++x) {
                got[0] += sample(static_cast<size_t>(row) * kBarsW + x);
                // Chroma has half the resolution both ways, so each chroma sample is added four
                // times. The mean does not change, and one count n serves for the three planes.
                const size_t c = static_cast<size_t>(row / 2) * chromaW + x / 2;
                got[1] += sample(lumaBytes + c);
                // Despite its name, lumaBytes counts samples here: U starts at sample 4096 and V
                // at 5120, and sample() does the scaling to bytes.
                got[2] += sample(lumaBytes * 5 / 4 + c);
                ++n;
            }
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c] / n, expected[c], tolerance) << "bar " << b << ", plane " << "YUV"[c];
        }
    }
}

// An 8-bit buffer also goes into the 10-bit encoder, and the 10-bit and half-float buffers are
// tried with two matrices each, so depth and matrix are checked independently of each other.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MediaCodecRgbInputThreads,
    ::testing::Values(BarsCase{"rgba8888_avc_bt709", "video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_RGBA_8888,
                               COLOR_STANDARD_BT709},
                      BarsCase{"rgba8888_avc_bt601", "video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_RGBA_8888,
                               COLOR_STANDARD_BT601_PAL},
                      BarsCase{"rgba8888_avc_unspecified", "video/avc", AVCProfileHigh, HAL_PIXEL_FORMAT_RGBA_8888, 0},
                      BarsCase{"rgba8888_hevc_bt709", "video/hevc", HEVCProfileMain, HAL_PIXEL_FORMAT_RGBA_8888,
                               COLOR_STANDARD_BT709},
                      BarsCase{"rgba8888_hevc10_bt2020", "video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_8888,
                               COLOR_STANDARD_BT2020},
                      BarsCase{"rgba1010102_hevc10_bt2020", "video/hevc", HEVCProfileMain10,
                               HAL_PIXEL_FORMAT_RGBA_1010102, COLOR_STANDARD_BT2020},
                      BarsCase{"rgba1010102_hevc10_bt709", "video/hevc", HEVCProfileMain10,
                               HAL_PIXEL_FORMAT_RGBA_1010102, COLOR_STANDARD_BT709},
                      BarsCase{"fp16_hevc10_bt2020", "video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_FP16,
                               COLOR_STANDARD_BT2020},
                      BarsCase{"fp16_hevc10_bt709", "video/hevc", HEVCProfileMain10, HAL_PIXEL_FORMAT_RGBA_FP16,
                               COLOR_STANDARD_BT709}),
    [](const ::testing::TestParamInfo<BarsCase>& p) { return std::string(p.param.name); });

// 8-bit YUV on the input surface is encoded in the matrix and range its dataspace names: as it is when they are
// the encoder's (or when it names none), converted through its exact RGB into the encoder's otherwise.
struct YuvInputCase {
    const char* name;
    int32_t standard;  // 0: no dataspace
    // COLOR_RANGE_* of the queued picture; it has no effect when `standard` is 0.
    int32_t range;
};

class MediaCodecYuvInputThreads : public ::testing::TestWithParam<YuvInputCase> {};

TEST_P(MediaCodecYuvInputThreads, TakesTheMatrixItsDataspaceNames) {
    constexpr int kW = 64, kH = 48, kFrames = 2;
    // Flat and not grey: with U or V at 128 a wrong matrix would hardly show.
    constexpr uint8_t kY = 120, kU = 100, kV = 170;
    const YuvInputCase& c = GetParam();
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("bitrate", 8000000);  // a flat picture comes back all but exact
    format->setInt32("profile", AVCProfileHigh);
    format->setInt32("color-standard", COLOR_STANDARD_BT709);
    format->setInt32("color-transfer", COLOR_TRANSFER_SDR_VIDEO);
    format->setInt32("color-range", COLOR_RANGE_LIMITED);
    platform::media::ColorDescription colors;
    colors.standard = c.standard;
    colors.range = c.range;
    colors.transfer = COLOR_TRANSFER_SDR_VIDEO;
    // Dataspace 0 leaves the picture untagged; the encoder then has to take the codes as already
    // being in its own matrix and range.
    const auto dataSpace = static_cast<android_dataspace>(c.standard != 0 ? platform::media::dataSpaceOf(colors) : 0);
    sp<EncoderClient> client = encodeThroughSurface(
        format, HAL_PIXEL_FORMAT_YV12, kFrames,
        [](const sp<GraphicBuffer>& gb, int) {
            android_ycbcr ycbcr{};
            ASSERT_EQ(gb->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr), OK);
            // Rows are written one at a time because the stride may be larger than the width.
            for (int row = 0; row < kH; ++row) memset(static_cast<uint8_t*>(ycbcr.y) + row * ycbcr.ystride, kY, kW);
            for (int row = 0; row < kH / 2; ++row) {
                // Writes 32 adjacent bytes a row, which relies on the separate chroma planes of
                // YV12; with interleaved chroma this would overwrite the other component.
                memset(static_cast<uint8_t*>(ycbcr.cb) + row * ycbcr.cstride, kU, kW / 2);
                memset(static_cast<uint8_t*>(ycbcr.cr) + row * ycbcr.cstride, kV, kW / 2);
            }
            gb->unlock();
        },
        dataSpace);
    ASSERT_NE(client, nullptr);
    const std::vector<char> raw =
        decodeStream(*client, testsupport::tempDir() + "/yuv-" + c.name, "h264", "yuv420p", 1);
    ASSERT_EQ(raw.size(), static_cast<size_t>(kW) * kH * 3 / 2);
    double expected[3] = {kY, kU, kV};
    // Of the cases listed, the untagged and the BT.709 limited one must keep 120, 100, 170; the
    // two BT.601 ones must be converted.
    const bool converted = c.standard != 0 && (c.standard != COLOR_STANDARD_BT709 || c.range == COLOR_RANGE_FULL);
    if (converted) {
        // The picture's R'G'B' (8-bit, as a frame drawn from it holds it), then BT.709 limited range.
        const bool bt709 = c.standard == COLOR_STANDARD_BT709, full = c.range == COLOR_RANGE_FULL;
        const double inKr = bt709 ? 0.2126 : 0.299, inKb = bt709 ? 0.0722 : 0.114;
        // Undoes the input range. For limited range y is 104/219, pb is -28/224 and pr is 42/224;
        // full range divides by 255 and has no offset for luma.
        const double y = full ? kY / 255.0 : (kY - 16) / 219.0;
        const double pb = full ? (kU - 128) / 255.0 : (kU - 128) / 224.0;
        const double pr = full ? (kV - 128) / 255.0 : (kV - 128) / 224.0;
        // The clamp and the rounding to 8 bits mirror an intermediate RGB picture, so the
        // expectation includes the small loss of that step.
        const auto quantized = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255) / 255.0; };
        const double r = quantized(y + 2 * (1 - inKr) * pr), b = quantized(y + 2 * (1 - inKb) * pb);
        // Solves the luma equation for green, using red and blue before they are rounded, so that
        // just one rounding enters each channel.
        const double g = quantized((y - inKr * (y + 2 * (1 - inKr) * pr) - inKb * (y + 2 * (1 - inKb) * pb)) /
                                   (1 - inKr - inKb));
        constexpr double kr = 0.2126, kb = 0.0722;
        const double luma = kr * r + (1 - kr - kb) * g + kb * b;
        // For BT.601 limited input r, g and b are 188, 98 and 65 out of 255, and the codes come to
        // about 114.6, 104.4 and 168.9. Luma moves by more than 5 from the input's 120, well
        // beyond the tolerance of 2, so a skipped conversion fails the test.
        expected[0] = 16 + 219 * luma;
        expected[1] = 128 + 224 * (b - luma) / (2 * (1 - kb));
        expected[2] = 128 + 224 * (r - luma) / (2 * (1 - kr));
    }
    const size_t luma = static_cast<size_t>(kW) * kH;
    const size_t at[3] = {luma / 2 + kW / 2, luma + luma / 8 + kW / 4, luma * 5 / 4 + luma / 8 + kW / 4};
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(static_cast<uint8_t>(raw[at[p]]), expected[p], 2.0) << "plane " << "YUV"[p];
    }
}

INSTANTIATE_TEST_SUITE_P(Dataspaces, MediaCodecYuvInputThreads,
                         ::testing::Values(YuvInputCase{"Untagged", 0, 0},
                                           YuvInputCase{"Bt709Limited", COLOR_STANDARD_BT709, COLOR_RANGE_LIMITED},
                                           YuvInputCase{"Bt601Limited", COLOR_STANDARD_BT601_PAL, COLOR_RANGE_LIMITED},
                                           YuvInputCase{"Bt601Full", COLOR_STANDARD_BT601_PAL, COLOR_RANGE_FULL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace media_codec_surface_test
