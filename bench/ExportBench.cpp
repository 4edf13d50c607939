// A whole export of the reference timeline through the framework controller (the calls the Java bridge makes),
// beside its floors measured in the same run: FFmpeg decoding both clips and encoding their frames with libx264's
// own settings for the preset and AAC, as the ffmpeg tool does ("plain"); the same with the libx264 settings the
// platform encoder used as a zero-latency stream encoder (sliced threads, no look-ahead, four threads: "engine
// settings"); and the plain floor with the least GL work a frame needs — one upload of the decoded planes, one
// textured draw into an RGBA target of the encoder's size and its read-back, converted for the encoder as the
// platform encoder converts its surface frames ("gl"). B-frames are off in all of them, as in the export.
//
// Both floors run on the benchmark's thread, one frame after the other, as the ffmpeg tool drives its codecs (the
// codecs keep their own threads); the engine runs its decoders, renderer and encoder on threads of their own.
//
// Timeline: two clips (testsrc2, mandelbrot; AAC 48 kHz stereo) on a media layer joined by a 1 s fade laid over the
// cut; output H.264 at the clips' bitrate, one key frame a second, AAC 128 kb/s. CI runs it at 320x180 with 2 s
// clips; CUTLINE_EXPORT_BENCH_SIZE (e.g. "1920x1080") and CUTLINE_EXPORT_BENCH_SECONDS set the reference sizes.
// The same timeline is previewed, and a long one with speed regions exported for the audio/video drift.
//
// Counters of every export: "wall_s", "cpu_s" (the process's user + system time), "rss_MB" (peak resident memory,
// its mark reset at the start), "frames", "wakeups" (voluntary context switches of all its threads). The engine's
// run adds "pools_MB" (its render-target pools), "first_packet_s" (from play to the first encoded video frame out
// of libavcodec), "show_s" (from show to its done event), "egl_init_s" (the engine's first eglInitialize) and, over
// its steady state (25 % to 75 % of the export): "allocs/frame" (operator new, every thread), "draws/frame",
// "uploads/frame", "readbacks/frame", "copies/frame", "gl_ms/frame" (time inside those GL calls and
// glFinish/glFlush, every thread) and "gl_share" (that time over the frame interval).
#include "AllocationCounter.h"
#include "BenchGl.h"
#include "BenchMedia.h"
#include "BenchShort.h"
#include "BenchTimeline.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <log/log.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// GL calls counted and timed while the flag is up; each forwards to the next definition (the GL library).
namespace {
std::atomic<bool> gGlCounting{false};
std::atomic<uint64_t> gDraws{0}, gUploads{0}, gReadbacks{0}, gCopies{0}, gGlNanos{0};
// Set while the engine exports; the steady-clock time of its first encoded video frame, 0 until then.
std::atomic<bool> gWatchFirstPacket{false};
std::atomic<int64_t> gFirstPacketNanos{0};
// The duration of the engine's first eglInitialize, 0 before it.
std::atomic<int64_t> gFirstEglInitNanos{0};

template <typename F>
F nextGl(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs the real call, adding its time and one to `count` while counting.
template <typename F, typename... A>
void timedGl(std::atomic<uint64_t>* count, F real, A... args) {
    if (!gGlCounting.load(std::memory_order_relaxed)) {
        real(args...);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    real(args...);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    gGlNanos.fetch_add(static_cast<uint64_t>(nanos.count()), std::memory_order_relaxed);
    if (count != nullptr) count->fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The GL library's own entry points are counted (the platform layer's forms of these calls end in them), not
// the platform layer's that the GL header maps the names to.
#undef glDrawArrays
#undef glDrawElements
#undef glTexSubImage2D
#undef glTexImage2D
#undef glReadPixels
#undef glBlitFramebuffer
#undef glFinish

extern "C" {
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static auto real = nextGl<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    timedGl(&gDraws, real, mode, first, count);
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = nextGl<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    timedGl(&gDraws, real, mode, count, type, indices);
}
void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     const void* pixels) {
    static auto real =
        nextGl<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>("glTexSubImage2D");
    timedGl(&gUploads, real, target, level, x, y, w, h, format, type, pixels);
}
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const void* pixels) {
    static auto real =
        nextGl<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    // Allocations without pixels are no uploads.
    timedGl(pixels != nullptr ? &gUploads : nullptr, real, target, level, internalFormat, w, h, border, format, type,
            pixels);
}
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    static auto real = nextGl<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    timedGl(&gReadbacks, real, x, y, w, h, format, type, pixels);
}
void glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                       GLbitfield mask, GLenum filter) {
    static auto real = nextGl<void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
        "glBlitFramebuffer");
    timedGl(&gCopies, real, sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h) {
    static auto real =
        nextGl<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
    timedGl(&gCopies, real, target, level, xo, yo, x, y, w, h);
}
void glFinish(void) {
    static auto real = nextGl<void (*)()>("glFinish");
    timedGl(nullptr, real);
}
void glFlush(void) {
    static auto real = nextGl<void (*)()>("glFlush");
    timedGl(nullptr, real);
}

