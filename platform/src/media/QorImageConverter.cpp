// Stands in for the maker's colour converter. For real it converts with libyuv: 8-bit YUV 4:2:0 (planar,
// semi-planar either chroma order) and RGBA to RGBA, bilinear scaling, and RGBA to RGB 565.
#include <qor/QorImageConverter.h>

#include <libyuv.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>

#include <climits>

namespace android {

namespace {

constexpr int32_t kColorFormatAbgr8888 = 0x7F00A000;
constexpr int32_t kColorFormatRgb565 = 6;
constexpr int64_t kMaxPixels = int64_t{1} << 29;
constexpr uint32_t kUsageSwReadOften = 3;

bool sizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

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
    if (colorFormat != COLOR_FormatYUV420SemiPlanar && colorFormat != COLOR_FormatYUV420Planar &&
        colorFormat != COLOR_FormatYUV420Flexible && colorFormat != kColorFormatAbgr8888) {
        return ERROR_UNSUPPORTED;
    }
    int32_t stride = width, sliceHeight = height;
    inFormat->findInt32("stride", &stride);
    inFormat->findInt32("slice-height", &sliceHeight);
    if (stride < width || sliceHeight < height) return BAD_VALUE;
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mSliceHeight = sliceHeight;
    mColorFormat = colorFormat;
    return OK;
}

status_t QorImageConverter::setVideoMetaInfo(int32_t width, int32_t height, int32_t colorFormat) {
    if (!sizeOk(width, height)) return BAD_VALUE;
    if (colorFormat != kColorFormatAbgr8888 && colorFormat != COLOR_FormatYUV420SemiPlanar &&
        colorFormat != COLOR_FormatYUV420Planar && colorFormat != COLOR_FormatYUV420Flexible) {
        return ERROR_UNSUPPORTED;
    }
    mWidth = width;
    mHeight = height;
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
    if (dst->capacity() - dst->offset() < needed) return BAD_VALUE;
    uint8_t* out = dst->data();
    const uint8_t* scaled = abgr;
    int32_t scaledStride = srcStrideBytes;
    if (srcWidth != width || srcHeight != height) {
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
        err = finish(static_cast<const uint8_t*>(pixels), w, h, static_cast<int32_t>(src->getStride()) * 4, dst,
                     width, height, colorFormat);
        src->unlock();
        return err;
    }
    android_ycbcr ycbcr;
    status_t err = src->lockYCbCr(kUsageSwReadOften, &ycbcr);
    if (err != OK) return ERROR_UNSUPPORTED;
    // 8-bit samples only: one byte of Y a pixel, chroma one (planar) or two (semi-planar) bytes apart.
    if (ycbcr.chroma_step != 1 && ycbcr.chroma_step != 2) {
        src->unlock();
        return ERROR_UNSUPPORTED;
    }
    mSourceAbgr.resize(static_cast<size_t>(w) * h * 4);
    libyuv::Android420ToABGR(static_cast<const uint8_t*>(ycbcr.y), static_cast<int>(ycbcr.ystride),
                             static_cast<const uint8_t*>(ycbcr.cb), static_cast<int>(ycbcr.cstride),
                             static_cast<const uint8_t*>(ycbcr.cr), static_cast<int>(ycbcr.cstride),
                             static_cast<int>(ycbcr.chroma_step), mSourceAbgr.data(), w * 4, w, h);
    src->unlock();
    return finish(mSourceAbgr.data(), w, h, w * 4, dst, width, height, colorFormat);
}

status_t QorImageConverter::convert(const uint8_t* src, sp<MediaCodecBuffer>&& dst, int32_t width, int32_t height,
                                    int32_t colorFormat) {
    if (src == nullptr || mWidth <= 0) return BAD_VALUE;
    if (mColorFormat == kColorFormatAbgr8888) {
        return finish(src, mWidth, mHeight, mStride, dst, width, height, colorFormat);
    }
    const uint8_t* y = src;
    const uint8_t* chroma = src + static_cast<size_t>(mStride) * mSliceHeight;
    mSourceAbgr.resize(static_cast<size_t>(mWidth) * mHeight * 4);
    if (mColorFormat == COLOR_FormatYUV420Planar) {
        const uint8_t* v = chroma + static_cast<size_t>(mStride / 2) * (mSliceHeight / 2);
        libyuv::I420ToABGR(y, mStride, chroma, mStride / 2, v, mStride / 2, mSourceAbgr.data(), mWidth * 4, mWidth,
                           mHeight);
    } else {
        libyuv::NV12ToABGR(y, mStride, chroma, mStride, mSourceAbgr.data(), mWidth * 4, mWidth, mHeight);
    }
    return finish(mSourceAbgr.data(), mWidth, mHeight, mWidth * 4, dst, width, height, colorFormat);
}

}  // namespace android
