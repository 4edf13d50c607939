// Cost of the audio pipe chain: 60 s of 48 kHz PCM through silence, channel, split and assembly into a pool of five
// 4096-byte outputs, beside a plain loop that fills the same pool from the same source (the floor); 60 s of 44.1 kHz
// stereo through resampler, speed and assembly at 2× and 0.6×, beside libsoxr and Sonic used directly on the same
// PCM (their floor). Counters: "xRealTime" (seconds of audio per second of work), "allocs/work" (C++ allocations
// per work call).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>
#include <sonic.h>
#include <soxr.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

using ROVivazevazo::AudioPipe;
using VUVurevoruvo::TaskBuffer;

#include "AllocationCounter.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kSeconds = 60;
constexpr uint32_t kOutputBytes = 4096;
constexpr size_t kPoolSize = 5;
constexpr uint32_t kDecodedFrames = 4096;  // frames per decoder output

const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_FATAL);
    return true;
}();

std::shared_ptr<ROVivazevazo::InputMediaItem> makeItem(int32_t channels) {
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(1);
    item->setDuration(kSeconds * 1000);
    auto content = std::make_shared<ROVivazevazo::Content>();
    content->setChannelCount(channels);
    item->setContent(content);
    return item;
}

std::shared_ptr<VUVurevoruvo::Task> meta(int32_t channels) {
    auto m = std::make_shared<VUVurevoruvo::Task>();
    m->setInt("inSampleRate", kRate);
    m->setInt("outSampleRate", kRate);
    m->setInt("inChannelCount", channels);
    m->setInt("outChannelCount", channels);
    m->setInt("inAudioFormat", 1);
    m->setInt("outAudioFormat", 1);
    m->setLong("seekTimeUs", 0);
    return m;
}

struct Pool {
    std::vector<std::shared_ptr<TaskBuffer>> buffers;
    size_t next = 0;
    Pool() {
        for (size_t i = 0; i < kPoolSize; ++i) {
            buffers.push_back(std::make_shared<TaskBuffer>(kOutputBytes, VUVurevoruvo::MULTI_SEGMENT));
        }
    }
    const std::shared_ptr<TaskBuffer>& current() { return buffers[next]; }
    // The consumer takes the complete buffer and hands it back empty.
    void rotate() {
        buffers[next]->reset();
        next = (next + 1) % kPoolSize;
    }
};

// Offers one input by the chain's protocol until it is taken, counting work calls and their allocations (when
// `count`) and the bytes of complete outputs.
void offer(AudioPipe& head, const std::shared_ptr<TaskBuffer>& input, Pool& pool, bool count, uint64_t& works,
           uint64_t& allocations, uint64_t& outputBytes) {
    for (int guard = 0; guard < 64; ++guard) {
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        const int rc = head.work(input, pool.current());
        if (count) {
            allocations += gAllocations.load(std::memory_order_relaxed) - before;
            ++works;
        }
        if (rc == 0 && pool.current()->size() > 0) {
            outputBytes += pool.current()->size();
            pool.rotate();
        }
        if (!input->available() && !head.getInternalBufferAvailable()) break;
    }
}

