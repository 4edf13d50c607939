// The still-image decoders beside the libraries used directly, on a 4000x3000 q90 4:2:0 JPEG (and a 2000x1500 PNG):
// whole decodes to I420 and RGBA, a 1/4 bitmap decode and a 512x512 region, against libjpeg-turbo's raw-data
// I420, JCS_EXT_RGBA, scale_denom 4 and crop-and-skip reads, and libpng's read. The counter "allocs" is the C++
// allocations per call.
// Encoders: TolvaEncoderJpegSQ on a 4000x3000 I420 frame beside jpeg_write_raw_data with the same tables into
// memory, the on-the-fly writer in 8 strips, and the Ultra HDR writer with a supplied 1000x750 map beside its two
// encodes done directly.
// The plain interfaces: version 1 and 2 decodes and a version 2 encode through the 22 exported functions.
// The short run takes a 2048x1536 cover (a 1024x768 PNG, a 512x384 map).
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
#include "BenchShort.h"
#include "TolvaDecoder.h"
#include "TolvaDecoderRaster.h"
#include "TolvaEncoder.h"
#include "TolvaEncoderHdrImage.h"
#include "TolvaNdk.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kQuality = 90;
// Both sizes divide by 4 and both widths by 16, which the scaled, raw-plane and map code below
// relies on. The full height 3000 is no multiple of 16, so raw 4:2:0 reads and writes end in a
// partial group of 8 lines; 1536 divides evenly.
const int kWidth = benchShortOr(4000, 2048), kHeight = benchShortOr(3000, 1536);
// Computed at start-up from the two sizes above, so it must stay below them: constants in one
// source file are initialised in order of definition.
const int kPngWidth = kWidth / 2, kPngHeight = kHeight / 2;
constexpr int kRegionSize = 512;
// The square must lie inside the picture in both runs: 1700 + 512 = 2212 of 4000 across and 1300 +
// 512 = 1812 of 3000 down, or 1212 of 2048 and 1012 of 1536.
const int kRegionLeft = benchShortOr(1700, 700), kRegionTop = benchShortOr(1300, 500);
constexpr int kSampleSize = 4;

// Makes interleaved samples from gradients whose slope differs per channel, plus a slow x * y
// term, wrapped to 8 bits. At x = 10, y = 20 the channels are 71, 61, 51 and 41: channel 0 is 10 +
// 60 + (200 >> 7). With four channels the alpha varies as well.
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

