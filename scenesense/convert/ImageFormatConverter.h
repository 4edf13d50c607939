// Turns one NV12 frame into packed RGB at the target size: rotate and/or resize (or copy) into an NV12 image
// of the target size, then convert the colour space straight into the caller's buffer. Owned by one highlight
// detector and used only on the video pipe's thread.
#pragma once

#include "convert/IMediaFormatConverter.h"

#include <tazo/tazo_imgb.h>

#include <cstdint>

namespace MediaContextAnalyzer {

class ImageFormatConverter : public IMediaFormatConverter {
public:
    ImageFormatConverter() = default;
    ~ImageFormatConverter() override;
    ImageFormatConverter(const ImageFormatConverter&) = delete;
    ImageFormatConverter& operator=(const ImageFormatConverter&) = delete;

    int32_t init(int32_t width, int32_t height) override;
    // Describes both images once; `destination` gives the target size before rotation. Returns 0, or -20
    // when the sizes are not usable or the intermediate image cannot be allocated.
    int32_t init(ImageFormat* source, ImageFormat* destination) override;
    // `input` holds W x H x 3 / 2 bytes of NV12 with rows of exactly W bytes; `output` the turned target
    // size x 3 bytes. Returns 0 (a failed step is logged).
    int32_t process(uint8_t* input, int32_t size, uint8_t* output) override;
    int32_t process(uint8_t* input, int32_t size, int64_t timeUs) override;
    int32_t deinit();

    int32_t rotationCode() const { return mSrcRotation; }
    const android::PLOV_IMGB& resizeSource() const { return mResizeSrc; }
    const android::PLOV_IMGB& resizeDestination() const { return mResizeDst; }
    const android::PLOV_IMGB& conversionSource() const { return mCscSrc; }
    const android::PLOV_IMGB& conversionDestination() const { return mCscDst; }

private:
    int32_t mSrcWidth = 0;
    int32_t mSrcHeight = 0;
    int32_t mSrcFormat = 0;
    int32_t mSrcRotation = 0;
    int32_t mDstWidth = 0;
    int32_t mDstHeight = 0;
    int32_t mDstFormat = 0;
    int32_t mDstRotation = 0;
    android::PLOV_IMGB mResizeSrc{};
    android::PLOV_IMGB mResizeDst{};
    android::PLOV_IMGB mCscSrc{};
    android::PLOV_IMGB mCscDst{};
    uint8_t* mIntermediate = nullptr;  // NV12 at the target size, C allocator
};

}  // namespace MediaContextAnalyzer
