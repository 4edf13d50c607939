// The maker's colour converter: a source picture (graphic buffer or raw bytes) scaled and converted into a
// codec buffer as 32-bit ABGR 8888 (0x7F00A000) or 16-bit RGB 565 (6), with the colour aspects of the source
// format (HDR tone-mapped to SDR). One caller at a time.
#pragma once

#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/YuvToRgba.h>
#include <ui/GraphicBuffer.h>
#include <utils/RefBase.h>

#include <vector>

namespace android {

class QorImageConverter : public RefBase {
public:
    QorImageConverter() = default;

    // The raw source from a video format: "width", "height", "stride" and "slice-height" (in samples),
    // "color-format" (NV12 21, I420 19, the flexible YUV code, P010 54, the vendor's 10-bit 0x7FA30C0A, or
    // 0x7F00A000) and the colour aspects ("color-standard", "color-range", "color-transfer", "hdr-static-info";
    // unspecified ones by picture size). BAD_VALUE without sizes, ERROR_UNSUPPORTED for other formats.
    status_t setVideoMetaInfo(const sp<AMessage>& inFormat, const sp<AMessage>& outFormat, bool secure);
    // The raw source as a packed picture of that size and colour format.
    status_t setVideoMetaInfo(int32_t width, int32_t height, int32_t colorFormat);

    // The source scaled (bilinear) to width x height in colorFormat at the destination's data; the destination
    // must hold width x height x bytes per pixel.
    status_t convert(const sp<GraphicBuffer>& src, sp<MediaCodecBuffer>&& dst, int32_t width, int32_t height,
                     int32_t colorFormat);
    status_t convert(const uint8_t* src, sp<MediaCodecBuffer>&& dst, int32_t width, int32_t height,
                     int32_t colorFormat);

protected:
    ~QorImageConverter() override = default;

private:
    status_t finish(const uint8_t* abgr, int32_t srcWidth, int32_t srcHeight, int32_t srcStrideBytes,
                    const sp<MediaCodecBuffer>& dst, int32_t width, int32_t height, int32_t colorFormat);

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mStride = 0;
    int32_t mSliceHeight = 0;
    int32_t mColorFormat = 0;
    std::vector<uint8_t> mSourceAbgr;
    std::vector<uint8_t> mScaledAbgr;
    std::vector<uint8_t> mArgb;
    platform::media::ColorDescription mColors;
};

}  // namespace android
