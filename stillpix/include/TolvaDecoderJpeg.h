// TolvaDecoderJpeg: the decoder of JPEG pictures, their EXIF thumbnail and an MPF gain-map picture, whole, as a
// region or into a platform bitmap; it can also make a gain map for a JPEG without one.
#pragma once

#include "TolvaDecoder.h"

namespace android {

// Used by one thread at a time; the region decoders and the made gain map are kept per decoder.
class TolvaDecoderJpeg : public TolvaDecoder {
public:
    TolvaDecoderJpeg();

    bool init(const unsigned char* data, int size) override;
    bool init(const char* path) override;
    bool setPreferredOutputColorFormat(TolvaColorFormat format) override;
    sp<TolvaFrame> process(TolvaDecodeMode mode) override;
    bool processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize,
                         bool makeGainmap) override;
    sp<TolvaFrame> processRegion(TolvaDecodeMode mode, const TolvaRegion* region) override;
    bool processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region, const graphics::Bitmap* bitmap,
                               int sampleSize, bool makeGainmap) override;
    bool parseInfo(TolvaDecodeMode mode) override;
    bool hasGainmap() override;
    void deinit();

protected:
    ~TolvaDecoderJpeg() override;

private:
    bool parseCover();
    bool parseThumbnail();
    sp<TolvaFrame> internalProc(TolvaDecodeMode mode);
    bool internalDecode(TolvaDecodeMode mode, const sp<TolvaFrame>& frame, int sampleSize);
    // The whole input as a 4:2:0 frame at 1/sampleSize, or none.
    sp<TolvaFrame> decodeCoverYuv(int sampleSize);
    // Region of the cover (mode 0) or the gain-map picture (mode 2) as RGBA into width x height pixels.
    bool decodeRegionRgba(TolvaDecodeMode mode, const TolvaRegion& region, uint8_t* pixels, int width, int height,
                          int sampleSize);

    int32_t mOutputCode;
    int32_t mGainmapPresent;
    void* mCoverRegionDecoder;
    void* mGainmapRegionDecoder;
    uint8_t* mExif;
    int32_t mExifSize;
    int32_t mThumbnailOffset;
    int32_t mThumbnailSize;
    const uint8_t* mThumbnail;
    bool mThumbnailParsed;
    int32_t mGainmapOffset;
    int32_t mGainmapSize;
    const uint8_t* mGainmap;
    bool mMadeGainmap;
    sp<TolvaFrame> mMadeGainmapFrame;
    TolvaGainmapInfo mGainmapInfo;
    uint8_t* mCoverIcc;
    uint8_t* mThumbnailIcc;
    uint8_t* mGainmapIcc;
};

}  // namespace android
