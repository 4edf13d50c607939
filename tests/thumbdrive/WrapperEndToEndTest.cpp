// The public wrapper with the library's own components over real clips, in an embedded Java VM: the sync-frame
// run from init to completion, its bitmaps against libavcodec's sync frames scaled with the same libyuv filter,
// a long run whose JNI local references stay within their frames; on both generator paths, the colours of
// BT.601 and BT.709 (limited and full range) and 10-bit (SDR, HLG, PQ) clips against ffmpeg's conversions of the
// same frame, and the first displayable frame of a clip whose edit list skips its start.
#include <android/bitmap.h>
#include <gtest/gtest.h>
#include <libyuv.h>

#include <fcntl.h>
#include <unistd.h>

#include <platform/PropertyStore.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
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

// Limited-range (or, with `full`, full-range) 8-bit 4:2:0 planes (chroma planes of stride cw) to R, G, B bytes,
// `step` bytes a pixel, by the standard formula with the luma weights kr, kb, rounded once.
void exactI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, double kr, double kb,
               uint8_t* out, int step, bool full = false) {
    const int cw = (width + 1) / 2;
    const double kg = 1.0 - kr - kb;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const size_t c = static_cast<size_t>(row / 2) * cw + static_cast<size_t>(x / 2);
            const size_t i = static_cast<size_t>(row) * width + x;
            const double l = full ? y[i] / 255.0 : (y[i] - 16) / 219.0;
            const double chromaScale = full ? 255.0 : 224.0;
            const double pb = (u[c] - 128) / chromaScale, pr = (v[c] - 128) / chromaScale;
            const double rgb[3] = {l + 2 * (1 - kr) * pr,
                                   l - 2 * kr * (1 - kr) / kg * pr - 2 * kb * (1 - kb) / kg * pb,
                                   l + 2 * (1 - kb) * pb};
            for (int k = 0; k < 3; ++k) {
                out[i * step + k] = static_cast<uint8_t>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255.0));
            }
            if (step == 4) out[i * step + 3] = 0xFF;
        }
    }
}

// libavcodec's sync frame at or before `timeUs`, scaled to width x height RGBA (or RGB 565 words) as the
// extractor service does, with the matrix an untagged clip of its size is shown with (BT.709 from 720 lines).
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
        const bool hd = frame->height > 576;
        if (hd) {
            // libyuv's 8-bit BT.709 constants clamp blue-from-Cb, so the reference is the exact conversion.
            std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
            exactI420(y.data(), u.data(), v.data(), width, height, 0.2126, 0.0722, rgba.data(), 4);
            if (rgb565) {
                libyuv::ABGRToARGB(rgba.data(), width * 4, rgba.data(), width * 4, width, height);
                libyuv::ARGBToRGB565(rgba.data(), width * 4, out.rgba.data(), width * 2, width, height);
            } else {
                out.rgba = std::move(rgba);
            }
        } else if (rgb565) {
            libyuv::I420ToRGB565Matrix(y.data(), width, u.data(), cw, v.data(), cw, out.rgba.data(), width * 2,
                                       &libyuv::kYuvI601Constants, width, height);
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

// The largest difference of one colour channel between two RGBA pictures of the same size.
int worstChannel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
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

    // One run of the targets on the sync-frame or the codec path, to its completion or its error; the bitmaps in
    // target order.
    void runTargets(const std::string& path, bool syncFrames, int seekOption, const std::vector<int32_t>& targets,
                    int width, int height, std::vector<Delivered>* out) {
        platform::ScopedProperty generator("qormm.avfd.vog.prefer_pivco", syncFrames ? "true" : "false");
        ASSERT_NO_FATAL_FAILURE(init(path));
        ASSERT_EQ(OK, mWrapper->setSeekOption(seekOption));
        ASSERT_EQ(OK, mWrapper->setTargetFrameTime(targetParcel(targets)));
        ASSERT_EQ(OK, mWrapper->setOutputImageSize(width, height, false));
        ASSERT_EQ(OK, mWrapper->start(0, 0));
        const Event done{200, 202, static_cast<int>(targets.size())};
        ASSERT_TRUE(mListener->events.waitFor([&](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e == done || e.msg == 100; });
        }));
        for (const Event& e : mListener->events.get()) ASSERT_NE(100, e.msg) << "error event (100, " << e.ext1 << ")";
        *out = mListener->bitmaps.get();
        std::sort(out->begin(), out->end(),
                  [](const Delivered& a, const Delivered& b) { return a.requestedMs < b.requestedMs; });
        ASSERT_EQ(targets.size(), out->size());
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
        const double quality = psnr(expected.rgba, got.rgba);
        RecordProperty("psnr_" + std::to_string(d.requestedMs), std::to_string(quality));
        // The same scaling and an exact conversion: no more than rounding apart.
        EXPECT_GE(quality, 60.0) << "target " << d.requestedMs;
        EXPECT_LE(worstChannel(expected.rgba, got.rgba), 1) << "target " << d.requestedMs;
    }
    EXPECT_EQ((std::set<int>{0, 1000, 2000}), requested);
    EXPECT_EQ(1u, mListener->count({200, 202, 3}));
    EXPECT_EQ(AsyncVideoFrameDecoderWrapper::STATE_COMPLETED, mWrapper->state());
}

