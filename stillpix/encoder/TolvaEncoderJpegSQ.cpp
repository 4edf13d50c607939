#define LOG_TAG "TolvaEncoderJpegSQ"

#include "TolvaEncoderJpegSQ.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <cstring>
#include <new>
#include <vector>

#include "TolvaExifUtils.h"
#include "encoder/JpegAppData.h"
#include "tazo/tazo_csc.h"

namespace android {
namespace {

constexpr int kAlignment = 16;
constexpr int kTableBlockBytes = 128;  // two 8-bit 64-entry tables, luma first
constexpr int kMaxThumbnailBytes = 60000;
constexpr int kThumbnailQualities[] = {90, 85, 75, 60, 45, 20};
constexpr int kEncodeOk = 1;

int alignUp(int value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

int encodeColorCode(TolvaColorFormat format) {
    switch (format) {
        case TOLVA_COLOR_FORMAT_YUV420: return WZ_COLOR_I420;
        case TOLVA_COLOR_FORMAT_NV21: return WZ_COLOR_NV21;
        case TOLVA_COLOR_FORMAT_NV12: return WZ_COLOR_NV12;
        default: return -1;
    }
}

// A new I420 frame with 16-aligned stride and elevation carrying the source's EXIF and ICC.
sp<TolvaFrame> newAlignedI420(const sp<TolvaFrame>& source) {
    sp<TolvaFrame> frame = new (std::nothrow) TolvaFrame();
    const int width = source->getWidth(), height = source->getHeight();
    if (frame == nullptr ||
        !frame->allocate(TOLVA_COLOR_FORMAT_YUV420, width, height, alignUp(width), alignUp(height))) {
        ALOGE("can not allocate yuv instance");
        return nullptr;
    }
    frame->setExif(source->getExif(), source->getExifSize());
    frame->setIcc(source->getIcc(), source->getIccSize());
    return frame;
}

}  // namespace

TolvaEncoderJpegSQ::TolvaEncoderJpegSQ() : TolvaEncoder(TOLVA_ENCODER_TYPE_JPEG_SQ) {}

TolvaEncoderJpegSQ::~TolvaEncoderJpegSQ() = default;

bool TolvaEncoderJpegSQ::init(sp<TolvaUserData> userData, void* out, int size) {
    mUserData = userData;
    if (out == nullptr || size <= 0) {
        ALOGE("Invalid output buffer(%p:%d)", out, size);
        return false;
    }
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    mWritten = 0;
    ALOGI("success to init");
    return true;
}

bool TolvaEncoderJpegSQ::process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) {
    // Nothing to write is a failure, not an empty success; finish then reports 0.
    if (picture == nullptr) {
        ALOGE("can not convert cover image");
        return false;
    }
    if (mOutput == nullptr) {
        ALOGE("Invalid output buffer(%p:%d)", static_cast<void*>(mOutput), int(mCapacity));
        return false;
    }
    makeExifWithThumbnail(picture, thumbnail);
    sp<TolvaFrame> yuv = convertYUVFrame(picture);
    if (yuv == nullptr) {
        ALOGE("can not convert cover image");
        return false;
    }
    int size = 0;
    const int result = squeezeEncode(yuv, mUserData, 0, 0, mOutput, mCapacity, size);
    if (result != 0) {
        ALOGE("do not encode image due to error(%d)", result);
        return false;
    }
    ALOGI("success to encode image(%d)", size);
    mWritten = size;
    return true;
}

int TolvaEncoderJpegSQ::finish() { return mWritten; }

int TolvaEncoderJpegSQ::squeezeEncode(const sp<TolvaFrame>& frame, const sp<TolvaUserData>& userData, int /*ignored*/,
                                      int quality, uint8_t* out, int capacity, int& size) {
    const int code = encodeColorCode(frame->getColorFormat());
    if (code < 0) {
        ALOGE("Can not support color format(%d)", int(frame->getColorFormat()));
        return -1;
    }
    size = 0;
    std::vector<uint8_t> app;
    int infoLength = 0;
    const uint8_t* info = userData != nullptr ? userData->getCameraInfo(infoLength) : nullptr;
    if (int64_t(frame->getExifSize()) + frame->getIccSize() + infoLength >= 1) {
        appendExifSegment(app, frame->getExif(), frame->getExifSize());
        appendIccSegments(app, frame->getIcc(), frame->getIccSize());
        appendCameraInfoSegment(app, info, infoLength, LOG_TAG);
    }
    // Quality 0 asks for the picture's own tables; without them (an all-zero block) the encoder takes
    // its standard tables at quality 90.
    uint8_t tables[kTableBlockBytes] = {};
    const QEMN_IMGB* image = frame->getQemnImgb();
    void* planes[3] = {image->a[0], image->a[1], image->a[2]};
    const int strides[3] = {image->s[0], image->s[1], image->s[2]};
    unsigned char* output = out;
    int length = capacity;
    const int result = WzjpgEncodeToBuffer7(&output, &length, planes, strides, image->w, image->h, code, quality,
                                            app.empty() ? nullptr : app.data(), int(app.size()), tables);
    if (result != kEncodeOk) {
        ALOGE("can not encode image(%d)", result);
        return result == 0 ? -1 : result;
    }
    size = length;
    return 0;
}

sp<TolvaFrame> TolvaEncoderJpegSQ::convertYUVFrame(const sp<TolvaFrame>& frame) {
    if (frame == nullptr) return nullptr;
    const TolvaColorFormat format = frame->getColorFormat();
    switch (format) {
        case TOLVA_COLOR_FORMAT_RGBA8888:
        case TOLVA_COLOR_FORMAT_NV21:
        case TOLVA_COLOR_FORMAT_NV12: {
            sp<TolvaFrame> yuv = newAlignedI420(frame);
            if (yuv == nullptr) return nullptr;
            const bool fullRange = format == TOLVA_COLOR_FORMAT_RGBA8888;
            const int range = fullRange ? PLOV_RANGE_BT601_FULL : PLOV_RANGE_BT601_LIMITED;
            frame->getPlovImgb()->range = range;
            yuv->getPlovImgb()->range = range;
            ALOGI("change color format(%d:%d)", int(format), int(fullRange));
            if (tazo_csc(frame->getPlovImgb(), yuv->getPlovImgb()) != 0) {
                ALOGE("Can not convert color space(%d)", int(format));
                return nullptr;
            }
            return yuv;
        }
        case TOLVA_COLOR_FORMAT_YUV420: {
            const int stride = frame->getStride(), elevation = frame->getElevation();
            if (stride % kAlignment == 0 && elevation % kAlignment == 0) return frame;
            ALOGI("need to copy to match 16 align (%dx%d:%dx%d)", frame->getWidth(), frame->getHeight(), stride,
                  elevation);
            sp<TolvaFrame> yuv = newAlignedI420(frame);
            if (yuv == nullptr) return nullptr;
            const PLOV_IMGB* src = frame->getPlovImgb();
            const PLOV_IMGB* dst = yuv->getPlovImgb();
            for (int i = 0; i < 3; ++i) {
                const auto* from = static_cast<const uint8_t*>(src->a[i]);
                auto* to = static_cast<uint8_t*>(dst->a[i]);
                for (int row = 0; row < src->h[i]; ++row) {
                    memcpy(to + size_t(row) * dst->s[i], from + size_t(row) * src->s[i], size_t(src->w[i]));
                }
            }
            return yuv;
        }
        default:
            ALOGE("Can not support color format(%d)", int(format));
            return nullptr;
    }
}

void TolvaEncoderJpegSQ::makeExifWithThumbnail(const sp<TolvaFrame>& frame, const sp<TolvaFrame>& thumbnail) {
    if (frame->getExifSize() <= 0 || thumbnail == nullptr) return;
    sp<TolvaFrame> yuv = convertYUVFrame(thumbnail);
    if (yuv == nullptr) {
        ALOGE("can not convert thumbnail");
        return;
    }
    const int64_t bufferBytes = int64_t(yuv->getWidth()) * yuv->getHeight() * 4;
    if (bufferBytes <= 0 || bufferBytes > INT32_MAX) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    for (int quality : kThumbnailQualities) {
        int size = 0;
        const int result = squeezeEncode(yuv, nullptr, 0, quality, buffer.data(), int(bufferBytes), size);
        if (result != 0) {
            ALOGE("do not make thumbnail image due to error(%d)", result);
            return;
        }
        if (size > kMaxThumbnailBytes) {
            ALOGW("retry encoding to thumbnail image(%d:%d)", quality, size);
            continue;
        }
        sp<TolvaExifUtils> exif = new (std::nothrow) TolvaExifUtils();
        if (exif == nullptr || !exif->initialize(frame->getExif(), frame->getExifSize())) return;
        if (!exif->setThumbnail(yuv->getWidth(), yuv->getHeight(), buffer.data(), size) || !exif->generateApp1()) {
            continue;
        }
        frame->setExif(exif->app1(), int(exif->app1Size()));
        exif->destroyApp1();
        ALOGI("success to encode thumbnail image(%d:%d)", quality, size);
        return;
    }
}

// The file path and the on-the-fly forms need encoders this build does not carry yet: the lorq encoder and
// the capture encoder. They fail as those calls fail.
bool TolvaEncoderJpegSQ::process(sp<TolvaFrame> /*picture*/, const char* /*path*/) {
    ALOGE("Can not init lorq(%d)", -1);
    return false;
}

bool TolvaEncoderJpegSQ::initOTF(sp<TolvaFrame> /*cover*/, sp<TolvaUserData> /*userData*/, void* /*out*/,
                                 int /*size*/) {
    return false;
}

bool TolvaEncoderJpegSQ::processCoverOTF(sp<TolvaFrame> part, bool& flag) {
    return mInner != nullptr && mInner->processCoverOTF(part, flag);
}

bool TolvaEncoderJpegSQ::processThumbnailOTF(sp<TolvaFrame> thumbnail) {
    return mInner != nullptr && mInner->processThumbnailOTF(thumbnail);
}

int TolvaEncoderJpegSQ::finishOTF() { return mInner != nullptr ? mInner->finishOTF() : -1; }

}  // namespace android
