// Stands in for the maker's colour converter. For real it converts YUV 4:2:0 (8-bit planar, semi-planar either
// chroma order; 10-bit P010 and the vendor's 10-bit layout) and RGBA to RGBA with the matrix and range of the
// source's colour aspects, HLG and PQ tone-mapped to SDR (YuvToRgba), then scales bilinearly with libyuv and
// packs RGB 565.
#include <qor/QorImageConverter.h>

#include <libyuv.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>
#include <system/graphics.h>

#include <climits>

namespace android {

namespace {

using platform::media::SampleLayout;
using platform::media::YuvPlanes;

// Converts a decoded picture, from a graphic buffer or from plain memory, to RGBA or RGB 565 in a
// codec buffer. A setVideoMetaInfo() call must come before the plain memory convert(), which takes
// size, layout and colours from the members it fills; the graphic buffer convert() asks the buffer
// for its layout and uses only the stored colours. YUV input is first turned into RGBA in
// mSourceAbgr, RGBA input is used as it is, and both end in finish(), which scales, packs and sets
// the output range. The scratch buffers are members, so conversions on one object must not
// overlap.
constexpr int32_t kColorFormatAbgr8888 = 0x7F00A000;
constexpr int32_t kColorFormatRgb565 = 6;
constexpr int64_t kMaxPixels = int64_t{1} << 29;
constexpr uint32_t kUsageSwReadOften = 3;

// Taking 64-bit arguments keeps the product of two 32-bit sides from overflowing. 32768x16384 is
// exactly the limit and still passes.
bool sizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

bool isTenBitFormat(int32_t colorFormat) {
    return colorFormat == COLOR_FormatYUVP010 || colorFormat == COLOR_QCOM_FormatYUV420Packed10bit;
}

// RGB 565 is absent because it is accepted as a destination only.
bool isSourceFormat(int32_t colorFormat) {
    return colorFormat == COLOR_FormatYUV420SemiPlanar || colorFormat == COLOR_FormatYUV420Planar ||
           colorFormat == COLOR_FormatYUV420Flexible || colorFormat == kColorFormatAbgr8888 ||
           isTenBitFormat(colorFormat);
}

bool isTenBitPixelFormat(PixelFormat f) {
    return f == HAL_PIXEL_FORMAT_YCBCR_P010 || f == HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS;
}

// Zero marks a format that cannot be written; finish() turns it into ERROR_UNSUPPORTED.
int32_t bytesPerPixel(int32_t colorFormat) {
    if (colorFormat == kColorFormatAbgr8888) return 4;
    if (colorFormat == kColorFormatRgb565) return 2;
    return 0;
}

}  // namespace

status_t QorImageConverter::setVideoMetaInfo(const sp<AMessage>& inFormat, const sp<AMessage>&, bool) {
    int32_t width = 0, height = 0, colorFormat = 0;
    if (inFormat == nullptr || !inFormat->findInt32("width", &width) || !inFormat->findInt32("height", &height) ||
        !inFormat->findInt32("color-format", &colorFormat) || !sizeOk(width, height)) {
        return BAD_VALUE;
    }
    if (!isSourceFormat(colorFormat)) return ERROR_UNSUPPORTED;
    // These defaults describe tightly packed planes and stand when the format lacks the keys.
    int32_t stride = width, sliceHeight = height;
    inFormat->findInt32("stride", &stride);
    inFormat->findInt32("slice-height", &sliceHeight);
    if (stride < width || sliceHeight < height) return BAD_VALUE;
    // The members are written only after every check has passed, so a rejected format leaves the
    // previous setup intact.
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mSliceHeight = sliceHeight;
    mColorFormat = colorFormat;
    mColors = platform::media::colorsOfFormat(inFormat);
    return OK;
}

// Assumes a picture without padding. mColors is not touched, so colours from an earlier format
// message still apply.
status_t QorImageConverter::setVideoMetaInfo(int32_t width, int32_t height, int32_t colorFormat) {
    if (!sizeOk(width, height)) return BAD_VALUE;
    if (!isSourceFormat(colorFormat)) return ERROR_UNSUPPORTED;
    mWidth = width;
    mHeight = height;
    // For RGBA the stride is kept in bytes, as convert() hands it to finish() unchanged; for YUV
    // it counts samples. A width of 1920 gives 7680 or 1920.
    mStride = colorFormat == kColorFormatAbgr8888 ? width * 4 : width;
    mSliceHeight = height;
    mColorFormat = colorFormat;
    return OK;
}

status_t QorImageConverter::finish(const uint8_t* abgr, int32_t srcWidth, int32_t srcHeight, int32_t srcStrideBytes,
                                   const sp<MediaCodecBuffer>& dst, int32_t width, int32_t height,
                                   int32_t colorFormat) {
    const int32_t bpp = bytesPerPixel(colorFormat);
    if (bpp == 0) return ERROR_UNSUPPORTED;
    if (dst == nullptr || !sizeOk(width, height)) return BAD_VALUE;
    const size_t needed = static_cast<size_t>(width) * height * bpp;
    // Writing starts at the buffer's current offset, so only the room behind it counts. 1280x720
    // needs 3,686,400 bytes as RGBA and 1,843,200 as RGB 565.
    if (dst->capacity() - dst->offset() < needed) return BAD_VALUE;
    uint8_t* out = dst->data();
    const uint8_t* scaled = abgr;
    int32_t scaledStride = srcStrideBytes;
    if (srcWidth != width || srcHeight != height) {
        // RGBA output is scaled straight into the destination; RGB 565 needs a four-byte
        // intermediate, as the destination has room for just two bytes a pixel.
        uint8_t* target = out;
        if (colorFormat != kColorFormatAbgr8888) {
            mScaledAbgr.resize(static_cast<size_t>(width) * height * 4);
            target = mScaledAbgr.data();
        }
        // Four bytes a pixel: the channel order does not matter to the scaler.
        if (libyuv::ARGBScale(abgr, srcStrideBytes, srcWidth, srcHeight, target, width * 4, width, height,
                              libyuv::kFilterBilinear) != 0) {
            return UNKNOWN_ERROR;
        }
        if (colorFormat == kColorFormatAbgr8888) return dst->setRange(dst->offset(), needed);
        scaled = target;
        scaledStride = width * 4;
    } else if (colorFormat == kColorFormatAbgr8888) {
        libyuv::CopyPlane(abgr, srcStrideBytes, out, width * 4, width * 4, height);
        return dst->setRange(dst->offset(), needed);
    }
    mArgb.resize(static_cast<size_t>(width) * height * 4);
    // libyuv packs RGB 565 from its ARGB order, which has blue first in memory, while the pixels
    // here have red first. Without this swap red and blue would change places.
    libyuv::ABGRToARGB(scaled, scaledStride, mArgb.data(), width * 4, width, height);
    libyuv::ARGBToRGB565(mArgb.data(), width * 4, out, width * 2, width, height);
    return dst->setRange(dst->offset(), needed);
}

status_t QorImageConverter::convert(const sp<GraphicBuffer>& src, sp<MediaCodecBuffer>&& dst, int32_t width,
                                    int32_t height, int32_t colorFormat) {
    if (src == nullptr) return BAD_VALUE;
    const int32_t w = static_cast<int32_t>(src->getWidth());
    const int32_t h = static_cast<int32_t>(src->getHeight());
    if (!sizeOk(w, h)) return BAD_VALUE;
    if (src->getPixelFormat() == PIXEL_FORMAT_RGBA_8888) {
        void* pixels = nullptr;
        status_t err = src->lock(kUsageSwReadOften, &pixels);
        if (err != OK) return err;
        // finish() reads the locked pixels directly, so the unlock has to wait until it returns.
        err = finish(static_cast<const uint8_t*>(pixels), w, h, static_cast<int32_t>(src->getStride()) * 4, dst,
                     width, height, colorFormat);
        src->unlock();
        return err;
    }
    android_ycbcr ycbcr;
    status_t err = src->lockYCbCr(kUsageSwReadOften, &ycbcr);
    // Any failure to lock as YUV is reported as an unsupported format, while the RGBA path passes
    // the lock's own error on.
    if (err != OK) return ERROR_UNSUPPORTED;
    YuvPlanes planes;
    planes.y = static_cast<const uint8_t*>(ycbcr.y);
    planes.u = static_cast<const uint8_t*>(ycbcr.cb);
    planes.v = static_cast<const uint8_t*>(ycbcr.cr);
    planes.yStride = static_cast<int32_t>(ycbcr.ystride);
    planes.chromaStride = static_cast<int32_t>(ycbcr.cstride);
    planes.chromaStep = static_cast<int32_t>(ycbcr.chroma_step);
    planes.layout = isTenBitPixelFormat(src->getPixelFormat()) ? SampleLayout::k10BitHigh : SampleLayout::k8Bit;
    mSourceAbgr.resize(static_cast<size_t>(w) * h * 4);
    const bool converted = platform::media::yuvToRgba(planes, w, h, platform::media::resolveColors(mColors, w, h),
                                                      mSourceAbgr.data(), w * 4);
    // The picture now lives in mSourceAbgr, so the buffer can be released before scaling, whether
    // or not the conversion worked.
    src->unlock();
    if (!converted) return ERROR_UNSUPPORTED;
    return finish(mSourceAbgr.data(), w, h, w * 4, dst, width, height, colorFormat);
}

// The source comes without a length, so the caller must supply the full layout set by
// setVideoMetaInfo(). For 8-bit 1920x1080 without padding that is 3,110,400 bytes.
status_t QorImageConverter::convert(const uint8_t* src, sp<MediaCodecBuffer>&& dst, int32_t width, int32_t height,
                                    int32_t colorFormat) {
    // A width above zero shows that a setVideoMetaInfo() call has succeeded.
    if (src == nullptr || mWidth <= 0) return BAD_VALUE;
    if (mColorFormat == kColorFormatAbgr8888) {
        return finish(src, mWidth, mHeight, mStride, dst, width, height, colorFormat);
    }
    // Planes one after the other: luma of stride x slice height samples, then 4:2:0 chroma.
    const bool tenBit = isTenBitFormat(mColorFormat);
    const size_t sampleBytes = tenBit ? 2 : 1;
    // The stored stride counts samples while the planes want bytes: 1920 becomes 3840 for 10-bit
    // input.
    const int32_t lumaStride = static_cast<int32_t>(mStride * sampleBytes);
    YuvPlanes planes;
    planes.y = src;
    planes.u = src + static_cast<size_t>(lumaStride) * mSliceHeight;
    planes.yStride = lumaStride;
    if (mColorFormat == COLOR_FormatYUV420Planar) {
        // Halves are rounded up so that odd sizes keep their last chroma column and row. With
        // stride 1920 and slice height 1080, U starts at byte 2,073,600 and V at 2,592,000, after
        // 540 rows of 960 bytes.
        planes.chromaStride = (mStride + 1) / 2;
        planes.v = planes.u + static_cast<size_t>(planes.chromaStride) * ((mSliceHeight + 1) / 2);
        planes.chromaStep = 1;
    } else {
        // Interleaved chroma, U before V: a row is as long as a luma row, and V lies one sample
        // after U. The step from one U to the next is 2 bytes for 8-bit and 4 for 10-bit.
        planes.chromaStride = lumaStride;
        planes.v = planes.u + sampleBytes;
        planes.chromaStep = static_cast<int32_t>(2 * sampleBytes);
    }
    planes.layout = tenBit ? SampleLayout::k10BitHigh : SampleLayout::k8Bit;
    mSourceAbgr.resize(static_cast<size_t>(mWidth) * mHeight * 4);
    if (!platform::media::yuvToRgba(planes, mWidth, mHeight, platform::media::resolveColors(mColors, mWidth, mHeight),
                                    mSourceAbgr.data(), mWidth * 4)) {
        return ERROR_UNSUPPORTED;
    }
    return finish(mSourceAbgr.data(), mWidth, mHeight, mWidth * 4, dst, width, height, colorFormat);
}

}  // namespace android
