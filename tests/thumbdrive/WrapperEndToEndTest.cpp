// The public wrapper with the library's own components over real clips, in an embedded Java VM: the sync-frame
// run from init to completion, its bitmaps against libavcodec's sync frames scaled with the same libyuv filter,
// and a long run whose JNI local references stay within their frames.
#include <android/bitmap.h>
#include <gtest/gtest.h>
#include <libyuv.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "FrameDecoderDoubles.h"
#include "native2java/JavaBitmapHelper.h"
#include "native2java/JavaVMHelper.h"
#include "support/JavaVmStart.h"

#ifndef CUTLINE_KIT_JAR
#define CUTLINE_KIT_JAR ""
#endif

namespace thumbdrive_test {
namespace {

// What the VM prints (its -Xcheck:jni warnings among it), when this suite started the VM.
std::mutex gVmOutputLock;
std::string gVmOutput;
bool gVmOutputSeen = false;

jint JNICALL recordVmOutput(FILE*, const char* format, va_list args) {
    char line[512];
    const int n = vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(gVmOutputLock);
    gVmOutput += line;
    return n;
}

JavaVM* vm() {
    static JavaVM* instance = [] {
        JavaVM* existing = nullptr;
        jsize count = 0;
        if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) return existing;
        gVmOutputSeen = true;
        return testsupport::startJavaVm({std::string("-Djava.class.path=") + CUTLINE_KIT_JAR, "-Xcheck:jni", "-Xmx128m"},
                                        reinterpret_cast<void*>(&recordVmOutput));
    }();
    return instance;
}

std::string makeClip(const std::string& name, const std::string& args) {
    const std::string path = testsupport::tempDir() + "/" + name;
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " " + path;
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// 1280 x 720, 4 s at 30 fps, a sync frame each second.
const std::string& hdClip() {
    static const std::string path =
        makeClip("e2e-720p.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=30 -t 4 -c:v libx264 -preset ultrafast "
                                 "-g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p");
    return path;
}

// 160 x 90, 10 s at 10 fps, a sync frame each second.
const std::string& smallClip() {
    static const std::string path =
        makeClip("e2e-small.mp4", "-f lavfi -i testsrc=size=160x90:rate=10 -t 10 -c:v libx264 -preset ultrafast "
                                  "-g 10 -keyint_min 10 -sc_threshold 0 -pix_fmt yuv420p");
    return path;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// libavcodec's sync frame at or before `timeUs`, scaled to width x height RGBA (or RGB 565 words) as the
// extractor service does.
Picture referenceSyncFrame(const std::string& path, int64_t timeUs, int width, int height, int64_t* frameTimeUs,
                           bool rgb565 = false) {
    Picture out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = fmt->streams[si];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    av_seek_frame(fmt, si, av_rescale_q(timeUs, AVRational{1, 1000000}, st->time_base), AVSEEK_FLAG_BACKWARD);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    while (!got && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si) {
            avcodec_send_packet(ctx, pkt);
            got = avcodec_receive_frame(ctx, frame) == 0;
        }
        av_packet_unref(pkt);
    }
    if (!got) {
        avcodec_send_packet(ctx, nullptr);
        got = avcodec_receive_frame(ctx, frame) == 0;
    }
    if (got) {
        *frameTimeUs = av_rescale_q(frame->best_effort_timestamp, st->time_base, AVRational{1, 1000000});
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        std::vector<uint8_t> y(static_cast<size_t>(width) * height), u(static_cast<size_t>(cw) * ch), v(u.size());
        libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                          frame->linesize[2], frame->width, frame->height, y.data(), width, u.data(), cw, v.data(), cw,
                          width, height, libyuv::kFilterBilinear);
        out.width = width;
        out.height = height;
        out.rgba.resize(static_cast<size_t>(width) * height * (rgb565 ? 2 : 4));
        if (rgb565) {
            libyuv::I420ToRGB565(y.data(), width, u.data(), cw, v.data(), cw, out.rgba.data(), width * 2, width,
                                 height);
        } else {
            libyuv::I420ToABGR(y.data(), width, u.data(), cw, v.data(), cw, out.rgba.data(), width * 4, width,
                               height);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / (a.size() / 4 * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class WrapperEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CUTLINE_KIT_JAR).empty()) GTEST_SKIP() << "built without the Java classes";
        ASSERT_NE(nullptr, vm());
        JavaVMHelper::setJavaVM(vm());
        mEnv = JavaVMHelper::getJNIEnv();
        ASSERT_NE(nullptr, mEnv);
        platform::ServiceRegistry::get().reset();
        FrameDecoderComponents::install(nullptr);
        mWrapper = new AsyncVideoFrameDecoderWrapper;
        mListener = new RecordingListener;
        mWrapper->setListener(mListener);
    }
    void TearDown() override {
        if (mWrapper != nullptr) mWrapper->reset();
        mWrapper.clear();
        if (mListener != nullptr) {
            for (const Delivered& d : mListener->bitmaps.get()) JavaBitmapHelper::deleteGlobalObject(d.bitmap);
        }
        if (mFd >= 0) close(mFd);
    }

    void init(const std::string& path) {
        ASSERT_FALSE(path.empty());
        mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(mFd, 0);
        ASSERT_EQ(OK, mWrapper->init(mFd, 0, lseek(mFd, 0, SEEK_END)));
        ASSERT_TRUE(mListener->waitForEvent({200, 201, 0}));
    }

    // The bitmap's rows without padding; `format` receives its format.
    Picture read(jobject bitmap, int32_t* format = nullptr) {
        Picture p;
        AndroidBitmapInfo info{};
        if (AndroidBitmap_getInfo(mEnv, bitmap, &info) != 0) return p;
        if (format != nullptr) *format = info.format;
        const uint32_t bpp = info.format == ANDROID_BITMAP_FORMAT_RGB_565 ? 2 : 4;
        void* data = nullptr;
        if (AndroidBitmap_lockPixels(mEnv, bitmap, &data) != 0) return p;
        p.width = static_cast<int>(info.width);
        p.height = static_cast<int>(info.height);
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t row = 0; row < info.height; ++row) {
            p.rgba.insert(p.rgba.end(), bytes + row * info.stride, bytes + row * info.stride + info.width * bpp);
        }
        AndroidBitmap_unlockPixels(mEnv, bitmap);
        return p;
    }

