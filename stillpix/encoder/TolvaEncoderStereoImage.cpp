// Writes stereo JPEG files, a primary picture followed by a complete second JPEG, and picks the
// encoder class for a requested type. Both JPEG classes take the buffer in init, pass their frames
// to writeStereoJpeg in process and return the stored size from finish. The second image is
// encoded first, because the primary's XMP must name its final length. The HDR base class also
// holds an HDR engine and forwards the metadata calls to it.
#define LOG_TAG "TolvaEncoderStereoImage"

#include "TolvaEncoderStereoImage.h"

#include <log/log.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "TolvaEncoderJpegSQ.h"
#include "TolvaJpegMpf.h"
#include "jpeg/JpegSegmentWalk.h"

namespace android {
namespace {

constexpr int kPrimaryXmpPadding = 1024;
constexpr int64_t kMinSubBuffer = 1024000;
// A JPEG segment length is 16 bits and counts its own two bytes.
constexpr int kMaxSegmentLength = 65535;

// Carries the buffer in and the sizes out. process copies both sizes into its members even when
// the call fails, so finish reports what was set here.
struct StereoOutput {
    uint8_t* out;
    int32_t capacity;
    int32_t size;
    int32_t primarySize;
};

// The primary JPEG (with the stereo XMP, record and MPF in its user data), then the sub JPEG with its own XMP.
int writeStereoJpeg(sp<TolvaEncoder>& inner, sp<TolvaUserData> userData, const sp<TolvaFrame>& primary,
                    TolvaStereoImagePosition primaryPosition, const sp<TolvaFrame>& sub,
                    TolvaStereoImagePosition subPosition, const sp<TolvaFrame>& thumbnail, const uint8_t* record,
                    StereoOutput* o, const char* logTag) {
    sp<TolvaEncoderJpegSQ> sq = new (std::nothrow) TolvaEncoderJpegSQ();
    const int64_t subPixels = int64_t(sub->getWidth()) * sub->getHeight();
    // One and a half bytes per pixel: 4000x3000 gives 18,000,000. Up to 682,666 pixels the
    // 1,024,000-byte minimum is larger.
    std::vector<uint8_t> buffer(size_t(std::max(subPixels * 3 / 2, kMinSubBuffer)));
    int length = 0;
    const int r = sq != nullptr ? sq->squeezeEncode(sub, nullptr, 4, sub->getQuality(), buffer.data(),
                                                    int(buffer.size()), length)
                                : -1;
    if (r != 0 || length < 1) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "can not make sub image");
        // From here on length 0 means no sub image: the primary is then written alone with the
        // plain user data, and the call still returns 0 if that works.
        length = 0;
    } else {
        const std::string xmp = TolvaStereoImageXmpUtils::generateForSubImage(subPosition);
        const int64_t segment = 2 + int64_t(jpeg::kXmpHeaderLength) + int64_t(xmp.size());
        // The XMP goes right after the sub JPEG's SOI, inside the buffer and one 16-bit length.
        if (segment > kMaxSegmentLength || int64_t(length) + 2 + segment > int64_t(buffer.size())) {
            __android_log_print(ANDROID_LOG_ERROR, logTag, "can not make sub image");
            length = 0;
        } else {
            // Opens a gap of marker plus segment behind the two SOI bytes; source and target
            // overlap, so memcpy would not do. With length 500000 and segment 600 the JPEG grows
            // to 500602 bytes.
            memmove(buffer.data() + 2 + 2 + segment, buffer.data() + 2, size_t(length - 2));
            uint8_t* at = buffer.data() + 2;
            at[0] = 0xFF;
            at[1] = 0xE1;
            // Big-endian length: 600 is 0x0258, so 0x02 goes first and then 0x58.
            at[2] = uint8_t(segment >> 8);
            at[3] = uint8_t(segment);
            memcpy(at + 4, jpeg::kXmpNamespace, size_t(jpeg::kXmpHeaderLength));
            memcpy(at + 4 + jpeg::kXmpHeaderLength, xmp.data(), xmp.size());
            length += int(2 + segment);
            // The length named here already includes the inserted XMP, so nothing may change the
            // sub JPEG after this point.
            const std::string primaryXmp = TolvaStereoImageXmpUtils::generateForPrimaryImage(length, primaryPosition);
            sp<TolvaUserData> withXmp = TolvaJpegUtils::makeStereoUserDataWithXmpAndMPF(
                    userData, record, primaryXmp.c_str(),
                    jpeg::kXmpHeaderLength + int(primaryXmp.size()) + kPrimaryXmpPadding, 2, true);
            if (withXmp == nullptr) length = 0;
            else userData = withXmp;
        }
    }
    // inner is the caller's mEncoder, so once process has created it a later init on that object
    // returns -1.
    inner = TolvaEncoder::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    int p = 0;
    if (inner != nullptr && inner->init(userData, o->out, o->capacity)) {
        inner->process(primary, thumbnail);
        p = inner->finish();
    }
    o->primarySize = p;
    if (p < 1) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "can not encode sdr stereo image");
        return -1;
    }
    o->size = p;
    if (length > 0) {
        // The sub JPEG follows the primary inside the caller's buffer.
        if (int64_t(p) + length > o->capacity) {
            __android_log_print(ANDROID_LOG_ERROR, logTag, "not enough output buffer(%lld:%d)",
                                static_cast<long long>(int64_t(p) + length), int(o->capacity));
            // The primary already names a sub image that could not be written, so the size goes
            // back to zero and finish reports no picture.
            o->size = 0;
            return -1;
        }
        memcpy(o->out + p, buffer.data(), size_t(length));
        o->size += length;
        sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
        // p is both the primary's length and the offset of the sub JPEG.
        mpf->updateStereoInfo(o->out, o->capacity, p, length);
    }
    return 0;
}

}  // namespace

