// The frame dispatcher's loop against the same work done in a plain loop on one thread (pull, convert, build,
// enqueue, pop), and pass-through samples of a 1080p clip through the rewrite track and a pass-through
// dispatcher against av_read_frame over the same file. Side by side in one run; "allocs/op" counts operator new
// per frame after warm-up. The dispatcher runs with no post delay (the engine's 5 ms caps it at 200 frames per
// second by design). The 1080p H.264 clip decoded through the video track and the dispatcher compares with
// VideoTrackBench's libavcodec floor over the same file (BM_DecodeLibavFloor/0).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "BenchMedia.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"
#include "ROVivazevazo/Media/Dispatch/GraphicBufferInfoFactory.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/FrameOutputGenerator.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteTrack.h"
#include "ROVivazevazo/Media/Track/VideoTrack.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ZUGraphics/Interface/IGraphics.h"

#include "AllocationCounter.h"

namespace {

using namespace ROVivazevazo;

const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    return true;
}();

// Hands out one ready frame for ever.
class ReadySource : public FrameOutputGenerator {
public:
    ReadySource() {
        mChunk->absoluteTimeMs = 0;
        mChunk->width = 1920;
        mChunk->height = 1080;
    }
    std::shared_ptr<OutputChunk> getFrameOutput() override { return mChunk; }

private:
    std::shared_ptr<VideoOutputChunk> mChunk = std::make_shared<VideoOutputChunk>();
};

class NullConvert : public ZUGraphics::IGraphics {
public:
    void render(int64_t, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>&, bool) override {}
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t,
                android::sp<android::GraphicBuffer>*, const std::shared_ptr<ZUCommon::ColorAspect>&, int) override {
        return 0;
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }
};

class NoDelayDispatcher : public Dispatcher {
public:
    using Dispatcher::Dispatcher;

protected:
    int64_t postDelayUs(const MultimediaContext&) const override { return 0; }
};

std::shared_ptr<MultimediaContext> makeContext() {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->setNumOfGraphicBuffers(4);
    return context;
}

// Pops one record, waiting for it.
void popOne(VideoBufferPool& pool) {
    while (!pool.front()) std::this_thread::yield();
    pool.pop();
}

void BM_DispatcherLoop(benchmark::State& state) {
    auto context = makeContext();
    auto pool = std::make_shared<VideoBufferPool>();
    auto graphics = std::make_shared<NullConvert>();
    auto dispatcher =
        std::make_shared<NoDelayDispatcher>(context, std::make_shared<ReadySource>(), pool, nullptr, graphics);
    dispatcher->initialize();
    dispatcher->start();
    for (int i = 0; i < 100; ++i) popOne(*pool);  // warm-up: records and tasks at their working set
    const uint64_t before = gAllocations.load();
    for (auto _ : state) popOne(*pool);
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    dispatcher->pause();
    dispatcher->stop();
}
BENCHMARK(BM_DispatcherLoop)->UseRealTime();

void BM_PlainDispatchLoop(benchmark::State& state) {
    ReadySource source;
    NullConvert graphics;
    VideoBufferPool pool;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        auto chunk = std::static_pointer_cast<VideoOutputChunk>(source.getFrameOutput());
        const int index = graphics.convert(ZUGraphics::RENDER_TARGET_POOL_PRIMARY, chunk->width, chunk->height, 0, 0,
                                           0, chunk->absoluteTimeMs, nullptr, nullptr, chunk->bitDepth);
        pool.enqueue(GraphicBufferInfoFactory::BuildFromOutputChunk(EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER, chunk, index,
                                                                    false));
        benchmark::DoNotOptimize(pool.front());
        pool.pop();
    }
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainDispatchLoop)->UseRealTime();

// A 1080p H.264 clip made once with the ffmpeg tool; empty when that fails.
const std::string& clipPath() {
    static const std::string path = benchClip("dispatch-1080p", ".mp4",
                                              "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 "
                                              "-preset veryfast -pix_fmt yuv420p -g 30 -bf 0");
    return path;
}

