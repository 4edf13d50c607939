// HEIF with gain map, 4000x3000: the parallel writer (8-bit cover) against coding the same cover and gain map
// directly with libx265 through libavcodec at the writer's settings, and the serial 10-bit path against gain-map
// creation plus both codings. The pictures are made once; the short run codes 1024x768 ones.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "BenchShort.h"
#include "TolvaEncoderHdrImageHeif.h"

namespace {

using android::sp;
using android::TolvaFrame;

// encodeDirect halves the sizes for chroma, so these and their quarters (1000 x 750, or 256 x 192
// in the short run) need even widths and heights.
const int kW = benchShortOr(4000, 1024), kH = benchShortOr(3000, 768);

// The I420 picture's bytes, made once for each size and lift.
const std::vector<uint8_t>& yuvPixels(int w, int h, int lift) {
    // Indexing adds an empty vector for a new key, and empty means not yet filled. References into
    // a std::map survive later insertions, so a returned picture stays valid when another size or
    // lift is made.
    static std::map<std::tuple<int, int, int>, std::vector<uint8_t>> made;
    std::vector<uint8_t>& p = made[{w, h, lift}];
    if (p.empty()) {
        // Everything starts at 128, which leaves both chroma planes neutral; the loop then
        // overwrites the first w * h bytes with luma. At lift 60 the luma stays between 90 and
        // 250.
        p.resize(size_t(w) * h * 3 / 2, 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(y) * w + x] =
                    uint8_t(std::min(255.0, 110 + lift + 80 * std::sin(x * 0.01) * std::cos(y * 0.013)));
    }
    return p;
}

sp<TolvaFrame> yuv(int w, int h, int lift) {
    sp<TolvaFrame> f = new TolvaFrame();
    f->allocate(android::TOLVA_COLOR_FORMAT_YUV420, w, h);
    const std::vector<uint8_t>& p = yuvPixels(w, h, lift);
    // The smaller size bounds the copy, so neither the cached picture nor the frame is overrun if
    // their sizes differ.
    memcpy(f->getPixels(), p.data(), std::min(p.size(), size_t(f->getPixelsSize())));
    f->setQuality(95);
    return f;
}

// The 10-bit picture's pixels, made once for each size.
const std::vector<uint32_t>& rgbaPixels(int w, int h) {
    static std::map<std::pair<int, int>, std::vector<uint32_t>> made;
    std::vector<uint32_t>& px = made[{w, h}];
    if (px.empty()) {
        px.resize(size_t(w) * h);
        // Red is in the low 10 bits, then green, blue and 2 bits of alpha. The ramps wrap every
        // 1024 pixels: x = 1030, y = 5 gives red 6, green 5, blue 400 and full alpha.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * w + x] = uint32_t(x & 1023) | uint32_t(y & 1023) << 10 | 400u << 20 | 3u << 30;
    }
    return px;
}

sp<TolvaFrame> rgba1010102(int w, int h) {
    sp<TolvaFrame> f = new TolvaFrame();
    f->allocate(android::TOLVA_COLOR_FORMAT_RGBA1010102, w, h);
    const std::vector<uint32_t>& px = rgbaPixels(w, h);
    memcpy(f->getPixels(), px.data(), std::min(px.size() * sizeof(uint32_t), size_t(f->getPixelsSize())));
    f->setColorTransfer(android::TOLVA_COLOR_TRANSFER_HLG);
    f->setColorGamut(android::TOLVA_COLOR_GAMUT_BT2100);
    return f;
}

// One intra picture of the I420 frame at the writer's settings; the coded bytes.
size_t encodeDirect(const sp<TolvaFrame>& f) {
    // The frame is read as tightly packed 8-bit I420 without looking at its format, so callers
    // must pass that layout. The result is 0 if the encoder does not open.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // 4:2:0 needs even sizes, so odd ones round up: 4001 becomes 4002 and 4000 stays.
    ctx->width = (f->getWidth() + 1) & ~1;
    ctx->height = (f->getHeight() + 1) & ~1;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->gop_size = 1;
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set_double(ctx->priv_data, "crf", 8, 0);
    // These options, the preset and the crf have to follow the writer's, or the floor measures
    // different coding work.
    av_opt_set(ctx->priv_data, "x265-params",
               "keyint=1:bframes=0:info=0:log-level=error:range=full:colorprim=bt709:transfer=iec61966-2-1:"
               "colormatrix=smpte170m:frame-threads=1",
               0);
    size_t bytes = 0;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = ctx->width;
        frame->height = ctx->height;
        // Format and size must be set before this call, which derives the plane sizes from them.
        // It may pad the rows, hence the copies below go row by row using linesize.
        av_frame_get_buffer(frame, 32);
        const auto* p = static_cast<const uint8_t*>(f->getPixels());
        const int w = f->getWidth(), h = f->getHeight();
        for (int y = 0; y < h; ++y) memcpy(frame->data[0] + size_t(y) * frame->linesize[0], p + size_t(y) * w, size_t(w));
        // The chroma planes follow the luma, each (w / 2) * (h / 2) bytes. At 4000 x 3000 the
        // first starts at byte 12,000,000 and the second at 15,000,000.
        for (int c = 1; c < 3; ++c)
            for (int y = 0; y < h / 2; ++y)
                memcpy(frame->data[c] + size_t(y) * frame->linesize[c],
                       p + size_t(w) * h + size_t(c - 1) * (w / 2) * (h / 2) + size_t(y) * (w / 2), size_t(w / 2));
        avcodec_send_frame(ctx, frame);
        // The null frame starts draining. Without it the encoder could hold the picture back
        // waiting for more input, and the loop below would end with no packet.
        avcodec_send_frame(ctx, nullptr);
        AVPacket* pkt = av_packet_alloc();
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += size_t(pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
    }
    avcodec_free_context(&ctx);
    return bytes;
}

// Both inputs are 8-bit frames of one pattern, the second with luma raised by 60, and are made
// outside the timing. Each iteration creates a new writer and runs init, process and finish in
// that order, writing over the same output block of 2 bytes a pixel.
void BM_ParallelWriter(benchmark::State& state) {
    sp<TolvaFrame> sdr = yuv(kW, kH, 0), hdr = yuv(kW, kH, 60);
    std::vector<uint8_t> out(size_t(kW) * kH * 2);
    for (auto _ : state) {
        sp<android::TolvaEncoderHdrImage> w = android::TolvaEncoderHdrImage::Create(android::TOLVA_ENCODER_TYPE_HEIF);
        w->init(nullptr, out.data(), int(out.size()));
        benchmark::DoNotOptimize(w->process(sdr, hdr, 0, nullptr));
        benchmark::DoNotOptimize(w->finish());
    }
}
BENCHMARK(BM_ParallelWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the parallel writer: the cover and a gain map of its size coded one after the other.
void BM_DirectCoverAndGainmap(benchmark::State& state) {
    // A quarter of the width and height makes the second picture one sixteenth of the cover's
    // pixels: 750,000 against 12,000,000.
    sp<TolvaFrame> sdr = yuv(kW, kH, 0), map = yuv(kW / 4, kH / 4, 30);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeDirect(sdr));
        benchmark::DoNotOptimize(encodeDirect(map));
    }
}
BENCHMARK(BM_DirectCoverAndGainmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// Here process gets the 10-bit frame and null for the second picture, unlike BM_ParallelWriter,
// which passes two.
void BM_SerialWriter(benchmark::State& state) {
    sp<TolvaFrame> hdr = rgba1010102(kW, kH);
    std::vector<uint8_t> out(size_t(kW) * kH * 2);
    for (auto _ : state) {
        sp<android::TolvaEncoderHdrImage> w = android::TolvaEncoderHdrImage::Create(android::TOLVA_ENCODER_TYPE_HEIF);
        w->init(nullptr, out.data(), int(out.size()));
        benchmark::DoNotOptimize(w->process(hdr, nullptr, 0, nullptr));
        benchmark::DoNotOptimize(w->finish());
    }
}
BENCHMARK(BM_SerialWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the serial path: the engine's gain map, then both pictures coded directly.
void BM_GainmapThenDirectEncodes(benchmark::State& state) {
    sp<TolvaFrame> hdr = rgba1010102(kW, kH);
    // The engine is built once and reused, so its construction is not timed. The result r holds
    // both pictures and stays alive until the two encodes are done.
    sp<android::TolvaHdrImage> engine = new android::TolvaHdrImage();
    for (auto _ : state) {
        sp<android::TolvaHdrImageFrame> r = engine->createGainmapWithResizeRatio(hdr, nullptr, 0, 4);
        if (r == nullptr) continue;
        benchmark::DoNotOptimize(encodeDirect(r->getFrame(android::HDR_IMAGE_ROLE_SDR)));
        benchmark::DoNotOptimize(encodeDirect(r->getFrame(android::HDR_IMAGE_ROLE_GAINMAP)));
    }
}
BENCHMARK(BM_GainmapThenDirectEncodes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
