// The frame source's read path on a 60 s 1080p H.264 clip: every access unit taken through dequeueAccessUnit
// (retrying at once on -11) against libavformat's av_read_frame loop (the floor), and a seek plus its first unit
// against av_seek_frame plus one read. Counters: units per second, seeks per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include <media/stagefright/foundation/ALooper.h>

#include "BenchMedia.h"
#include "source/GenericFrameSource.h"

namespace {

using namespace android;

// Two pairs of benchmarks measure reading in sequence and seeking, each time the frame source next
// to plain libavformat on the same clip. Both source benchmarks share the one source that
// startedSource() prepares on first use, before their timing loops begin. That source keeps its
// position between iterations and benchmarks, so each measurement starts with a seek. take() turns
// the source's asynchronous delivery into a blocking read, which makes it comparable to
// av_read_frame.
constexpr int64_t kSeekTimesUs[] = {31000000, 2500000, 47000000, 12000000, 58000000, 6000000, 39000000, 21000000};

// At 30 frames per second, -g 30 puts a sync frame at every second, and 60 s make 1800 frames. Of
// the seek times above, only 2.5 s falls between two sync frames.
const std::string& clip() {
    static const std::string path = benchClip("h264-1080p60s", ".mp4",
                                              "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 -c:v libx264 "
                                              "-preset ultrafast -g 30 -pix_fmt yuv420p");
    return path;
}

struct PreparedWaiter : public AHandler {
    std::mutex lock;
    std::condition_variable cond;
    bool prepared = false;
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t what;
        // The value is read only if the entry was found, as a failed lookup leaves it unset.
        if (msg->findInt32("what", &what) && what == FrameSource::kWhatPrepared) {
            std::lock_guard<std::mutex> l(lock);
            prepared = true;
            cond.notify_all();
        }
    }
};

// A started source over the clip, kept for the process.
sp<GenericFrameSource> startedSource() {
    // Declared ahead of the source so that it is destroyed after it at exit, and static because
    // the source goes on using its thread after the lambda returns.
    static sp<ALooper> looper;
    static sp<GenericFrameSource> source = [] {
        looper = new ALooper;
        looper->start();
        sp<PreparedWaiter> waiter = new PreparedWaiter;
        // Registration precedes the AMessage below, which takes the handler's id and looper at
        // construction.
        looper->registerHandler(waiter);
        sp<GenericFrameSource> s = new GenericFrameSource(new AMessage(7, waiter));
        const int fd = open(clip().c_str(), O_RDONLY | O_CLOEXEC);
        s->setDataSource(fd, 0, lseek(fd, 0, SEEK_END));
        close(fd);
        s->prepareAsync();
        std::unique_lock<std::mutex> l(waiter->lock);
        waiter->cond.wait_for(l, std::chrono::seconds(60), [&] { return waiter->prepared; });
        // Runs only once the wait for preparation is over; callers therefore get a source that can
        // be read at once.
        s->start();
        return s;
    }();
    return source;
}

// Spins without sleeping while the source answers -11, so no wake-up delay enters the figures, at
// the price of a busy core. Any other status is returned, which is how callers notice the end of
// the stream.
status_t take(GenericFrameSource& source, sp<ABuffer>* unit) {
    status_t err;
    while ((err = source.dequeueAccessUnit(unit)) == -11) {
    }
    return err;
}

// Opens the file anew in each iteration because the read loop runs to its end, so the cost of
// opening is part of this floor.
void BM_AvReadFrameFloor(benchmark::State& state) {
    int64_t units = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, clip().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("no clip");
            return;
        }
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            ++units;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    }
    state.counters["units/s"] = benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AvReadFrameFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameSourceDequeue(benchmark::State& state) {
    sp<GenericFrameSource> source = startedSource();
    int64_t units = 0;
    for (auto _ : state) {
        // Rewinds the shared source, which the previous iteration left at the end of the clip.
        source->seekTo(0, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
        sp<ABuffer> unit;
        while (take(*source, &unit) == OK) ++units;
    }
    state.counters["units/s"] = benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
}
// Wall time is used because the source also works on its looper thread, which the CPU time of the
// benchmark thread would miss.
BENCHMARK(BM_FrameSourceDequeue)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file is opened once outside the timing loop, so only the seek and the read after it are
// measured.
void BM_AvSeekFloor(benchmark::State& state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip().c_str(), nullptr, nullptr) < 0) {
        state.SkipWithError("no clip");
        return;
    }
    avformat_find_stream_info(fmt, nullptr);
    AVPacket* pkt = av_packet_alloc();
    int64_t seeks = 0;
    for (auto _ : state) {
        for (int64_t t : kSeekTimesUs) {
            // With stream index -1 the time is in AV_TIME_BASE units, which are microseconds, so
            // no conversion is needed.
            av_seek_frame(fmt, -1, t, AVSEEK_FLAG_BACKWARD);
            if (av_read_frame(fmt, pkt) >= 0) av_packet_unref(pkt);
            ++seeks;
        }
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    state.counters["seeks/s"] = benchmark::Counter(static_cast<double>(seeks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AvSeekFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameSourceSeek(benchmark::State& state) {
    sp<GenericFrameSource> source = startedSource();
    int64_t seeks = 0;
    for (auto _ : state) {
        for (int64_t t : kSeekTimesUs) {
            source->seekTo(t, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
            sp<ABuffer> unit;
            // Waits for the first unit, so a seek is counted only after the source has answered
            // it. The unit is released before the next seek.
            take(*source, &unit);
            ++seeks;
        }
    }
    state.counters["seeks/s"] = benchmark::Counter(static_cast<double>(seeks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameSourceSeek)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