// A run started without targets (an empty list is kept out of the settings) ends with the error event instead of
// never answering.
TEST_F(WrapperEndToEnd, ARunWithoutTargetsEndsWithTheError) {
    ASSERT_NO_FATAL_FAILURE(init(smallClip()));
    ASSERT_EQ(OK, mWrapper->setTargetFrameTime(targetParcel({})));
    ASSERT_EQ(OK, mWrapper->start(0, 0));
    ASSERT_TRUE(mListener->events.waitFor([](const std::vector<Event>& events) {
        return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.msg == 100; });
    }));
    EXPECT_TRUE(mListener->bitmaps.get().empty());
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

// ---- colours against ffmpeg's conversions

// The first frame of a clip as ffmpeg's filter chain makes it, in raw `pixfmt` bytes. Made once for each clip,
// filter and format: both generator paths compare with the same reference.
std::vector<uint8_t> ffmpegFirstFrame(const std::string& clip, const std::string& filter, const std::string& pixfmt) {
    static std::mutex lock;
    static std::map<std::string, std::vector<uint8_t>> made;
    std::lock_guard<std::mutex> hold(lock);
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + clip + "' -frames:v 1 -vf '" + filter +
                                "' -pix_fmt " + pixfmt + " -f rawvideo ";
    const auto found = made.find(command);
    if (found != made.end()) return found->second;
    const std::string out = testsupport::tempDir() + "/reference-" + std::to_string(made.size()) + ".raw";
    if (std::system((command + "'" + out + "'").c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return made.emplace(command, std::move(bytes)).first->second;
}

// Nearest chroma, as the converters sample it.
const char kNearestChroma[] = ":flags=accurate_rnd+full_chroma_int+neighbor";

// ffmpeg's RGB of the first frame read with the given matrix and range ("tv" limited, "pc" full).
std::vector<uint8_t> ffmpegRgb(const std::string& clip, const std::string& matrix, const std::string& range = "tv") {
    return ffmpegFirstFrame(clip, "scale=in_color_matrix=" + matrix + ":in_range=" + range + kNearestChroma, "rgb24");
}

// The exact conversion of ffmpeg's decode of the first frame (in the given range, nearest chroma) with the luma
// weights of the matrix, rounded to 8 bits.
std::vector<uint8_t> exactRgb(const std::string& clip, int width, int height, const std::string& matrix,
                              const std::string& range) {
    const bool full = range == "pc";
    // The decoded samples as they are: ffmpeg's full-range format is the J one.
    const std::vector<uint8_t> yuv = ffmpegFirstFrame(clip, "null", full ? "yuvj420p" : "yuv420p");
    const size_t cw = static_cast<size_t>(width + 1) / 2, ch = static_cast<size_t>(height + 1) / 2;
    const size_t n = static_cast<size_t>(width) * height;
    if (yuv.size() != n + 2 * cw * ch) return {};
    const double kr = matrix == "bt709" ? 0.2126 : 0.299, kb = matrix == "bt709" ? 0.0722 : 0.114;
    std::vector<uint8_t> rgb(n * 3);
    exactI420(yuv.data(), yuv.data() + n, yuv.data() + n + cw * ch, width, height, kr, kb, rgb.data(), 3, full);
    return rgb;
}

// ffmpeg's non-linear BT.2020 R'G'B' of the first frame (limited range), as n floats of each channel.
struct Signal {
    std::vector<float> r, g, b;
};
Signal ffmpegBt2020Signal(const std::string& clip, size_t n) {
    const std::vector<uint8_t> planes = ffmpegFirstFrame(
        clip, std::string("scale=in_color_matrix=bt2020:in_range=tv") + kNearestChroma, "gbrpf32le");
    Signal s;
    if (planes.size() != n * 3 * sizeof(float)) return s;
    s.g.resize(n);
    s.b.resize(n);
    s.r.resize(n);
    memcpy(s.g.data(), planes.data(), n * sizeof(float));
    memcpy(s.b.data(), planes.data() + n * sizeof(float), n * sizeof(float));
    memcpy(s.r.data(), planes.data() + 2 * n * sizeof(float), n * sizeof(float));
    return s;
}

uint8_t gamma22(double linear) {
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2)));
}