// The engine's first eglInitialize (the platform's, which the EGL header names it by): how long it took.
EGLBoolean cutline_eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    static auto real = nextGl<EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*)>("cutline_eglInitialize");
    const auto start = std::chrono::steady_clock::now();
    const EGLBoolean ok = real(dpy, major, minor);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    int64_t none = 0;
    gFirstEglInitNanos.compare_exchange_strong(none, std::max<int64_t>(1, nanos.count()));
    return ok;
}

// The first encoded video frame of the engine's export: the time it leaves libavcodec.
int avcodec_receive_packet(AVCodecContext* ctx, AVPacket* packet) {
    static auto real = nextGl<int (*)(AVCodecContext*, AVPacket*)>("avcodec_receive_packet");
    const int err = real(ctx, packet);
    if (err == 0 && gWatchFirstPacket.load(std::memory_order_relaxed) && ctx->codec_type == AVMEDIA_TYPE_VIDEO &&
        gFirstPacketNanos.load(std::memory_order_relaxed) == 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        gFirstPacketNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    }
    return err;
}
}

namespace {

using benchtimeline::Timeline;

constexpr int kFps = 30;
constexpr int kReferenceBitrate = 10000000;  // at 1920x1080, scaled by area for other sizes
constexpr int kAudioBitrate = 128000;
constexpr int kCodecThreads = 4;  // as the platform's codecs
constexpr auto kExportTimeout = std::chrono::minutes(10);
// The export's render targets: the primary and secondary pools of four RGBA buffers of the output size.
constexpr int kRenderTargetPools = 2;
constexpr int kRenderTargetsPerPool = 4;

const bool kQuietLog = [] {
    // CUTLINE_LOG_PRIORITY shows the engine's log from that priority on (none by default).
    const char* priority = std::getenv("CUTLINE_LOG_PRIORITY");
    platform::setStderrLogPriority(priority != nullptr ? std::atoi(priority) : ANDROID_LOG_FATAL);
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

struct Reference {
    int width = 320;
    int height = 180;
    int seconds = 2;
    int bitrate() const {
        const double area = static_cast<double>(width) * height / (1920.0 * 1080.0);
        return std::max(500000, static_cast<int>(kReferenceBitrate * area));
    }
    int64_t clipMs() const { return int64_t{seconds} * 1000; }
    int frames() const { return 2 * seconds * kFps; }
    std::string tag() const {
        return std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(seconds) + "s";
    }
};

const Reference& reference() {
    static const Reference r = [] {
        Reference ref;
        if (const char* size = std::getenv("CUTLINE_EXPORT_BENCH_SIZE")) {
            int w = 0, h = 0;
            if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
                ref.width = w;
                ref.height = h;
            }
        }
        if (const char* seconds = std::getenv("CUTLINE_EXPORT_BENCH_SECONDS"))
            ref.seconds = std::max(2, std::atoi(seconds));
        return ref;
    }();
    return r;
}

// The two clips of the reference timeline, made once per size.
std::vector<std::string> clips() {
    const Reference& r = reference();
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const std::string rate = std::to_string(r.bitrate());
    auto make = [&](const char* source, int tone) {
        return benchtimeline::clip(std::string("export-") + source + "-" + r.tag(), source, size, tone,
                                   std::to_string(r.seconds),
                                   "-preset veryfast -g 30 -b:v " + rate + " -maxrate " + rate + " -bufsize " + rate +
                                       " -b:a 128k");
    };
    return {make("testsrc2", 440), make("mandelbrot", 660)};
}

// Per process, so that runs side by side do not write one file.
std::string outputPath(const char* name) {
    return "/dev/shm/cutline-export-bench-" + std::string(name) + "-" + std::to_string(getuid()) + "-" +
           std::to_string(getpid()) + ".mp4";
}

// Outputs stay in place when CUTLINE_EXPORT_BENCH_KEEP is set, to be checked.
void removeOutput(const std::string& path) {
    if (std::getenv("CUTLINE_EXPORT_BENCH_KEEP") == nullptr) unlink(path.c_str());
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Voluntary context switches of every thread of the process so far, the ended ones included: each is a thread
// going to sleep, so each is one wake-up.
double wakeups() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_nvcsw);
}

