// Maps an encoder type to a newly allocated encoder and starts the base fields in an empty state.
#define LOG_TAG "TolvaEncoder"

#include "TolvaEncoder.h"

#include <log/log.h>

#include <new>

#include "TolvaEncoderHeif.h"
#include "TolvaEncoderJpegNuvra.h"
#include "TolvaEncoderJpegSQ.h"

namespace android {

TolvaEncoder::TolvaEncoder(int32_t type)
    : mInitialized(false), mType(type), mOutput(nullptr), mWritten(0), mCapacity(0) {}

TolvaEncoder::~TolvaEncoder() = default;

// Null means an unknown type, which is logged, or a failed allocation, which is not, so callers
// must test the result before using it.
TolvaEncoder* TolvaEncoder::Create(TolvaEncoderType type) {
    switch (type) {
        case TOLVA_ENCODER_TYPE_JPEG_SQ:
            return new (std::nothrow) TolvaEncoderJpegSQ();
        case TOLVA_ENCODER_TYPE_JPEG_NUVRA:
            return new (std::nothrow) TolvaEncoderJpegNuvra();
        case TOLVA_ENCODER_TYPE_HEIF:
            return new (std::nothrow) TolvaEncoderHeif();
        default:
            ALOGE("Can not support type(%d)", int(type));
            return nullptr;
    }
}

}  // namespace android
