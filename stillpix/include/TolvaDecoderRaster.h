// TolvaDecoderDng, TolvaDecoderPng and TolvaDecoderTiff: decoders of the primary picture of a DNG, PNG or TIFF,
// whole, as a region or into a platform bitmap. One implementation; a table of each format's calls and messages.
#pragma once

#include "TolvaDecoder.h"

namespace android {

namespace decoder {
struct RasterFormat;
struct BitmapView;
}

// Used by one thread at a time.
class TolvaDecoderRaster : public TolvaDecoder {
public:
    bool init(const unsigned char* data, int size) override;
    bool init(const char* path) override;
    bool setPreferredOutputColorFormat(TolvaColorFormat format) override;
    sp<TolvaFrame> process(TolvaDecodeMode mode) override;
    bool processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize, bool) override;
    sp<TolvaFrame> processRegion(TolvaDecodeMode mode, const TolvaRegion* region) override;
    bool processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region, const graphics::Bitmap* bitmap,
                               int sampleSize, bool) override;
    bool hasGainmap() override { return false; }

    void deinit();
    bool internalParseInfo();
    sp<TolvaFrame> internalProc(TolvaDecodeMode mode);
    bool internalDecode(TolvaDecodeMode mode, const sp<TolvaFrame>& frame, int sampleSize);

protected:
    explicit TolvaDecoderRaster(const decoder::RasterFormat& format);
    ~TolvaDecoderRaster() override;

private:
    // Decodes the whole picture into pixels of `capacity` bytes at the sample size.
    bool decodeInto(uint8_t* pixels, int capacity, int sampleSize, int colorCode);
    void* regionDecoder();
    // The primary picture's frame over the caller's bitmap, whose view it fills; null after logging a refused mode
    // or bitmap (`allocFailure`).
    sp<TolvaFrame> frameOverBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, decoder::BitmapView* view,
                                   const char* allocFailure);

    const decoder::RasterFormat& mFormat;
    int32_t mVendorCode;
    void* mRegionDecoder;
    uint8_t* mIcc;
};

class TolvaDecoderDng : public TolvaDecoderRaster {
public:
    TolvaDecoderDng();
};

class TolvaDecoderPng : public TolvaDecoderRaster {
public:
    TolvaDecoderPng();
};

class TolvaDecoderTiff : public TolvaDecoderRaster {
public:
    TolvaDecoderTiff();
};

}  // namespace android
