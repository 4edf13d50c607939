// Stands in for the maker's frame capture layer. For real it converts the rectangle of an 8-bit YUV 4:2:0, P010
// or RGBA picture to RGBA with the matrix and range of the format's colour aspects, HLG and PQ tone-mapped to
// SDR (YuvToRgba), then scales bilinearly and rotates with libyuv.
#include <qor/QorFrameCaptureLayer.h>

#include <libyuv.h>
#include <platform/YuvToRgba.h>
#include <system/graphics.h>

#include <utility>

namespace android {

namespace {

// Turns a rectangle of a decoded picture into a new, upright RGBA buffer of the requested size.
// After init() has accepted the type and mode, capture() maps the rectangle from display to source
// coordinates, copies or converts it into mRegion, scales it into mScaled if the size differs, and
// rotates the result into the target buffer. The two member buffers are reused from call to call,
// so captures on one object must not overlap.
constexpr int kCaptureTypeGraphicBuffer = 1;
constexpr int64_t kMaxPixels = int64_t{1} << 29;
constexpr uint32_t kUsageSwReadOften = 3;

bool isTenBit(PixelFormat f) { return f == HAL_PIXEL_FORMAT_YCBCR_P010 || f == 0x7FA30C0A; }

libyuv::RotationMode rotationMode(int32_t degrees) {
    switch (degrees) {
        case 90: return libyuv::kRotate90;
        case 180: return libyuv::kRotate180;
        case 270: return libyuv::kRotate270;
        default: return libyuv::kRotate0;
    }
}

}  // namespace

status_t QorFrameCaptureLayer::init(int type, int mode) {
    // A refused call does not clear mInitialized, so an earlier successful init() stays in force.
    if (type != kCaptureTypeGraphicBuffer || mode != 0) return BAD_VALUE;
    mInitialized = true;
    return OK;
}

status_t QorFrameCaptureLayer::capture(const sp<GraphicBuffer>& src, const Rect& rect, const sp<AMessage>& format,
                                       int32_t pixelFormat, int32_t width, int32_t height, sp<GraphicBuffer>* out) {
    if (!mInitialized) return NO_INIT;
    if (src == nullptr || out == nullptr || pixelFormat != PIXEL_FORMAT_RGBA_8888) return BAD_VALUE;
    // The product is formed in 64 bits, as two large 32-bit sides would overflow before the
    // comparison.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) return BAD_VALUE;
    int32_t rotation = 0;
    if (format != nullptr) format->findInt32("rotation-degrees", &rotation);
    // Brings negative and oversized angles into 0..359: -90 becomes 270 and 450 becomes 90. Angles
    // that are no multiple of 90 are later treated as no rotation.
    rotation = ((rotation % 360) + 360) % 360;
    const bool quarter = rotation == 90 || rotation == 270;
    // The rectangle back in source coordinates (turned counter-clockwise).
    const int32_t srcW = static_cast<int32_t>(src->getWidth());
    const int32_t srcH = static_cast<int32_t>(src->getHeight());
    const int32_t dispW = quarter ? srcH : srcW;
    const int32_t dispH = quarter ? srcW : srcH;
    // The rectangle is checked against the picture as displayed, so a quarter turn swaps the
    // limits.
    if (rect.left < 0 || rect.top < 0 || rect.right > dispW || rect.bottom > dispH || rect.isEmpty()) return BAD_VALUE;
    Rect r;
    switch (rotation) {
        // For a 1920x1080 source shown turned by 90, the display rectangle (0,0)-(100,200) becomes
        // (0,980)-(200,1080): 100x200 on screen is 200x100 in the source.
        case 90: r = Rect(rect.top, srcH - rect.right, rect.bottom, srcH - rect.left); break;
        case 180: r = Rect(srcW - rect.right, srcH - rect.bottom, srcW - rect.left, srcH - rect.top); break;
        case 270: r = Rect(srcW - rect.bottom, rect.left, srcW - rect.top, rect.right); break;
        default: r = rect; break;
    }
    // YUV rectangles start on even samples: 4:2:0 chroma covers two by two pixels.
    const bool yuv = src->getPixelFormat() != PIXEL_FORMAT_RGBA_8888;
    if (yuv) {
        // Rounding down moves only the left and top edges, so the region may grow by one column or
        // row: left 5, right 9 becomes 4 to 9, five wide.
        r.left &= ~1;
        r.top &= ~1;
    }
    const int32_t rw = r.width(), rh = r.height();
    mRegion.resize(static_cast<size_t>(rw) * rh * 4);
    if (!yuv) {
        void* pixels = nullptr;
        if (src->lock(kUsageSwReadOften, &pixels) != OK) return BAD_VALUE;
        const size_t stride = static_cast<size_t>(src->getStride()) * 4;
        // CopyPlane counts its width in bytes, hence rw * 4; the rows in mRegion are packed
        // without padding.
        libyuv::CopyPlane(static_cast<const uint8_t*>(pixels) + r.top * stride + r.left * 4, static_cast<int>(stride),
                          mRegion.data(), rw * 4, rw * 4, rh);
        src->unlock();
    } else {
        android_ycbcr ycbcr;
        if (src->lockYCbCr(kUsageSwReadOften, &ycbcr) != OK) return BAD_VALUE;
        const bool tenBit = isTenBit(src->getPixelFormat());
        const size_t sampleBytes = tenBit ? 2 : 1;
        const size_t step = ycbcr.chroma_step;
        const size_t lumaAt = static_cast<size_t>(r.top) * ycbcr.ystride + r.left * sampleBytes;
        // Half the luma position in each direction, in chroma steps. With left 4 and a step of 2
        // bytes, chroma starts 4 bytes into the row, the same pixel as luma byte 4.
        const size_t chromaAt = static_cast<size_t>(r.top / 2) * ycbcr.cstride + (r.left / 2) * step;
        platform::media::YuvPlanes planes;
        planes.y = static_cast<const uint8_t*>(ycbcr.y) + lumaAt;
        planes.u = static_cast<const uint8_t*>(ycbcr.cb) + chromaAt;
        planes.v = static_cast<const uint8_t*>(ycbcr.cr) + chromaAt;
        planes.yStride = static_cast<int32_t>(ycbcr.ystride);
        planes.chromaStride = static_cast<int32_t>(ycbcr.cstride);
        planes.chromaStep = static_cast<int32_t>(step);
        planes.layout = tenBit ? platform::media::SampleLayout::k10BitHigh : platform::media::SampleLayout::k8Bit;
        const platform::media::ColorDescription colors =
            platform::media::resolveColors(platform::media::colorsOfFormat(format), srcW, srcH);
        const bool converted = platform::media::yuvToRgba(planes, rw, rh, colors, mRegion.data(), rw * 4);
        // Unlocked before the result is checked so that a failed conversion releases the buffer
        // too; later steps read only mRegion.
        src->unlock();
        if (!converted) return BAD_VALUE;
    }
    // Scaled in source orientation, then turned into the new buffer.
    const int32_t scaledW = quarter ? height : width;
    const int32_t scaledH = quarter ? width : height;
    const uint8_t* scaled = mRegion.data();
    if (scaledW != rw || scaledH != rh) {
        mScaled.resize(static_cast<size_t>(scaledW) * scaledH * 4);
        // Four bytes a pixel: the channel order does not matter to the scaler or the rotation.
        if (libyuv::ARGBScale(mRegion.data(), rw * 4, rw, rh, mScaled.data(), scaledW * 4, scaledW, scaledH,
                              libyuv::kFilterBilinear) != 0) {
            return UNKNOWN_ERROR;
        }
        scaled = mScaled.data();
    }
    sp<GraphicBuffer> target = new GraphicBuffer(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                 PIXEL_FORMAT_RGBA_8888,
                                                 GraphicBuffer::USAGE_SW_READ_OFTEN | GraphicBuffer::USAGE_SW_WRITE_OFTEN);
    if (target->initCheck() != OK) return NO_MEMORY;
    void* dst = nullptr;
    if (target->lock(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &dst) != OK) return NO_MEMORY;
    // The allocator may pad rows, so the stride is read from the buffer, in pixels, and not
    // derived from width.
    const int dstStride = static_cast<int>(target->getStride()) * 4;
    // Also run for 0 degrees, where it is a plain copy into the target.
    const int err = libyuv::ARGBRotate(scaled, scaledW * 4, static_cast<uint8_t*>(dst), dstStride, scaledW, scaledH,
                                       rotationMode(rotation));
    target->unlock();
    if (err != 0) return UNKNOWN_ERROR;
    *out = std::move(target);
    return OK;
}

}  // namespace android
