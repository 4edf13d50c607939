// The still-image decoders beside the libraries used directly, on a 4000x3000 q90 4:2:0 JPEG (and a 2000x1500 PNG):
// whole decodes to I420 and RGBA, a 1/4 bitmap decode and a 512x512 region, against libjpeg-turbo's raw-data
// I420, JCS_EXT_RGBA, scale_denom 4 and crop-and-skip reads, and libpng's read. The counter "allocs" is the C++
// allocations per call.
#include <benchmark/benchmark.h>

#include <android/graphics/bitmap.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

#include "AllocationCounter.h"
#include "TolvaDecoder.h"
#include "TolvaDecoderRaster.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 4000, kHeight = 3000, kQuality = 90;
constexpr int kPngWidth = 2000, kPngHeight = 1500;
constexpr int kRegionSize = 512, kRegionLeft = 1700, kRegionTop = 1300;
constexpr int kSampleSize = 4;

Bytes picture(int width, int height, int channels) {
    Bytes p(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                p[(size_t(y) * width + x) * channels + c] = uint8_t((x * (c + 1) + y * (3 - c) + ((x * y) >> 7)) & 0xFF);
            }
        }
    }
    return p;
}

const Bytes& testJpeg() {
    static const Bytes jpeg = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, kQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        const Bytes rgb = picture(kWidth, kHeight, 3);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * kWidth * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        Bytes bytes(out, out + size);
        free(out);
        return bytes;
    }();
    return jpeg;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

const Bytes& testPng() {
    static const Bytes png = [] {
        Bytes out;
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_set_write_fn(p, &out, pngWrite, nullptr);
        png_set_IHDR(p, info, kPngWidth, kPngHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(p, 1);
        png_write_info(p, info);
        const Bytes rgba = picture(kPngWidth, kPngHeight, 4);
        for (int y = 0; y < kPngHeight; ++y) png_write_row(p, rgba.data() + size_t(y) * kPngWidth * 4);
        png_write_end(p, info);
        png_destroy_write_struct(&p, &info);
        return out;
    }();
    return png;
}

// libjpeg-turbo used directly.
struct Direct {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    explicit Direct(const Bytes& jpeg) {
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), jpeg.size());
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_ISLOW;
    }
    ~Direct() { jpeg_destroy_decompress(&info); }
};

