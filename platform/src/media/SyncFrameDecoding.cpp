// Stands in for the media extractor service's sync-frame decoding: a fresh libavcodec decoder per request
// decodes the request's one access unit with its codec configuration; libyuv scales the 8-bit 4:2:0 picture
// to the requested size (fitted into it when the request keeps the aspect ratio; the decoded size when 0) and
// converts it into RGBA, or RGB 565 when the request asks for it. Every size of the request is
// checked against its block first.
#define LOG_TAG "SyncFrameDecoding"
#include "SyncFrameDecoding.h"

#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <log/log.h>
#include <media/VideoFrame.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <libyuv.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::media {

namespace {

using android::sp;

constexpr size_t kRequestHeaderBytes = 56;
constexpr int64_t kMaxPixels = int64_t{1} << 29;

// Pixel format codes of a request: 16-bit RGB 565; any other code gives RGBA 8888.
constexpr int32_t kPixelFormatRgb565 = 200;

struct Request {
    int32_t pixelFormat, dstWidth, dstHeight, width, height, codecType, rotation;
    bool keepAspectRatio;
    uint32_t accessUnitSize, configSize;
};

AVCodecID codecOfCode(int32_t code) {
    switch (code) {
        case 101: return AV_CODEC_ID_MPEG2VIDEO;
        case 102: return AV_CODEC_ID_MPEG4;
        case 103: return AV_CODEC_ID_H263;
        case 104: return AV_CODEC_ID_H264;
        case 105: return AV_CODEC_ID_WMV1;
        case 106: return AV_CODEC_ID_WMV2;
        case 107: return AV_CODEC_ID_WMV3;
        case 117: return AV_CODEC_ID_MSMPEG4V3;
        case 118: return AV_CODEC_ID_VC1;
        case 119: return AV_CODEC_ID_VP8;
        case 120: return AV_CODEC_ID_HEVC;
        case 121: return AV_CODEC_ID_VP9;
        case 122: return AV_CODEC_ID_AV1;
        default: return AV_CODEC_ID_NONE;
    }
}

bool pixelsInRange(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The decoded picture, or null.
std::unique_ptr<AVFrame, FrameDeleter> decode(AVCodecID id, const uint8_t* au, size_t auSize, const uint8_t* config,
                                              size_t configSize) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return nullptr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
    if (ctx == nullptr) return nullptr;
    if (configSize > 0) {
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(configSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata == nullptr) return nullptr;
        memcpy(ctx->extradata, config, configSize);
        ctx->extradata_size = static_cast<int>(configSize);
    }
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (packet == nullptr || frame == nullptr || av_new_packet(packet.get(), static_cast<int>(auSize)) < 0) {
        return nullptr;
    }
    memcpy(packet->data, au, auSize);
    packet->flags = AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return nullptr;
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return nullptr;
    return frame;
}

}  // namespace

