// Real-time preview playback through the whole engine (controller, decoders, audio clock, video renderer, graphics
// engine) into a platform preview surface: two 2 s 30 fps clips at 640x360 joined by a 1 s fade, in the player's
// preview, played from the start to the playback-completed event once an iteration. Reports the frames the window
// received per second of playback and the share of the timeline's frames that reached it: the figures a machine
// too slow for real time shows as dropped frames. Playback is paced by the audio clock, so an iteration takes the
// timeline's length however fast the machine is.
#include <benchmark/benchmark.h>
#include <platform/PreviewSurface.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BenchMedia.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "ZuFrameworkListener.h"
#include "editmodel/Content.h"
#include "editmodel/Element.h"
#include "editmodel/Item.h"
#include "editmodel/KeyFrame.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr int kFrameRate = 30;
constexpr int64_t kClipMs = 2000, kFadeMs = 1000;
constexpr int64_t kTimelineMs = 2 * kClipMs;
constexpr int kRootId = 0, kLayerId = 10, kFadeId = 20;
constexpr int kFrameworkPlayer = 1, kViewPreview = 0;
constexpr int kSeekExact = 3;
constexpr int kEventPlaybackCompleted = 1, kEventShowDone = 3;
constexpr auto kEventTimeout = std::chrono::seconds(60);

// Controller events by type.
class Events : public ZUFramework::ZuFrameworkListener {
public:
    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override {
        int type = 0;
        data->findInt("type", &type);
        std::lock_guard<std::mutex> l(mLock);
        mTypes.push_back(type);
        mChanged.notify_all();
    }
    void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>&) override {}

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

class Timeline {
public:
    Timeline(const std::string& first, const std::string& second) {
        ZUCore::ZuCoreContext::release();
        ZUFramework::ZuFrameworkController::createInstance(events);
        controller = ZUFramework::ZuFrameworkController::getInstance();
        preview = new platform::PreviewSurface(kWidth, kHeight);
        controller->initialize(preview->handle(), kWidth, kHeight, kWidth, kHeight, kViewPreview, kFrameworkPlayer);
        clip(1, 2, first);
        clip(3, 4, second);
        auto fade = std::make_shared<ZUCore::FadeAnimation>();
        fade->setId(kFadeId);
        fade->setTransitionType(ZUCore::TransitionType(1));
        fade->setTargets(2, 4);
        fade->setFirstTargetType(ZUCore::ELEMENT_ITEM);
        fade->setStartTime(kClipMs - kFadeMs);
        fade->setDuration(kFadeMs);
        auto keys = std::make_shared<ZUCore::KeyFrameList<float>>();
        keys->push_back(std::make_shared<ZUCore::KeyFrame<float>>(ZUCore::KeyFrame<float>{0.0f, 0, 0, 0, 1, 1, 1}));
        keys->push_back(
                std::make_shared<ZUCore::KeyFrame<float>>(ZUCore::KeyFrame<float>{1.0f, kFadeMs, 0, 0, 1, 1, 1}));
        fade->setKeyFrameList(keys);
        post(fade);
        auto layer = std::make_shared<ZUCore::MediaLayer>();
        layer->setVolume(100);
        layer->setId(kLayerId);
        layer->setWidth(kWidth);
        layer->setHeight(kHeight);
        post(layer);
        for (int item : {2, 4})
            controller->attach(ZUCore::ELEMENT_LAYER, kLayerId, std::make_shared<std::vector<int>>(1, item), -1, false);
        auto root = std::make_shared<ZUCore::LayerGroup>();
        root->setId(kRootId);
        post(root);
        controller->attach(ZUCore::ELEMENT_LAYERGROUP, kRootId, std::make_shared<std::vector<int>>(1, kLayerId), -1,
                           false);
        controller->attachAnimation(kLayerId, kFadeId, ZUCore::ELEMENT_LAYER, false);
    }
    ~Timeline() {
        controller->finalize();
        controller.reset();
        ZUFramework::ZuFrameworkController::release();
        ZUCore::ZuCoreContext::release();
    }

    // Shows the start; false when the show is not answered.
    bool showStart() {
        const size_t from = events->count();
        controller->seekTo(0, kSeekExact);
        controller->show();
        return events->waitFor(kEventShowDone, from);
    }
    // Plays to the end; false when playback does not complete.
    bool play() {
        const size_t from = events->count();
        controller->play();
        return events->waitFor(kEventPlaybackCompleted, from);
    }

    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<ZUFramework::ZuFrameworkController> controller;
    android::sp<platform::PreviewSurface> preview;

private:
    void post(const std::shared_ptr<ZUCore::Element>& element) {
        controller->create(element, false);
        controller->update(element, false);
    }
    void clip(int contentId, int itemId, const std::string& path) {
        auto content = std::make_shared<ZUCore::Video>();
        content->setId(contentId);
        content->setFilePath(path);
        content->setWidth(kWidth);
        content->setHeight(kHeight);
        content->setDuration(kClipMs);
        post(content);
        auto item = std::make_shared<ZUCore::VideoItem>();
        item->setId(itemId);
        item->setContent(contentId);
        item->setDurationMS(kClipMs);
        item->setStartContentTimeMs(0);
        item->setEndContentTimeMs(kClipMs);
        item->setVolume(100);
        item->setWidth(static_cast<float>(kWidth));
        item->setHeight(static_cast<float>(kHeight));
        post(item);
    }
};

std::string clipOf(const std::string& source, int toneHz) {
    return benchClip("preview-" + source, ".mp4",
                     "-f lavfi -i " + source + "=size=640x360:rate=30 -f lavfi -i sine=frequency=" +
                             std::to_string(toneHz) + ":sample_rate=48000 -t 2 -c:v libx264 -pix_fmt yuv420p -g 30 "
                             "-bf 0 -c:a aac -ar 48000 -ac 2");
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
        const size_t before = timeline.preview->frameCount();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!timeline.play()) {
            state.SkipWithError("playback did not complete");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const auto drawn = timeline.preview->frames();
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
