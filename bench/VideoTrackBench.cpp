// Decoding a 1080p H.264 clip and a 1080p 10-bit HEVC clip through VideoTrack on a pull thread (each picture read,
// the chunk dropped), side by side with libavformat + libavcodec decoding the same file with the same threads.
// Reports frames per second and C++ allocations per frame in steady state: after the first second (the pools and
// every output buffer are in use by then) and before the last frames (the end of stream).
#include <benchmark/benchmark.h>
#include <gui/BufferItem.h>
#include <log/log.h>
#include <platform/LogCapture.h>
#include <ui/GraphicBuffer.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "BenchMedia.h"
#include "AllocationCounter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/VideoTrack.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

namespace {

// The decoder logs a few lines per frame at info level; formatted to stderr they would count in the figures.
const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    return true;
}();

using namespace ROVivazevazo;

constexpr int kCodecThreads = 4;  // as the platform layer's codecs use
constexpr int kWarmUpFrames = 30;
constexpr int kTailFrames = 10;
constexpr int kGraphicBuffers = 4;
constexpr std::chrono::microseconds kRetryDelay{1000};

const std::string& clipPath(int kind) {
    static const std::string paths[2] = {
        benchClip("1080p", ".mp4",
                  "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 4 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
                  "-g 30"),
        benchClip("1080p-hevc10", ".mp4",
                  "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 2 -c:v libx265 -preset ultrafast "
                  "-x265-params log-level=error:keyint=30 -pix_fmt yuv420p10le -tag:v hvc1 -color_primaries bt2020 "
                  "-color_trc smpte2084 -colorspace bt2020nc")};
    return paths[kind];
}

// Reads every luma byte of a picture, as a consumer's one read of it.
uint64_t readPicture(const uint8_t* y, size_t stride, size_t rowBytes, size_t rows) {
    uint64_t sum = 0;
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* row = y + r * stride;
        for (size_t x = 0; x < rowBytes; x += 64) sum += row[x];
    }
    return sum;
}

void BM_DecodeLibavFloor(benchmark::State& state) {
    const std::string& path = clipPath(static_cast<int>(state.range(0)));
    int64_t frames = 0;
    uint64_t sink = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return state.SkipWithError("no clip");
        avformat_find_stream_info(fmt, nullptr);
        const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
        ctx->thread_count = kCodecThreads;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                const int bytes = frame->format == AV_PIX_FMT_YUV420P10LE ? 2 : 1;
                sink += readPicture(frame->data[0], static_cast<size_t>(frame->linesize[0]),
                                    static_cast<size_t>(frame->width * bytes), static_cast<size_t>(frame->height));
                ++frames;
            }
        };
        while (av_read_frame(fmt, pkt) == 0) {
            if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DecodeVideoTrack(benchmark::State& state) {
    const std::string& path = clipPath(static_cast<int>(state.range(0)));
    int64_t frames = 0;
    uint64_t sink = 0;
    uint64_t steadyAllocations = 0;
    int64_t steadyFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_shared<MultimediaContext>();
        context->setNumOfGraphicBuffers(kGraphicBuffers);
        auto item = std::make_shared<InputVideoItem>(context);
        auto content = std::make_shared<Video>();
        content->setFilePath(path);
        item->setContent(content);
        item->setEndContentTimeMs(state.range(0) == 0 ? 4000 : 2000);
        item->setDuration(state.range(0) == 0 ? 4000 : 2000);
        auto track = std::make_shared<VideoTrack>(context, nullptr);
        state.ResumeTiming();
        if (track->prepare(item, -1) != 0) return state.SkipWithError("prepare failed");
        int pulled = 0;
        uint64_t allocationsAtWarmUp = 0;
        // The count at each of the last kTailFrames frames, so that the end of stream is left out.
        uint64_t recent[kTailFrames] = {};
        while (true) {
            std::shared_ptr<OutputChunk> chunk = track->getFrameOutput();
            if (!chunk) {
                // Nothing decoded yet: the pull thread retries a little later, as the dispatcher does.
                std::this_thread::sleep_for(kRetryDelay);
                continue;
            }
            if (chunk->flags == OutputChunk::kFlagEos) break;
            auto video = std::static_pointer_cast<VideoOutputChunk>(chunk);
            if (video->bufferItem != nullptr && video->bufferItem->mGraphicBuffer != nullptr) {
                const android::sp<android::GraphicBuffer>& gb = video->bufferItem->mGraphicBuffer;
                android_ycbcr ycbcr{};
                if (gb->lockYCbCr(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr) == android::OK) {
                    const size_t bytes = ycbcr.chroma_step == 4 ? 2 : 1;
                    sink += readPicture(static_cast<const uint8_t*>(ycbcr.y), ycbcr.ystride, gb->getWidth() * bytes,
                                        gb->getHeight());
                    gb->unlock();
                }
            }
            ++frames;
            recent[pulled % kTailFrames] = gAllocations.load();
            if (++pulled == kWarmUpFrames) allocationsAtWarmUp = gAllocations.load();
        }
        if (pulled > kWarmUpFrames + kTailFrames) {
            // recent[pulled % kTailFrames] holds the count when frame pulled - kTailFrames came out.
            steadyAllocations += recent[pulled % kTailFrames] - allocationsAtWarmUp;
            steadyFrames += pulled - kTailFrames - kWarmUpFrames;
        }
        state.PauseTiming();
        track->stop();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        steadyFrames > 0 ? static_cast<double>(steadyAllocations) / static_cast<double>(steadyFrames) : 0.0;
}

}  // namespace

BENCHMARK(BM_DecodeLibavFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeVideoTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
