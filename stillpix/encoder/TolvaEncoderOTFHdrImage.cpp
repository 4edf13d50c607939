// Base of the on-the-fly HDR image encoders: Create picks the JPEG or HEIF subclass, and metadata
// calls pass through to an HDR engine made in the constructor. That allocation can yield null, so
// both metadata calls check the engine and return -1 without it.
#define LOG_TAG "TolvaEncoderHdrImage"

#include "TolvaEncoderOTFHdrImage.h"

#include <log/log.h>

#include <new>

#include "TolvaEncoderHdrImageHeif.h"

namespace android {

TolvaEncoderOTFHdrImage::TolvaEncoderOTFHdrImage()
    : mEngine(new (std::nothrow) TolvaHdrImage()), mOutput(nullptr), mWritten(0), mCapacity(0) {}

TolvaEncoderOTFHdrImage::~TolvaEncoderOTFHdrImage() = default;

// The caller owns the returned object. Null means an unsupported type or a failed allocation.
TolvaEncoderOTFHdrImage* TolvaEncoderOTFHdrImage::Create(TolvaEncoderType type) {
    switch (type) {
        case TOLVA_ENCODER_TYPE_JPEG_SQ:
        case TOLVA_ENCODER_TYPE_JPEG_NUVRA:
            return new (std::nothrow) TolvaEncoderOTFHdrImageJpeg();
        case TOLVA_ENCODER_TYPE_HEIF:
            return new (std::nothrow) TolvaEncoderOTFHdrImageHeif();
        default:
            ALOGE("Can not support type(%d)", int(type));
            return nullptr;
    }
}

int TolvaEncoderOTFHdrImage::setMetadata(TolvaMetadataIndex index, void* data) {
    if (mEngine == nullptr) {
        ALOGE("invalid hdr engine instance");
        return -1;
    }
    return mEngine->setMetadata(index, data);
}

int TolvaEncoderOTFHdrImage::getMetadata(TolvaMetadataIndex index, void* data) {
    if (mEngine == nullptr) {
        ALOGE("invalid hdr engine instance");
        return -1;
    }
    return mEngine->getMetadata(index, data);
}

bool TolvaEncoderOTFHdrImage::needResizeGainmap(sp<TolvaFrame> frame) {
    // Compares pixel counts in 64 bits. With a 4000x3000 cover, a frame of equal size gives true
    // and one of 2000x1500 gives false.
    return mCover != nullptr && frame != nullptr &&
           int64_t(frame->getWidth()) * frame->getHeight() >= int64_t(mCover->getWidth()) * mCover->getHeight();
}

}  // namespace android
