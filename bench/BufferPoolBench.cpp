// The audio and video pools' hand-over against the least any locked hand-over does: the same copies through a
// fixed ring of five preallocated buffers under one mutex. Side by side in one run; "allocs/op" counts operator
// new per cycle, and the flush benchmark reports the heap growth over 1,000 flushes with buffers out.
#include <benchmark/benchmark.h>
#include <log/log.h>
#include <malloc.h>
#include <platform/LogCapture.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

#include "AllocationCounter.h"

namespace {

using ROVivazevazo::AudioBufferPool;
using ROVivazevazo::GraphicBufferInfo;
using ROVivazevazo::VideoBufferPool;
using VUVurevoruvo::TaskBuffer;

constexpr uint32_t kBlockBytes = 4096;
constexpr size_t kRingSlots = 5;
constexpr int kFlushes = 1000;

// The pools log every hand-over at debug level and the flush benchmark warns per stale buffer; formatted to
// stderr those lines would dominate the figures.
const bool kQuietLog = [] {
    platform::setStderrLogPriority(ANDROID_LOG_ERROR);
    return true;
}();

void reportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}

// The consumers copy the whole block out: setData on a buffer without segments leaves its range empty (the
// processor sets the segments), so the range would copy nothing and the pools would do less than the ring.

// Five preallocated blocks rotating through a free and a filled ring under one mutex.
class PlainRing {
public:
    PlainRing() {
        for (size_t i = 0; i < kRingSlots; ++i) {
            mBlocks[i].resize(kBlockBytes);
            mFree[i] = i;
        }
        mFreeCount = kRingSlots;
    }
    bool dequeue(size_t* slot) { return take(mFree, mFreeHead, mFreeCount, slot); }
    void queue(size_t slot) { give(mFilled, mFilledHead, mFilledCount, slot); }
    bool acquire(size_t* slot) { return take(mFilled, mFilledHead, mFilledCount, slot); }
    void release(size_t slot) { give(mFree, mFreeHead, mFreeCount, slot); }
    uint8_t* data(size_t slot) { return mBlocks[slot].data(); }

private:
    using Ring = std::array<size_t, kRingSlots>;
    bool take(Ring& ring, size_t& head, size_t& count, size_t* slot) {
        std::lock_guard<std::mutex> l(mLock);
        if (count == 0) return false;
        *slot = ring[head];
        head = (head + 1) % kRingSlots;
        --count;
        return true;
    }
    void give(Ring& ring, size_t& head, size_t& count, size_t slot) {
        std::lock_guard<std::mutex> l(mLock);
        ring[(head + count) % kRingSlots] = slot;
        ++count;
    }

    std::mutex mLock;
    std::array<std::vector<uint8_t>, kRingSlots> mBlocks;
    Ring mFree{};
    Ring mFilled{};
    size_t mFreeHead = 0, mFreeCount = 0, mFilledHead = 0, mFilledCount = 0;
};

std::vector<uint8_t> sourceBlock() { return std::vector<uint8_t>(kBlockBytes, 0x5a); }

void BM_AudioPoolCycle(benchmark::State& state) {
    AudioBufferPool pool;
    pool.init();
    std::vector<uint8_t> in = sourceBlock(), out(kBlockBytes);
    AudioBufferPool::Buffer buffer;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        pool.dequeueBuffer(&buffer);
        buffer->setData(in.data(), kBlockBytes);
        pool.queueBuffer(buffer);
        pool.acquireBuffer(&buffer);
        std::memcpy(out.data(), buffer->data(), kBlockBytes);
        pool.releaseBuffer(buffer);
        benchmark::DoNotOptimize(out.data());
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioPoolCycle);

void BM_PlainRingCycle(benchmark::State& state) {
    PlainRing ring;
    std::vector<uint8_t> in = sourceBlock(), out(kBlockBytes);
    size_t slot = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        ring.dequeue(&slot);
        std::memcpy(ring.data(slot), in.data(), kBlockBytes);
        ring.queue(slot);
        ring.acquire(&slot);
        std::memcpy(out.data(), ring.data(slot), kBlockBytes);
        ring.release(slot);
        benchmark::DoNotOptimize(out.data());
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRingCycle);

