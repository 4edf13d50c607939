// Cost of the audio processor: 20 s of an image item's silence (a silent track, no decoding) through the audio
// layer's pipe chain into the layer's pool, drained at once by the measuring thread, beside a plain loop that calls
// the same chain's work on the same PCM blocks into the same kind of pool (the floor). Counters: "xRealTime"
// (seconds of audio per second of work) and "allocs/buffer" (C++ allocations per pool buffer filled).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioProcessor.h"
#include "ROVivazevazo/Media/Track/SilentTrack.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

#include "AllocationCounter.h"

namespace {

using namespace ROVivazevazo;
using VUVurevoruvo::TaskBuffer;

constexpr int64_t kSeconds = 20;
constexpr int32_t kRate = 48000;

const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_FATAL);
    return true;
}();

std::shared_ptr<InputAudioItem> silentItem(const std::shared_ptr<MultimediaContext>& context) {
    auto item = std::make_shared<InputAudioItem>(context);
    auto content = std::make_shared<Image>();
    content->setSampleRate(kRate);
    content->setChannelCount(2);
    content->setPcmSize(2);
    item->setContent(content);
    item->setID(1);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(kSeconds * 1000);
    item->setDuration(kSeconds * 1000);
    item->setLastItem(true);
    return item;
}

void BM_AudioProcessor(benchmark::State& state) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto layer = std::make_shared<InputAudioLayer>();
    layer->setID(1);
    auto item = silentItem(context);
    item->setParent(layer);
    layer->addMediaItem({item}, -1);
    auto pool = std::make_shared<AudioBufferPool>();
    pool->setBufferCount(static_cast<int>(state.range(0)));
    auto processor = MediaProcessor::Create(MediaProcessor::kProcessorAudio, context, layer, 0, {}, nullptr, pool);
    processor->initialize();
    processor->prepare();
    uint64_t buffers = 0, allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        processor->pause();
        processor->seekTo(0, static_cast<SeekMode>(3));
        state.ResumeTiming();
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        processor->start();
        AudioBufferPool::Buffer buffer;
        int err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((err = pool->acquireBuffer(&buffer)) != AudioBufferPool::kEndOfStream &&
               std::chrono::steady_clock::now() < deadline) {
            if (err == 0) {
                ++buffers;
                pool->releaseBuffer(buffer);
            } else {
                // Polling without a pause would fight the producer for the pool's lock.
                std::this_thread::sleep_for(std::chrono::microseconds(state.range(1)));
            }
        }
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
    }
    processor->stop();
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["allocs/buffer"] = buffers > 0 ? static_cast<double>(allocations) / buffers : 0;
}
// Pool buffers and the consumer's polling pause (µs): the default five buffers, where a consumer that falls behind
// costs the processor a 10 ms wait, and 64, where the cost of the cycles alone shows.
BENCHMARK(BM_AudioProcessor)
    ->Args({AudioBufferPool::kDefaultBufferCount, 0})
    ->Args({64, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the silent track's blocks, as the processor stamps them, straight into the same chain.
void BM_ChainLoop(benchmark::State& state) {
    auto context = std::make_shared<MultimediaContext>();
    auto item = silentItem(context);
    item->setLastItem(false);
    auto head = AudioPipe::Create(context, AudioProcessor::kAudioLayerPipes);
    auto meta = std::make_shared<VUVurevoruvo::Task>();
    meta->setInt("inSampleRate", kRate);
    meta->setInt("outSampleRate", kRate);
    meta->setInt("inChannelCount", 2);
    meta->setInt("outChannelCount", 2);
    meta->setInt("inAudioFormat", 1);
    meta->setInt("outAudioFormat", 1);
    meta->setLong("seekTimeUs", 0);
    head->init(meta);
    constexpr uint32_t kBlockBytes = SilentTrack::kFramesPerBlock * 4;
    std::vector<uint8_t> silence(kBlockBytes, 0);
    auto input = std::make_shared<TaskBuffer>(kBlockBytes);
    std::vector<std::shared_ptr<TaskBuffer>> outputs;
    for (int i = 0; i < AudioBufferPool::kDefaultBufferCount; ++i)
        outputs.push_back(std::make_shared<TaskBuffer>(AudioBufferPool::kDefaultBufferSize));
    const int64_t blocks = kSeconds * kRate / SilentTrack::kFramesPerBlock;
    size_t slot = 0;
    for (auto _ : state) {
        head->flush();
        head->init(meta);
        for (int64_t b = 0; b < blocks; ++b) {
            input->reset();
            std::memcpy(input->data(), silence.data(), kBlockBytes);
            input->getSegmentInfo(0)->size = kBlockBytes;
            input->setRange(0, kBlockBytes);
            input->setTimeUs(b * SilentTrack::kFramesPerBlock * 1000000 / kRate);
            input->setMediaItem(item, 0);
            while (true) {
                const int rc = head->work(input, outputs[slot]);
                if (rc == 0 && outputs[slot]->size() > 0) {
                    outputs[slot]->reset();
                    slot = (slot + 1) % outputs.size();
                }
                if (!input->available()) break;
            }
        }
    }
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