// Resets the peak resident mark to the current size (Linux "clear_refs" 5).
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Wall and CPU time and peak memory of one run, reported as counters.
class RunMeter {
public:
    RunMeter() : mStart(std::chrono::steady_clock::now()), mCpu(cpuSeconds()), mWakeups(wakeups()) { resetPeakRss(); }
    void report(benchmark::State& state, int frames) {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        state.SetIterationTime(wall);
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpuSeconds() - mCpu;
        state.counters["rss_MB"] = peakRssMb();
        state.counters["frames"] = frames;
        state.counters["wakeups"] = wakeups() - mWakeups;
    }

private:
    std::chrono::steady_clock::time_point mStart;
    double mCpu;
    double mWakeups;
};

// The libx264 settings of a floor: the preset's own (threads and look-ahead as libx264 chooses them, what a user
// of the ffmpeg tool gets), or those of a zero-latency stream encoder, as the platform encoder had them.
enum class X264Settings { kPreset, kZeroLatency };

// libx264 and AAC, the encoder's rate, key frames and profile as the export asks for them, into an MP4 file.
class FloorEncoder {
public:
    FloorEncoder(const std::string& path, const Reference& r, const AVCodecParameters* audioIn, X264Settings settings) {
        avformat_alloc_output_context2(&mFormat, nullptr, "mp4", path.c_str());
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        mVideo = avcodec_alloc_context3(x264);
        mVideo->width = r.width;
        mVideo->height = r.height;
        mVideo->pix_fmt = AV_PIX_FMT_YUV420P;
        mVideo->time_base = AVRational{1, kFps};
        mVideo->framerate = AVRational{kFps, 1};
        mVideo->bit_rate = r.bitrate();
        mVideo->rc_max_rate = r.bitrate();
        mVideo->rc_buffer_size = r.bitrate();
        mVideo->gop_size = kFps;
        mVideo->max_b_frames = 0;
        mVideo->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(mVideo->priv_data, "preset", "veryfast", 0);
        av_opt_set(mVideo->priv_data, "profile", "high", 0);
        if (settings == X264Settings::kZeroLatency) {
            mVideo->thread_count = kCodecThreads;
            av_opt_set(mVideo->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:sliced-threads=1:force-cfr=1",
                       0);
        }
        avcodec_open2(mVideo, x264, nullptr);
        mVideoStream = avformat_new_stream(mFormat, nullptr);
        avcodec_parameters_from_context(mVideoStream->codecpar, mVideo);
        mVideoStream->time_base = mVideo->time_base;

        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        mAudio = avcodec_alloc_context3(aac);
        mAudio->sample_rate = audioIn->sample_rate;
        av_channel_layout_copy(&mAudio->ch_layout, &audioIn->ch_layout);
        mAudio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        mAudio->bit_rate = kAudioBitrate;
        mAudio->time_base = AVRational{1, audioIn->sample_rate};
        mAudio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        avcodec_open2(mAudio, aac, nullptr);
        mAudioStream = avformat_new_stream(mFormat, nullptr);
        avcodec_parameters_from_context(mAudioStream->codecpar, mAudio);
        mAudioStream->time_base = mAudio->time_base;

        avio_open(&mFormat->pb, path.c_str(), AVIO_FLAG_WRITE);
        mOpen = avformat_write_header(mFormat, nullptr) >= 0;
        mPacket = av_packet_alloc();
    }
    ~FloorEncoder() {
        send(mVideo, mVideoStream, nullptr);
        send(mAudio, mAudioStream, nullptr);
        if (mOpen) av_write_trailer(mFormat);
        avio_closep(&mFormat->pb);
        avformat_free_context(mFormat);
        av_packet_free(&mPacket);
        avcodec_free_context(&mVideo);
        avcodec_free_context(&mAudio);
    }
    FloorEncoder(const FloorEncoder&) = delete;
    FloorEncoder& operator=(const FloorEncoder&) = delete;

