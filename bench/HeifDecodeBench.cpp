// The HEIF decoder beside libheif on a 4032x3024 grid of 512x512 tiles (8 x 6, x265): the primary picture to I420
// and to RGBA into a bitmap, at 1 thread and at all cores up to 8, with libheif's tile threads set to the same
// count. The counter "allocs" is the C++ allocations per call. The short run decodes a 1024x1024 grid (2 x 2).
#include <benchmark/benchmark.h>

#include <android/graphics/bitmap.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "AllocationCounter.h"
#include "BenchShort.h"
#include "TolvaDecoderHeif.h"
#include "heif/dudavid.h"
#include "support/HeifFixtures.h"

namespace {

using heiftest::Bytes;
// In the full run 8 x 6 tiles cover 4096 x 3072 samples, more than the 4032 x 3024 picture, so the
// last column and row of tiles are partly outside it. The short run's 1024 x 1024 fills its 2 x 2
// tiles exactly.
constexpr int kTile = 512;
const int kColumns = benchShortOr(8, 2), kRows = benchShortOr(6, 2);
const int kWidth = benchShortOr(4032, kColumns * kTile), kHeight = benchShortOr(3024, kRows * kTile);

// Coding the grid is slow, so the result is kept in memory for the process and in /tmp for later
// runs. A missing file reads as empty and leads to coding. A file with content is used without
// comparing it to the shape, so a change to the shape also needs a new name or the old file
// deleted.
const Bytes& gridFile() {
    static const Bytes file = [] {
        const std::string size = benchShortRun() ? "-" + std::to_string(kWidth) + "x" + std::to_string(kHeight) : "";
        const std::string path = "/tmp/cutline-bench-heif-grid" + size + "-" + std::to_string(getuid()) + ".heic";
        std::ifstream in(path, std::ios::binary);
        Bytes cached((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!cached.empty()) return cached;
        heiftest::HeifShape shape;
        shape.tileWidth = shape.tileHeight = kTile;
        shape.columns = kColumns;
        shape.rows = kRows;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.irot = 0;
        shape.thumbnail = 0;
        shape.gainmap = false;
        shape.exifBytes = 0;
        Bytes made = heiftest::makeHeif(shape);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(made.data()),
                                                    std::streamsize(made.size()));
        return made;
    }();
    return file;
}

// sysconf gives -1 when the count is unknown, which becomes 1; a machine with 16 processors gets
// 8.
int allCores() { return int(std::min<long>(8, std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)))); }

// With one processor the second argument would repeat the first, so it is left out.
void threadArgs(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (allCores() > 1) b->Arg(allCores());
}

// The caller reads the counter right before its loop and passes it as before. kAvgIterations
// divides the difference by the iterations: 30 allocations in 10 iterations show as 3.
void reportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs"] =
            benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

// A null result means the state is already marked as skipped, and the caller must return without
// using the decoder. The bytes passed to init are static and outlive the decoder.
android::sp<android::TolvaDecoderHeif> openOurs(android::TolvaColorFormat format, benchmark::State& state) {
    const Bytes& file = gridFile();
    android::sp<android::TolvaDecoderHeif> d = new android::TolvaDecoderHeif();
    if (!d->init(file.data(), int(file.size())) || !d->setPreferredOutputColorFormat(format)) {
        state.SkipWithError("can not open the grid file");
        return nullptr;
    }
    return d;
}

void BM_OursI420(benchmark::State& state) {
    dudavid_set_cpu_count(long(state.range(0)));
    auto d = openOurs(android::TOLVA_COLOR_FORMAT_YUV420, state);
    if (d == nullptr) return;
    // Read after the decoder is open, so its setup is not counted. The same decoder then serves
    // every iteration.
    const uint64_t before = gAllocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(d->process(android::TOLVA_DECODE_MODE_PRIMARY));
    reportAllocations(state, before);
    dudavid_set_cpu_count(0);
}
BENCHMARK(BM_OursI420)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OursRgbaBitmap(benchmark::State& state) {
    dudavid_set_cpu_count(long(state.range(0)));
    auto d = openOurs(android::TOLVA_COLOR_FORMAT_RGBA8888, state);
    if (d == nullptr) return;
    // Four bytes a pixel with no row padding, 48,771,072 bytes in the full run. The bitmap wraps
    // this memory, so the vector has to outlive the handle released below.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    android::graphics::Bitmap bitmap{ABitmap_wrapNativePixels(kWidth, kHeight, kWidth * 4, pixels.data())};
    const uint64_t before = gAllocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(d->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, &bitmap, 1, false));
    reportAllocations(state, before);
    ABitmap_releaseRef(bitmap.handle);
    dudavid_set_cpu_count(0);
}
BENCHMARK(BM_OursRgbaBitmap)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void libheifDecode(benchmark::State& state, heif_colorspace space, heif_chroma chroma) {
    const Bytes& file = gridFile();
    heif_context* ctx = heif_context_alloc();
    heif_context_set_max_decoding_threads(ctx, int(state.range(0)));
    heif_image_handle* handle = nullptr;
    // The context refers to the file's bytes instead of copying them, which works because
    // gridFile() keeps them for the whole process. The handle is requested after a successful
    // read, so the failure path has just the context to free.
    if (heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok) {
        state.SkipWithError("libheif can not read the grid file");
        heif_context_free(ctx);
        return;
    }
    heif_decoding_options* opts = heif_decoding_options_alloc();
    // Crop, rotation and mirroring stored in the file are not applied, so the loop times tile
    // decoding and colour conversion.
    opts->ignore_transformations = 1;
    for (auto _ : state) {
        heif_image* img = nullptr;
        if (heif_decode_image(handle, &img, space, chroma, opts).code != heif_error_Ok) {
            state.SkipWithError("libheif decode failed");
            break;
        }
        heif_image_release(img);
    }
    heif_decoding_options_free(opts);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
}

void BM_LibheifI420(benchmark::State& state) { libheifDecode(state, heif_colorspace_YCbCr, heif_chroma_420); }
BENCHMARK(BM_LibheifI420)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibheifRgba(benchmark::State& state) {
    libheifDecode(state, heif_colorspace_RGB, heif_chroma_interleaved_RGBA);
}
BENCHMARK(BM_LibheifRgba)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