// Encoded on the first call and kept for the life of the program. The benchmarks fetch it ahead of
// their loops, so the encode is not timed, and decoders can hold pointers into it.
const Bytes& testJpeg() {
    static const Bytes jpeg = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        // The error manager must be in place before jpeg_create_compress, which already reports
        // through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // A null buffer with size 0 makes jpeg_mem_dest allocate and grow its own. Pointer and
        // size are final only after jpeg_finish_compress, so the bytes are copied out below that
        // call and the buffer is then released with free.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Reads in_color_space, so that is set first. For RGB input the defaults choose YCbCr with
        // 2x2 luma sampling, which makes the file 4:2:0 as the raw-plane reader expects.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, kQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        const Bytes rgb = picture(kWidth, kHeight, 3);
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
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

// libpng's write callback: appends each chunk to the Bytes vector registered as the io pointer in
// testPng.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Same scheme as testJpeg: built once on first use, then shared, with tightly packed RGBA rows of
// kPngWidth * 4 bytes as the source.
const Bytes& testPng() {
    static const Bytes png = [] {
        Bytes out;
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_set_write_fn(p, &out, pngWrite, nullptr);
        png_set_IHDR(p, info, kPngWidth, kPngHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // PNG is lossless, so the fastest compression level changes the file size and the inflate
        // work but not the decoded pixels.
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
    // Stops after the header so that a caller can still choose output format, scale or raw output
    // before jpeg_start_decompress. The source bytes are borrowed, not copied, and must outlive
    // the object. info.err points at this object's own error member, so a copied Direct would
    // refer to the wrong one.
    explicit Direct(const Bytes& jpeg) {
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), jpeg.size());
        jpeg_read_header(&info, TRUE);
        // Set after jpeg_read_header, because that call fills in the default decompression
        // parameters and would overwrite an earlier choice.
        info.dct_method = JDCT_ISLOW;
    }
    ~Direct() { jpeg_destroy_decompress(&info); }
};

// Reads the remaining rows one at a time; jpeg_read_scanlines advances output_scanline. The caller
// must provide output_height * rowBytes bytes, with rowBytes at least one output row.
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
        // Raw output hands over the planes as stored, without chroma upsampling or colour
        // conversion. It has to be chosen before decompression starts.
        d.info.raw_data_out = TRUE;
        jpeg_start_decompress(&d.info);
        JSAMPROW y[16], u[8], v[8];
        JSAMPARRAY planes[3] = {y, u, v};
        // The three planes sit back to back: at 4000x3000, U starts at byte 12,000,000, V at
        // 15,000,000, and the buffer ends at 18,000,000.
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
    // libjpeg rounds scaled sizes up while this division rounds down; they agree because both
    // dimensions divide by 4. At s = 4 the output is 1000x750, or 3,000,000 bytes.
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
    // A full-width scratch row, since the cropped row can be wider than the region asked for.
    Bytes row(size_t(kWidth) * 4);
    for (auto _ : state) {
        Direct d(jpeg);
        d.info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&d.info);
        JDIMENSION x = kRegionLeft, w = kRegionSize;
        // Moves x left to a 16-pixel block boundary and widens w to match, so both are in-out
        // values. Left edge 1700 becomes 1696 and width 512 becomes 516; the memcpy below then
        // skips 4 pixels, or 16 bytes. It must run after jpeg_start_decompress and before any row
        // is read or skipped.
        jpeg_crop_scanline(&d.info, &x, &w);
        jpeg_skip_scanlines(&d.info, kRegionTop);
        for (int y = 0; y < kRegionSize; ++y) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d.info, &r, 1);
            memcpy(out.data() + size_t(y) * kRegionSize * 4, row.data() + size_t(kRegionLeft - x) * 4, kRegionSize * 4);
        }
        // Rows below the region are still unread, and jpeg_finish_decompress reports an error in
        // that state; abort ends the decode without them.
        jpeg_abort_decompress(&d.info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectRegion)->Unit(benchmark::kMillisecond);

// Creates and initialises the decoder outside the timed loops, so those measure the process calls
// alone. The decoder is given pointers into testJpeg's static bytes, which stay valid as long as
// it needs them.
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
        // The returned reference is a temporary that is dropped at the end of this statement, so
        // letting go of it falls within both the timing and the allocation count.
        benchmark::DoNotOptimize(decoder->process(android::TOLVA_DECODE_MODE_PRIMARY).get());
        allocations += gAllocations.load() - before;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Process)->Arg(android::TOLVA_COLOR_FORMAT_YUV420)->Arg(android::TOLVA_COLOR_FORMAT_RGBA8888)
        ->Unit(benchmark::kMillisecond);