// PSNR of a bitmap's RGB against packed RGB bytes of the same size.
double psnrRgb(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& rgb) {
    if (rgb.empty() || rgba.size() / 4 * 3 != rgb.size()) return 0;
    double sum = 0;
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(rgba[i + c]) - rgb[j + c];
            sum += d * d;
        }
    }
    const double mse = sum / rgb.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ColourCase {
    const char* name;
    std::string (*clip)();
    int width, height;
    const char* matrix;  // the one the frame must be shown with
    const char* other;   // the one it must not be
    const char* range = "tv";       // of the reading it must be shown with
    const char* otherRange = "tv";  // of the one it must not be
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

std::string clipOf(const std::string& name, const std::string& args) {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    const std::string path = testsupport::tempDir() + "/" + name;
    std::ifstream existing(path);
    return existing.good() ? path : makeClip(name, args);
}

const char kFlatGop[] = " -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p";

std::string taggedBt709Hd() {
    return clipOf("bt709-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") + kFlatGop +
                                      " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv");
}
std::string untaggedHd() {
    return clipOf("untagged-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") + kFlatGop);
}
// Colour bars: saturated blues, where a clamped blue coefficient is furthest off.
std::string barsBt709Hd() {
    return clipOf("bars-bt709-hd.mp4", std::string("-f lavfi -i smptehdbars=size=1280x720:rate=10 -t 1") + kFlatGop +
                                           " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv");
}
std::string untaggedSd() {
    return clipOf("untagged-sd.mp4", std::string("-f lavfi -i testsrc2=size=640x360:rate=10 -t 1") + kFlatGop);
}
std::string taggedBt601Hd() {
    return clipOf("bt601-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") + kFlatGop +
                                      " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m");
}
// Full range, tagged as phone cameras tag it.
const char kFullRangeGop[] = " -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuvj420p -color_range pc";
std::string fullBt601Hd() {
    return clipOf("bt601-full-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") +
                                           kFullRangeGop +
                                           " -colorspace smpte170m -color_primaries bt470bg -color_trc smpte170m");
}
std::string fullBt709Hd() {
    return clipOf("bt709-full-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") +
                                           kFullRangeGop + " -colorspace bt709 -color_primaries bt709 -color_trc bt709");
}
// The same tags in limited range.
std::string limitedBt601Hd() {
    return clipOf("bt601-limited-hd.mp4", std::string("-f lavfi -i testsrc2=size=1280x720:rate=10 -t 1") + kFlatGop +
                                              " -color_range tv -colorspace smpte170m -color_primaries bt470bg "
                                              "-color_trc smpte170m");
}

