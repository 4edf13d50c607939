// Real-time preview playback through the whole engine (controller, decoders, audio clock, video renderer, graphics
// engine) into a platform preview surface: two 2 s 30 fps clips at 640x360 joined by a 1 s fade, in the player's
// preview, played from the start to the playback-completed event once an iteration. Reports the frames the window
// received per second of playback and the share of the timeline's frames that reached it: the figures a machine
// too slow for real time shows as dropped frames. Playback is paced by the audio clock, so an iteration takes the
// timeline's length however fast the machine is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BenchTimeline.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr int kFrameRate = 30;
constexpr int64_t kClipMs = 2000;
constexpr int64_t kTimelineMs = 2 * kClipMs;
constexpr int kSeekExact = 3;
constexpr int kEventPlaybackCompleted = 1, kEventShowDone = 3;
constexpr auto kEventTimeout = std::chrono::seconds(60);

// Controller events by type.
class Events : public benchtimeline::ControllerListener {
public:
    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override {
        int type = 0;
        data->findInt("type", &type);
        std::lock_guard<std::mutex> l(mLock);
        mTypes.push_back(type);
        mChanged.notify_all();
    }

    size_t count() {
        std::lock_guard<std::mutex> l(mLock);
        return mTypes.size();
    }
    // True once an event of the type has come after the first `from` events.
    bool waitFor(int type, size_t from) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kEventTimeout, [&] {
            for (size_t i = from; i < mTypes.size(); ++i)
                if (mTypes[i] == type) return true;
            return false;
        });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<int> mTypes;
};

// The two clips' timeline, on a fresh edit model.
benchtimeline::Timeline timelineOf(const std::string& first, const std::string& second) {
    ZUCore::ZuCoreContext::release();
    benchtimeline::Timeline t;
    t.clips = {first, second};
    t.width = kWidth;
    t.height = kHeight;
    t.clipMs = kClipMs;
    return t;
}

// The two clips' timeline in the player's preview.
class Timeline {
public:
    Timeline(const std::string& first, const std::string& second)
        : events(std::make_shared<Events>()), preview(events, timelineOf(first, second)) {}

    // Shows the start; false when the show is not answered.
    bool showStart() {
        const size_t from = events->count();
        preview.controller->seekTo(0, kSeekExact);
        preview.controller->show();
        return events->waitFor(kEventShowDone, from);
    }
    // Plays to the end; false when playback does not complete.
    bool play() {
        const size_t from = events->count();
        preview.controller->play();
        return events->waitFor(kEventPlaybackCompleted, from);
    }

    std::shared_ptr<Events> events;
    benchtimeline::Preview preview;
};

std::string clipOf(const std::string& source, int toneHz) {
    return benchtimeline::clip("preview-" + source, source, "640x360", toneHz, "2", "-g 30 -bf 0");
}

void BM_PreviewPlaysTwoClipsThroughAFade(benchmark::State& state) {
    const std::string first = clipOf("testsrc2", 440), second = clipOf("mandelbrot", 880);
    if (first.empty() || second.empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    Timeline timeline(first, second);
    size_t frames = 0, distinct = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!timeline.showStart()) {
            state.SkipWithError("the show was not answered");
            return;
        }
        const size_t before = timeline.preview.surface->frameCount();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!timeline.play()) {
            state.SkipWithError("playback did not complete");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const auto drawn = timeline.preview.surface->frames();
        std::set<int64_t> times;
        for (size_t i = before; i < drawn.size(); ++i) times.insert(drawn[i].timestampNs);
        frames += drawn.size() - before;
        distinct += times.size();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["drawn_per_s"] = static_cast<double>(frames) / seconds;
    state.counters["timeline_frames_shown"] =
            static_cast<double>(distinct) / iterations / (kTimelineMs * kFrameRate / 1000.0);
}
BENCHMARK(BM_PreviewPlaysTwoClipsThroughAFade)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
