// The frame converters' 8-bit YUV 4:2:0 to RGBA at 1080p per matrix: BT.601 through libyuv, BT.709 and BT.2020
// (limited range) through the exact tables, and libyuv's own BT.709 conversion (whose blue is clamped) as the floor.
#include "BenchShort.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <platform/YuvToRgba.h>

#include <cstdint>
#include <vector>

namespace {

// Both sizes of each dimension are even, so halving them for 4:2:0 chroma loses no row or column:
// 1920x1080 gives 960x540, 320x180 gives 160x90.
const int kWidth = benchShortOr(1920, 320), kHeight = benchShortOr(1080, 180);  // smaller in the short run

struct Picture {
    std::vector<uint8_t> y, u, v;
    // The initialisers run in declaration order, so u must stay declared before v, which takes its
    // size from it.
    Picture() : y(static_cast<size_t>(kWidth) * kHeight), u(static_cast<size_t>(kWidth / 2) * (kHeight / 2)), v(u.size()) {
        // The remainder is taken before 16 is added, so luma stays in the limited range 16 to 235:
        // i = 32 gives 224 % 220 = 4, stored as 20. The chroma below stays within 16 to 240 the
        // same way.
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + i * 7 % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(16 + i * 3 % 225);
            v[i] = static_cast<uint8_t>(16 + i * 5 % 225);
        }
    }
};

// Times one matrix; only the standard differs between callers. The planes merely point into p, so
// p has to outlive the loop, and the output is allocated before it to keep that cost out of the
// figures.
void convert(benchmark::State& state, int32_t standard) {
    const Picture p;
    platform::media::YuvPlanes planes;
    planes.y = p.y.data();
    planes.u = p.u.data();
    planes.v = p.v.data();
    planes.yStride = kWidth;
    planes.chromaStride = kWidth / 2;
    const platform::media::ColorDescription colors{standard, android::COLOR_RANGE_LIMITED,
                                                   android::COLOR_TRANSFER_SDR_VIDEO, 0.0f};
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        platform::media::yuvToRgba(planes, kWidth, kHeight, colors, rgba.data(), kWidth * 4);
        // Nothing reads the pixels, so this keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(rgba.data());
    }
    // One iteration converts one picture, so items per second reads as frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_YuvToRgbaBt601(benchmark::State& state) { convert(state, android::COLOR_STANDARD_BT601_PAL); }
void BM_YuvToRgbaBt709(benchmark::State& state) { convert(state, android::COLOR_STANDARD_BT709); }
void BM_YuvToRgbaBt2020(benchmark::State& state) { convert(state, android::COLOR_STANDARD_BT2020); }

void BM_LibyuvClampedBt709(benchmark::State& state) {
    const Picture p;
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        // libyuv names ABGR by the little-endian word, so the bytes in memory are R, G, B, A. H420
        // is limited-range BT.709, matching the picture's values.
        libyuv::H420ToABGR(p.y.data(), kWidth, p.u.data(), kWidth / 2, p.v.data(), kWidth / 2, rgba.data(), kWidth * 4,
                           kWidth, kHeight);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_YuvToRgbaBt601)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuvToRgbaBt709)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuvToRgbaBt2020)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvClampedBt709)->Unit(benchmark::kMillisecond);

}  // namespace