class WrapperColours : public WrapperEndToEnd, public ::testing::WithParamInterface<std::tuple<ColourCase, bool>> {};

TEST_P(WrapperColours, FramesTakeTheMatrixTheirClipIsShownWith) {
    const ColourCase& c = std::get<0>(GetParam());
    const bool syncFrames = std::get<1>(GetParam());
    std::vector<Delivered> frames;
    ASSERT_NO_FATAL_FAILURE(runTargets(c.clip(), syncFrames, 0, {0}, c.width, c.height, &frames));
    const Picture got = read(frames[0].bitmap);
    ASSERT_EQ(c.width, got.width);
    ASSERT_EQ(c.height, got.height);
    const double shown = psnrRgb(got.rgba, ffmpegRgb(c.clip(), c.matrix, c.range));
    const double other = psnrRgb(got.rgba, ffmpegRgb(c.clip(), c.other, c.otherRange));
    RecordProperty("psnr_" + std::string(c.matrix) + "_" + c.range, std::to_string(shown));
    RecordProperty("psnr_" + std::string(c.other) + "_" + c.otherRange, std::to_string(other));
    EXPECT_GE(shown, 40.0) << "against ffmpeg's " << c.matrix << " (" << c.other << ": " << other << " dB)";
    EXPECT_GT(shown, other + 5.0);
    const double exact = psnrRgb(got.rgba, exactRgb(c.clip(), c.width, c.height, c.matrix, c.range));
    RecordProperty("psnr_exact", std::to_string(exact));
    EXPECT_GE(exact, 45.0) << "against the exact " << c.matrix << " conversion of ffmpeg's decode";
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WrapperColours,
    ::testing::Combine(::testing::Values(ColourCase{"TaggedBt709Hd", taggedBt709Hd, 1280, 720, "bt709", "bt601"},
                                         ColourCase{"UntaggedHd", untaggedHd, 1280, 720, "bt709", "bt601"},
                                         ColourCase{"BarsBt709Hd", barsBt709Hd, 1280, 720, "bt709", "bt601"},
                                         ColourCase{"UntaggedSd", untaggedSd, 640, 360, "bt601", "bt709"},
                                         ColourCase{"TaggedBt601Hd", taggedBt601Hd, 1280, 720, "bt601", "bt709"},
                                         ColourCase{"FullBt601Hd", fullBt601Hd, 1280, 720, "bt601", "bt601", "pc",
                                                    "tv"},
                                         ColourCase{"FullBt709Hd", fullBt709Hd, 1280, 720, "bt709", "bt709", "pc",
                                                    "tv"},
                                         ColourCase{"LimitedBt601Hd", limitedBt601Hd, 1280, 720, "bt601", "bt601",
                                                    "tv", "pc"},
                                         ColourCase{"LimitedBt709Hd", taggedBt709Hd, 1280, 720, "bt709", "bt709",
                                                    "tv", "pc"}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "SyncFrames" : "Codec");
    });

// ---- 10-bit clips

const char kTenBit[] = "-f lavfi -i testsrc2=size=320x240:rate=10 -t 1 -c:v libx265 -preset ultrafast -pix_fmt "
                       "yuv420p10le -tag:v hvc1 ";

