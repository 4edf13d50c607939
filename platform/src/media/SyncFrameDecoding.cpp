// Stands in for the media extractor service's sync-frame decoding: a fresh libavcodec decoder per request
// decodes the request's one access unit with its codec configuration; libyuv scales the 8-bit 4:2:0 picture
// to the requested size (fitted into it when the request keeps the aspect ratio; the decoded size when 0) and
// converts it into RGBA, or RGB 565 when the request asks for it, with the matrix and range of the request's
// colour aspects (the stream's own where the request leaves them unspecified). 10-bit and HDR pictures are
// converted first (HLG and PQ tone-mapped to SDR) and scaled as RGBA. Every size of the request is checked
// against its block first.
#define LOG_TAG "SyncFrameDecoding"
#include "SyncFrameDecoding.h"

#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <log/log.h>
#include <media/VideoFrame.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <platform/YuvToRgba.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <libyuv.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace platform::media {

namespace {

using android::sp;

// The fixed fields end at byte 56, where the access unit begins. The aspects start at offset 40
// and have 16 bytes up to that point; they are copied by sizeof, so a larger ColorAspects would
// read into the access unit.
constexpr size_t kRequestHeaderBytes = 56;
constexpr size_t kRequestAspectsOffset = 40;
// An RGBA picture at this cap takes 2^29 * 4 = 2^31 bytes, which still fits the uint32_t that
// mSize is stored in.
constexpr int64_t kMaxPixels = int64_t{1} << 29;

// Pixel format codes of a request: 16-bit RGB 565; any other code gives RGBA 8888.
constexpr int32_t kPixelFormatRgb565 = 200;

// Filled field by field from fixed offsets, so the layout of this struct need not match the block.
// The two sizes are unsigned and cannot be negative; the picture sizes are signed and are checked
// for it.
struct Request {
    int32_t pixelFormat, dstWidth, dstHeight, width, height, codecType, rotation;
    bool keepAspectRatio;
    uint32_t accessUnitSize, configSize;
    android::ColorAspects aspects;
};

// The request's colour aspects, the matrix before the primaries; what they leave unspecified comes from the
// decoded stream.
ColorDescription colorsOf(const android::ColorAspects& a, const AVFrame& f) {
    ColorDescription c;
    int32_t range = 0, standard = 0, transfer = 0;
    android::ColorUtils::convertCodecColorAspectsToPlatformAspects(a, &range, &standard, &transfer);
    // A matrix listed here replaces the standard the conversion gave, because the matrix is what
    // turns YUV into RGB. BT.2020 primaries with a BT.709 matrix therefore end as
    // COLOR_STANDARD_BT709. Any other matrix keeps the converted standard.
    switch (a.mMatrixCoeffs) {
        case android::ColorAspects::MatrixBT709_5: standard = android::COLOR_STANDARD_BT709; break;
        case android::ColorAspects::MatrixBT601_6: standard = android::COLOR_STANDARD_BT601_PAL; break;
        case android::ColorAspects::MatrixBT2020: standard = android::COLOR_STANDARD_BT2020; break;
        default: break;
    }
    c.standard = standard;
    c.range = range;
    c.transfer = transfer;
    // 0 means unspecified, in this field and in the range and transfer below. The stream is asked
    // only then, so a value from the request is not overridden. A colour space outside this list
    // leaves 0 for resolveColors.
    if (c.standard == 0) {
        switch (f.colorspace) {
            case AVCOL_SPC_BT709: c.standard = android::COLOR_STANDARD_BT709; break;
            case AVCOL_SPC_BT470BG:
            case AVCOL_SPC_SMPTE170M: c.standard = android::COLOR_STANDARD_BT601_PAL; break;
            case AVCOL_SPC_BT2020_NCL:
            case AVCOL_SPC_BT2020_CL: c.standard = android::COLOR_STANDARD_BT2020; break;
            default: break;
        }
    }
    if (c.range == 0) {
        // YUVJ420P is libavcodec's full-range 4:2:0 format, so it counts as full even if the range
        // field is unset. The limited test comes second and wins if a frame carries both signs.
        if (f.color_range == AVCOL_RANGE_JPEG || f.format == AV_PIX_FMT_YUVJ420P) c.range = android::COLOR_RANGE_FULL;
        if (f.color_range == AVCOL_RANGE_MPEG) c.range = android::COLOR_RANGE_LIMITED;
    }
    // Only the two HDR curves are picked up from the stream; with any other one the transfer stays
    // 0.
    if (c.transfer == 0) {
        if (f.color_trc == AVCOL_TRC_SMPTE2084) c.transfer = android::COLOR_TRANSFER_ST2084;
        if (f.color_trc == AVCOL_TRC_ARIB_STD_B67) c.transfer = android::COLOR_TRANSFER_HLG;
    }
    // MaxCLL is the brightest pixel of the content in candelas per square metre. The side data
    // belongs to the frame and is only read here; without it peakNits keeps its initial value.
    if (const AVFrameSideData* light = av_frame_get_side_data(&f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        c.peakNits = static_cast<float>(reinterpret_cast<const AVContentLightMetadata*>(light->data)->MaxCLL);
    }
    return resolveColors(c, f.width, f.height);
}

// Maps the request's codec number to libavcodec's. A number not listed, such as 110, gives
// AV_CODEC_ID_NONE, which decodeSyncFrame rejects before it decodes anything.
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

// The 64-bit parameters matter: two int32_t sizes multiplied as int could overflow, while their
// product here stays below 2^62. Zero and negative sizes fail before the product is formed.
bool pixelsInRange(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

// The libavcodec free functions take the address of a pointer and null it, so each deleter passes
// its own parameter. Freeing the context also frees the extradata that decode attaches to it.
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
        // libavcodec may read past the end of its input, so the configuration needs the zeroed
        // padding. It has to come from the av_malloc family because the context frees it, and it
        // must be in place before avcodec_open2.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(configSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata == nullptr) return nullptr;
        memcpy(ctx->extradata, config, configSize);
        ctx->extradata_size = static_cast<int>(configSize);
    }
    // Frame threads work on several pictures at once, and there is only one here.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    // av_new_packet allocates a padded buffer owned by the packet. The access unit is copied into
    // it, so the decoder does not read from the request's block, which has no such padding.
    if (packet == nullptr || frame == nullptr || av_new_packet(packet.get(), static_cast<int>(auSize)) < 0) {
        return nullptr;
    }
    memcpy(packet->data, au, auSize);
    packet->flags = AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return nullptr;
    // The null packet tells the decoder that the input has ended. Without it a decoder that holds
    // pictures back for reordering would ask for more input instead of giving out this one.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return nullptr;
    // The frame holds its own references to the picture buffers, so it stays valid after the
    // context is freed on return.
    return frame;
}

}  // namespace

