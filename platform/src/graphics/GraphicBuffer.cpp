// Stands in for the platform's graphics buffers and fences: buffers in CPU memory, fences signalled.
#include <ui/GraphicBuffer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ui/Fence.h>

namespace android {

const sp<Fence> Fence::NO_FENCE = sp<Fence>(new Fence);

namespace {

constexpr uint32_t kStrideAlignPixels = 16;
std::atomic<uint64_t> gNextId{1};

uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Bytes per pixel of the packed formats, 0 for YCbCr or unknown formats.
uint32_t bytesPerPixel(PixelFormat f) {
    switch (f) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
        case HAL_PIXEL_FORMAT_RGBX_8888:
        case HAL_PIXEL_FORMAT_BGRA_8888:
        case HAL_PIXEL_FORMAT_RGBA_1010102: return 4;
        case HAL_PIXEL_FORMAT_RGB_888: return 3;
        case HAL_PIXEL_FORMAT_RGB_565: return 2;
        case HAL_PIXEL_FORMAT_RGBA_FP16: return 8;
        default: return 0;
    }
}

bool isTenBitYuv(PixelFormat f) {
    return f == HAL_PIXEL_FORMAT_YCBCR_P010 || f == HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS;
}

}  // namespace

bool GraphicBuffer::isYuvFormat(PixelFormat f) {
    return f == HAL_PIXEL_FORMAT_YCBCR_420_888 || f == HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED ||
           f == HAL_PIXEL_FORMAT_YCRCB_420_SP || f == HAL_PIXEL_FORMAT_YV12 || isTenBitYuv(f);
}

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint32_t /*layerCount*/, uint64_t u,
                             std::string /*requestorName*/)
    : mInitCheck(NO_MEMORY), mData(nullptr), mSize(0), mId(gNextId.fetch_add(1)) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = f;
    usage = u;
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return;
    const uint32_t s = alignUp(w, kStrideAlignPixels);
    stride = static_cast<int>(s);
    const uint32_t bpp = bytesPerPixel(f);
    const uint32_t evenH = alignUp(h, 2);
    if (bpp) {
        mSize = static_cast<size_t>(s) * h * bpp;
    } else if (isTenBitYuv(f)) {
        mSize = static_cast<size_t>(s) * 2 * (evenH + evenH / 2);
    } else if (f == HAL_PIXEL_FORMAT_YV12) {
        const size_t chromaStride = alignUp(s / 2, kStrideAlignPixels);
        mSize = static_cast<size_t>(s) * evenH + 2 * chromaStride * (evenH / 2);
    } else if (isYuvFormat(f)) {
        mSize = static_cast<size_t>(s) * (evenH + evenH / 2);
    } else {
        return;
    }
    mData = static_cast<uint8_t*>(calloc(mSize, 1));
    handle = mData;
    if (mData) mInitCheck = OK;
}

GraphicBuffer::GraphicBuffer(uint32_t w, uint32_t h, PixelFormat f, uint64_t u) : GraphicBuffer(w, h, f, 1, u) {}

GraphicBuffer::~GraphicBuffer() { free(mData); }

status_t GraphicBuffer::lock(uint32_t u, void** vaddr, int32_t* outBytesPerPixel, int32_t* outBytesPerStride) {
    return lock(u, Rect(width, height), vaddr, outBytesPerPixel, outBytesPerStride);
}

status_t GraphicBuffer::lock(uint32_t /*usage*/, const Rect& rect, void** vaddr, int32_t* outBytesPerPixel,
                             int32_t* outBytesPerStride) {
    if (mInitCheck != OK) return mInitCheck;
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) return BAD_VALUE;
    const uint32_t bpp = bytesPerPixel(format);
    // Packed formats start at the rectangle; YCbCr formats at their first plane.
    *vaddr = bpp ? mData + (static_cast<size_t>(rect.top) * static_cast<size_t>(stride) + static_cast<size_t>(rect.left)) * bpp
                 : mData;
    if (outBytesPerPixel) *outBytesPerPixel = static_cast<int32_t>(bpp);
    if (outBytesPerStride) *outBytesPerStride = stride * static_cast<int32_t>(bpp ? bpp : (isTenBitYuv(format) ? 2 : 1));
    return OK;
}

status_t GraphicBuffer::lockYCbCr(uint32_t u, android_ycbcr* ycbcr) { return lockYCbCr(u, Rect(width, height), ycbcr); }

status_t GraphicBuffer::lockYCbCr(uint32_t /*usage*/, const Rect& rect, android_ycbcr* ycbcr) {
    if (mInitCheck != OK) return mInitCheck;
    if (!isYuvFormat(format) || !ycbcr) return BAD_VALUE;
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) return BAD_VALUE;
    memset(ycbcr, 0, sizeof(*ycbcr));
    const size_t evenH = static_cast<size_t>((height + 1) & ~1);
    const size_t s = static_cast<size_t>(stride);
    if (isTenBitYuv(format)) {
        ycbcr->y = mData;
        ycbcr->ystride = ycbcr->cstride = s * 2;
        ycbcr->cb = mData + s * 2 * evenH;
        ycbcr->cr = static_cast<uint8_t*>(ycbcr->cb) + 2;
        ycbcr->chroma_step = 4;
    } else if (format == HAL_PIXEL_FORMAT_YV12) {
        const size_t cs = (s / 2 + 15) / 16 * 16;
        ycbcr->y = mData;
        ycbcr->ystride = s;
        ycbcr->cstride = cs;
        ycbcr->cr = mData + s * evenH;
        ycbcr->cb = static_cast<uint8_t*>(ycbcr->cr) + cs * evenH / 2;
        ycbcr->chroma_step = 1;
    } else {
        uint8_t* chroma = mData + s * evenH;
        ycbcr->y = mData;
        ycbcr->ystride = ycbcr->cstride = s;
        const bool nv21 = format == HAL_PIXEL_FORMAT_YCRCB_420_SP;
        ycbcr->cb = nv21 ? chroma + 1 : chroma;
        ycbcr->cr = nv21 ? chroma : chroma + 1;
        ycbcr->chroma_step = 2;
    }
    return OK;
}

status_t GraphicBuffer::unlock() { return mInitCheck; }

}  // namespace android