    JNIEnv* mEnv = nullptr;
    int mFd = -1;
    sp<AsyncVideoFrameDecoderWrapper> mWrapper;
    sp<RecordingListener> mListener;
};

TEST_F(WrapperEndToEnd, SyncFrameRunDeliversEachTargetsSyncFrameAndCompletesOnce) {
    ASSERT_NO_FATAL_FAILURE(init(hdClip()));
    ASSERT_EQ(OK, mWrapper->setTargetFrameTime(targetParcel({2000, 0, 1000})));
    ASSERT_EQ(OK, mWrapper->setOutputImageSize(321, 241, true));
    ASSERT_EQ(OK, mWrapper->start(0, 0));
    ASSERT_TRUE(mListener->waitForEvent({200, 202, 3}));
    const std::vector<Delivered> bitmaps = mListener->bitmaps.get();
    ASSERT_EQ(3u, bitmaps.size());
    std::set<int> requested;
    for (const Delivered& d : bitmaps) {
        requested.insert(d.requestedMs);
        int64_t syncUs = -1;
        const Picture expected = referenceSyncFrame(hdClip(), d.requestedMs * 1000LL, 320, 180, &syncUs);
        EXPECT_EQ(syncUs / 1000, d.frameMs) << "target " << d.requestedMs;
        const Picture got = read(d.bitmap);
        EXPECT_EQ(320, got.width);
        EXPECT_EQ(180, got.height);
        EXPECT_GE(psnr(expected.rgba, got.rgba), 40.0) << "target " << d.requestedMs;
    }
    EXPECT_EQ((std::set<int>{0, 1000, 2000}), requested);
    EXPECT_EQ(1u, mListener->count({200, 202, 3}));
    EXPECT_EQ(AsyncVideoFrameDecoderWrapper::STATE_COMPLETED, mWrapper->state());
}

TEST_F(WrapperEndToEnd, Rgb565BitmapsCarryTheSyncFrameInTheirFormat) {
    ASSERT_NO_FATAL_FAILURE(init(smallClip()));
    ASSERT_EQ(OK, mWrapper->setTargetFrameTime(targetParcel({3500})));
    ASSERT_EQ(OK, mWrapper->setOutputImageSize(80, 46, true));  // the picture fitted: 80 x 45
    ASSERT_EQ(OK, mWrapper->setOutputColorFormat(4));
    ASSERT_EQ(OK, mWrapper->start(0, 0));
    ASSERT_TRUE(mListener->waitForEvent({200, 202, 1}));
    const std::vector<Delivered> bitmaps = mListener->bitmaps.get();
    ASSERT_EQ(1u, bitmaps.size());
    int64_t syncUs = -1;
    const Picture expected = referenceSyncFrame(smallClip(), 3500000, 80, 45, &syncUs, true);
    EXPECT_EQ(3000, syncUs / 1000);
    int32_t format = 0;
    const Picture got = read(bitmaps[0].bitmap, &format);
    EXPECT_EQ(ANDROID_BITMAP_FORMAT_RGB_565, format);
    EXPECT_EQ(80, got.width);
    EXPECT_EQ(45, got.height);
    EXPECT_EQ(expected.rgba, got.rgba);
}

TEST_F(WrapperEndToEnd, ThousandTargetsKeepLocalReferencesWithinTheirFrames) {
    constexpr int kTargets = 1000;
    ASSERT_NO_FATAL_FAILURE(init(smallClip()));
    std::vector<int32_t> targets;
    for (int i = 0; i < kTargets; ++i) targets.push_back((i * 37) % 10000);
    ASSERT_EQ(OK, mWrapper->setTargetFrameTime(targetParcel(targets)));
    ASSERT_EQ(OK, mWrapper->setOutputImageSize(80, 45, true));
    ASSERT_EQ(OK, mWrapper->start(0, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return mListener->count({200, 202, kTargets}) == 1; },
                                       std::chrono::seconds(120)));
    EXPECT_EQ(static_cast<size_t>(kTargets), mListener->bitmaps.get().size());
    std::lock_guard<std::mutex> lock(gVmOutputLock);
    if (gVmOutputSeen) {
        EXPECT_EQ(std::string::npos, gVmOutput.find("JNI local refs")) << gVmOutput;
    }
}

}  // namespace
}  // namespace thumbdrive_test