void BM_Chain(benchmark::State& state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    auto item = makeItem(channels);
    const uint32_t chunkBytes = kDecodedFrames * channels * 2;
    std::vector<uint8_t> pcm(chunkBytes, 0x11);
    auto input = std::make_shared<TaskBuffer>(pcm.data(), chunkBytes, chunkBytes, true);
    input->setChannelCount(channels, 0);
    input->setMediaItem(item, 0);
    auto head = AudioPipe::Create({}, AudioPipe::kSilence | AudioPipe::kChannel | AudioPipe::kSplitPcm |
                                          AudioPipe::kAssemble);
    head->init(meta(channels));
    Pool pool;
    const uint32_t chunks = kRate * kSeconds / kDecodedFrames;
    uint64_t works = 0, allocations = 0, outputBytes = 0;
    for (auto _ : state) {
        int64_t timeUs = 0;
        for (uint32_t c = 0; c < chunks; ++c) {
            input->getSegmentInfo(0)->size = chunkBytes;
            input->setRange(0, chunkBytes);
            input->setTimeUs(timeUs);
            timeUs += static_cast<int64_t>(kDecodedFrames) * 1000000 / kRate;
            offer(*head, input, pool, true, works, allocations, outputBytes);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    state.counters["allocs/work"] = works > 0 ? static_cast<double>(allocations) / works : 0;
}
BENCHMARK(BM_Chain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One decoder output of the floor into the pool, its loops starting on cache lines: the mono loop runs at half
// speed when it straddles one, so without this the floor moved with the code around it.
__attribute__((noinline, optimize("align-loops=64"))) void floorChunk(int32_t channels, const int16_t* pcm,
                                                                         uint8_t* out, size_t& slot, size_t& filled,
                                                                         uint64_t& outputBytes) {
    const uint32_t stereoBytes = kDecodedFrames * 4;
    for (uint32_t done = 0; done < stereoBytes;) {
        const uint32_t n = std::min<uint32_t>(stereoBytes - done, kOutputBytes - filled);
        uint8_t* dst = out + slot * kOutputBytes + filled;
        if (channels == 2) {
            memcpy(dst, reinterpret_cast<const uint8_t*>(pcm) + done, n);
        } else {
            const int16_t* src = pcm + done / 4;
            for (uint32_t k = 0; k < n / 4; ++k) {
                memcpy(dst + 4 * k, src + k, 2);
                memcpy(dst + 4 * k + 2, src + k, 2);
            }
        }
        done += n;
        filled += n;
        if (filled == kOutputBytes) {
            filled = 0;
            slot = (slot + 1) % kPoolSize;
            outputBytes += kOutputBytes;
        }
    }
}

// The floor: the same source into the same pool with a plain loop (mono expanded, stereo copied).
void BM_Floor(benchmark::State& state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const uint32_t chunkBytes = kDecodedFrames * channels * 2;
    std::vector<int16_t> pcm(chunkBytes / 2, 0x11);
    std::vector<uint8_t> out(kOutputBytes * kPoolSize);
    const uint32_t chunks = kRate * kSeconds / kDecodedFrames;
    uint64_t outputBytes = 0;
    size_t slot = 0, filled = 0;
    for (auto _ : state) {
        for (uint32_t c = 0; c < chunks; ++c) floorChunk(channels, pcm.data(), out.data(), slot, filled, outputBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Floor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- resampler and speed: 44.1 kHz stereo at a constant region speed (argument: speed × 100)

constexpr int32_t kSourceRate = 44100;
constexpr uint32_t kSourceChunkFrames = 4096;
constexpr uint32_t kSonicChunkBytes = 2048;

std::vector<int16_t> sourceTone() {
    std::vector<int16_t> pcm(kSourceChunkFrames * 2);
    for (uint32_t k = 0; k < kSourceChunkFrames; ++k) {
        const int16_t v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 441.0 * k / kSourceRate));
        pcm[2 * k] = pcm[2 * k + 1] = v;
    }
    return pcm;
}

// 60 s of the 44.1 kHz source through a chain of `flags` at a constant region speed.
void runSourceChain(benchmark::State& state, uint32_t flags, float speed, int32_t volume, int64_t fadeMs) {
    auto item = makeItem(2);
    item->setVolume(volume);
    item->setFadeInDuration(fadeMs);
    item->setFadeOutDuration(fadeMs);
    auto regions = std::make_shared<ROVivazevazo::RegionList>();
    regions->push_back(std::make_shared<ROVivazevazo::Region>(0, kSeconds * 1000, speed));
    item->setRegionList(regions);
    item->setEndContentTimeMs(kSeconds * 1000);
    std::vector<int16_t> pcm = sourceTone();
    const uint32_t chunkBytes = kSourceChunkFrames * 4;
    auto input = std::make_shared<TaskBuffer>(pcm.data(), chunkBytes, chunkBytes, true);
    input->setSampleRate(kSourceRate, 0);
    input->setMediaItem(item, 0);
    auto head = AudioPipe::Create({}, flags);
    auto m = meta(2);
    m->setInt("inSampleRate", kSourceRate);
    m->setInt("outSampleRate", kSourceRate);
    head->init(m);
    Pool pool;
    const uint32_t chunks = kSourceRate * kSeconds / kSourceChunkFrames;
    uint64_t works = 0, allocations = 0, outputBytes = 0;
    bool warm = false;  // the first pass builds the engines; allocations are counted from the second on
    for (auto _ : state) {
        head->flush();
        for (uint32_t c = 0; c < chunks; ++c) {
            input->reset();
            input->setSampleRate(kSourceRate, 0);
            input->setMediaItem(item, 0);
            input->getSegmentInfo(0)->size = chunkBytes;
            input->setRange(0, chunkBytes);
            const double startS = static_cast<double>(c) * kSourceChunkFrames / kSourceRate / speed;
            input->setTimeUs(static_cast<int64_t>(startS * 1e6));
            offer(*head, input, pool, warm, works, allocations, outputBytes);
        }
        warm = true;
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    state.counters["allocs/work"] = works > 0 ? static_cast<double>(allocations) / works : 0;
}
void BM_ResamplerSpeed(benchmark::State& state) {
    runSourceChain(state, AudioPipe::kResampler | AudioPipe::kSpeed | AudioPipe::kAssemble,
                   static_cast<float>(state.range(0)) / 100.0f, 100, 0);
}
BENCHMARK(BM_ResamplerSpeed)->Arg(200)->Arg(60)->Unit(benchmark::kMillisecond);

// The floor: libsoxr at the converter's settings on the same chunks, then Sonic at the same speed fed 2048 bytes
// at a time.
void BM_ResamplerSpeedFloor(benchmark::State& state) {
    const float speed = static_cast<float>(state.range(0)) / 100.0f;
    std::vector<int16_t> pcm = sourceTone();
    std::vector<int16_t> resampled(2 * (kSourceChunkFrames * 2 + 16384));
    std::vector<int16_t> stretched(2 * 144000);
    const uint32_t chunks = kSourceRate * kSeconds / kSourceChunkFrames;
    uint64_t outputBytes = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 10;
    runtime.log2_large_dft_size = 10;
    soxr_t soxr = soxr_create(kSourceRate, 48000, 2, nullptr, &io, &quality, &runtime);
    sonicStream sonic = sonicCreateStream(48000, 2);
    sonicSetSpeed(sonic, speed);
    for (auto _ : state) {
        for (uint32_t c = 0; c < chunks; ++c) {
            size_t taken = 0, made = 0;
            soxr_process(soxr, pcm.data(), kSourceChunkFrames, &taken, resampled.data(), resampled.size() / 2, &made);
            const uint32_t bytes = static_cast<uint32_t>(made * 4);
            for (uint32_t done = 0; done < bytes; done += kSonicChunkBytes) {
                const uint32_t n = std::min(kSonicChunkBytes, bytes - done);
                sonicWriteShortToStream(sonic, resampled.data() + done / 2, static_cast<int>(n / 4));
                outputBytes += 4 * static_cast<uint64_t>(sonicReadShortFromStream(
                                       sonic, stretched.data(), static_cast<int>(stretched.size() / 2)));
            }
        }
        benchmark::DoNotOptimize(stretched.data());
    }
    sonicDestroyStream(sonic);
    soxr_delete(soxr);
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResamplerSpeedFloor)->Arg(200)->Arg(60)->Unit(benchmark::kMillisecond);

// ---- the audio layer's chain (0xFF) at 2× with volume 80 and 1 s fades; its work floor is the libsoxr and Sonic
// floor above plus a plain gain loop, and a memcpy of the same PCM gives the copy ratio.

void BM_AudioLayerChain(benchmark::State& state) {
    runSourceChain(state, 0xFF, 2.0f, 80, 1000);
}
BENCHMARK(BM_AudioLayerChain)->Unit(benchmark::kMillisecond);

void BM_AudioLayerGainFloor(benchmark::State& state) {
    std::vector<int16_t> pcm(kOutputBytes / 2, 0x1111);
    const uint64_t outputs = static_cast<uint64_t>(48000) * 4 * kSeconds / 2 / kOutputBytes;  // 2×: half the source
    for (auto _ : state) {
        for (uint64_t k = 0; k < outputs; ++k) {
            for (int16_t& v : pcm) v = static_cast<int16_t>(0.8f * static_cast<float>(v));
            benchmark::DoNotOptimize(pcm.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputs * kOutputBytes * state.iterations()));
}
BENCHMARK(BM_AudioLayerGainFloor)->Unit(benchmark::kMillisecond);

void BM_AudioLayerCopyFloor(benchmark::State& state) {
    std::vector<uint8_t> pcm(kSourceChunkFrames * 4, 0x11), out(kOutputBytes * kPoolSize);
    const uint32_t chunks = kSourceRate * kSeconds / kSourceChunkFrames;
    for (auto _ : state) {
        size_t slot = 0;
        for (uint32_t c = 0; c < chunks; ++c) {
            for (uint32_t done = 0; done < pcm.size(); done += kOutputBytes) {
                memcpy(out.data() + slot * kOutputBytes, pcm.data() + done, kOutputBytes);
                slot = (slot + 1) % kPoolSize;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<uint64_t>(chunks) * pcm.size() * state.iterations()));
}
BENCHMARK(BM_AudioLayerCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
