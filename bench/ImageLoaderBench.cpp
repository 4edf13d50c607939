// The sized image load of a 4000 x 3000 JPEG (quality 90, 4:2:0) to 2000 x 1500 beside its floor: libjpeg-turbo
// decoding the same file at scale 1/2 to RGBA into a preallocated block (plus libyuv's rotation for orientation 6).
// Parsing reads headers only.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

#include "ZUGraphics/contents/ImageLoader.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kQuality = 90, kScale = 2;

// Blocks of this size are allocated and freed on every load, as on the graphics thread of a running engine. By
// default glibc hands the freed 24 MB (output and sampled block) back to the system each time, and every load then pays
// page faults on fresh memory that the preallocated floor does not; the heap keeps such blocks here.
constexpr size_t kHeapKeepBytes = size_t(256) << 20;
constexpr size_t kLargeBlockBytes = size_t(32) << 20;

const std::string& photo() {
    static const std::string path = [] {
        mallopt(M_TRIM_THRESHOLD, int(kHeapKeepBytes));
        mallopt(M_MMAP_THRESHOLD, int(kLargeBlockBytes));
        std::string file = "/tmp/cutline-bench-photo-" + std::to_string(getpid()) + ".jpg";
        std::vector<uint8_t> row(size_t(kWidth) * 3);
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        FILE* out = fopen(file.c_str(), "wb");
        jpeg_stdio_dest(&info, out);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);  // 2 x 2 chroma subsampling: 4:2:0
        jpeg_set_quality(&info, kQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                row[size_t(x) * 3] = uint8_t(x * 255 / kWidth);
                row[size_t(x) * 3 + 1] = uint8_t(y * 255 / kHeight);
                row[size_t(x) * 3 + 2] = uint8_t((x ^ y) & 0xFF);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        fclose(out);
        std::atexit([] { unlink(photo().c_str()); });
        return file;
    }();
    return path;
}

void floorDecode(uint8_t* block) {
    FILE* file = fopen(photo().c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = kScale;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = block + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(file);
}

void sizedLoad(benchmark::State& state, int orientation) {
    for (auto _ : state) {
        uint8_t* buffer = nullptr;
        int tw = kWidth / kScale, th = kHeight / kScale;
        if (!ZUGraphics::ImageLoader::loadImage(buffer, photo(), kWidth, kHeight, orientation, tw, th)) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(buffer);
        delete[] buffer;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SizedLoad(benchmark::State& state) { sizedLoad(state, 1); }
void BM_SizedLoadOrientation6(benchmark::State& state) { sizedLoad(state, 6); }

void BM_FloorJpegHalf(benchmark::State& state) {
    std::vector<uint8_t> block(size_t(kWidth / kScale) * (kHeight / kScale) * 4);
    for (auto _ : state) {
        floorDecode(block.data());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FloorJpegHalfRotate90(benchmark::State& state) {
    const int w = kWidth / kScale, h = kHeight / kScale;
    std::vector<uint8_t> block(size_t(w) * h * 4), rotated(block.size());
    for (auto _ : state) {
        floorDecode(block.data());
        libyuv::ARGBRotate(block.data(), w * 4, rotated.data(), h * 4, w, h, libyuv::kRotate90);
        benchmark::DoNotOptimize(rotated.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        int w = 0, h = 0;
        benchmark::DoNotOptimize(ZUGraphics::ImageLoader::parseImage(photo(), w, h));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FloorJpegHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizedLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorJpegHalfRotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizedLoadOrientation6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);
