// Chooses the HDR encoder class for a type and forwards metadata to the gainmap engine that the
// constructor allocates.
#define LOG_TAG "TolvaEncoderHdrImage"

#include "TolvaEncoderHdrImage.h"

#include <log/log.h>

#include <new>

#include "TolvaEncoderHdrImageHeif.h"

#include "TolvaEncoderHdrImageJpeg.h"

namespace android {

// A failed engine allocation leaves mEngine null instead of throwing, so code that uses it has to
// test for null first.
TolvaEncoderHdrImage::TolvaEncoderHdrImage()
    : mEngine(new (std::nothrow) TolvaHdrImage()), mOutput(nullptr), mSize(0), mCapacity(0) {}

TolvaEncoderHdrImage::~TolvaEncoderHdrImage() = default;

TolvaEncoderHdrImage* TolvaEncoderHdrImage::Create(TolvaEncoderType type) {
    switch (type) {
        // Both JPEG types share one HDR class, which encodes its primary picture with
        // TOLVA_ENCODER_TYPE_JPEG_SQ in either case.
        case TOLVA_ENCODER_TYPE_JPEG_SQ:
        case TOLVA_ENCODER_TYPE_JPEG_NUVRA:
            return new (std::nothrow) TolvaEncoderHdrImageJpeg();
        case TOLVA_ENCODER_TYPE_HEIF:
            return new (std::nothrow) TolvaEncoderHdrImageHeif();
        default:
            ALOGE("Can not support type(%d)", int(type));
            return nullptr;
    }
}

int TolvaEncoderHdrImage::setMetadata(TolvaMetadataIndex index, void* data) {
    // Without an engine the result is -1; otherwise the engine's own result is passed through.
    if (mEngine == nullptr) {
        ALOGE("invalid hdr engine instance");
        return -1;
    }
    return mEngine->setMetadata(index, data);
}

int TolvaEncoderHdrImage::getMetadata(TolvaMetadataIndex index, void* data) {
    if (mEngine == nullptr) {
        ALOGE("invalid hdr engine instance");
        return -1;
    }
    return mEngine->getMetadata(index, data);
}

}  // namespace android