void BM_ProcessToBitmap(benchmark::State& state) {
    android::sp<android::TolvaDecoder> decoder = jpegDecoder(android::TOLVA_COLOR_FORMAT_RGBA8888);
    const uint32_t w = kWidth / kSampleSize, h = kHeight / kSampleSize;
    // Holds the 1/4 picture that the bitmap below is given as its pixel memory: 1000 * 750 * 4 =
    // 3,000,000 bytes with a stride of 4000. The vector has to outlive the bitmap.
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
    // The same rectangle BM_DirectRegion reads, so the two times compare like with like.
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
        // libpng's simplified API requires a zeroed structure with the version filled in before
        // the read begins.
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        // Set between the two calls: the begin call stores the file's own format here, and the
        // finish call converts to whatever it finds. A row stride of 0 then means tightly packed
        // rows.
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

namespace {

const int kMapWidth = kWidth / 4, kMapHeight = kHeight / 4;
constexpr int kStrips = 8;

// Fills the whole allocation as one run of bytes, so the pattern carries on from luma into chroma
// without regard to planes. For width 4000, byte 8005 is 5 + 0 + 109 = 114. The int product i * 7
// holds up to about 306 million bytes; a packed 4000x3000 frame has 18 million.
android::sp<android::TolvaFrame> i420Frame(int width, int height) {
    android::sp<android::TolvaFrame> frame = new android::TolvaFrame();
    frame->allocate(android::TOLVA_COLOR_FORMAT_YUV420, width, height);
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getPixelsSize(); ++i) p[i] = uint8_t((i % width) + ((i / width) >> 2) + ((i * 7) >> 9));
    return frame;
}

// One frame shared by the encode benchmarks, so code using it must leave its pixels unchanged.
const android::sp<android::TolvaFrame>& encodeSource() {
    static const android::sp<android::TolvaFrame> frame = i420Frame(kWidth, kHeight);
    return frame;
}

// The floor: libjpeg-turbo's raw 4:2:0 encode at the standard tables of quality 90 into memory.
size_t directEncode(const android::sp<android::TolvaFrame>& frame, Bytes& out, int quality, bool grey) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = out.data();
    // The capacity on entry and the encoded length after jpeg_finish_compress. If the output
    // outgrows the vector, libjpeg moves to a buffer of its own and redirects the pointer.
    unsigned long size = out.size();
    jpeg_mem_dest(&info, &buffer, &size);
    const android::PLOV_IMGB* rec = frame->getPlovImgb();
    info.image_width = JDIMENSION(rec->w[0]);
    info.image_height = JDIMENSION(rec->h[0]);
    // Grey mode reads plane 0 alone, which is why an NV12 frame can be passed: its chroma is
    // ignored.
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&info);
    // These overrides follow jpeg_set_defaults because it would reset them.
    info.write_JFIF_header = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&info, quality, TRUE);
    if (grey) {
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = static_cast<uint8_t*>(rec->a[0]) + size_t(info.next_scanline) * rec->s[0];
            jpeg_write_scanlines(&info, &row, 1);
        }
    } else {
        // With raw input libjpeg neither converts nor downsamples, so the sampling factors must
        // describe the planes exactly: luma 2x2, both chroma planes 1x1.
        info.raw_data_in = TRUE;
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        jpeg_start_compress(&info, TRUE);
        JSAMPROW y[16], u[8], v[8];
        JSAMPARRAY planes[3] = {y, u, v};
        const int h = rec->h[0];
        while (info.next_scanline < info.image_height) {
            const int row = int(info.next_scanline);
            for (int i = 0; i < 16; ++i)
                y[i] = static_cast<uint8_t*>(rec->a[0]) + size_t(std::min(row + i, h - 1)) * rec->s[0];
            for (int i = 0; i < 8; ++i) {
                const size_t c = size_t(std::min(row / 2 + i, rec->h[1] - 1));
                u[i] = static_cast<uint8_t*>(rec->a[1]) + c * rec->s[1];
                v[i] = static_cast<uint8_t*>(rec->a[2]) + c * rec->s[2];
            }
            jpeg_write_raw_data(&info, planes, 16);
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Frees the buffer only when libjpeg replaced the caller's. In that case the encoded bytes are
    // dropped and just the length is returned.
    if (buffer != out.data()) free(buffer);
    return size;
}

void BM_DirectEncodeI420(benchmark::State& state) {
    Bytes out(size_t(kWidth) * kHeight * 2);
    encodeSource();  // made outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(directEncode(encodeSource(), out, 90, false));
}
BENCHMARK(BM_DirectEncodeI420)->Unit(benchmark::kMillisecond);

void BM_SqueezeEncode(benchmark::State& state) {
    Bytes out(size_t(kWidth) * kHeight * 2);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load();
        // Creation, init and finish are inside the loop because directEncode likewise sets up and
        // tears down its compressor on every call.
        android::sp<android::TolvaEncoder> encoder = android::TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_SQ);
        encoder->init(nullptr, out.data(), int(out.size()));
        if (!encoder->process(encodeSource(), android::sp<android::TolvaFrame>()) || encoder->finish() <= 0) {
            state.SkipWithError("squeeze encode failed");
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
        allocations += gAllocations.load() - before;
    }
    state.counters["allocs"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SqueezeEncode)->Unit(benchmark::kMillisecond);

// The cover in 8 strips through the on-the-fly writer (the strips are made once, outside the timing).
void BM_OnTheFly8Strips(benchmark::State& state) {
    const android::sp<android::TolvaFrame>& whole = encodeSource();
    std::vector<android::sp<android::TolvaFrame>> strips;
    const int rows = kHeight / kStrips;
    for (int k = 0; k < kStrips; ++k) {
        android::sp<android::TolvaFrame> strip = i420Frame(kWidth, rows);
        const android::PLOV_IMGB* s = whole->getPlovImgb();
        const android::PLOV_IMGB* d = strip->getPlovImgb();
        // Overwrites the strip's generated pattern with rows of the whole frame, row by row
        // because strides may differ. The chroma offset multiplies before halving: with 375 rows
        // per strip, strip 2 starts at luma row 750 and chroma row 375, where halving first would
        // give 374.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < d->h[c]; ++r)
                memcpy(static_cast<uint8_t*>(d->a[c]) + size_t(r) * d->s[c],
                       static_cast<uint8_t*>(s->a[c]) + size_t((c == 0 ? k * rows : k * rows / 2) + r) * s->s[c],
                       size_t(d->w[c]));
        strips.push_back(strip);
    }
    Bytes out(size_t(kWidth) * kHeight * 2);
    for (auto _ : state) {
        android::sp<android::TolvaEncoder> encoder =
                android::TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_NUVRA);
        encoder->initOTF(whole, nullptr, out.data(), int(out.size()));
        bool last = false;
        for (const auto& strip : strips) encoder->processCoverOTF(strip, last);
        benchmark::DoNotOptimize(encoder->finishOTF());
    }
}
BENCHMARK(BM_OnTheFly8Strips)->Unit(benchmark::kMillisecond);

