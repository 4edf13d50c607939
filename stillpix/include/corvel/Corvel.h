// Stands in for the maker's HEIF writer library (Corvel, CorvelImage, CorvelImageBuilder). For real it codes each
// picture as one intra HEVC picture (libx265 through libavcodec, 8-bit 4:2:0, quality mapped to a CRF) and writes
// the HEIF boxes itself: the cover as primary item, thumbnail, gain-map auxiliary picture, stereo pair, Exif, XMP
// and the gain-map and camera blocks, into the caller's buffer.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <memory>
#include <vector>

namespace android {

enum CorvelRole : int32_t {
    CORVEL_ROLE_COVER = 1,
    CORVEL_ROLE_THUMBNAIL = 2,
    CORVEL_ROLE_OTF_PART = 3,
    CORVEL_ROLE_GAINMAP = 4,
    CORVEL_ROLE_STEREO_LEFT = 5,
    CORVEL_ROLE_STEREO_RIGHT = 6,
};

// Colour codes of a picture's pixels.
enum CorvelColorCode : int32_t {
    CORVEL_COLOR_NV12 = 1,
    CORVEL_COLOR_NV21 = 2,
    CORVEL_COLOR_I420 = 3,
    CORVEL_COLOR_RGBA = 5,
};

// One picture with its role and metadata. Every pointer stays the caller's and must outlive the store.
class CorvelImage : public RefBase {
public:
    CorvelImage(int32_t role, int width, int height, int stride, int elevation, int rotation, int colorCode,
                void* pixels, int pixelSize, void* exif, int exifSize);

    void setQuality(int quality) { mQuality = quality; }
    void setIcc(const void* data, int size) { mIcc = data, mIccSize = size; }
    void setXmp(const void* data, int size) { mXmp = data, mXmpSize = size; }
    void setISOGainmapMetadata(const void* data, int size) { mIso = data, mIsoSize = size; }
    void setCameraInformation(const void* data, int size) { mCamera = data, mCameraSize = size; }
    void setStartFlag(bool start) { mStartFlag = start; }

    // The cover's identifier in its file and the value its writer is started with.
    int coverId() const { return 1; }
    int startValue() const { return 0; }

    int32_t role() const { return mRole; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int stride() const { return mStride; }
    int elevation() const { return mElevation; }
    int rotation() const { return mRotation; }
    int colorCode() const { return mColorCode; }
    const uint8_t* pixels() const { return static_cast<const uint8_t*>(mPixels); }
    int pixelSize() const { return mPixelSize; }
    int quality() const { return mQuality; }
    bool startFlag() const { return mStartFlag; }
    const void* exif() const { return mExif; }
    int exifSize() const { return mExifSize; }
    const void* icc() const { return mIcc; }
    int iccSize() const { return mIccSize; }
    const void* xmp() const { return mXmp; }
    int xmpSize() const { return mXmpSize; }
    const void* iso() const { return mIso; }
    int isoSize() const { return mIsoSize; }
    const void* camera() const { return mCamera; }
    int cameraSize() const { return mCameraSize; }

    // Whether the geometry, colour code and pixel-buffer size describe pixels that can be read.
    bool isReadable() const;

private:
    int32_t mRole;
    int mWidth, mHeight, mStride, mElevation, mRotation, mColorCode;
    void* mPixels;
    int mPixelSize;
    const void* mExif;
    int mExifSize;
    int mQuality = 0;
    bool mStartFlag = false;
    const void* mIcc = nullptr;
    int mIccSize = 0;
    const void* mXmp = nullptr;
    int mXmpSize = 0;
    const void* mIso = nullptr;
    int mIsoSize = 0;
    const void* mCamera = nullptr;
    int mCameraSize = 0;
};

// The pictures of one file and its output buffer.
class CorvelImageBuilder : public RefBase {
public:
    CorvelImageBuilder() = default;
    void addCover(sp<CorvelImage> image) { mCover = image; }
    void addThumbnail(int coverId, sp<CorvelImage> image);
    void addGainmap(int coverId, sp<CorvelImage> image);
    void addStereo(int coverId, sp<CorvelImage> image);
    void setOutputBuffer(void* out, int size) { mOut = static_cast<uint8_t*>(out), mCapacity = size; }

private:
    friend class Corvel;
    sp<CorvelImage> mCover;
    std::vector<sp<CorvelImage>> mOthers;
    uint8_t* mOut = nullptr;
    int mCapacity = 0;
};

class Corvel : public RefBase {
public:
    Corvel();
    ~Corvel() override;

    // Whole picture: start, store (bytes written, <= 0 on failure), stop.
    int start(int value);
    int store(sp<CorvelImageBuilder> builder);
    void stop();

    // Direct storing: pictures are coded as they come; finish writes the file (bytes, <= 0 on failure).
    int init(void* out, int size);
    int store(sp<CorvelImage> image, int32_t role);
    void updateCameraDubuggingInformation(const void* data, int size);
    int finish();

    // On the fly: parts of the cover, top to bottom, are copied into one cover frame coded at finishOTF.
    int initOTF(sp<CorvelImage> cover, void* out, int size);
    int storeCoverOTF(sp<CorvelImage> part, bool& last);
    int storeThumbnailOTF(sp<CorvelImage> thumbnail);
    int storeGainmapOTF(sp<CorvelImage> gainmap);
    int finishOTF();

    struct Coded;
    struct OtfCover;

private:
    int add(const CorvelImage& image, int32_t role);
    int write(uint8_t* out, int capacity);
    void reset();

    bool mStarted = false;
    uint8_t* mOut = nullptr;
    int mCapacity = 0;
    std::vector<std::unique_ptr<Coded>> mCoded;
    std::unique_ptr<OtfCover> mOtf;
};

}  // namespace android
