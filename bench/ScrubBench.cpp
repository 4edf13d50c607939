// Scrubbing in the editor's preview: one 20 s 1080p30 clip with a key frame every 30 or every 250 frames, on a
// timeline shown in a 1280x720 preview window (a 4 s 640x360 clip in a window of two thirds of it in the short run).
// Each frame of the clip carries its number in binary in its top rows, so that every picture reaching the window
// is checked against the frame the seek asked for.
//   BM_ScrubSeeks/<gop>: 20 seeded EXACT seeks, each a seekTo and a show; the time from the call to the arrival of
//     its frame in the window (p50, p90, max) beside the decode floor of the same seeks: libavcodec with the
//     platform decoder's threads decoding from the key frame at or before the target to the target, measured
//     just before each seek; and the median of the seeks' excess over their floors.
//   BM_ScrubDrag/<gop>/<mode>/<direction>: a drag, a seek (EXACT 3 or CLOSEST_SYNC 2) and a show every 16 ms for
//     1 s, a frame further (1) or back (-1) each time; the frames the window received from the first call until
//     the last seek's frame, and the time from the last call (the release) to that frame, beside the floor of that
//     last seek.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <log/log.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>

#include "BenchShort.h"
#include "BenchTimeline.h"

namespace {

constexpr int kFps = 30;
constexpr int kExactSeek = 3, kClosestSyncSeek = 2;
constexpr int kEventShowDone = 3;
// The stamp: a row of boxes across the top twelfth of the picture, the first always white, the others the bits of
// the frame number (least significant first), white for 1.
constexpr int kStampBoxes = 12;
constexpr int kStampWhiteLevel = 128;
constexpr int kSeeks = 20;
constexpr uint32_t kSeed = 91;
constexpr auto kDragStep = std::chrono::milliseconds(16);
constexpr auto kDragLength = std::chrono::seconds(1);
constexpr auto kWaitTimeout = std::chrono::seconds(60);
constexpr auto kQuietBeforeFloor = std::chrono::milliseconds(200);
// The platform's video decoders below 4K decode on two threads (never more than the process's processors).
constexpr int kPlatformDecoderThreads = 2;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kNsPerMs = 1000000;

const bool kQuietLog = [] {
    const char* priority = std::getenv("CUTLINE_LOG_PRIORITY");
    platform::setStderrLogPriority(priority != nullptr ? std::atoi(priority) : ANDROID_LOG_FATAL);
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

struct ClipSize {
    int width, height, seconds;
    int frames() const { return seconds * kFps; }
};
ClipSize clipSize() { return benchShortOr(ClipSize{1920, 1080, 20}, ClipSize{640, 360, 4}); }
// The window: 1280x720 for the 1080p clip, two thirds of the clip's size in general.
int windowWidth() { return clipSize().width * 2 / 3 / 2 * 2; }
int windowHeight() { return clipSize().height * 2 / 3 / 2 * 2; }

// The middle of frame n's span, in ms: a seek there shows frame n.
int64_t frameCentreMs(int n) { return (int64_t{2} * n + 1) * 1000 / (2 * kFps); }
// The frame whose span holds `ms`.
int frameAtMs(int64_t ms) { return static_cast<int>(ms * kFps / 1000); }

// The ffmpeg filter drawing the stamp: a black strip, the white marker box, and each bit's box where it is 1.
std::string stampFilter() {
    const std::string box = "y=0:w=iw/12:h=ih/12:color=white:t=fill";
    std::string f = "drawbox=x=0:y=0:w=iw:h=ih/12:color=black:t=fill,drawbox=x=0:" + box;
    for (int bit = 0; bit + 1 < kStampBoxes; ++bit) {
        f += ",drawbox=x=" + std::to_string(bit + 1) + "*iw/12:" + box + ":enable='eq(mod(floor(n/" +
             std::to_string(1 << bit) + "),2),1)'";
    }
    return f;
}

// The stamped clip with a key frame every `gop` frames, made once.
std::string clipOf(int gop) {
    const ClipSize c = clipSize();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    return benchClip("scrub-" + size + "-" + std::to_string(c.seconds) + "s-g" + std::to_string(gop), ".mp4",
                     "-f lavfi -i testsrc2=size=" + size +
                         ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(c.seconds) +
                         " -vf \"" + stampFilter() +
                         "\" -c:v libx264 -preset veryfast -g " + std::to_string(gop) + " -keyint_min " +
                         std::to_string(gop) + " -sc_threshold 0 -b:v 10M -maxrate 10M -bufsize 10M -pix_fmt yuv420p "
                         "-c:a aac -ar 48000 -ac 2");
}

// The frame number of a window picture, -1 when its stamp cannot be read.
int readStamp(const platform::PreviewSurface::Frame& f) {
    if (f.pixels.empty() || f.width <= 0 || f.height <= 0) return -1;
    auto white = [&](int box) {
        const int x = (2 * box + 1) * f.width / (2 * kStampBoxes);
        const int y = f.height / (2 * kStampBoxes);
        const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
        return (p[0] + p[1] + p[2]) / 3 >= kStampWhiteLevel;
    };
    if (!white(0)) return -1;
    int n = 0;
    for (int bit = 0; bit + 1 < kStampBoxes; ++bit)
        if (white(bit + 1)) n |= 1 << bit;
    return n;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Nearest-rank percentile of the values.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

// The floor: libavformat and libavcodec on the clip, a seek to a key frame and decoding to a frame.
class FloorDecoder {
public:
    explicit FloorDecoder(const std::string& path) {
        if (avformat_open_input(&mFormat, path.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(mFormat, nullptr);
        const AVCodec* codec = nullptr;
        mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (mStream < 0 || codec == nullptr) return;
        mCodec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(mCodec, mFormat->streams[mStream]->codecpar);
        mCodec->thread_count = std::min(usableCores(), kPlatformDecoderThreads);
        if (avcodec_open2(mCodec, codec, nullptr) < 0) return;
        mPacket = av_packet_alloc();
        mFrame = av_frame_alloc();
        // The first decode starts the codec's threads: not part of any seek.
        mOk = decodeMs(0, 0) >= 0;
    }
    ~FloorDecoder() {
        av_frame_free(&mFrame);
        av_packet_free(&mPacket);
        avcodec_free_context(&mCodec);
        avformat_close_input(&mFormat);
    }
    FloorDecoder(const FloorDecoder&) = delete;
    FloorDecoder& operator=(const FloorDecoder&) = delete;

    bool ok() const { return mOk; }

    // Milliseconds from a seek to key frame `key` to the decoded frame `frame` (at or after it); -1 when the
    // frame does not come.
    double decodeMs(int key, int frame) {
        const AVRational tb = mFormat->streams[mStream]->time_base;
        const int64_t start = nowNs();
        if (av_seek_frame(mFormat, mStream, av_rescale_q(key * kUsPerSecond / kFps, {1, 1000000}, tb),
                          AVSEEK_FLAG_BACKWARD) < 0) {
            return -1;
        }
        avcodec_flush_buffers(mCodec);
        // The frame's span begins at frame / fps; half a frame earlier tells it from the one before.
        const int64_t wantedUs = frame * kUsPerSecond / kFps - kUsPerSecond / (2 * kFps);
        bool draining = false;
        for (;;) {
            int err = avcodec_receive_frame(mCodec, mFrame);
            if (err == 0) {
                const int64_t pts = mFrame->best_effort_timestamp;
                av_frame_unref(mFrame);
                if (pts != AV_NOPTS_VALUE && av_rescale_q(pts, tb, {1, 1000000}) >= wantedUs)
                    return static_cast<double>(nowNs() - start) / kNsPerMs;
                continue;
            }
            if (err != AVERROR(EAGAIN) || draining) return -1;
            for (;;) {
                err = av_read_frame(mFormat, mPacket);
                if (err < 0) {
                    avcodec_send_packet(mCodec, nullptr);
                    draining = true;
                    break;
                }
                const bool ours = mPacket->stream_index == mStream;
                if (ours) avcodec_send_packet(mCodec, mPacket);
                av_packet_unref(mPacket);
                if (ours) break;
            }
        }
    }

private:
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    int mStream = -1;
    bool mOk = false;
};

// The controller's show-done events with their positions.
class ShowEvents : public benchtimeline::ControllerListener {
public:
    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override {
        int type = 0;
        int64_t position = -1;
        data->findInt("type", &type);
        data->findLong("extension2", &position);
        if (type != kEventShowDone) return;
        std::lock_guard<std::mutex> l(mLock);
        mPositions.push_back(position);
        mChanged.notify_all();
    }
    // True once a show at `positionMs` has been answered.
    bool waitFor(int64_t positionMs) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kWaitTimeout, [&] {
            return std::find(mPositions.begin(), mPositions.end(), positionMs) != mPositions.end();
        });
    }
    void clear() {
        std::lock_guard<std::mutex> l(mLock);
        mPositions.clear();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<int64_t> mPositions;
};

// The pictures that reached the window: time, arrival and stamp.
struct Shown {
    int64_t timeMs;
    int64_t arrivalNs;
    int stamp;
};

// The clip's timeline in the editor's preview, in a window that keeps only the stamps of its pictures.
class Scrubber {
public:
    explicit Scrubber(const std::string& clip)
        : mEvents(std::make_shared<ShowEvents>()),
          mPreview(mEvents, timelineOf(clip), benchtimeline::kEditorFramework) {
        mPreview.surface->setKeepPixels(true);
        mPreview.surface->setRecordLimit(1);
        mPreview.surface->setFrameHook([this](const platform::PreviewSurface::Frame& f) {
            const Shown s{f.timestampNs / kNsPerMs, f.arrivalNs, readStamp(f)};
            std::lock_guard<std::mutex> l(mLock);
            mShown.push_back(s);
            mChanged.notify_all();
        });
    }

    // Asks for the picture at `ms` in `mode`; the call's time (ns).
    int64_t seek(int64_t ms, int mode) {
        const int64_t called = nowNs();
        mPreview.controller->seekTo(ms, mode);
        mPreview.controller->show();
        return called;
    }
    // The first picture at `ms` that arrived after the first `from`, once it has and its show was answered.
    bool waitFor(int64_t ms, size_t from, Shown* shown) {
        std::unique_lock<std::mutex> l(mLock);
        const bool arrived = mChanged.wait_for(l, kWaitTimeout, [&] {
            for (size_t i = from; i < mShown.size(); ++i) {
                if (mShown[i].timeMs == ms) {
                    *shown = mShown[i];
                    return true;
                }
            }
            return false;
        });
        l.unlock();
        return arrived && mEvents->waitFor(ms);
    }
    size_t count() {
        std::lock_guard<std::mutex> l(mLock);
        return mShown.size();
    }
    std::vector<Shown> shownSince(size_t from) {
        std::lock_guard<std::mutex> l(mLock);
        return std::vector<Shown>(mShown.begin() + static_cast<std::ptrdiff_t>(std::min(from, mShown.size())),
                                  mShown.end());
    }

private:
    static benchtimeline::Timeline timelineOf(const std::string& clip) {
        ZUCore::ZuCoreContext::release();
        benchtimeline::Timeline t;
        t.clips = {clip};
        t.width = windowWidth();
        t.height = windowHeight();
        t.clipMs = int64_t{clipSize().seconds} * 1000;
        return t;
    }

    std::shared_ptr<ShowEvents> mEvents;
    benchtimeline::Preview mPreview;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Shown> mShown;
};

// The key frame a seek in `mode` to frame n starts from: the one at or before it, or for a sync seek the nearer
// of that one and the next.
int keyFrameOf(int n, int gop, int mode, int frames) {
    const int before = n / gop * gop;
    if (mode != kClosestSyncSeek) return before;
    const int after = before + gop;
    return after < frames && after - n < n - before ? after : before;
}

// Whether a picture stamped `stamp` is right for a seek in `mode` to frame n: that frame, or for a sync seek a key
// frame next to it.
bool rightPicture(int stamp, int n, int gop, int mode) {
    if (mode != kClosestSyncSeek) return stamp == n;
    const int before = n / gop * gop;
    return stamp == before || stamp == before + gop;
}

void BM_ScrubSeeks(benchmark::State& state) {
    const int gop = static_cast<int>(state.range(0));
    const std::string clip = clipOf(gop);
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const int frames = clipSize().frames();
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> frameOf(0, frames - 1);
    std::vector<int> targets;
    for (int i = 0; i < benchShortOr(kSeeks, 3); ++i) {
        int n = frameOf(random);
        while (!targets.empty() && n == targets.back()) n = frameOf(random);
        targets.push_back(n);
    }
    for (auto _ : state) {
        FloorDecoder decoder(clip);
        if (!decoder.ok()) {
            state.SkipWithError("libavcodec cannot decode the clip");
            return;
        }
        Scrubber scrubber(clip);
        Shown first{};
        scrubber.seek(0, kExactSeek);
        if (!scrubber.waitFor(0, 0, &first)) {
            state.SkipWithError("the first show was not answered");
            return;
        }
        // Each seek's floor just before it, once the engine has finished what the seek before left it doing (its
        // decoder filling its queue): the pair sees the same machine.
        std::vector<double> latency, floor, excess;
        int right = 0;
        for (int n : targets) {
            std::this_thread::sleep_for(kQuietBeforeFloor);
            floor.push_back(decoder.decodeMs(keyFrameOf(n, gop, kExactSeek, frames), n));
            const int64_t ms = frameCentreMs(n);
            const size_t from = scrubber.count();
            const int64_t called = scrubber.seek(ms, kExactSeek);
            Shown shown{};
            if (!scrubber.waitFor(ms, from, &shown)) {
                state.SkipWithError("a seek's frame did not reach the window");
                return;
            }
            latency.push_back(static_cast<double>(shown.arrivalNs - called) / kNsPerMs);
            excess.push_back(latency.back() - floor.back());
            if (shown.stamp == n) ++right;
        }
        double total = 0;
        for (double l : latency) total += l;
        state.SetIterationTime(total / 1000.0);
        state.counters["gop"] = gop;
        state.counters["seeks"] = static_cast<double>(targets.size());
        state.counters["right"] = right;
        state.counters["p50_ms"] = percentile(latency, 50);
        state.counters["p90_ms"] = percentile(latency, 90);
        state.counters["max_ms"] = percentile(latency, 100);
        state.counters["floor_p50_ms"] = percentile(floor, 50);
        state.counters["floor_p90_ms"] = percentile(floor, 90);
        state.counters["floor_max_ms"] = percentile(floor, 100);
        state.counters["excess_p50_ms"] = percentile(excess, 50);
    }
}
BENCHMARK(BM_ScrubSeeks)->Arg(30)->Arg(250)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ScrubDrag(benchmark::State& state) {
    const int gop = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int direction = static_cast<int>(state.range(2));
    const std::string clip = clipOf(gop);
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const int frames = clipSize().frames();
    const auto length = benchShortOr<std::chrono::milliseconds>(kDragLength, std::chrono::milliseconds(250));
    const int steps = static_cast<int>(length / kDragStep) + 1;
    // From a seeded frame at least a drag away from the end it moves to.
    std::mt19937 random(kSeed + static_cast<uint32_t>(gop));
    const int startFrame = direction > 0 ? std::uniform_int_distribution<int>(1, frames - steps)(random)
                                         : std::uniform_int_distribution<int>(steps, frames - 2)(random);
    auto frameAt = [&](int k) { return startFrame + direction * std::min(k, steps - 1); };
    const int lastFrame = frameAt(steps - 1);
    double floorMs = 0;
    {
        FloorDecoder decoder(clip);
        if (!decoder.ok()) {
            state.SkipWithError("libavcodec cannot decode the clip");
            return;
        }
        const int key = keyFrameOf(lastFrame, gop, mode, frames);
        floorMs = decoder.decodeMs(key, mode == kClosestSyncSeek ? key : lastFrame);
    }
    for (auto _ : state) {
        Scrubber scrubber(clip);
        Shown shown{};
        // The drag starts from the picture on screen, the frame before its first.
        const int64_t startMs = frameCentreMs(startFrame - direction);
        scrubber.seek(startMs, kExactSeek);
        if (!scrubber.waitFor(startMs, 0, &shown)) {
            state.SkipWithError("the first show was not answered");
            return;
        }
        const size_t from = scrubber.count();
        const auto start = std::chrono::steady_clock::now();
        int64_t startNs = 0, releasedNs = 0;
        for (int k = 0; k < steps; ++k) {
            std::this_thread::sleep_until(start + k * kDragStep);
            releasedNs = scrubber.seek(frameCentreMs(frameAt(k)), mode);
            if (k == 0) startNs = releasedNs;
        }
        const int64_t lastMs = frameCentreMs(lastFrame);
        if (!scrubber.waitFor(lastMs, from, &shown)) {
            state.SkipWithError("the drag's last frame did not reach the window");
            return;
        }
        int count = 0, right = 0;
        for (const Shown& s : scrubber.shownSince(from)) {
            if (s.arrivalNs > shown.arrivalNs) break;
            ++count;
            if (rightPicture(s.stamp, frameAtMs(s.timeMs), gop, mode)) ++right;
        }
        const double seconds = static_cast<double>(shown.arrivalNs - startNs) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["gop"] = gop;
        state.counters["mode"] = mode;
        state.counters["direction"] = direction;
        state.counters["steps"] = steps;
        state.counters["frames"] = count;
        state.counters["right"] = right;
        state.counters["seconds"] = seconds;
        state.counters["fps"] = seconds > 0 ? count / seconds : 0.0;
        state.counters["settle_ms"] = static_cast<double>(shown.arrivalNs - releasedNs) / kNsPerMs;
        state.counters["floor_ms"] = floorMs;
    }
}
// Forward (1) and backward (-1), a frame a step.
BENCHMARK(BM_ScrubDrag)
    ->ArgsProduct({{30, 250}, {kExactSeek, kClosestSyncSeek}, {1, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
