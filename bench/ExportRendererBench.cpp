// The export renderer on its encoder-driven path over a pre-filled pool, with a graphics interface that publishes
// the encoder's output-done event at once from its render call, against a plain loop doing the same pool pops and
// render calls on one thread. Side by side in one run: items per second are frames per second, "allocs/frame"
// counts operator new per frame (the frames are made outside the timed part).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"

#include "AllocationCounter.h"

namespace {

using namespace ROVivazevazo;

// Each call to fill() queues this many frames, and both benchmarks divide by it for their
// per-frame figures.
constexpr int kFrames = 600;
constexpr double kIntervalMs = 1000.0 / 30.0;

// The initializer runs during static initialization, so the log priority is already set when the
// benchmarks start and lower-priority log output does not add to the timings.
const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    return true;
}();

// Draws nothing; in encoder mode every render is answered at once as if the encoder had handled the frame.
class NullGraphics : public ZUGraphics::IGraphics {
public:
    explicit NullGraphics(bool answer) : mAnswer(answer) {}
    void render(int64_t, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>&, bool) override {
        ++mRenders;
        // The event is published from inside the render call, on the thread that called render().
        if (mAnswer)
            EventBus::publish(EncoderOutputDoneEvent{});
    }
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t, android::sp<android::GraphicBuffer>*,
                const std::shared_ptr<ZUCommon::ColorAspect>&, int) override {
        return 0;
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }
    int64_t mRenders = 0;

private:
    bool mAnswer;
};

// Waits for the renderer's end report.
class EndWaiter {
public:
    // The callback captures this, so the object must stay in place while registered. Every
    // VideoRendererEvent sets the flag, whatever it carries.
    EndWaiter() {
        mHandle = EventBus::listen<VideoRendererEvent>([this](const VideoRendererEvent&) {
            std::lock_guard<std::mutex> l(mLock);
            mEnded = true;
            mChanged.notify_all();
        });
    }
    // The destructor body runs before the members are destroyed, so the listener is removed while
    // the mutex and condition variable it uses still exist.
    ~EndWaiter() { EventBus::remove<VideoRendererEvent>(&mHandle); }
    // The flag stays set after an iteration, so without this call the next wait() would return at
    // once. Call it before start(), because a later call could erase an end that was already
    // reported.
    void reset() {
        std::lock_guard<std::mutex> l(mLock);
        mEnded = false;
    }
    // The predicate covers an event that arrived before the wait began as well as spurious
    // wakeups. The wait is limited to 60 seconds.
    void wait() {
        std::unique_lock<std::mutex> l(mLock);
        mChanged.wait_for(l, std::chrono::seconds(60), [this] { return mEnded; });
    }

private:
    size_t mHandle = EventBus::kNoListener;
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mEnded = false;
};

// Queues 600 frames followed by one end-of-stream entry, 601 entries in all.
void fill(VideoBufferPool& pool, const std::shared_ptr<InputMediaItem>& item) {
    for (int i = 0; i < kFrames; ++i) {
        auto info = std::make_shared<GraphicBufferInfo>();
        info->graphicBufferIndex = i % 4;
        // Adding 0.5 before the cast rounds to the nearest millisecond: frames 0 to 3 get 0, 33,
        // 67 and 100, and frame 599 gets 19967.
        info->seekTimeMs = static_cast<int64_t>(i * kIntervalMs + 0.5);
        // Matches the key under which Rig registers the pool in mPools.
        info->layerIndex = 1;
        info->mediaItem = item;
        info->seekCompleted = i == 0;
        pool.enqueue(info);
    }
    auto eos = std::make_shared<GraphicBufferInfo>();
    eos->mIsEos = true;
    pool.enqueue(eos);
}

struct Rig {
    Rig() {
        context->initialize();
        context->setViewMode(1);
        auto output = std::make_shared<VideoTrackInfo>();
        output->mFramerate = 30;
        context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, output);
        // 600 * 40 gives 24000, which is above the last frame's seekTimeMs of 19967.
        item->setDuration(kFrames * 40);
        // The map shares ownership of the same pool object, so what fill() puts in through
        // rig.pool is what the renderer finds under key 1.
        pools->mPools[1] = pool;
    }
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<VideoPoolMap> pools = std::make_shared<VideoPoolMap>();
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<InputMediaItem> item = std::make_shared<InputMediaItem>();
};

void BM_ExportRendererEncoderPath(benchmark::State& state) {
    Rig rig;
    auto graphics = std::make_shared<NullGraphics>(true);
    EndWaiter end;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(*rig.pool, rig.item);
        auto renderer = VideoRenderer::Create(rig.context, rig.pools, graphics, nullptr, nullptr);
        renderer->init();
        renderer->seek(0);
        end.reset();
        // Read after the renderer is created, initialized and seeked, so the allocations of that
        // setup stay out of the count.
        const uint64_t before = gAllocations.load();
        state.ResumeTiming();
        renderer->start(0);
        end.wait();
        state.PauseTiming();
        allocations += gAllocations.load() - before;
        // The renderer is stopped and released before the flush, so it is no longer using the pool
        // when leftovers are dropped and the next iteration refills it.
        renderer->stop();
        renderer.reset();
        rig.pool->flush();
        // The timer must be running again at the end of the loop body, since the next iteration
        // begins with PauseTiming().
        state.ResumeTiming();
    }
    // The end-of-stream entry is not counted: 10 iterations give 6000 frames.
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
// The benchmark thread sleeps in wait() during the timed part, so its CPU time would miss the
// work; wall-clock time covers it.
BENCHMARK(BM_ExportRendererEncoderPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pops and render calls in a plain loop on one thread.
void BM_PlainPopAndRenderLoop(benchmark::State& state) {
    Rig rig;
    auto graphics = std::make_shared<NullGraphics>(false);
    auto targets = std::make_shared<std::vector<ZUGraphics::RenderTargetInfo>>();
    // The vector is allocated once, outside the counted part. clear() keeps the capacity, so the
    // single push_back per frame does not allocate.
    targets->reserve(2);
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(*rig.pool, rig.item);
        const uint64_t before = gAllocations.load();
        state.ResumeTiming();
        int64_t t = 0;
        // A null front ends the loop too, not just the end-of-stream entry.
        while (auto info = rig.pool->front()) {
            if (info->mIsEos) {
                // This loop has no flush, so the end-of-stream entry must be popped here or it
                // would sit ahead of the next fill's frames.
                rig.pool->pop();
                break;
            }
            targets->clear();
            targets->push_back({ZUGraphics::RENDER_TARGET_POOL_PRIMARY, info->graphicBufferIndex});
            graphics->render(t, targets, false);
            // Updated after the render, so each call receives the previous frame's time: 0, 0, 33,
            // 67 for the first four.
            t = info->seekTimeMs;
            rig.pool->pop();
        }
        state.PauseTiming();
        allocations += gAllocations.load() - before;
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(BM_PlainPopAndRenderLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