    void video(AVFrame* frame) {
        frame->pts = mVideoFrames++;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        send(mVideo, mVideoStream, frame);
    }
    void audio(AVFrame* frame) {
        frame->pts = mAudioSamples;
        mAudioSamples += frame->nb_samples;
        send(mAudio, mAudioStream, frame);
    }
    int frames() const { return static_cast<int>(mVideoFrames); }

private:
    void send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        avcodec_send_frame(codec, frame);
        while (avcodec_receive_packet(codec, mPacket) == 0) {
            av_packet_rescale_ts(mPacket, codec->time_base, stream->time_base);
            mPacket->stream_index = stream->index;
            if (mOpen) av_interleaved_write_frame(mFormat, mPacket);
        }
    }

    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mVideo = nullptr;
    AVCodecContext* mAudio = nullptr;
    AVStream* mVideoStream = nullptr;
    AVStream* mAudioStream = nullptr;
    AVPacket* mPacket = nullptr;
    int64_t mVideoFrames = 0;
    int64_t mAudioSamples = 0;
    bool mOpen = false;
};

// The least GL work of a frame: the decoded planes uploaded into three textures, one draw converting them to RGB
// into an RGBA target of the output size, its read-back, and the platform encoder's RGBA to YUV conversion.
class GlStage {
public:
    explicit GlStage(const Reference& r) : mWidth(r.width), mHeight(r.height) {
        mProgram = rawQuadProgram(
            "#version 320 es\nprecision highp float;in highp vec2 vUV;in highp vec4 outPosition;"
            "uniform sampler2D uY;uniform sampler2D uU;uniform sampler2D uV;out vec4 o;"
            "void main(){vec2 uv=vUV;float y=1.164*(texture(uY,uv).r-0.0625);"
            "float u=texture(uU,uv).r-0.5;float v=texture(uV,uv).r-0.5;"
            "o=vec4(y+1.596*v,y-0.392*u-0.813*v,y+2.017*u,1.0);}");
        const char* samplers[] = {"uY", "uU", "uV"};
        glGenTextures(3, mPlanes);
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, mPlanes[i]);
            const int shift = i == 0 ? 0 : 1;
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, mWidth >> shift, mHeight >> shift);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glUniform1i(glGetUniformLocation(mProgram, samplers[i]), i);
        }
        // The target on a unit of its own, so that it is never sampled.
        glActiveTexture(GL_TEXTURE3);
        glGenTextures(1, &mTarget);
        glBindTexture(GL_TEXTURE_2D, mTarget);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, mWidth, mHeight);
        glGenFramebuffers(1, &mFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTarget, 0);
        glViewport(0, 0, mWidth, mHeight);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        mRgba.resize(static_cast<size_t>(mWidth) * mHeight * 4);
        mSws = sws_getContext(mWidth, mHeight, AV_PIX_FMT_RGBA, mWidth, mHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(mSws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU601), 0,
                                 0, 1 << 16, 1 << 16);
        mOut = av_frame_alloc();
        mOut->format = AV_PIX_FMT_YUV420P;
        mOut->width = mWidth;
        mOut->height = mHeight;
        av_frame_get_buffer(mOut, 0);
    }
    ~GlStage() {
        av_frame_free(&mOut);
        sws_freeContext(mSws);
        glDisableVertexAttribArray(0);
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteTextures(1, &mTarget);
        glDeleteTextures(3, mPlanes);
        glUseProgram(0);
        glDeleteProgram(mProgram);
    }
    GlStage(const GlStage&) = delete;
    GlStage& operator=(const GlStage&) = delete;

    AVFrame* render(const AVFrame* decoded) {
        for (int i = 0; i < 3; ++i) {
            const int shift = i == 0 ? 0 : 1;
            glActiveTexture(GL_TEXTURE0 + i);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, decoded->linesize[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mWidth >> shift, mHeight >> shift, GL_RED, GL_UNSIGNED_BYTE,
                            decoded->data[i]);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, mRgba.data());
        av_frame_make_writable(mOut);
        const uint8_t* planes[1] = {mRgba.data()};
        const int strides[1] = {mWidth * 4};
        sws_scale(mSws, planes, strides, 0, mHeight, mOut->data, mOut->linesize);
        return mOut;
    }

private:
    static constexpr float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    int mWidth, mHeight;
    GLuint mProgram = 0;
    GLuint mPlanes[3] = {};
    GLuint mTarget = 0;
    GLuint mFramebuffer = 0;
    std::vector<uint8_t> mRgba;
    SwsContext* mSws = nullptr;
    AVFrame* mOut = nullptr;
};

