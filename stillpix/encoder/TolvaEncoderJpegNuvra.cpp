// Encodes JPEG on the fly through the Nuvra codec. initOTF opens a codec session held in mHandle,
// processCoverOTF feeds the cover part by part, processThumbnailOTF adds a thumbnail, and
// finishOTF closes the stream and returns its size. Each frame is first described to the codec in
// a plain C struct filled by convertJpegImage. A null mHandle means that no session is open, and
// the calls that need one then fail.
#define LOG_TAG "TolvaEncoderJpegNuvra"

#include "TolvaEncoderJpegNuvra.h"

#include <log/log.h>
#include <nuvra/NuvraBufferCodec.h>

#include <cstring>

namespace android {

// Fills the struct with the frame's own pixel, EXIF and ICC pointers and copies no data, so the
// frame must stay alive while the struct is in use. The struct is zeroed before any check, so it
// holds all zeros when false is returned.
bool convertJpegImage(const sp<TolvaFrame>& frame, Jpeg_capture_image& image) {
    memset(&image, 0, sizeof(image));
    if (frame == nullptr) return false;
    int code = 0;
    switch (frame->getColorFormat()) {
        case TOLVA_COLOR_FORMAT_YUV420: code = WZ_COLOR_I420; break;
        case TOLVA_COLOR_FORMAT_RGBA8888: code = WZ_COLOR_RGBA8888; break;
        case TOLVA_COLOR_FORMAT_NV21: code = WZ_COLOR_NV21; break;
        case TOLVA_COLOR_FORMAT_NV12: code = WZ_COLOR_NV12; break;
        default:
            ALOGE("can not support color format(%d)", int(frame->getColorFormat()));
            return false;
    }
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.stride = frame->getStride();
    image.elevation = frame->getElevation();
    image.code = code;
    image.quality = frame->getQuality();
    image.pixels = frame->getPixels();
    image.size = frame->getPixelsSize();
    image.exif = const_cast<uint8_t*>(frame->getExif());
    image.exifSize = frame->getExifSize();
    image.icc = const_cast<uint8_t*>(frame->getIcc());
    image.iccSize = frame->getIccSize();
    return true;
}

// With null user data the result is a null pointer with length 0, and the return value is still
// true.
bool convertUserdata(const sp<TolvaUserData>& userData, Jpeg_user_data& data) {
    memset(&data, 0, sizeof(data));
    if (userData != nullptr) {
        int length = 0;
        data.data = userData->getCameraInfo(length);
        data.length = length;
    }
    return true;
}

TolvaEncoderJpegNuvra::TolvaEncoderJpegNuvra()
    : TolvaEncoder(TOLVA_ENCODER_TYPE_JPEG_NUVRA), mHandle(nullptr), mHeight(0), mRowsDone(0) {}

TolvaEncoderJpegNuvra::~TolvaEncoderJpegNuvra() { deinitOTF(); }

bool TolvaEncoderJpegNuvra::initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) {
    deinitOTF();
    Jpeg_capture_image image;
    if (!convertJpegImage(cover, image)) return false;
    // The codec has separate entry points with and without user data; a null userData selects the
    // one that takes no such argument.
    if (userData != nullptr) {
        Jpeg_user_data data;
        convertUserdata(userData, data);
        mHandle = initJpegCaptureOTF2(&image, &data, out, size);
    } else {
        mHandle = initJpegCaptureOTF(&image, out, size);
    }
    // Failure shows only as a null handle. The size fields then keep the zeros that deinitOTF gave
    // them.
    if (mHandle == nullptr) {
        ALOGE("can not initialize jpeg otf");
        return false;
    }
    ALOGI("Initialization (%dx%d:%dx%d)", image.width, image.height, image.stride, image.elevation);
    mCapacity = size;
    mHeight = image.height;
    mInitialized = true;
    return true;
}

bool TolvaEncoderJpegNuvra::processCoverOTF(sp<TolvaFrame> part, bool& flag) {
    if (mHandle == nullptr) {
        ALOGE("no instance");
        return false;
    }
    if (!mInitialized) return false;
    Jpeg_capture_image image;
    if (!convertJpegImage(part, image)) return false;
    // Rows are summed for the progress log only. A 3000-row cover sent in parts of 1000 logs
    // 1000:3000, 2000:3000 and 3000:3000.
    mRowsDone += image.height;
    ALOGI("Working... (%dx%d:%dx%d to %d:%d", image.width, image.height, image.stride, image.elevation, mRowsDone,
          mHeight);
    const int r = storeJpegCaptureOTF(mHandle, &image, flag);
    // Only negative results are errors here; the HEIF encoder, by contrast, treats any nonzero
    // result as one.
    if (r < 0) {
        ALOGE("failed to store cover(%d)", r);
        return false;
    }
    return true;
}

bool TolvaEncoderJpegNuvra::processThumbnailOTF(sp<TolvaFrame> thumbnail) {
    if (mHandle == nullptr) {
        ALOGE("no instance");
        return false;
    }
    Jpeg_capture_image image;
    if (!convertJpegImage(thumbnail, image)) return false;
    ALOGI("Working... %dx%d to thumbnail", image.width, image.height);
    const int r = storeThumbJpegCaptureOTF(mHandle, &image);
    if (r < 0) {
        ALOGE("failed to store cover(%d)", r);
        return false;
    }
    return true;
}

int TolvaEncoderJpegNuvra::finishOTF() {
    if (mHandle == nullptr) {
        ALOGE("no instance");
        return -1;
    }
    const int size = finishJpegCaptureOTF(mHandle);
    // Logged before deinitOTF, which resets mCapacity to 0.
    ALOGI("size(%d:%d) of encoded bitstream", size, int(mCapacity));
    deinitOTF();
    return size;
}

void TolvaEncoderJpegNuvra::deinitOTF() {
    // Clearing the handle after release keeps a second call, such as the destructor's after
    // finishOTF, from releasing it twice. The counters below are reset whether or not a session
    // was open.
    if (mHandle != nullptr) {
        deinitJpegCaptureOTF(mHandle);
        mInitialized = false;
        mHandle = nullptr;
    }
    mHeight = 0;
    mRowsDone = 0;
    mCapacity = 0;
}

bool TolvaEncoderJpegNuvra::init(sp<TolvaUserData>, void*, int) { return true; }

bool TolvaEncoderJpegNuvra::process(sp<TolvaFrame>, sp<TolvaFrame>) { return true; }

int TolvaEncoderJpegNuvra::finish() { return -1; }

bool TolvaEncoderJpegNuvra::process(sp<TolvaFrame>, const char*) {
    if (mHandle == nullptr) {
        ALOGE("no instance");
        return false;
    }
    return true;
}

}  // namespace android