std::string tenBitSdr() {
    return clipOf("ten-bit-sdr.mp4",
                  std::string(kTenBit) +
                      "-x265-params log-level=error:colorprim=bt709:transfer=bt709:colormatrix=bt709 "
                      "-colorspace bt709 -color_primaries bt709 -color_trc bt709");
}
std::string tenBitHlg() {
    return clipOf("ten-bit-hlg.mp4",
                  std::string(kTenBit) +
                      "-x265-params log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc "
                      "-colorspace bt2020nc -color_primaries bt2020 -color_trc arib-std-b67");
}
// PQ whose content light level is 1000 cd/m².
std::string tenBitPq() {
    return clipOf("ten-bit-pq.mp4",
                  std::string(kTenBit) +
                      "-x265-params 'log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
                      "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):"
                      "max-cll=1000,400' -colorspace bt2020nc -color_primaries bt2020 -color_trc smpte2084");
}

// The engine's SDR rendering of an HLG frame on ffmpeg's R'G'B': BT.2100 inverse OETF, the OOTF of a 200 cd/m²
// display (system gamma 0.906), BT.709 primaries, gamma 2.2.
std::vector<uint8_t> hlgToSdr(const std::string& clip, size_t n) {
    const Signal s = ffmpegBt2020Signal(clip, n);
    if (s.r.empty()) return {};
    const auto inverseOetf = [](double v) {
        const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
        return std::clamp(v <= 0.5 ? v * v / 3.0 : (std::exp((v - c) / a) + b) / 12.0, 0.0, 1.0);
    };
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        double r = inverseOetf(s.r[i]), g = inverseOetf(s.g[i]), b = inverseOetf(s.b[i]);
        const double y = 0.2627 * r + 0.6780 * g + 0.0593 * b;
        const double gain = y > 0 ? std::pow(y, 0.9064326 - 1.0) : 1.0;
        r *= gain;
        g *= gain;
        b *= gain;
        rgb[i * 3] = gamma22(1.660491 * r - 0.587641 * g - 0.072850 * b);
        rgb[i * 3 + 1] = gamma22(-0.124551 * r + 1.132900 * g - 0.008349 * b);
        rgb[i * 3 + 2] = gamma22(-0.018151 * r - 0.100579 * g + 1.118730 * b);
    }
    return rgb;
}

// The engine's SDR rendering of a PQ frame whose content peak is `peakNits`, on ffmpeg's R'G'B': the ST 2084 EOTF
// with the peak at 1.0, through Display P3, the static tone curve on the largest channel, into BT.709 at
// 200 cd/m², gamma 2.2.
std::vector<uint8_t> pqToSdr(const std::string& clip, size_t n, double peakNits) {
    const Signal s = ffmpegBt2020Signal(clip, n);
    if (s.r.empty()) return {};
    const auto eotf = [peakNits](double v) {
        const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 32.0, c1 = 3424.0 / 4096.0, c2 = 2413.0 / 128.0,
                     c3 = 2392.0 / 128.0;
        const double t = std::pow(std::clamp(v, 0.0, 1.0), 1.0 / m2);
        return std::pow(std::max(t - c1, 0.0) / (c2 - c3 * t), 1.0 / m1) * 10000.0 / peakNits;
    };
    // The static curve of the peak shown at 200 cd/m².
    const double lout = 200.0, ls = peakNits;
    const double knee = std::round(0.125 * lout * lout / (1000.0 * std::sqrt(ls / 1000.0)));
    const double p = knee / ls, t = lout / ls, d = p - 1.0;
    const double gg = (p - t) * d / (1.0 - t), ga = gg * gg;
    const double sq = std::sqrt(d * d + 4.0 * d * ga / (p - t));
    const double be = p + 2.0 * ga / (d + sq), al = (p + 1.0 - sq) / 2.0;
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const double r = eotf(s.r[i]), g = eotf(s.g[i]), b = eotf(s.b[i]);
        double pr = 1.343578 * r - 0.282180 * g - 0.061399 * b;
        double pg = -0.065297 * r + 1.075788 * g - 0.010490 * b;
        double pb = 0.002822 * r - 0.019599 * g + 1.016777 * b;
        const double l = std::clamp(std::max({pr, pg, pb}), 0.0, 1.0);
        const double ratio = l > p ? (be - ga / (l - al)) / std::max(1e-6, l) : 1.0;
        pr *= ratio;
        pg *= ratio;
        pb *= ratio;
        const double scale = peakNits / lout;
        rgb[i * 3] = gamma22(scale * (1.224940 * pr - 0.224940 * pg));
        rgb[i * 3 + 1] = gamma22(scale * (-0.042057 * pr + 1.042057 * pg));
        rgb[i * 3 + 2] = gamma22(scale * (-0.019638 * pr - 0.078636 * pg + 1.098273 * pb));
    }
    return rgb;
}