// Decodes a clip with libavcodec on `videoThreads` video threads (0: libavcodec's choice), handing on every video
// and audio frame.
template <typename OnVideo, typename OnAudio>
void decodeClip(const std::string& path, int videoThreads, OnVideo&& onVideo, OnAudio&& onAudio) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(format, nullptr);
    AVCodecContext* codecs[2] = {nullptr, nullptr};
    int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                      av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
    for (int k = 0; k < 2; ++k) {
        if (streams[k] < 0) continue;
        const AVCodecParameters* par = format->streams[streams[k]]->codecpar;
        codecs[k] = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        avcodec_parameters_to_context(codecs[k], par);
        if (k == 0) codecs[k]->thread_count = videoThreads;
        avcodec_open2(codecs[k], codecs[k]->codec, nullptr);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](int k) {
        while (avcodec_receive_frame(codecs[k], frame) == 0) {
            k == 0 ? onVideo(frame) : onAudio(frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int k = 0; k < 2; ++k) {
            if (codecs[k] != nullptr && packet->stream_index == streams[k]) {
                avcodec_send_packet(codecs[k], packet);
                drain(k);
            }
        }
        av_packet_unref(packet);
    }
    for (int k = 0; k < 2; ++k) {
        if (codecs[k] == nullptr) continue;
        avcodec_send_packet(codecs[k], nullptr);
        drain(k);
        avcodec_free_context(&codecs[k]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
}

AVCodecParameters* audioParameters(const std::string& path) {
    AVFormatContext* format = nullptr;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
        avformat_find_stream_info(format, nullptr);
        const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio >= 0) avcodec_parameters_copy(par, format->streams[audio]->codecpar);
        avformat_close_input(&format);
    }
    return par;
}

