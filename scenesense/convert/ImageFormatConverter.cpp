// Takes an NV12 frame through two stages: a resize, rotation or plain copy into an intermediate
// image, then a colour conversion into the caller's buffer. The init that takes two formats must
// succeed first, because it allocates that image and fills the four plane descriptors; process
// then only sets plane addresses and runs the stages. Without an intermediate image, process
// returns 0 and writes nothing. The remaining init and process overloads do no work.
#define LOG_TAG "MCA_ImageFormatConverter"

#include "convert/ImageFormatConverter.h"

#include <log/log.h>
#include <tazo/tazo_csc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace MediaContextAnalyzer {

namespace {

constexpr int32_t kNoMemory = -20;
constexpr int kRgbBytesPerPixel = 3;

// Rotation codes of the image processing library for a rotation in degrees.
int32_t rotationCodeFor(int32_t degrees) {
    // Any other angle, 360 and -90 included, counts as no rotation.
    switch (degrees) {
        case 90: return TAZO_ROT_90;
        case 180: return TAZO_ROT_180;
        case 270: return TAZO_ROT_270;
        default: return TAZO_ROT_NONE;
    }
}

// Fills the two planes of a descriptor: plane 0 luma (or packed RGB), plane 1 the interleaved chroma.
void describe(android::PLOV_IMGB& image, int32_t width, int32_t height, int32_t stride0, int32_t stride1,
              int32_t rows1, int32_t format) {
    memset(&image, 0, sizeof(image));
    image.w[0] = width;
    // NV12 chroma has half the resolution both ways: 1280x720 gives 640x360 here, while the chroma
    // stride passed in stays 1280 bytes because U and V alternate within a row.
    image.w[1] = width >> 1;
    image.h[0] = height;
    image.h[1] = height >> 1;
    image.s[0] = stride0;
    image.s[1] = stride1;
    image.e[0] = height;
    image.e[1] = rows1;
    image.cs = format;
}

}  // namespace

ImageFormatConverter::~ImageFormatConverter() { deinit(); }

int32_t ImageFormatConverter::init(int32_t, int32_t) { return 0; }

int32_t ImageFormatConverter::process(uint8_t*, int32_t, int64_t) { return 0; }

int32_t ImageFormatConverter::init(ImageFormat* source, ImageFormat* destination) {
    if (!source || !destination) return kNoMemory;
    // Frees the image of an earlier init, so repeating init does not leak and a refused size
    // leaves process with nothing to work on.
    deinit();
    mSrcWidth = source->width;
    mSrcHeight = source->height;
    mSrcFormat = source->format;
    mSrcRotation = rotationCodeFor(source->rotation);
    mDstWidth = destination->width;
    mDstHeight = destination->height;
    mDstFormat = destination->format;
    mDstRotation = mSrcRotation;

    // Frame sizes come from the caller's stream: refuse sizes whose planes do not fit an int.
    const int64_t srcPixels = static_cast<int64_t>(mSrcWidth) * mSrcHeight;
    const int64_t dstPixels = static_cast<int64_t>(mDstWidth) * mDstHeight;
    // The 64-bit products are checked before any int arithmetic. The RGB bound also covers the
    // allocation below, whose product width x 3 x height is the same number before it is halved.
    if (mSrcWidth <= 0 || mSrcHeight <= 0 || mDstWidth <= 0 || mDstHeight <= 0 ||
        srcPixels * 3 / 2 > std::numeric_limits<int32_t>::max() ||
        dstPixels * kRgbBytesPerPixel > std::numeric_limits<int32_t>::max()) {
        ALOGE("MCA : unusable sizes %dx%d -> %dx%d", mSrcWidth, mSrcHeight, mDstWidth, mDstHeight);
        return kNoMemory;
    }
    // NV12 takes one and a half bytes per pixel: 320x180 needs 86400 bytes.
    mIntermediate = static_cast<uint8_t*>(malloc(static_cast<size_t>(mDstWidth * 3 * mDstHeight / 2)));
    if (!mIntermediate) {
        ALOGE("MCA : intermediate image allocation failed");
        return kNoMemory;
    }

    // A quarter turn swaps the sides: a 320x180 target is described as 180x320. The pixel count
    // stays equal, so the buffer size holds for both.
    const bool quarterTurn = mSrcRotation == TAZO_ROT_90 || mSrcRotation == TAZO_ROT_270;
    const int32_t w = quarterTurn ? mDstHeight : mDstWidth;
    const int32_t h = quarterTurn ? mDstWidth : mDstHeight;
    describe(mResizeSrc, mSrcWidth, mSrcHeight, mSrcWidth, mSrcWidth, mSrcHeight >> 1, mSrcFormat);
    describe(mResizeDst, w, h, w, w, h >> 1, mSrcFormat);
    describe(mCscSrc, w, h, w, w, h >> 1, mSrcFormat);
    // Packed RGB has a single plane, hence no chroma stride or rows.
    describe(mCscDst, w, h, kRgbBytesPerPixel * w, 0, 0, mDstFormat);
    return 0;
}

int32_t ImageFormatConverter::process(uint8_t* input, int32_t, uint8_t* output) {
    if (!mIntermediate || !input || !output) return 0;
    const size_t srcLuma = static_cast<size_t>(mSrcWidth) * mSrcHeight;
    const size_t dstLuma = static_cast<size_t>(mDstWidth) * mDstHeight;
    mResizeSrc.a[0] = input;
    mResizeSrc.a[1] = input + srcLuma;
    mResizeDst.a[0] = mIntermediate;
    mResizeDst.a[1] = mIntermediate + dstLuma;
    // Rotation is tested first because equal sizes still need the library when the image is
    // turned; the plain copy fits only an unturned frame of the target size.
    if (mSrcRotation != TAZO_ROT_NONE) {
        if (tazo_rsz_rot(&mResizeSrc, mSrcRotation, &mResizeDst) != 0) ALOGE("MCA : Cannot resize");
    } else if (mSrcWidth == mDstWidth && mSrcHeight == mDstHeight) {
        memcpy(mIntermediate, input, srcLuma);
        // The interleaved chroma plane is half as large as the luma plane.
        memcpy(mIntermediate + dstLuma, input + srcLuma, dstLuma / 2);
    } else if (tazo_rsz(&mResizeSrc, &mResizeDst) != 0) {
        ALOGE("MCA : Cannot resize");
    }
    mCscSrc.a[0] = mIntermediate;
    mCscSrc.a[1] = mIntermediate + dstLuma;
    mCscDst.a[0] = output;
    if (tazo_csc(&mCscSrc, &mCscDst) != 0) ALOGE("MCA : Cannot csc");
    return 0;
}

int32_t ImageFormatConverter::deinit() {
    free(mIntermediate);
    // The null pointer lets the destructor call this again after an explicit deinit.
    mIntermediate = nullptr;
    return 0;
}

}  // namespace MediaContextAnalyzer