// Producer on a thread of its own, consumer on the benchmark's; one block per iteration.
void BM_AudioPoolTwoThreads(benchmark::State& state) {
    AudioBufferPool pool;
    pool.init();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        std::vector<uint8_t> in = sourceBlock();
        AudioBufferPool::Buffer buffer;
        while (!stop.load(std::memory_order_relaxed)) {
            if (pool.dequeueBuffer(&buffer) != 0) {
                std::this_thread::yield();
                continue;
            }
            buffer->setData(in.data(), kBlockBytes);
            pool.queueBuffer(buffer);
        }
    });
    std::vector<uint8_t> out(kBlockBytes);
    AudioBufferPool::Buffer buffer;
    for (auto _ : state) {
        while (pool.acquireBuffer(&buffer) != 0) std::this_thread::yield();
        std::memcpy(out.data(), buffer->data(), kBlockBytes);
        pool.releaseBuffer(buffer);
        benchmark::DoNotOptimize(out.data());
    }
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioPoolTwoThreads)->UseRealTime();

void BM_PlainRingTwoThreads(benchmark::State& state) {
    PlainRing ring;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        std::vector<uint8_t> in = sourceBlock();
        size_t slot = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (!ring.dequeue(&slot)) {
                std::this_thread::yield();
                continue;
            }
            std::memcpy(ring.data(slot), in.data(), kBlockBytes);
            ring.queue(slot);
        }
    });
    std::vector<uint8_t> out(kBlockBytes);
    size_t slot = 0;
    for (auto _ : state) {
        while (!ring.acquire(&slot)) std::this_thread::yield();
        std::memcpy(out.data(), ring.data(slot), kBlockBytes);
        ring.release(slot);
        benchmark::DoNotOptimize(out.data());
    }
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRingTwoThreads)->UseRealTime();

// Steady state of the video pool: room check, enqueue, front, pop of one kept record.
void BM_VideoPoolCycle(benchmark::State& state) {
    VideoBufferPool pool;
    auto info = std::make_shared<GraphicBufferInfo>();
    auto task = std::make_shared<VUVurevoruvo::Task>();
    for (int i = 0; i < 2; ++i) pool.enqueue(info);  // the ring at its working length
    pool.pop();
    pool.pop();
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        if (pool.isBufferAvailable(task, 3)) pool.enqueue(info);
        std::shared_ptr<GraphicBufferInfo> front = pool.front();
        benchmark::DoNotOptimize(front);
        pool.pop();
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoPoolCycle);

void BM_PlainVideoRingCycle(benchmark::State& state) {
    std::mutex lock;
    std::array<std::shared_ptr<GraphicBufferInfo>, kRingSlots> ring;
    size_t head = 0, count = 0;
    auto info = std::make_shared<GraphicBufferInfo>();
    const uint64_t before = gAllocations.load();
    // The pool's four steps, each under the lock: room check, enqueue, front (a copy), pop.
    for (auto _ : state) {
        bool room = false;
        {
            std::lock_guard<std::mutex> l(lock);
            room = count < 3;
        }
        if (room) {
            std::lock_guard<std::mutex> l(lock);
            ring[(head + count++) % kRingSlots] = info;
        }
        std::shared_ptr<GraphicBufferInfo> front;
        {
            std::lock_guard<std::mutex> l(lock);
            front = ring[head];
        }
        benchmark::DoNotOptimize(front);
        std::lock_guard<std::mutex> l(lock);
        ring[head].reset();
        head = (head + 1) % kRingSlots;
        --count;
    }
    reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainVideoRingCycle);

// 1,000 flushes, each with two buffers still out and given back after it: the heap must not grow with them.
void BM_AudioPoolFlushesWithBuffersOut(benchmark::State& state) {
    for (auto _ : state) {
        AudioBufferPool pool;
        pool.init();
        const size_t heapBefore = mallinfo2().uordblks;
        for (int i = 0; i < kFlushes; ++i) {
            AudioBufferPool::Buffer a, b;
            pool.dequeueBuffer(&a);
            pool.dequeueBuffer(&b);
            pool.flush();
            pool.queueBuffer(a);
            pool.releaseBuffer(b);
        }
        state.counters["heapGrowthBytes"] =
            static_cast<double>(static_cast<ptrdiff_t>(mallinfo2().uordblks) - static_cast<ptrdiff_t>(heapBefore));
        state.counters["bufferCount"] = pool.getBufferCount();
    }
}
BENCHMARK(BM_AudioPoolFlushesWithBuffersOut)->Iterations(1);

}  // namespace
