// Stands in for the platform media framework's codec buffer, with the graphics-buffer and Codec2
// views of a decoded frame.
#include <media/MediaCodecBuffer.h>

#include <C2AllocatorGralloc.h>
#include <C2Buffer.h>
#include <cstring>
#include <media/stagefright/MediaCodecConstants.h>
#include <ui/GraphicBuffer.h>

namespace android {

// Turns the bytes of a decoded video frame into a GraphicBuffer and, on request, wraps that
// picture as a Codec2 graphic block. setRange selects the valid bytes of the buffer and marks the
// cached picture stale. framePicture reads the frame layout from the format, copies the luma and
// chroma rows into the picture and caches the result. asC2Buffer builds on framePicture and shares
// the picture's ownership with the block it returns. That extra reference makes the next copy go
// into a new picture instead of overwriting one that is still in use.
MediaCodecBuffer::MediaCodecBuffer(const sp<AMessage>& format, const sp<ABuffer>& buffer)
    : mMeta(new AMessage), mFormat(format), mBuffer(buffer) {}

MediaCodecBuffer::~MediaCodecBuffer() = default;

status_t MediaCodecBuffer::setRange(size_t offset, size_t size) {
    // Subtracting the offset from the capacity avoids the wrap-around that offset + size could
    // have. With capacity 100 and offset 60, a size of 50 exceeds the remaining 40 and gives
    // BAD_VALUE.
    if (offset > mBuffer->capacity() || size > mBuffer->capacity() - offset) return BAD_VALUE;
    mBuffer->setRange(offset, size);
    // Forces the next framePicture call to copy the bytes again, even if the range is the same as
    // before.
    mPictureCurrent = false;
    return OK;
}

sp<GraphicBuffer> MediaCodecBuffer::framePicture() {
    if (mPictureCurrent) return mPicture;
    AString mime;
    int32_t w = 0, h = 0, colorFormat = 0;
    // Audio formats, missing keys and non-positive dimensions end here, so the casts of w and h to
    // unsigned types below cannot wrap.
    if (mFormat == nullptr || !mFormat->findString("mime", &mime) || !mime.startsWithIgnoreCase("video/") ||
        !mFormat->findInt32("width", &w) || !mFormat->findInt32("height", &h) ||
        !mFormat->findInt32("color-format", &colorFormat) || w <= 0 || h <= 0) {
        return nullptr;
    }
    // Without these optional keys the rows count as tightly packed.
    int32_t stride = w, sliceHeight = h;
    mFormat->findInt32("stride", &stride);
    mFormat->findInt32("slice-height", &sliceHeight);
    const bool tenBit = colorFormat == COLOR_FormatYUVP010;
    const bool planar = colorFormat == COLOR_FormatYUV420Planar;
    if (!tenBit && !planar && colorFormat != COLOR_FormatYUV420SemiPlanar) return nullptr;
    const size_t sampleBytes = tenBit ? 2 : 1;
    // The format's stride is treated as a count of samples, so P010 doubles it: a stride of 1920
    // gives 3840 bytes per row.
    const size_t srcStride = static_cast<size_t>(stride) * sampleBytes;
    const size_t lumaBytes = srcStride * static_cast<size_t>(sliceHeight);
    // Rounds up, so that an odd height keeps its last chroma row: h = 5 gives 3 rows.
    const size_t chromaRows = static_cast<size_t>(h + 1) / 2;
    // Must pass before any row is read. For planar 1920x1080 with stride 1920 and slice height
    // 1088, luma takes 2088960 bytes and the two chroma planes 2 * 960 * 540 = 1036800, so at
    // least 3125760 bytes are needed. A negative stride or slice height, which wraps in the casts
    // above, is rejected by the first two tests.
    if (stride < w || sliceHeight < h || size() < lumaBytes + (planar ? 2 * (srcStride / 2) : srcStride) * chromaRows) {
        return nullptr;
    }
    const PixelFormat pixelFormat = tenBit ? HAL_PIXEL_FORMAT_YCBCR_P010 : HAL_PIXEL_FORMAT_YCBCR_420_888;
    // A picture still held elsewhere (from an earlier frame in this buffer) is left as it is.
    if (mPicture == nullptr || mPicture->getStrongCount() > 1 || mPicture->getWidth() != static_cast<uint32_t>(w) ||
        mPicture->getHeight() != static_cast<uint32_t>(h) || mPicture->getPixelFormat() != pixelFormat) {
        mPicture = new GraphicBuffer(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixelFormat,
                                     GraphicBuffer::USAGE_SW_READ_OFTEN | GraphicBuffer::USAGE_SW_WRITE_OFTEN |
                                         GraphicBuffer::USAGE_HW_TEXTURE);
        if (mPicture->initCheck() != OK) {
            mPicture.clear();
            return nullptr;
        }
    }
    android_ycbcr dst;
    if (mPicture->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &dst) != OK) return nullptr;
    const uint8_t* src = data();
    const size_t rowBytes = static_cast<size_t>(w) * sampleBytes;
    for (int y = 0; y < h; ++y) {
        memcpy(static_cast<uint8_t*>(dst.y) + static_cast<size_t>(y) * dst.ystride, src + static_cast<size_t>(y) * srcStride,
               rowBytes);
    }
    const uint8_t* chroma = src + lumaBytes;
    // Chroma is written as Cb/Cr pairs starting at dst.cb, whichever layout the source has.
    auto* cbcr = static_cast<uint8_t*>(dst.cb);
    for (size_t y = 0; y < chromaRows; ++y) {
        uint8_t* row = cbcr + y * dst.cstride;
        if (planar) {
            // I420: a Cb plane, then a Cr plane, both of half the stride.
            const uint8_t* cb = chroma + y * (srcStride / 2);
            const uint8_t* cr = chroma + chromaRows * (srcStride / 2) + y * (srcStride / 2);
            for (size_t x = 0; x < static_cast<size_t>(w + 1) / 2; ++x) {
                row[2 * x] = cb[x];
                row[2 * x + 1] = cr[x];
            }
        } else {
            // The source is already interleaved here. With w = 1920, the 960 pairs of two samples
            // fill exactly one rowBytes.
            memcpy(row, chroma + y * srcStride, rowBytes);
        }
    }
    mPicture->unlock();
    // Set only after the whole copy, so a call that failed earlier is tried again next time.
    mPictureCurrent = true;
    return mPicture;
}

std::shared_ptr<C2Buffer> MediaCodecBuffer::asC2Buffer() {
    sp<GraphicBuffer> picture = framePicture();
    if (picture == nullptr) return nullptr;
    // The deleter frees only the wrapping handle structure. native_handle_delete does not close
    // descriptors, so those of the picture stay open.
    std::shared_ptr<const C2Handle> handle(
        WrapNativeCodec2GrallocHandle(picture->getNativeHandle(), picture->getWidth(), picture->getHeight(),
                                      static_cast<uint32_t>(picture->getPixelFormat()), picture->getUsage(),
                                      picture->getStride()),
        [](const C2Handle* h) { native_handle_delete(const_cast<C2Handle*>(h)); });
    if (handle == nullptr) return nullptr;
    // The block keeps the graphics buffer, so that its handle names living memory.
    std::shared_ptr<const void> owner(picture.get(), [picture](const void*) mutable { picture.clear(); });
    return C2Buffer::CreateGraphicBuffer(C2ConstGraphicBlock(handle, owner, picture->getWidth(), picture->getHeight()));
}

}  // namespace android
