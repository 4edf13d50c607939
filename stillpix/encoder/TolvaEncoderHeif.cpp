// Encodes frames to HEIF by handing them to a Corvel writer, along two paths. The buffered path
// runs init, process and finish: the caller's output buffer goes to an image builder, the cover
// and an optional thumbnail are added, and one store call produces the file. The on-the-fly path
// runs initOTF, the cover and thumbnail calls, then finishOTF, around a Corvel session kept in
// mCapture. Both paths share mBuilder and mUserData, so deinitOTF also ends a buffered encode that
// has not been finished.
#define LOG_TAG "TolvaEncoderHeif"

#include "TolvaEncoderHeif.h"

#include <log/log.h>

#include "corvel/Corvel.h"

namespace android {

TolvaEncoderHeif::TolvaEncoderHeif() : TolvaEncoder(TOLVA_ENCODER_TYPE_HEIF) {}

TolvaEncoderHeif::~TolvaEncoderHeif() { deinitOTF(); }

// A null result means either a missing frame or a pixel format outside the four cases; only the
// second is logged.
sp<CorvelImage> TolvaEncoderHeif::convertHeifImage(sp<TolvaFrame> frame, Role role) {
    if (frame == nullptr) return nullptr;
    int code;
    switch (frame->getColorFormat()) {
        case TOLVA_COLOR_FORMAT_YUV420: code = CORVEL_COLOR_I420; break;
        case TOLVA_COLOR_FORMAT_RGBA8888: code = CORVEL_COLOR_RGBA; break;
        case TOLVA_COLOR_FORMAT_NV21: code = CORVEL_COLOR_NV21; break;
        case TOLVA_COLOR_FORMAT_NV12: code = CORVEL_COLOR_NV12; break;
        default:
            ALOGE("can not support color format(%d)", int(frame->getColorFormat()));
            return nullptr;
    }
    sp<CorvelImage> image = new CorvelImage(role, frame->getWidth(), frame->getHeight(), frame->getStride(),
                                            frame->getElevation(), frame->getRotation(), code, frame->getPixels(),
                                            frame->getPixelsSize(), const_cast<uint8_t*>(frame->getExif()),
                                            frame->getExifSize());
    image->setQuality(frame->getQuality());
    image->setIcc(frame->getIcc(), frame->getIccSize());
    image->setXmp(frame->getXmp(), frame->getXmpSize());
    image->setISOGainmapMetadata(frame->getISOGainmapMetadata(), frame->getISOGainmapMetadataSize());
    return image;
}

void TolvaEncoderHeif::setCameraInformation(const sp<CorvelImage>& image, const sp<TolvaUserData>& userData) {
    if (image == nullptr || userData == nullptr) return;
    int length = 0;
    const uint8_t* info = userData->getCameraInfo(length);
    // The length is forced to 0 when there is no info, so a null pointer is not paired with a
    // nonzero length.
    image->setCameraInformation(info, info != nullptr ? length : 0);
}

bool TolvaEncoderHeif::init(sp<TolvaUserData> userData, void* out, int size) {
    mUserData = userData;
    mBuilder = new CorvelImageBuilder();
    mBuilder->setOutputBuffer(out, size);
    mOutput = static_cast<uint8_t*>(out);
    mCapacity = size;
    // Reset here so that finish reports 0 if process fails before it reaches the store call.
    mWritten = 0;
    ALOGI("success to init");
    return true;
}

bool TolvaEncoderHeif::process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) {
    if (mBuilder == nullptr) {
        ALOGE("do not exist handle");
        return false;
    }
    if (picture == nullptr) {
        ALOGE("do not exist cover image");
        return false;
    }
    sp<CorvelImage> cover = convertHeifImage(picture, ROLE_COVER);
    if (cover == nullptr) return false;
    setCameraInformation(cover, mUserData);
    mBuilder->addCover(cover);
    // The thumbnail is tied to its cover through the cover's id, and it is optional: a null one is
    // skipped without failing the encode.
    if (thumbnail != nullptr) mBuilder->addThumbnail(cover->coverId(), convertHeifImage(thumbnail, ROLE_THUMBNAIL));
    sp<Corvel> writer = new Corvel();
    if (writer->start(cover->startValue()) != 0) return false;
    // The result serves as both byte count and status. If store returned -5, process would report
    // false and finish would hand back -5.
    mWritten = writer->store(mBuilder);
    writer->stop();
    ALOGI("success to to encode image(%d)", mWritten);
    return mWritten > 0;
}

int TolvaEncoderHeif::finish() {
    // Dropping the builder makes a further process call fail until init runs again, while mWritten
    // survives for repeated reads.
    mBuilder.clear();
    mUserData.clear();
    return mWritten;
}

bool TolvaEncoderHeif::initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) {
    // Ends an earlier session first, so its Corvel instance is stopped before mCapture is
    // replaced.
    deinitOTF();
    mCover = cover;
    sp<CorvelImage> image = convertHeifImage(cover, ROLE_COVER);
    if (image == nullptr) {
        ALOGE("can not allocate cover image");
        return false;
    }
    image->setStartFlag(true);
    setCameraInformation(image, userData);
    mCapture = new Corvel();
    int r = mCapture->start(image->startValue());
    if (r != 0) {
        ALOGE("failed to start on the fly(%d)", r);
        return false;
    }
    r = mCapture->initOTF(image, out, size);
    if (r != 0) {
        ALOGE("failed to initialize on the fly(%d)", r);
        return false;
    }
    mUserData = userData;
    // Set only after both start and initOTF have returned 0; any other value from them counts as
    // failure.
    mInitialized = true;
    return true;
}

bool TolvaEncoderHeif::processCoverOTF(sp<TolvaFrame> part, bool& flag) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return false;
    }
    const int r = mCapture->storeCoverOTF(convertHeifImage(part, ROLE_OTF_PART), flag);
    if (r != 0) ALOGE("can not store cover to on the fly(%d)", r);
    return r == 0;
}

bool TolvaEncoderHeif::processThumbnailOTF(sp<TolvaFrame> thumbnail) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return false;
    }
    const int r = mCapture->storeThumbnailOTF(convertHeifImage(thumbnail, ROLE_THUMBNAIL));
    if (r != 0) ALOGE("can not store thumb to on the fly(%d)", r);
    return r == 0;
}

int TolvaEncoderHeif::finishOTF() {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    // The size has to be taken before deinitOTF, which stops and drops the session.
    const int size = mCapture->finishOTF();
    deinitOTF();
    return size;
}

// Can be called with no session open, as the destructor and the first initOTF do: stop is skipped
// and clearing empty references does nothing.
void TolvaEncoderHeif::deinitOTF() {
    if (mCapture != nullptr) mCapture->stop();
    mCapture.clear();
    mCover.clear();
    mBuilder.clear();
    mUserData.clear();
    mInitialized = false;
}

bool TolvaEncoderHeif::process(sp<TolvaFrame>, const char*) {
    if (mCapture == nullptr) {
        ALOGE("no instance");
        return false;
    }
    return true;
}

}  // namespace android