sp<android::IMemory> decodeSyncFrame(const sp<android::IMemory>& request) {
    if (request == nullptr) return nullptr;
    const uint8_t* block = static_cast<const uint8_t*>(request->unsecurePointer());
    size_t blockSize = request->size();
    if (block == nullptr || blockSize < kRequestHeaderBytes) return nullptr;
    Request r;
    memcpy(&r.pixelFormat, block, 4);
    memcpy(&r.dstWidth, block + 4, 4);
    memcpy(&r.dstHeight, block + 8, 4);
    memcpy(&r.width, block + 12, 4);
    memcpy(&r.height, block + 16, 4);
    memcpy(&r.codecType, block + 20, 4);
    memcpy(&r.rotation, block + 24, 4);
    r.keepAspectRatio = block[30] != 0;
    memcpy(&r.accessUnitSize, block + 32, 4);
    memcpy(&r.configSize, block + 36, 4);
    if (uint64_t{r.accessUnitSize} + r.configSize > blockSize - kRequestHeaderBytes || r.accessUnitSize == 0) {
        ALOGE("request sizes beyond the block");
        return nullptr;
    }
    AVCodecID id = codecOfCode(r.codecType);
    if (id == AV_CODEC_ID_NONE || !pixelsInRange(r.width, r.height) || r.dstWidth < 0 || r.dstHeight < 0 ||
        (r.dstWidth > 0 && r.dstHeight > 0 && !pixelsInRange(r.dstWidth, r.dstHeight))) {
        ALOGE("invalid request: codec(%d) %dx%d to %dx%d", r.codecType, r.width, r.height, r.dstWidth, r.dstHeight);
        return nullptr;
    }
    const uint8_t* au = block + kRequestHeaderBytes;
    std::unique_ptr<AVFrame, FrameDeleter> frame = decode(id, au, r.accessUnitSize, au + r.accessUnitSize, r.configSize);
    if (frame == nullptr || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) ||
        !pixelsInRange(frame->width, frame->height)) {
        return nullptr;
    }
    int32_t outWidth = r.dstWidth > 0 && r.dstHeight > 0 ? r.dstWidth : frame->width;
    int32_t outHeight = r.dstWidth > 0 && r.dstHeight > 0 ? r.dstHeight : frame->height;
    if (r.keepAspectRatio && (outWidth != frame->width || outHeight != frame->height)) {
        // The picture fitted into the box: the side that limits takes the box's size.
        if (int64_t{outWidth} * frame->height <= int64_t{outHeight} * frame->width) {
            outHeight = static_cast<int32_t>(std::max<int64_t>(
                1, (int64_t{frame->height} * outWidth + frame->width / 2) / frame->width));
        } else {
            outWidth = static_cast<int32_t>(std::max<int64_t>(
                1, (int64_t{frame->width} * outHeight + frame->height / 2) / frame->height));
        }
    }

    std::vector<uint8_t> scaled;
    const uint8_t* y = frame->data[0];
    const uint8_t* u = frame->data[1];
    const uint8_t* v = frame->data[2];
    int yStride = frame->linesize[0], uStride = frame->linesize[1], vStride = frame->linesize[2];
    if (outWidth != frame->width || outHeight != frame->height) {
        int chromaWidth = (outWidth + 1) / 2, chromaHeight = (outHeight + 1) / 2;
        size_t lumaBytes = static_cast<size_t>(outWidth) * outHeight;
        size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
        scaled.resize(lumaBytes + 2 * chromaBytes);
        uint8_t* sy = scaled.data();
        uint8_t* su = sy + lumaBytes;
        uint8_t* sv = su + chromaBytes;
        if (libyuv::I420Scale(y, yStride, u, uStride, v, vStride, frame->width, frame->height, sy, outWidth, su,
                              chromaWidth, sv, chromaWidth, outWidth, outHeight, libyuv::kFilterBilinear) != 0) {
            return nullptr;
        }
        y = sy;
        u = su;
        v = sv;
        yStride = outWidth;
        uStride = vStride = chromaWidth;
    }
    const bool rgb565 = r.pixelFormat == kPixelFormatRgb565;
    const int32_t bytesPerPixel = rgb565 ? 2 : 4;
    size_t pixelBytes = static_cast<size_t>(outWidth) * outHeight * bytesPerPixel;
    sp<android::MemoryHeapBase> heap =
            new android::MemoryHeapBase(android::VideoFrame::kHeaderBytes + pixelBytes, 0, "VideoFrame");
    if (heap->getBase() == nullptr) return nullptr;
    sp<android::MemoryBase> memory = new android::MemoryBase(heap, 0, heap->getSize());
    auto* out = static_cast<android::VideoFrame*>(memory->unsecurePointer());
    memset(out, 0, android::VideoFrame::kHeaderBytes);
    out->mWidth = outWidth;
    out->mHeight = outHeight;
    out->mDisplayWidth = outWidth;
    out->mDisplayHeight = outHeight;
    out->mRotationAngle = r.rotation;
    out->mBytesPerPixel = bytesPerPixel;
    out->mRowBytes = outWidth * bytesPerPixel;
    out->mSize = static_cast<uint32_t>(pixelBytes);
    out->mBitDepth = 8;
    // libyuv's ABGR is R, G, B, A in memory; its RGB 565 is little-endian words with red in the top bits.
    const int converted =
        rgb565 ? libyuv::I420ToRGB565(y, yStride, u, uStride, v, vStride, out->getFlattenedData(), outWidth * 2,
                                      outWidth, outHeight)
               : libyuv::I420ToABGR(y, yStride, u, uStride, v, vStride, out->getFlattenedData(), outWidth * 4,
                                    outWidth, outHeight);
    if (converted != 0) return nullptr;
    return memory;
}

}  // namespace platform::media