TolvaEncoderStereoImage::TolvaEncoderStereoImage() : mOutput(nullptr), mSize(0), mCapacity(0) {}
TolvaEncoderStereoImage::~TolvaEncoderStereoImage() = default;

// Returns null for HEIF as well as for unknown types and on failed allocation, so check the result
// before use. The caller owns the object.
TolvaEncoderStereoImage* TolvaEncoderStereoImage::Create(TolvaEncoderType type) {
    switch (type) {
        case TOLVA_ENCODER_TYPE_JPEG_SQ:
        case TOLVA_ENCODER_TYPE_JPEG_NUVRA:
            return new (std::nothrow) TolvaEncoderStereoImageJpeg();
        case TOLVA_ENCODER_TYPE_HEIF:
            return nullptr;
        default:
            ALOGE("Can not support type(%d)", int(type));
            return nullptr;
    }
}

// The engine may be null after a failed allocation; the object still exists, so setMetadata and
// getMetadata check for it.
TolvaEncoderStereoHdrImage::TolvaEncoderStereoHdrImage()
    : mEngine(new (std::nothrow) TolvaHdrImage()), mOutput(nullptr), mSize(0), mCapacity(0), mPrimarySize(0) {}
TolvaEncoderStereoHdrImage::~TolvaEncoderStereoHdrImage() = default;

TolvaEncoderStereoHdrImage* TolvaEncoderStereoHdrImage::Create(TolvaEncoderType type) {
    switch (type) {
        case TOLVA_ENCODER_TYPE_JPEG_SQ:
        case TOLVA_ENCODER_TYPE_JPEG_NUVRA:
            return new (std::nothrow) TolvaEncoderStereoHdrImageJpeg();
        case TOLVA_ENCODER_TYPE_HEIF:
            return new (std::nothrow) TolvaEncoderStereoHdrImageHeif();
        default:
            __android_log_print(ANDROID_LOG_ERROR, "TolvaEncoderStereoHdrImage", "Can not support type(%d)", int(type));
            return nullptr;
    }
}

int TolvaEncoderStereoHdrImage::setMetadata(TolvaMetadataIndex index, void* data) {
    if (mEngine == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "TolvaEncoderStereoHdrImage", "invalid hdr engine instance");
        return -1;
    }
    return mEngine->setMetadata(index, data);
}

int TolvaEncoderStereoHdrImage::getMetadata(TolvaMetadataIndex index, void* data) {
    if (mEngine == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "TolvaEncoderStereoHdrImage", "invalid hdr engine instance");
        return -1;
    }
    return mEngine->getMetadata(index, data);
}

int TolvaEncoderStereoImageJpeg::init(sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        ALOGE("already create encoder instance(%d)", mEncoder->getType());
        return -1;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mSize = 0;
    mPrimarySize = 0;
    mUserData = userData;
    ALOGI("Success to initialize");
    return 0;
}

int TolvaEncoderStereoImageJpeg::process(const TolvaStereoFrames& f) {
    // Position 0 is refused, since both positions go into the XMP of the images.
    if (f.primary == nullptr || f.sub == nullptr || f.primaryPosition == 0 || f.subPosition == 0) {
        ALOGE("invalid parameter");
        return -3;
    }
    StereoOutput o{mOutput, mCapacity, 0, 0};
    // The metadata struct is handed on as raw bytes without a size, so the receiver depends on its
    // exact layout.
    const int r = writeStereoJpeg(mEncoder, mUserData, f.primary, f.primaryPosition, f.sub, f.subPosition,
                                  f.thumbnail, reinterpret_cast<const uint8_t*>(&f.metadata), &o, LOG_TAG);
    mSize = o.size;
    mPrimarySize = o.primarySize;
    return r;
}

int TolvaEncoderStereoImageJpeg::finish() {
    mUserData = nullptr;
    ALOGI("Stereo Image size : %d", int(mSize));
    return mSize;
}

int TolvaEncoderStereoHdrImageJpeg::init(sp<TolvaUserData> userData, void* out, int size) {
    if (mEncoder != nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "TolvaEncoderStereoHdrImageJpeg", "already create encoder instance(%d)",
                            mEncoder->getType());
        return -1;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mSize = 0;
    mPrimarySize = 0;
    mUserData = userData;
    __android_log_print(ANDROID_LOG_INFO, "TolvaEncoderStereoHdrImageJpeg", "Success to initialize");
    return 0;
}

int TolvaEncoderStereoHdrImageJpeg::process(const TolvaStereoHdrFrames& f) {
    const char* tag = "TolvaEncoderStereoHdrImageJpeg";
    // Here second is the sub view, placed with subPosition; main and sub are not read, and the
    // positions are not checked.
    if (f.sdr == nullptr || f.second == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "invalid parameter");
        return -3;
    }
    StereoOutput o{mOutput, mCapacity, 0, 0};
    const int r = writeStereoJpeg(mEncoder, mUserData, f.sdr, f.mainPosition, f.second, f.subPosition, f.thumbnail,
                                  nullptr, &o, tag);
    mSize = o.size;
    mPrimarySize = o.primarySize;
    return r;
}

int TolvaEncoderStereoHdrImageJpeg::finish() {
    mUserData = nullptr;
    __android_log_print(ANDROID_LOG_INFO, "TolvaEncoderStereoHdrImageJpeg", "Stereo Image size : %d", int(mSize));
    return mSize;
}

}  // namespace android
