// Per-frame pixel rotation of the frame library against libyuv's ARGBRotate on the same 1920 x 1080 buffers,
// and its 16-bit form. Compare bytes per second.
#include <benchmark/benchmark.h>
#include <libyuv/rotate_argb.h>

#include <cstdint>
#include <vector>

#include "native2java/JavaBitmapHelper.h"

namespace {

// Times quarter turns of a 1920 x 1080 picture, by JavaBitmapHelper::rotate for 32-bit and 16-bit
// pixels and by libyuv for 32-bit ones, each writing into a buffer allocated before the loop.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

template <typename T>
void BM_Rotate(benchmark::State& state) {
    // The benchmark argument is the angle in degrees, 90 or 270 as registered below.
    const int32_t rotation = static_cast<int32_t>(state.range(0));
    std::vector<T> src(kWidth * kHeight, 1);
    std::vector<T> dst(kWidth * kHeight);
    for (auto _ : state) {
        android::JavaBitmapHelper::rotate<T>(dst.data(), src.data(), kWidth, kHeight, rotation);
        benchmark::DoNotOptimize(dst.data());
    }
    // A frame counts 8,294,400 bytes with 32-bit pixels and 4,147,200 with 16-bit ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * sizeof(T));
}

void BM_LibyuvARGBRotate(benchmark::State& state) {
    const auto mode = static_cast<libyuv::RotationMode>(state.range(0));
    std::vector<uint32_t> src(kWidth * kHeight, 1);
    std::vector<uint32_t> dst(kWidth * kHeight);
    for (auto _ : state) {
        // Strides are in bytes. The turned picture is 1080 pixels wide, so its stride is kHeight *
        // 4 = 4320, against 7680 for the source.
        libyuv::ARGBRotate(reinterpret_cast<const uint8_t*>(src.data()), kWidth * 4,
                           reinterpret_cast<uint8_t*>(dst.data()), kHeight * 4, kWidth, kHeight, mode);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Rotate, uint32_t)->Arg(90)->Arg(270);
BENCHMARK_TEMPLATE(BM_Rotate, uint16_t)->Arg(90)->Arg(270);
BENCHMARK(BM_LibyuvARGBRotate)->Arg(libyuv::kRotate90)->Arg(libyuv::kRotate270);
