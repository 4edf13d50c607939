// TolvaFrame: the uncompressed-picture container of the still-image library, with its colour enums.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>

#include "TolvaGainmapInfo.h"
#include "TolvaImgb.h"

namespace android {

enum TolvaColorFormat : int32_t {
    TOLVA_COLOR_FORMAT_NONE = 0,
    TOLVA_COLOR_FORMAT_YUV420 = 1,       // planes Y, U, V
    TOLVA_COLOR_FORMAT_RGBA8888 = 2,
    TOLVA_COLOR_FORMAT_NV21 = 3,         // Y, then interleaved Cr, Cb
    TOLVA_COLOR_FORMAT_NV12 = 4,         // Y, then interleaved Cb, Cr
    TOLVA_COLOR_FORMAT_SCRGB = 5,        // linear RGBA in half floats, 8 bytes a pixel
    TOLVA_COLOR_FORMAT_P010 = 6,
    TOLVA_COLOR_FORMAT_RGBA1010102 = 7,
};

enum TolvaColorGamut : int32_t {
    TOLVA_COLOR_GAMUT_BT709 = 0,
    TOLVA_COLOR_GAMUT_DISPLAY_P3 = 1,
    TOLVA_COLOR_GAMUT_BT2100 = 2,
};

enum TolvaColorTransfer : int32_t {
    TOLVA_COLOR_TRANSFER_HLG = 0,
    TOLVA_COLOR_TRANSFER_PQ = 1,
    TOLVA_COLOR_TRANSFER_SRGB = 2,
};

enum TolvaColorRange : int32_t {
    TOLVA_COLOR_RANGE_LIMITED = 0,
    TOLVA_COLOR_RANGE_FULL = 1,
};

struct TolvaRegion {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Bytes a pixel of an scRGB (format 5) buffer: four half floats.
constexpr int kScRgbBytesPerPixel = 8;

// A picture with its geometry, colour description and metadata. Used by one thread at a time;
// only the reference count is thread-safe.
class TolvaFrame : public RefBase {
public:
    enum AllocType : int32_t {
        ALLOC_TYPE_PLOV = 1,
        ALLOC_TYPE_QEMN = 2,
    };

    TolvaFrame();

    // Pixels and geometry.
    bool set(TolvaColorFormat format, int width, int height, int stride, int elevation, int rotation,
             void* pixels, int size);
    bool allocate(TolvaColorFormat format, int width, int height);
    bool allocate(TolvaColorFormat format, int width, int height, int stride, int elevation);
    static int getBpp(TolvaColorFormat format);
    int getSize() const;
    void setPixels(void* pixels, int size);
    int getWidth() const;
    int getHeight() const;
    int getStride() const;
    int getElevation() const;
    void* getPixels() const;
    int getPixelsSize() const { return mPixelsSize; }
    void setImgb(AllocType type, const void* record);
    bool allocImgbWithExternalBuffer(AllocType type, int width, int height, void* buffer);
    void releaseImgb();
    void release();
    void dumpRaw() {}

    // Colour description.
    bool setColorFormat(TolvaColorFormat format);
    bool setColorGamut(TolvaColorGamut gamut);
    bool setColorTransfer(TolvaColorTransfer transfer);
    bool setColorRange(TolvaColorRange range);
    TolvaColorFormat getColorFormat() const { return mColorFormat; }
    TolvaColorGamut getColorGamut() const { return mColorGamut; }
    TolvaColorTransfer getColorTransfer() const { return mColorTransfer; }
    TolvaColorRange getColorRange() const { return mColorRange; }
    bool is10BitColorFormat() const;

    // Metadata; every setter copies and the frame owns the copy.
    void setExif(const void* data, int size);
    void setIcc(const void* data, int size);
    void setXmp(const void* data, int size);
    void setISOGainmapMetadata(const void* data, int size);
    const uint8_t* getExif() const { return mExif; }
    int getExifSize() const { return mExifSize; }
    const uint8_t* getIcc() const { return mIcc; }
    int getIccSize() const { return mIccSize; }
    const uint8_t* getXmp() const { return mXmp; }
    int getXmpSize() const { return mXmpSize; }
    const uint8_t* getISOGainmapMetadata() const { return mIsoMetadata; }
    int getISOGainmapMetadataSize() const { return mIsoMetadataSize; }
    TolvaGainmapInfo* getGainmapInfo() { return &mGainmapInfo; }
    void setGainmapInfo(TolvaGainmapInfo info) { mGainmapInfo = info; }
    void setRegion(TolvaRegion* region) { mRegion = region; }
    TolvaRegion* getRegion() const { return mRegion; }
    void setRotation(int rotation) { mRotation = rotation; }
    int getRotation() const { return mRotation; }
    void setQuality(int quality) { mQuality = quality; }
    int getQuality() const { return mQuality; }

    // The kit records, refreshed from the geometry whenever pixels are set.
    PLOV_IMGB* getPlovImgb() { return &mPlov; }
    QEMN_IMGB* getQemnImgb() { return &mQemn; }

    // Picture operations.
    bool crop(const sp<TolvaFrame>& source);
    sp<TolvaFrame> convertColorFormat(TolvaColorFormat target);

protected:
    ~TolvaFrame() override;

private:
    TolvaFrame(const TolvaFrame&) = delete;
    TolvaFrame& operator=(const TolvaFrame&) = delete;

    void refreshImgb();

    int32_t mActiveImgb;
    PLOV_IMGB mPlov;
    QEMN_IMGB mQemn;
    uint8_t* mExif;
    int32_t mExifSize;
    uint8_t* mIcc;
    int32_t mIccSize;
    TolvaRegion* mRegion;
    bool mOwnsPixels;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mStride;
    int32_t mElevation;
    int32_t mRotation;
    TolvaColorFormat mColorFormat;
    TolvaColorGamut mColorGamut;
    TolvaColorTransfer mColorTransfer;
    TolvaColorRange mColorRange;
    uint8_t* mPixels;
    int32_t mPixelsSize;
    uint8_t* mXmp;
    int32_t mXmpSize;
    int32_t mQuality;
    sp<TolvaFrame> mHeldFrame;
    TolvaGainmapInfo mGainmapInfo;
    uint8_t* mIsoMetadata;
    int32_t mIsoMetadataSize;
};

}  // namespace android