// The floors: `withGl` adds the GL stage on the benchmark thread's own context. The decoders take their threads
// as the ffmpeg tool gives them, except in the floor of the zero-latency settings, which keeps the platform's.
void runFloor(benchmark::State& state, bool withGl, X264Settings settings) {
    const Reference& r = reference();
    const std::vector<std::string> inputs = clips();
    if (inputs[0].empty() || inputs[1].empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    const std::string out = outputPath(withGl ? "glfloor" : settings == X264Settings::kPreset ? "floor" : "zlfloor");
    const int decoderThreads = settings == X264Settings::kPreset ? 0 : kCodecThreads;
    AVCodecParameters* audioIn = audioParameters(inputs[0]);
    for (auto _ : state) {
        RunMeter meter;
        int frames = 0;
        {
            std::unique_ptr<BenchGlContext> gl;
            std::unique_ptr<GlStage> stage;
            if (withGl) {
                gl = std::make_unique<BenchGlContext>();
                stage = std::make_unique<GlStage>(r);
            }
            FloorEncoder encoder(out, r, audioIn, settings);
            for (const std::string& clip : inputs) {
                decodeClip(
                    clip, decoderThreads, [&](AVFrame* f) { encoder.video(stage ? stage->render(f) : f); },
                    [&](AVFrame* f) { encoder.audio(f); });
            }
            frames = encoder.frames();
        }
        meter.report(state, frames);
    }
    avcodec_parameters_free(&audioIn);
    removeOutput(out);
}

void BM_PlainFloor(benchmark::State& state) { runFloor(state, false, X264Settings::kPreset); }
BENCHMARK(BM_PlainFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ZeroLatencyFloor(benchmark::State& state) { runFloor(state, false, X264Settings::kZeroLatency); }
BENCHMARK(BM_ZeroLatencyFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_GlFloor(benchmark::State& state) { runFloor(state, true, X264Settings::kPreset); }
BENCHMARK(BM_GlFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The controller's events the export waits for: written (2), error (100) and element error (101).
class ExportListener : public benchtimeline::ControllerListener {
public:
    static constexpr int kWritten = 2;
    static constexpr int kShowDone = 3;
    static constexpr int kError = 100;
    static constexpr int kElementError = 101;

    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override {
        int32_t type = 0;
        data->findInt("type", &type);
        if (type == kShowDone) {
            std::lock_guard<std::mutex> l(mLock);
            if (mShownAt == std::chrono::steady_clock::time_point()) mShownAt = std::chrono::steady_clock::now();
            return;
        }
        if (type != kWritten && type != kError && type != kElementError) return;
        std::lock_guard<std::mutex> l(mLock);
        mResult = type;
        mChanged.notify_all();
    }

    // When the first show was done, the epoch while it was not.
    std::chrono::steady_clock::time_point shownAt() {
        std::lock_guard<std::mutex> l(mLock);
        return mShownAt;
    }
    // The final event, 0 while there is none.
    int result() {
        std::lock_guard<std::mutex> l(mLock);
        return mResult;
    }
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, timeout, [this] { return mResult != 0; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int mResult = 0;
    std::chrono::steady_clock::time_point mShownAt;
};

Timeline referenceTimeline(const std::vector<std::string>& inputs) {
    const Reference& r = reference();
    Timeline t;
    t.clips = inputs;
    t.width = r.width;
    t.height = r.height;
    t.clipMs = r.clipMs();
    return t;
}

// Export settings of the reference output into `fd`, which the settings close when they go.
std::shared_ptr<ZUCore::ExportInfo> exportInfo(const Timeline& t, int bitrate, int fd) {
    auto info = std::shared_ptr<ZUCore::ExportInfo>(new ZUCore::ExportInfo(), [fd](ZUCore::ExportInfo* p) {
        delete p;
        close(fd);
    });
    info->setFd(fd);
    info->setWidth(t.width);
    info->setHeight(t.height);
    info->setBitDepth(8);
    info->setFrameRate(kFps);
    info->setVideoCodecType(VIDEO_CODEC_AVC);
    info->setVideoBitrate(bitrate);
    info->setPreserveAudio(true);
    info->setContentColorType(ZUCore::CONTENT_COLOR_SDR);
    info->setBframeEncodeType(static_cast<ZUCore::FrameEncodeType>(1));    // off
    info->setContentOriginType(static_cast<ZUCore::ContentOriginType>(2));  // edited
    info->createReferenceInfo();
    return info;
}

// The controller with its listener, the timeline built, exporting into `out`, shown and playing; `shown` and
// `played` get the times of the show and play calls.
std::shared_ptr<ZUFramework::ZuFrameworkController> startExport(
    const std::shared_ptr<ExportListener>& listener, const Timeline& t, const std::string& out,
    std::chrono::steady_clock::time_point* shown = nullptr, std::chrono::steady_clock::time_point* played = nullptr) {
    const int fd = open(out.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    auto controller = benchtimeline::startController(listener, t, 0, ZUCore::VIEW_MODE_EXPORT,
                                                     benchtimeline::kEditorFramework,
                                                     exportInfo(t, reference().bitrate(), fd));
    if (shown != nullptr) *shown = std::chrono::steady_clock::now();
    controller->show();
    if (played != nullptr) *played = std::chrono::steady_clock::now();
    controller->play();
    return controller;
}

// Counters of the GL calls and allocations at one moment.
struct Snapshot {
    static Snapshot take(int64_t positionMs) {
        return Snapshot{positionMs,
                        std::chrono::steady_clock::now(),
                        gAllocations.load(),
                        gDraws.load(),
                        gUploads.load(),
                        gReadbacks.load(),
                        gCopies.load(),
                        gGlNanos.load()};
    }
    int64_t positionMs;
    std::chrono::steady_clock::time_point when;
    uint64_t allocations, draws, uploads, readbacks, copies, glNanos;
};

void BM_EngineExport(benchmark::State& state) {
    const Reference& r = reference();
    const std::vector<std::string> inputs = clips();
    if (inputs[0].empty() || inputs[1].empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    const std::string out = outputPath("engine");
    const Timeline timeline = referenceTimeline(inputs);
    const int64_t totalMs = timeline.totalMs();
    for (auto _ : state) {
        RunMeter meter;
        auto listener = std::make_shared<ExportListener>();
        gFirstPacketNanos = 0;
        gWatchFirstPacket = true;
        std::chrono::steady_clock::time_point played, shown;
        auto controller = startExport(listener, timeline, out, &shown, &played);

        // Steady state: from a quarter to three quarters of the timeline.
        gGlCounting = true;
        Snapshot first{}, last{};
        bool haveFirst = false, haveLast = false;
        const auto deadline = std::chrono::steady_clock::now() + kExportTimeout;
        while (!listener->waitFor(std::chrono::milliseconds(5)) && std::chrono::steady_clock::now() < deadline) {
            const int64_t position = controller->getExportPosition();
            if (!haveFirst && position >= totalMs / 4) {
                first = Snapshot::take(position);
                haveFirst = true;
            } else if (haveFirst && !haveLast && position >= totalMs * 3 / 4) {
                last = Snapshot::take(position);
                haveLast = true;
            }
        }
        gGlCounting = false;
        gWatchFirstPacket = false;
        const int result = listener->result();
        controller->finalize();
        benchtimeline::releaseController(std::move(controller));
        meter.report(state, r.frames());
        const int64_t firstPacket = gFirstPacketNanos.load();
        state.counters["first_packet_s"] =
            firstPacket > 0
                ? static_cast<double>(
                      firstPacket -
                      std::chrono::duration_cast<std::chrono::nanoseconds>(played.time_since_epoch()).count()) /
                      1e9
                : -1.0;
        const auto shownAt = listener->shownAt();
        state.counters["show_s"] = shownAt != std::chrono::steady_clock::time_point()
                                       ? std::chrono::duration<double>(shownAt - shown).count()
                                       : -1.0;
        state.counters["egl_init_s"] = static_cast<double>(gFirstEglInitNanos.load()) / 1e9;
        state.counters["pools_MB"] = kRenderTargetPools * kRenderTargetsPerPool * r.width * r.height * 4.0 / (1 << 20);
        if (result != ExportListener::kWritten) {
            state.SkipWithError(result == 0 ? "no export event in time" : "the export reported an error");
            break;
        }
        if (haveFirst && haveLast && last.positionMs > first.positionMs) {
            const double frames = static_cast<double>(last.positionMs - first.positionMs) * kFps / 1000.0;
            const double seconds = std::chrono::duration<double>(last.when - first.when).count();
            const double glSeconds = static_cast<double>(last.glNanos - first.glNanos) / 1e9;
            state.counters["allocs/frame"] = static_cast<double>(last.allocations - first.allocations) / frames;
            state.counters["draws/frame"] = static_cast<double>(last.draws - first.draws) / frames;
            state.counters["uploads/frame"] = static_cast<double>(last.uploads - first.uploads) / frames;
            state.counters["readbacks/frame"] = static_cast<double>(last.readbacks - first.readbacks) / frames;
            state.counters["copies/frame"] = static_cast<double>(last.copies - first.copies) / frames;
            state.counters["gl_ms/frame"] = glSeconds * 1000.0 / frames;
            state.counters["gl_share"] = seconds > 0 ? glSeconds / seconds : 0.0;
        }
    }
    removeOutput(out);
}
BENCHMARK(BM_EngineExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);


// Preview of the reference timeline into our preview surface at the reference size (argument 3) or two thirds of
// it (2): frames shown a second over the stretch that played, the timeline frames of that stretch not shown, and
// where it played from and to ("from_ms", "to_ms"; "stalled" 1 when the position stood still before the window's
// end, half a second before the timeline's; a second after the start in the short run).
void BM_Preview(benchmark::State& state) {
    const Reference& r = reference();
    const std::vector<std::string> inputs = clips();
    if (inputs[0].empty() || inputs[1].empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    Timeline t = referenceTimeline(inputs);
    t.width = (r.width * static_cast<int>(state.range(0)) / 3) & ~1;
    t.height = (r.height * static_cast<int>(state.range(0)) / 3) & ~1;
    const auto window =
        std::chrono::milliseconds(benchShortOr(std::max<int64_t>(1000, t.totalMs() - 500), int64_t{1000}));
    for (auto _ : state) {
        // The preview runs as a player: in the editor's preview the end of the active item ends its layer.
        auto listener = std::make_shared<ExportListener>();
        auto preview = std::make_unique<benchtimeline::Preview>(listener, t);
        const auto& surface = preview->surface;
        const auto& controller = preview->controller;
        controller->show();
        controller->play();
        if (!surface->waitForFrames(1, 30000)) {
            state.SkipWithError("no preview frame");
            break;
        }
        // Sampled every 100 ms until the window ends or the position has stood still for three seconds (a stall,
        // or the end): the figures cover the stretch that played.
        const size_t shownBefore = surface->frames().size();
        const int64_t positionBefore = controller->getCurrentMediaPosition();
        const auto start = std::chrono::steady_clock::now();
        auto lastMove = start;
        int64_t positionAfter = positionBefore;
        size_t shownAfter = shownBefore;
        while (std::chrono::steady_clock::now() - start < window &&
               std::chrono::steady_clock::now() - lastMove < std::chrono::seconds(3)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int64_t position = controller->getCurrentMediaPosition();
            if (position != positionAfter) {
                positionAfter = position;
                shownAfter = surface->frames().size();
                lastMove = std::chrono::steady_clock::now();
            }
        }
        const bool stalled = std::chrono::steady_clock::now() - start < window;
        const size_t shown = shownAfter - shownBefore;
        const double seconds = std::chrono::duration<double>(lastMove - start).count();
        preview.reset();
        const double expected = static_cast<double>(positionAfter - positionBefore) * kFps / 1000.0;
        const double dropped = std::max(0.0, expected - static_cast<double>(shown));
        state.SetIterationTime(seconds);
        state.counters["height"] = t.height;
        state.counters["timeline_ms"] = static_cast<double>(t.totalMs());
        state.counters["from_ms"] = static_cast<double>(positionBefore);
        state.counters["to_ms"] = static_cast<double>(positionAfter);
        state.counters["stalled"] = stalled ? 1 : 0;
        state.counters["fps"] = seconds > 0 ? static_cast<double>(shown) / seconds : 0.0;
        state.counters["expected"] = expected;
        state.counters["dropped"] = dropped;
        state.counters["dropped_share"] = expected > 0 ? dropped / expected : 0.0;
    }
}
// The short run previews at two thirds alone.
BENCHMARK(BM_Preview)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (!benchShortRun()) b->Arg(3);
        b->Arg(2);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Where the audio and the video of a file end, in seconds (the last sample's time plus its duration).
std::pair<double, double> streamEnds(const std::string& path) {
    double ends[2] = {0, 0};
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return {0, 0};
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const int k = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 0 : 1;
        if (packet->pts != AV_NOPTS_VALUE) {
            const double end = static_cast<double>(packet->pts + packet->duration) * av_q2d(stream->time_base);
            ends[k] = std::max(ends[k], end);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return {ends[0], ends[1]};
}

// A long timeline at a small size, exported: each clip has a 2x region over its middle half and a 0.5x region
// over the next eighth, so it lasts 7/8 of its content on the timeline. Reports where audio and video end
// ("audio_end_s", "video_end_s", "drift_ms" audio minus video) beside the timeline's length ("timeline_s").
// CUTLINE_EXPORT_BENCH_DRIFT_SECONDS sets the timeline's length (6 s by default, 4 s in the short run).
void BM_Drift(benchmark::State& state) {
    const char* env = std::getenv("CUTLINE_EXPORT_BENCH_DRIFT_SECONDS");
    const int seconds = std::max(4, env != nullptr ? std::atoi(env) : benchShortOr(6, 4));
    Timeline t;
    t.width = 160;
    t.height = 90;
    t.clipMs = int64_t{seconds} * 1000 / 2 * 8 / 7;
    char clipSeconds[32];
    std::snprintf(clipSeconds, sizeof(clipSeconds), "%.3f", static_cast<double>(t.clipMs) / 1000.0);
    for (const auto& [tone, name] : {std::pair<int, const char*>{440, "a"}, {660, "b"}}) {
        t.clips.push_back(benchClip("drift-" + std::string(name) + "-" + std::to_string(t.clipMs) + "ms", ".mp4",
                                    "-f lavfi -i testsrc2=size=160x90:rate=30 -f lavfi -i sine=frequency=" +
                                        std::to_string(tone) + ":sample_rate=48000 -t " + clipSeconds +
                                        " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -c:a aac -b:a 128k "
                                        "-ar 48000 -ac 2"));
    }
    if (t.clips[0].empty() || t.clips[1].empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    const int64_t quarter = t.clipMs / 4, eighth = t.clipMs / 8;
    t.regions = {ZUCore::Region(quarter, 3 * quarter, 2.0f, false),
                 ZUCore::Region(3 * quarter, 3 * quarter + eighth, 0.5f, false)};
    const std::string out = outputPath("drift");
    for (auto _ : state) {
        RunMeter meter;
        auto listener = std::make_shared<ExportListener>();
        auto controller = startExport(listener, t, out);
        listener->waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kExportTimeout));
        const int result = listener->result();
        controller->finalize();
        benchtimeline::releaseController(std::move(controller));
        meter.report(state, 0);
        if (result != ExportListener::kWritten) {
            state.SkipWithError(result == 0 ? "no export event in time" : "the export reported an error");
            break;
        }
        const auto [audioEnd, videoEnd] = streamEnds(out);
        state.counters["timeline_s"] = static_cast<double>(t.totalMs()) / 1000.0;
        state.counters["audio_end_s"] = audioEnd;
        state.counters["video_end_s"] = videoEnd;
        state.counters["drift_ms"] = (audioEnd - videoEnd) * 1000.0;
    }
    removeOutput(out);
}
BENCHMARK(BM_Drift)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
