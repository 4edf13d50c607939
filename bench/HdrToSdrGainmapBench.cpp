// HDR frame to SDR plus gain map at 4000x3000, next to a plain colour conversion of the same frame size
// (I420 to RGBA8888), the floor for work that touches every pixel once. Reports megapixels per second. The short
// run converts 1000x750 frames.
#include <benchmark/benchmark.h>

#include <TolvaFrame.h>
#include <TolvaHdrImageFrame.h>
#include <TolvaUltraHdr.h>
#include <android/log.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <vector>

#include "BenchShort.h"

namespace {

using android::sp;
using android::TolvaFrame;

const int kWidth = benchShortOr(4000, 1000);
const int kHeight = benchShortOr(3000, 750);
const double kMegapixels = kWidth * static_cast<double>(kHeight) / 1e6;

void setRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// A 10-bit HLG read-back with a diagonal grey and colour gradient, made once.
std::vector<uint32_t> hlgPicture() {
    static const std::vector<uint32_t> made = [] {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t r = static_cast<uint32_t>((x * 1023) / kWidth);
                const uint32_t g = static_cast<uint32_t>((y * 1023) / kHeight);
                const uint32_t b = (r + g) / 2;
                pixels[static_cast<size_t>(y) * kWidth + x] = r | (g << 10) | (b << 20) | (3u << 30);
            }
        }
        return pixels;
    }();
    return made;
}

void HdrToSdrGainmap(benchmark::State& state) {
    platform::setStderrLogPriority(ANDROID_LOG_WARN);
    std::vector<uint32_t> pixels = hlgPicture();
    const android::TolvaColorFormat outFormat = static_cast<android::TolvaColorFormat>(state.range(0));
    sp<android::TolvaUltraHdr> converter = new android::TolvaUltraHdr();
    for (auto _ : state) {
        sp<TolvaFrame> frame = new TolvaFrame();
        frame->set(android::TOLVA_COLOR_FORMAT_RGBA1010102, kWidth, kHeight, kWidth * 4, kHeight, 0, pixels.data(),
                   kWidth * kHeight * 4);
        frame->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
        frame->setColorTransfer(android::TOLVA_COLOR_TRANSFER_HLG);
        frame->setColorRange(android::TOLVA_COLOR_RANGE_LIMITED);
        sp<android::TolvaHdrImageFrame> result = converter->process(frame, outFormat);
        if (!result) {
            state.SkipWithError("process failed");
            break;
        }
        benchmark::DoNotOptimize(result->getFrame(android::HDR_IMAGE_ROLE_GAINMAP)->getPixels());
    }
    setRate(state);
}
// 1: I420 output; 2: RGBA8888 output, as the engine's capture asks for.
BENCHMARK(HdrToSdrGainmap)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainColorConversion(benchmark::State& state) {
    sp<TolvaFrame> frame = new TolvaFrame();
    frame->allocate(android::TOLVA_COLOR_FORMAT_YUV420, kWidth, kHeight);
    auto* bytes = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getPixelsSize(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        sp<TolvaFrame> rgba = frame->convertColorFormat(android::TOLVA_COLOR_FORMAT_RGBA8888);
        benchmark::DoNotOptimize(rgba->getPixels());
    }
    setRate(state);
}
BENCHMARK(PlainColorConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
