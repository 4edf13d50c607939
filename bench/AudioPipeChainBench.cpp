// Cost of the audio pipe chain: 60 s of 48 kHz PCM through silence, channel, split and assembly into a pool of five
// 4096-byte outputs, beside a plain loop that fills the same pool from the same source (the floor). Counters:
// "xRealTime" (seconds of audio per second of work), "allocs/work" (C++ allocations per work call).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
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
    platform::setStderrLogPriority(ANDROID_LOG_WARN);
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
            for (int guard = 0; guard < 64; ++guard) {
                const uint64_t before = gAllocations.load(std::memory_order_relaxed);
                const int rc = head->work(input, pool.current());
                allocations += gAllocations.load(std::memory_order_relaxed) - before;
                ++works;
                if (rc == 0 && pool.current()->size() > 0) {
                    outputBytes += pool.current()->size();
                    pool.rotate();
                }
                if (!input->available() && !head->getInternalBufferAvailable()) break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    state.counters["allocs/work"] = works > 0 ? static_cast<double>(allocations) / works : 0;
}
BENCHMARK(BM_Chain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
        for (uint32_t c = 0; c < chunks; ++c) {
            const uint32_t stereoBytes = kDecodedFrames * 4;
            for (uint32_t done = 0; done < stereoBytes;) {
                const uint32_t n = std::min<uint32_t>(stereoBytes - done, kOutputBytes - filled);
                uint8_t* dst = out.data() + slot * kOutputBytes + filled;
                if (channels == 2) {
                    memcpy(dst, reinterpret_cast<const uint8_t*>(pcm.data()) + done, n);
                } else {
                    const int16_t* src = pcm.data() + done / 4;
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
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(outputBytes));
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Floor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
