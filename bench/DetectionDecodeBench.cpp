// Detection decode and suppression on the 6300 prediction rows of a 320 x 320 network.
#include "kp/detection/Detector.h"
#include "kp/image/Preprocess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

// Counting replacements of the scalar allocation functions (malloc-backed, so both deletes free).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr long kInput = 320;
constexpr long kRows = 6300;
constexpr long kValuesPerRow = 8;
constexpr int kObjects = 12;

// n rows above the objectness threshold, spread over the three heads; boxes gather around a
// dozen objects so that suppression has real work, the rest are scattered.
std::vector<float> make_predictions(long candidates, unsigned seed) {
    std::vector<float> p(kRows * kValuesPerRow, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<long> rows(kRows);
    for (long i = 0; i < kRows; ++i) rows[i] = i;
    std::shuffle(rows.begin(), rows.end(), rng);
    for (long i = 0; i < candidates; ++i) {
        float* r = &p[rows[i] * kValuesPerRow];
        r[0] = unit(rng);
        r[1] = unit(rng);
        r[2] = 0.3f + 0.4f * unit(rng);
        r[3] = 0.3f + 0.4f * unit(rng);
        r[4] = 0.25f + 0.75f * unit(rng);
        r[5 + (i % 3)] = 0.3f + 0.7f * unit(rng);
        if (i % 2 == 0) {
            // Half of the rows repeat the size of one of a dozen object rows, with its category.
            const long object_row = rows[i % kObjects];
            const float* o = &p[object_row * kValuesPerRow];
            if (o[4] > 0.0f && object_row != rows[i]) {
                r[2] = o[2];
                r[3] = o[3];
                std::fill(r + 5, r + 8, 0.0f);
                r[5 + (i % kObjects) % 3] = 0.3f + 0.7f * unit(rng);
            }
        }
    }
    return p;
}

struct Fixture {
    const long nchw[4] = {1, 3, kInput, kInput};
    kp::detection::DetectionYOLOv7 decoder{nchw};
    std::vector<kp::detection::DetectionBox> boxes =
        std::vector<kp::detection::DetectionBox>(kp::detection::DetectionYOLOv7::kMaxBoxes);
    const long shape[4] = {1, kRows, kValuesPerRow, 1};
    const kp::image::PreprocessInfo info{2.0f, 0, 70, 0, 0, 640, 360};
};

// Steady state of one video: the same decoder frame after frame.
void BM_DecodeNms6300Rows(benchmark::State& state) {
    Fixture f;
    const std::vector<float> predictions = make_predictions(state.range(0), 7);
    f.decoder.decode(f.boxes.data(), predictions.data(), f.shape, &f.info);  // first frame sizes the buffers
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.decoder.decode(f.boxes.data(), predictions.data(), f.shape, &f.info));
    }
    g_counting = false;
    const long allocations = g_allocations.load();
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    if (allocations != 0) state.SkipWithError("decode allocated in steady state");
}
BENCHMARK(BM_DecodeNms6300Rows)->Arg(50)->Arg(500)->Arg(6300);

// Cost against the number of candidate boxes; the fit is reported as the big-O line.
void BM_DecodeNmsScaling(benchmark::State& state) {
    Fixture f;
    const std::vector<float> predictions = make_predictions(state.range(0), 11);
    f.decoder.decode(f.boxes.data(), predictions.data(), f.shape, &f.info);
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.decoder.decode(f.boxes.data(), predictions.data(), f.shape, &f.info));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeNmsScaling)->RangeMultiplier(2)->Range(64, 4096)->Arg(6300)->Complexity(benchmark::oNLogN);

}  // namespace