// Parses the header into a Request, validates it, decodes, works out the output size and then
// takes one of two ways to the pixels, chosen by isPlainSdr8. Every failure gives null, and the
// smart pointers release whatever was allocated by then.
sp<android::IMemory> decodeSyncFrame(const sp<android::IMemory>& request) {
    if (request == nullptr) return nullptr;
    const uint8_t* block = static_cast<const uint8_t*>(request->unsecurePointer());
    size_t blockSize = request->size();
    // The minimum size also keeps blockSize - kRequestHeaderBytes below from wrapping around.
    if (block == nullptr || blockSize < kRequestHeaderBytes) return nullptr;
    Request r;
    memcpy(&r.pixelFormat, block, 4);
    memcpy(&r.dstWidth, block + 4, 4);
    memcpy(&r.dstHeight, block + 8, 4);
    memcpy(&r.width, block + 12, 4);
    memcpy(&r.height, block + 16, 4);
    memcpy(&r.codecType, block + 20, 4);
    memcpy(&r.rotation, block + 24, 4);
    // Tested as a byte, since copying a value other than 0 or 1 into a bool would be undefined.
    r.keepAspectRatio = block[30] != 0;
    memcpy(&r.accessUnitSize, block + 32, 4);
    memcpy(&r.configSize, block + 36, 4);
    memcpy(&r.aspects, block + kRequestAspectsOffset, sizeof(r.aspects));
    // Added in 64 bits: sizes of 0xFFFFFFFF and 2 would wrap to 1 in 32 bits and pass. The
    // configuration may be empty, the access unit may not.
    if (uint64_t{r.accessUnitSize} + r.configSize > blockSize - kRequestHeaderBytes || r.accessUnitSize == 0) {
        ALOGE("request sizes beyond the block");
        return nullptr;
    }
    AVCodecID id = codecOfCode(r.codecType);
    // A requested side of 0 is valid and selects the decoded size, so the pixel cap applies only
    // when both sides are positive. The request's own width and height are checked and logged but
    // not used for the output.
    if (id == AV_CODEC_ID_NONE || !pixelsInRange(r.width, r.height) || r.dstWidth < 0 || r.dstHeight < 0 ||
        (r.dstWidth > 0 && r.dstHeight > 0 && !pixelsInRange(r.dstWidth, r.dstHeight))) {
        ALOGE("invalid request: codec(%d) %dx%d to %dx%d", r.codecType, r.width, r.height, r.dstWidth, r.dstHeight);
        return nullptr;
    }
    const uint8_t* au = block + kRequestHeaderBytes;
    // The configuration directly follows the access unit. With a unit of 1000 bytes and a
    // configuration of 40, the unit starts at 56, the configuration at 1056, and the block has at
    // least 1096 bytes.
    std::unique_ptr<AVFrame, FrameDeleter> frame = decode(id, au, r.accessUnitSize, au + r.accessUnitSize, r.configSize);
    // The stream carries its own picture size, which may differ from the request's, so the limit
    // is applied again to what was decoded.
    if (frame == nullptr ||
        (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P &&
         frame->format != AV_PIX_FMT_YUV420P10LE) ||
        !pixelsInRange(frame->width, frame->height)) {
        return nullptr;
    }
    int32_t outWidth = r.dstWidth > 0 && r.dstHeight > 0 ? r.dstWidth : frame->width;
    int32_t outHeight = r.dstWidth > 0 && r.dstHeight > 0 ? r.dstHeight : frame->height;
    if (r.keepAspectRatio && (outWidth != frame->width || outHeight != frame->height)) {
        // The picture fitted into the box: the side that limits takes the box's size.
        if (int64_t{outWidth} * frame->height <= int64_t{outHeight} * frame->width) {
            // Half the divisor is added to round to nearest: 1920x1080 into 320x320 gives (1080 *
            // 320 + 960) / 1920 = 180. The minimum of 1 is for very flat pictures: 4000x1 into
            // 100x100 would give a height of 0.
            outHeight = static_cast<int32_t>(std::max<int64_t>(
                1, (int64_t{frame->height} * outWidth + frame->width / 2) / frame->width));
        } else {
            // The height limits here: 480x640 into 320x240 gives a width of (480 * 240 + 320) /
            // 640 = 180. The fitted picture does not exceed the box, so the pixel cap still holds.
            outWidth = static_cast<int32_t>(std::max<int64_t>(
                1, (int64_t{frame->width} * outHeight + frame->height / 2) / frame->height));
        }
    }

    // Resolved from the decoded size before any scaling, so a small output size has no influence
    // on the colours.
    const ColorDescription colors = colorsOf(r.aspects, *frame);
    // The planes only point into the frame's buffers, so the frame has to live until the last
    // conversion.
    YuvPlanes planes;
    planes.y = frame->data[0];
    planes.u = frame->data[1];
    planes.v = frame->data[2];
    planes.yStride = frame->linesize[0];
    planes.chromaStride = frame->linesize[1];
    if (frame->format == AV_PIX_FMT_YUV420P10LE) {
        // This format keeps each sample in the low ten bits of a 16-bit word, hence the step of 2.
        planes.layout = SampleLayout::k10BitLow;
        planes.chromaStep = 2;
    }
    const bool scaling = outWidth != frame->width || outHeight != frame->height;
    const bool plain = isPlainSdr8(planes, colors);
    // Holds I420 planes on the plain path and RGBA on the other; the final conversion must branch
    // on the same flag.
    std::vector<uint8_t> scaled;
    if (plain) {
        if (scaling) {
            // Chroma sides round up so that an odd last column or row keeps its samples. A 5x3
            // output has 3x2 chroma planes and takes 15 + 2 * 6 = 27 bytes.
            int chromaWidth = (outWidth + 1) / 2, chromaHeight = (outHeight + 1) / 2;
            size_t lumaBytes = static_cast<size_t>(outWidth) * outHeight;
            size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
            scaled.resize(lumaBytes + 2 * chromaBytes);
            uint8_t* sy = scaled.data();
            uint8_t* su = sy + lumaBytes;
            uint8_t* sv = su + chromaBytes;
            if (libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                  frame->data[2], frame->linesize[2], frame->width, frame->height, sy, outWidth, su,
                                  chromaWidth, sv, chromaWidth, outWidth, outHeight, libyuv::kFilterBilinear) != 0) {
                return nullptr;
            }
            // From here the planes describe the scaled copy, which the final conversion reads with
            // the output size. Without scaling they still point at the frame, whose size is then
            // the output size.
            planes.y = sy;
            planes.u = su;
            planes.v = sv;
            planes.yStride = outWidth;
            planes.chromaStride = chromaWidth;
        }
    } else {
        // Converted at the decoded size, then scaled as RGBA.
        std::vector<uint8_t> whole(static_cast<size_t>(frame->width) * frame->height * 4);
        if (!yuvToRgba(planes, frame->width, frame->height, colors, whole.data(), frame->width * 4)) {
            return nullptr;
        }
        if (scaling) {
            scaled.resize(static_cast<size_t>(outWidth) * outHeight * 4);
            // The scaler treats the four bytes of a pixel alike, so it serves RGBA although it is
            // named for ARGB.
            if (libyuv::ARGBScale(whole.data(), frame->width * 4, frame->width, frame->height, scaled.data(),
                                  outWidth * 4, outWidth, outHeight, libyuv::kFilterBilinear) != 0) {
                return nullptr;
            }
        } else {
            scaled = std::move(whole);
        }
    }
    const bool rgb565 = r.pixelFormat == kPixelFormatRgb565;
    const int32_t bytesPerPixel = rgb565 ? 2 : 4;
    size_t pixelBytes = static_cast<size_t>(outWidth) * outHeight * bytesPerPixel;
    sp<android::MemoryHeapBase> heap =
            new android::MemoryHeapBase(android::VideoFrame::kHeaderBytes + pixelBytes, 0, "VideoFrame");
    if (heap->getBase() == nullptr) return nullptr;
    sp<android::MemoryBase> memory = new android::MemoryBase(heap, 0, heap->getSize());
    auto* out = static_cast<android::VideoFrame*>(memory->unsecurePointer());
    // Only the header is cleared, so fields not set below read as 0; the pixels are written in
    // full by the conversion.
    memset(out, 0, android::VideoFrame::kHeaderBytes);
    out->mWidth = outWidth;
    out->mHeight = outHeight;
    out->mDisplayWidth = outWidth;
    out->mDisplayHeight = outHeight;
    // The angle is only passed on. The pixels are not turned, and the sizes above are those before
    // rotation.
    out->mRotationAngle = r.rotation;
    out->mBytesPerPixel = bytesPerPixel;
    out->mRowBytes = outWidth * bytesPerPixel;
    out->mSize = static_cast<uint32_t>(pixelBytes);
    out->mBitDepth = 8;
    // libyuv's ABGR is R, G, B, A in memory; its RGB 565 is little-endian words with red in the top bits.
    uint8_t* pixels = out->getFlattenedData();
    bool converted;
    if (plain) {
        converted = rgb565 ? yuvToRgb565(planes, outWidth, outHeight, colors, pixels, outWidth * 2)
                           : yuvToRgba(planes, outWidth, outHeight, colors, pixels, outWidth * 4);
    } else if (rgb565) {
        // The RGB 565 conversion expects B, G, R, A in memory, while the scaled picture is R, G,
        // B, A. Without this swap red and blue would trade places.
        std::vector<uint8_t> argb(static_cast<size_t>(outWidth) * outHeight * 4);
        const int rgbaStride = outWidth * 4;
        converted = libyuv::ABGRToARGB(scaled.data(), rgbaStride, argb.data(), rgbaStride, outWidth, outHeight) == 0 &&
                    libyuv::ARGBToRGB565(argb.data(), rgbaStride, pixels, outWidth * 2, outWidth, outHeight) == 0;
    } else {
        // Rows have no padding on either side, so one copy of width * height * 4 bytes moves the
        // whole picture.
        memcpy(pixels, scaled.data(), pixelBytes);
        converted = true;
    }
    if (!converted) return nullptr;
    return memory;
}

}  // namespace platform::media
