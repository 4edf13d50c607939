// Cost of moving audio through TaskBuffers: it should follow the bytes moved, not the number of
// segments already queued, and steady-state moves should not allocate ("allocs/op" counter).
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/TaskBuffer.h"

using VUVurevoruvo::MULTI_SEGMENT;
using VUVurevoruvo::SINGLE_SEGMENT;
using VUVurevoruvo::TaskBuffer;

#include "AllocationCounter.h"

namespace {

constexpr uint32_t kPoolBufferBytes = 4096;

// A partial split logs one info line; written to stderr, each line would be formatted into heap strings
// and dominate both figures. The benchmark measures the buffer, so only warnings and errors are written.
const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_WARN);
    return true;
}();

std::shared_ptr<ROVivazevazo::InputMediaItem> makeItem(int32_t id) {
    auto item = std::make_shared<ROVivazevazo::InputMediaItem>();
    item->setID(id);
    return item;
}

// A decoder-output-like buffer of one item.
std::shared_ptr<TaskBuffer> source(uint32_t bytes, const std::shared_ptr<ROVivazevazo::InputMediaItem>& item) {
    std::vector<uint8_t> data(bytes, 0x5a);
    auto b = std::make_shared<TaskBuffer>(data.data(), bytes, bytes, true, SINGLE_SEGMENT);
    b->setMediaItem(item, 0);
    b->setTimeUs(0);
    return b;
}

void refill(const std::shared_ptr<TaskBuffer>& b, uint32_t bytes) {
    b->getSegmentInfo(0)->size = bytes;
    b->setRange(0, bytes);
}

void reportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}

// Decoder output -> pool buffer -> mix buffer, one block of state.range(0) bytes per iteration.
void BM_PipelineBlock(benchmark::State& state) {
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    auto item = makeItem(1);
    auto decoded = source(block * 64, item);
    auto pool = std::make_shared<TaskBuffer>(kPoolBufferBytes, MULTI_SEGMENT);
    auto mix = std::make_shared<TaskBuffer>(kPoolBufferBytes, MULTI_SEGMENT);
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        if (decoded->size() < block) refill(decoded, block * 64);
        pool->reset();
        decoded->splitFrontTo(pool, block);
        mix->reset();
        pool->splitFrontTo(mix, block);
        benchmark::DoNotOptimize(mix->data());
    }
    reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_PipelineBlock)->RangeMultiplier(4)->Range(64, 4096);

// Splitting fixed chunks off a long single-item buffer into a reused destination.
void BM_SplitIntoReusedBuffer(benchmark::State& state) {
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    auto src = source(block * 64, makeItem(1));
    auto dst = std::make_shared<TaskBuffer>(block, SINGLE_SEGMENT);
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        if (src->size() < block) refill(src, block * 64);
        dst->reset();
        src->split(dst, block);
        benchmark::DoNotOptimize(dst->data());
    }
    reportAllocations(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_SplitIntoReusedBuffer)->RangeMultiplier(4)->Range(64, 4096);

// Appending a block of a new item behind state.range(0) queued segments and dropping one from the
// front: the queue length stays the same, only 1024 bytes move per iteration.
void BM_QueueWithManySegments(benchmark::State& state) {
    constexpr uint32_t kBlock = 1024;
    constexpr uint32_t kCompactEvery = 1024;
    const uint32_t queued = static_cast<uint32_t>(state.range(0));
    std::shared_ptr<ROVivazevazo::InputMediaItem> items[2] = {makeItem(1), makeItem(2)};
    std::shared_ptr<TaskBuffer> blocks[2] = {source(kBlock, items[0]), source(kBlock, items[1])};
    auto queue = std::make_shared<TaskBuffer>((queued + kCompactEvery + 1) * kBlock, MULTI_SEGMENT);
    for (uint32_t i = 0; i < queued; i++) queue->concatenate(blocks[i % 2], kBlock);
    uint32_t next = queued;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        if (queue->availableConcatSize() < kBlock) {
            state.PauseTiming();
            queue->reArrangeBuffer();
            state.ResumeTiming();
        }
        queue->concatenate(blocks[next++ % 2], kBlock);
        queue->split(nullptr, kBlock);
    }
    reportAllocations(state, before);
    state.counters["segments"] = static_cast<double>(queue->segmentCount());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_QueueWithManySegments)->RangeMultiplier(8)->Range(1, 4096);

}  // namespace