const android::sp<android::TolvaFrame>& gainmapSource() {
    static const android::sp<android::TolvaFrame> frame = [] {
        android::sp<android::TolvaFrame> f = new android::TolvaFrame();
        f->allocate(android::TOLVA_COLOR_FORMAT_NV12, kMapWidth, kMapHeight);
        auto* p = static_cast<uint8_t*>(f->getPixels());
        // A diagonal ramp: column 400 of row 300 gives 100 + 100 = 200, and sums above 255 wrap.
        for (int i = 0; i < f->getPixelsSize(); ++i) p[i] = uint8_t((i % kMapWidth) / 4 + (i / kMapWidth) / 3);
        return f;
    }();
    return frame;
}

// Its floor: the primary and the single-channel map encoded directly.
void BM_DirectPrimaryAndMap(benchmark::State& state) {
    Bytes out(size_t(kWidth) * kHeight * 2), map(size_t(kMapWidth) * kMapHeight * 2);
    gainmapSource();
    for (auto _ : state) {
        benchmark::DoNotOptimize(directEncode(encodeSource(), out, 90, false));
        benchmark::DoNotOptimize(directEncode(gainmapSource(), map, 94, true));
    }
}
BENCHMARK(BM_DirectPrimaryAndMap)->Unit(benchmark::kMillisecond);

void BM_UltraHdrSuppliedMap(benchmark::State& state) {
    Bytes out(size_t(kWidth) * kHeight * 2);
    // Filled once and passed to each writer, so its setup stays out of the timing.
    android::TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    for (auto _ : state) {
        android::sp<android::TolvaEncoderHdrImage> writer =
                android::TolvaEncoderHdrImage::Create(android::TOLVA_ENCODER_TYPE_JPEG_SQ);
        writer->init(nullptr, out.data(), int(out.size()));
        writer->process(encodeSource(), gainmapSource(), info, nullptr);
        benchmark::DoNotOptimize(writer->finish());
    }
}
BENCHMARK(BM_UltraHdrSuppliedMap)->Unit(benchmark::kMillisecond);