struct TenBitCase {
    const char* name;
    std::string (*clip)();
    std::vector<uint8_t> (*reference)(const std::string& clip);
    double minPsnr;
};
void PrintTo(const TenBitCase& c, std::ostream* os) { *os << c.name; }

class WrapperTenBit : public WrapperEndToEnd, public ::testing::WithParamInterface<std::tuple<TenBitCase, bool>> {};

TEST_P(WrapperTenBit, FramesAreConvertedAndToneMappedLikeTheReference) {
    const TenBitCase& c = std::get<0>(GetParam());
    std::vector<Delivered> frames;
    ASSERT_NO_FATAL_FAILURE(runTargets(c.clip(), std::get<1>(GetParam()), 0, {0}, 320, 240, &frames));
    const Picture got = read(frames[0].bitmap);
    ASSERT_EQ(320, got.width);
    ASSERT_EQ(240, got.height);
    const double value = psnrRgb(got.rgba, c.reference(c.clip()));
    RecordProperty("psnr", std::to_string(value));
    EXPECT_GE(value, c.minPsnr);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WrapperTenBit,
    ::testing::Combine(
        ::testing::Values(
            TenBitCase{"Sdr", tenBitSdr, [](const std::string& clip) { return ffmpegRgb(clip, "bt709"); }, 40.0},
            TenBitCase{"Hlg", tenBitHlg, [](const std::string& clip) { return hlgToSdr(clip, 320 * 240); }, 40.0},
            TenBitCase{"Pq", tenBitPq, [](const std::string& clip) { return pqToSdr(clip, 320 * 240, 1000.0); },
                       40.0}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "SyncFrames" : "Codec");
    });

// ---- a clip whose edit list skips its start

// 3 s at 30 fps with a sync frame each second, cut 0.6 s after a sync frame: the 18 frames before the edit
// (the first of them a sync frame) are never shown; the first shown frame is a P-frame at 0, the first shown sync
// frame is at 400 ms.
std::string editedClip() {
    static const std::string path = [] {
        const std::string base =
            clipOf("edit-base.mp4", "-f lavfi -i testsrc2=size=160x120:rate=30 -t 3 -c:v libx264 -preset ultrafast "
                                    "-g 30 -keyint_min 30 -sc_threshold 0 -bf 0 -pix_fmt yuv420p");
        const std::string cut = testsupport::tempDir() + "/edit-cut.mp4";
        const std::string command = "ffmpeg -nostdin -v error -y -ss 0.567 -i '" + base + "' -c copy '" + cut + "'";
        return std::system(command.c_str()) == 0 ? cut : std::string();
    }();
    return path;
}

TEST_F(WrapperEndToEnd, SyncFramesOfAnEditedClipAreFramesItShows) {
    std::vector<Delivered> frames;
    ASSERT_NO_FATAL_FAILURE(runTargets(editedClip(), true, 0, {0, 400}, 160, 120, &frames));
    for (const Delivered& d : frames) EXPECT_EQ(400, d.frameMs) << "target " << d.requestedMs;
}

TEST_F(WrapperEndToEnd, CodecFramesOfAnEditedClipStartAtItsFirstShownFrame) {
    std::vector<Delivered> frames;
    ASSERT_NO_FATAL_FAILURE(runTargets(editedClip(), false, 0, {0}, 160, 120, &frames));
    EXPECT_EQ(0, frames[0].frameMs);
}

}  // namespace
}  // namespace thumbdrive_test