// The video packets of the file; with a state, opening the file is left out of the timing.
int videoPacketCount(const std::string& path, benchmark::State* state = nullptr) {
    AVFormatContext* format = nullptr;
    if (state) state->PauseTiming();
    const int opened = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (state) state->ResumeTiming();
    if (opened != 0) return 0;
    AVPacket* packet = av_packet_alloc();
    int count = 0;
    while (av_read_frame(format, packet) == 0) {
        count += format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return count;
}

void BM_AvReadFrame(benchmark::State& state) {
    const std::string& path = clipPath();
    if (path.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) samples += videoPacketCount(path, &state);
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_AvReadFrame)->UseRealTime();

void BM_PassThroughDispatch(benchmark::State& state) {
    const std::string& path = clipPath();
    const int samples = path.empty() ? 0 : videoPacketCount(path);
    if (samples == 0) {
        state.SkipWithError("no clip");
        return;
    }
    auto context = makeContext();
    context->setViewMode(1);
    auto input = std::make_shared<VideoTrackInfo>();
    input->mFileMimeType = "video/mp4";
    input->mCodecType = CODEC_TYPE_AVC;
    context->getExportInfo()->setVideoTrackInfo(ExportInfo::INPUT, input);
    context->getExportInfo()->setRewriteMode(true);
    context->getExportInfo()->setRewritableByTrackInfo(1920, 1080, path);
    auto pool = std::make_shared<VideoBufferPool>();
    auto dispatcher = std::make_shared<NoDelayDispatcher>(context, nullptr, pool, nullptr,
                                                          std::weak_ptr<ZUGraphics::IGraphics>());
    dispatcher->initialize();
    int64_t handed = 0;
    for (auto _ : state) {
        // Opening the file and its track description is left out of the timing.
        state.PauseTiming();
        auto item = std::make_shared<InputVideoItem>(context);
        auto content = std::make_shared<Video>();
        content->setFilePath(path);
        item->setContent(content);
        item->setDuration(4000);
        item->setEndContentTimeMs(4000);
        auto track = MediaTrack::Create(MediaTrack::kTypeVideo, context, nullptr, item);
        if (!std::dynamic_pointer_cast<RewriteTrack>(track) || track->prepare(item, -1) != 0) {
            state.ResumeTiming();
            state.SkipWithError("no pass-through track");
            break;
        }
        dispatcher->updateFrameOutputGenerator(track);
        state.ResumeTiming();
        dispatcher->start();
        // The codec configuration and every sample.
        for (int i = 0; i <= samples; ++i) popOne(*pool);
        handed += samples;
        state.PauseTiming();
        dispatcher->pause();
        dispatcher->flush();
        track->stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(handed);
    dispatcher->stop();
}
BENCHMARK(BM_PassThroughDispatch)->UseRealTime();

// The clip VideoTrackBench decodes, made the same way when it is not there yet.
const std::string& decodeClipPath() {
    static const std::string path = benchClip("1080p", ".mp4",
                                              "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 "
                                              "-preset veryfast -pix_fmt yuv420p -g 30");
    return path;
}

// Decoded frames through the video track and the dispatcher (fake convert) into the pool, popped here.
void BM_VideoTrackDispatch(benchmark::State& state) {
    const std::string& path = decodeClipPath();
    const int frames = path.empty() ? 0 : videoPacketCount(path);
    if (frames == 0) {
        state.SkipWithError("no clip");
        return;
    }
    auto context = makeContext();
    auto pool = std::make_shared<VideoBufferPool>();
    auto graphics = std::make_shared<NullConvert>();
    auto dispatcher = std::make_shared<NoDelayDispatcher>(context, nullptr, pool, nullptr, graphics);
    dispatcher->initialize();
    int64_t handed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto item = std::make_shared<InputVideoItem>(context);
        auto content = std::make_shared<Video>();
        content->setFilePath(path);
        item->setContent(content);
        item->setDuration(4000);
        item->setEndContentTimeMs(4000);
        auto track = std::make_shared<VideoTrack>(context, nullptr);
        dispatcher->updateFrameOutputGenerator(track);
        state.ResumeTiming();
        if (track->prepare(item, -1) != 0) {
            state.SkipWithError("prepare failed");
            break;
        }
        dispatcher->start();
        for (int i = 0; i < frames; ++i) popOne(*pool);
        handed += frames;
        state.PauseTiming();
        dispatcher->pause();
        dispatcher->flush();
        track->stop();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(handed), benchmark::Counter::kIsRate);
    dispatcher->stop();
}
BENCHMARK(BM_VideoTrackDispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