void readRows(jpeg_decompress_struct& info, uint8_t* out, size_t rowBytes) {
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + size_t(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
}

void BM_DirectI420(benchmark::State& state) {
    const Bytes& jpeg = testJpeg();
    Bytes out(size_t(kWidth) * kHeight * 3 / 2);
    for (auto _ : state) {
        Direct d(jpeg);
        d.info.raw_data_out = TRUE;
        jpeg_start_decompress(&d.info);
        JSAMPROW y[16], u[8], v[8];
        JSAMPARRAY planes[3] = {y, u, v};
        uint8_t* const uBase = out.data() + size_t(kWidth) * kHeight;
        uint8_t* const vBase = uBase + size_t(kWidth / 2) * (kHeight / 2);
        for (unsigned row = 0; row < d.info.output_height; row += 16) {
            for (int i = 0; i < 16; ++i) y[i] = out.data() + size_t(std::min<unsigned>(row + i, kHeight - 1)) * kWidth;
            for (int i = 0; i < 8; ++i) {
                const size_t c = std::min<unsigned>(row / 2 + i, kHeight / 2 - 1);
                u[i] = uBase + c * (kWidth / 2);
                v[i] = vBase + c * (kWidth / 2);
            }
            jpeg_read_raw_data(&d.info, planes, 16);
        }
        jpeg_finish_decompress(&d.info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectI420)->Unit(benchmark::kMillisecond);

void BM_DirectRgba(benchmark::State& state) {
    const Bytes& jpeg = testJpeg();
    const int s = int(state.range(0));
    Bytes out(size_t(kWidth / s) * (kHeight / s) * 4);
    for (auto _ : state) {
        Direct d(jpeg);
        d.info.out_color_space = JCS_EXT_RGBA;
        d.info.scale_denom = unsigned(s);
        jpeg_start_decompress(&d.info);
        readRows(d.info, out.data(), size_t(kWidth / s) * 4);
        jpeg_finish_decompress(&d.info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectRgba)->Arg(1)->Arg(kSampleSize)->Unit(benchmark::kMillisecond);

void BM_DirectRegion(benchmark::State& state) {
    const Bytes& jpeg = testJpeg();
    Bytes out(size_t(kRegionSize) * kRegionSize * 4);
    Bytes row(size_t(kWidth) * 4);
    for (auto _ : state) {
        Direct d(jpeg);
        d.info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&d.info);
        JDIMENSION x = kRegionLeft, w = kRegionSize;
        jpeg_crop_scanline(&d.info, &x, &w);
        jpeg_skip_scanlines(&d.info, kRegionTop);
        for (int y = 0; y < kRegionSize; ++y) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d.info, &r, 1);
            memcpy(out.data() + size_t(y) * kRegionSize * 4, row.data() + size_t(kRegionLeft - x) * 4, kRegionSize * 4);
        }
        jpeg_abort_decompress(&d.info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectRegion)->Unit(benchmark::kMillisecond);

android::sp<android::TolvaDecoder> jpegDecoder(android::TolvaColorFormat format) {
    const Bytes& jpeg = testJpeg();
    android::sp<android::TolvaDecoder> decoder = android::TolvaDecoder::Create(jpeg.data(), int(jpeg.size()));
    decoder->init(jpeg.data(), int(jpeg.size()));
    decoder->setPreferredOutputColorFormat(format);
    return decoder;
}

// process(0) into the format given (1 I420, 2 RGBA).
void BM_Process(benchmark::State& state) {
    android::sp<android::TolvaDecoder> decoder = jpegDecoder(static_cast<android::TolvaColorFormat>(state.range(0)));
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load();
        benchmark::DoNotOptimize(decoder->process(android::TOLVA_DECODE_MODE_PRIMARY).get());
        allocations += gAllocations.load() - before;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Process)->Arg(android::TOLVA_COLOR_FORMAT_YUV420)->Arg(android::TOLVA_COLOR_FORMAT_RGBA8888)
        ->Unit(benchmark::kMillisecond);

void BM_ProcessToBitmap(benchmark::State& state) {
    android::sp<android::TolvaDecoder> decoder = jpegDecoder(android::TOLVA_COLOR_FORMAT_RGBA8888);
    constexpr uint32_t w = kWidth / kSampleSize, h = kHeight / kSampleSize;
    Bytes pixels(size_t(w) * h * 4);
    android::graphics::Bitmap bitmap{ABitmap_wrapNativePixels(w, h, w * 4, pixels.data())};
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load();
        benchmark::DoNotOptimize(decoder->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, &bitmap, kSampleSize, false));
        allocations += gAllocations.load() - before;
    }
    ABitmap_releaseRef(bitmap.handle);
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessToBitmap)->Unit(benchmark::kMillisecond);

void BM_ProcessRegion(benchmark::State& state) {
    android::sp<android::TolvaDecoder> decoder = jpegDecoder(android::TOLVA_COLOR_FORMAT_RGBA8888);
    const android::TolvaRegion region{kRegionLeft, kRegionTop, kRegionSize, kRegionSize};
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load();
        benchmark::DoNotOptimize(decoder->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region).get());
        allocations += gAllocations.load() - before;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessRegion)->Unit(benchmark::kMillisecond);

void BM_DirectPng(benchmark::State& state) {
    const Bytes& png = testPng();
    Bytes out(size_t(kPngWidth) * kPngHeight * 4);
    for (auto _ : state) {
        png_image image;
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectPng)->Unit(benchmark::kMillisecond);

void BM_ProcessPng(benchmark::State& state) {
    const Bytes& png = testPng();
    android::sp<android::TolvaDecoderRaster> decoder = new android::TolvaDecoderPng();
    decoder->init(png.data(), int(png.size()));
    decoder->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_RGBA8888);
    for (auto _ : state) benchmark::DoNotOptimize(decoder->process(android::TOLVA_DECODE_MODE_PRIMARY).get());
}
BENCHMARK(BM_ProcessPng)->Unit(benchmark::kMillisecond);

}  // namespace
