// Cost of the audio renderer's mix: getMixedBuffer over four layers' pools (each refilled with one 4096-byte
// buffer per mix, as their processors would) beside a plain saturating add of the same four blocks (the floor);
// and the export's AAC step: encodeAAC per 4096-byte block beside libavcodec's "aac" encoder used directly on the
// same PCM. Counter: "blocks/s".
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Encoder/AACEncoder.h"
#include "ROVivazevazo/Media/Renderer/AudioPreviewRenderer.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace {

using namespace ROVivazevazo;

constexpr int kLayers = 4;
// Counts both channels: 2048 values are 1024 stereo frames, or 4096 bytes.
constexpr int kSamples = 2048;

const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_FATAL);
    return true;
}();

// Each layer gets its own frequency at amplitude 12000. At i = 60 the four add up to about 37750,
// above 32767, so the mix really has to saturate.
std::vector<int16_t> layerPcm(int layer) {
    std::vector<int16_t> pcm(kSamples);
    for (int i = 0; i < kSamples; ++i)
        pcm[i] = static_cast<int16_t>(12000 * std::sin(0.01 * (layer + 1) * i));
    return pcm;
}

// Reaches the renderer's mix without its looper.
class MixOnly : public AudioPreviewRenderer {
public:
    using AudioPreviewRenderer::AudioPreviewRenderer;
    void setUp() { onInit(); }
};

// The pools in the map are filled here and drained by getMixedBuffer through the same shared map.
// Refilling is inside the timed loop, as the copies are in the plain version.
void BM_GetMixedBuffer(benchmark::State& state) {
    auto map = std::make_shared<AudioPoolMap>();
    std::vector<std::vector<int16_t>> pcm;
    for (int layer = 0; layer < kLayers; ++layer) {
        auto pool = std::make_shared<AudioBufferPool>();
        pool->init();
        map->mPools[layer] = pool;
        // Computed before the loop, so the sine calls stay out of the timing.
        pcm.push_back(layerPcm(layer));
    }
    auto renderer = std::make_shared<MixOnly>(map, std::make_shared<MediaClock>());
    renderer->setUp();
    int64_t timeUs = 0;
    for (auto _ : state) {
        for (int layer = 0; layer < kLayers; ++layer) {
            AudioBufferPool& pool = *map->mPools[layer];
            AudioBufferPool::Buffer buffer;
            // Take a buffer from the pool, fill it, describe its contents, then queue it; queueing
            // comes last, once data, size, range and time are all set.
            pool.dequeueBuffer(&buffer);
            std::memcpy(buffer->data(), pcm[layer].data(), kSamples * 2);
            // Sizes are in bytes, hence kSamples * 2, and are set on both the segment and the
            // buffer's range.
            buffer->getSegmentInfo(0)->size = kSamples * 2;
            buffer->setRange(0, kSamples * 2);
            // All four layers carry the same time in one pass, so their blocks belong to the same
            // stretch of output.
            buffer->setTimeUs(timeUs);
            pool.queueBuffer(buffer);
        }
        std::shared_ptr<VUVurevoruvo::TaskBuffer> mix;
        renderer->getMixedBuffer(&mix);
        benchmark::DoNotOptimize(mix->data());
        // The arrow matters: this calls TaskBuffer's own reset, whereas mix.reset() would just
        // drop this pointer.
        mix->reset();
        // 1024 frames at 48 kHz last 21333 microseconds, rounded down.
        timeUs += 21333;
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetMixedBuffer);

// The floor: the four blocks copied into their buffers and added with saturation into one.
void BM_PlainSaturatingAdd(benchmark::State& state) {
    std::vector<std::vector<int16_t>> pcm, buffers(kLayers, std::vector<int16_t>(kSamples));
    for (int layer = 0; layer < kLayers; ++layer) pcm.push_back(layerPcm(layer));
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        for (int layer = 0; layer < kLayers; ++layer)
            std::memcpy(buffers[layer].data(), pcm[layer].data(), kSamples * 2);
        // The first block seeds the output, leaving three additions for four layers.
        std::memcpy(out.data(), buffers[0].data(), kSamples * 2);
        for (int layer = 1; layer < kLayers; ++layer) {
            // The sum is formed as int, so it cannot wrap before the clamp. Clamping after each
            // layer makes order count: 30000 + 10000 - 5000 gives 27767, not 32767.
            for (int i = 0; i < kSamples; ++i)
                out[i] = static_cast<int16_t>(std::clamp(out[i] + buffers[layer][i], -32768, 32767));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSaturatingAdd);

void BM_EncodeAAC(benchmark::State& state) {
    const auto pcm = layerPcm(0);
    std::vector<uint8_t> out(4096);
    // The encoder has no handle, so its set-up is shared by the calls that follow and must be
    // paired with the deinit after the loop. Channels, rate and bit rate equal those of the
    // libavcodec benchmark.
    initAACEncoder(2, 48000, 128000);
    for (auto _ : state) {
        int size = 0;
        // kSamples is the total over both channels, and the last argument is the room in out.
        encodeAAC(pcm.data(), out.data(), 2, kSamples, &size, static_cast<int>(out.size()));
        benchmark::DoNotOptimize(size);
    }
    deinitAACEncoder();
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeAAC);

// The floor: libavcodec's aac on the same blocks, given as planar float as it takes them.
void BM_LibavcodecAac(benchmark::State& state) {
    const auto pcm = layerPcm(0);
    // Chosen by name, so another registered AAC encoder cannot take its place.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 48000;
    c->bit_rate = 128000;
    // Ticks of one sample, which is why pts grows by 1024 per frame.
    c->time_base = AVRational{1, 48000};
    av_channel_layout_default(&c->ch_layout, 2);
    avcodec_open2(c, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    // Samples per channel, half of kSamples. Format, count and layout must be set before
    // av_frame_get_buffer, which sizes the planes from them.
    frame->nb_samples = 1024;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // The encoder may still hold a reference to the frame sent last; this gives the frame its
        // own buffer before it is overwritten.
        av_frame_make_writable(frame);
        for (int ch = 0; ch < 2; ++ch) {
            auto* plane = reinterpret_cast<float*>(frame->data[ch]);
            // Splits the interleaved block into planes: i = 3 of channel 1 reads pcm[7]. Dividing
            // by 32768 maps the samples into -1 to just under 1.
            for (int i = 0; i < 1024; ++i) plane[i] = pcm[i * 2 + ch] / 32768.0f;
        }
        frame->pts = pts;
        pts += 1024;
        avcodec_send_frame(c, frame);
        // The encoder buffers input at first, so a send without a packet is normal and is passed
        // over.
        if (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibavcodecAac);

}  // namespace