// The plain interfaces: version 1 and 2 decodes of the test JPEG to I420 (one copy into caller buffers included),
// against BM_DirectI420; a version-2 SDR encode of the encode source, against BM_SqueezeEncode.
void BM_PlainDecodeV1(benchmark::State& state) {
    const Bytes& jpeg = testJpeg();
    TolvaDecoderNdk* decoder = Func_Init_TolvaDecoderNdk();
    tolva_decoder_input input{jpeg.data(), int32_t(jpeg.size()), android::TOLVA_COLOR_FORMAT_YUV420, 0};
    for (auto _ : state) {
        // Zeroed per iteration, so a field the decoder leaves unset is null and the matching free
        // does nothing.
        tolva_frame out{};
        if (decoder->process(&input, &out) != 0) {
            state.SkipWithError("plain decode failed");
            break;
        }
        // The caller owns these three buffers; keeping them would leak a whole picture per
        // iteration. Their release is part of the measured time.
        free(out.pixels);
        free(out.exif);
        free(out.icc);
    }
    Func_Destroy_TolvaDecoderNdk(decoder);
}
BENCHMARK(BM_PlainDecodeV1)->Unit(benchmark::kMillisecond);

void BM_PlainDecodeV2(benchmark::State& state) {
    const Bytes& jpeg = testJpeg();
    TolvaDecoderNdkV2* decoder = Func_Init_TolvaDecoderNdkV2();
    tolva_mem_block input{const_cast<uint8_t*>(jpeg.data()), int32_t(jpeg.size()), int32_t(jpeg.size())};
    tolva_decoder_role role{};
    role.color_format = android::TOLVA_COLOR_FORMAT_YUV420;
    // When the run is marked as failed before the loop, the loop body is not entered, so decode is
    // not called after a failed init and control goes straight to the destroy call.
    if (decoder->init(&input) != 0) state.SkipWithError("plain init failed");
    for (auto _ : state) {
        TolvaRawImageMap out;
        decoder->decode(role, android::TOLVA_DECODE_MODE_PRIMARY, out);
        // The result of decode is judged by whether the map received an entry.
        if (out.empty()) {
            state.SkipWithError("plain decode failed");
            break;
        }
        decoder->releaseOutput(out);
    }
    Func_Destroy_TolvaDecoderNdkV2(decoder);
}
BENCHMARK(BM_PlainDecodeV2)->Unit(benchmark::kMillisecond);

void BM_PlainEncodeV2(benchmark::State& state) {
    const android::sp<android::TolvaFrame>& frame = encodeSource();
    Bytes out(size_t(kWidth) * kHeight * 2);
    tolva_raw_image picture{};
    picture.width = kWidth;
    picture.height = kHeight;
    // Stride and elevation come from the frame rather than from the picture size, so they describe
    // the memory as it was allocated.
    picture.stride = frame->getStride();
    picture.elevation = frame->getElevation();
    picture.quality = kQuality;
    picture.color_format = android::TOLVA_COLOR_FORMAT_YUV420;
    picture.color_range = android::TOLVA_COLOR_RANGE_FULL;
    // Points at the shared frame's own memory, so no pixels are copied here.
    picture.pixels = tolva_mem_block{frame->getPixels(), frame->getPixelsSize(), frame->getPixelsSize()};
    tolva_mem_block output{out.data(), 0, int32_t(out.size())};
    tolva_encoder_role role{};
    role.type = android::TOLVA_ENCODER_TYPE_JPEG_SQ;
    role.kind = 0;
    TolvaEncoderNdkV2* encoder = Func_Init_TolvaEncoderNdkV2();
    for (auto _ : state) {
        // The || chain runs init, setRawImage, encode and finish in that order and stops at the
        // first failure. One encoder serves the whole run and is initialised again per iteration,
        // whereas BM_SqueezeEncode creates a new one each time.
        if (encoder->init(role, nullptr, &output) != 0 || encoder->setRawImage(&picture, TOLVA_IMG_LABEL_PRIMARY) != 0 ||
            encoder->encode() != 0 || encoder->finish() <= 0) {
            state.SkipWithError("plain encode failed");
            break;
        }
    }
    Func_Destroy_TolvaEncoderNdkV2(encoder);
}
BENCHMARK(BM_PlainEncodeV2)->Unit(benchmark::kMillisecond);

}  // namespace
