// TolvaDecoder: the base of the still-picture decoders, the information record they fill and the factory that
// picks one from a picture's first bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utils/RefBase.h>

#include "TolvaFrame.h"
#include "TolvaGainmapInfo.h"

namespace android {
namespace graphics {
struct Bitmap;
}

enum TolvaDecodeMode : int32_t {
    TOLVA_DECODE_MODE_PRIMARY = 0,
    TOLVA_DECODE_MODE_THUMBNAIL = 1,
    TOLVA_DECODE_MODE_GAINMAP = 2,
    TOLVA_DECODE_MODE_EXIF = 100,
};

// One picture of a file: size, rotation, ICC profile and XMP packet (decoder-owned), reference size.
struct TolvaPictureInfo {
    int32_t width;
    int32_t height;
    int32_t rotation;
    const uint8_t* icc;
    int32_t iccSize;
    const uint8_t* xmp;
    int32_t xmpSize;
    bool hasReferenceSize;
    int32_t referenceWidth;
    int32_t referenceHeight;
    int32_t reserved;
};

struct TolvaInfo {
    TolvaPictureInfo cover;
    TolvaPictureInfo thumbnail;
    bool hasGainmap;
    TolvaPictureInfo gainmap;
    int32_t filled;  // 1 once the HEIF decoder has filled the record; 0 from the other decoders
    TolvaGainmapInfo gainmapInfo;

    TolvaInfo();
    void clear();
};

// Used by one thread at a time.
class TolvaDecoder : public RefBase {
public:
    enum InputKind : int32_t {
        INPUT_NONE = 0,
        INPUT_DATA = 1,
        INPUT_FILE = 2,
    };

    // A JPEG, PNG or HEIF decoder for the data, or none.
    static sp<TolvaDecoder> Create(const unsigned char* data, int size);

    virtual bool init(const unsigned char* data, int size) = 0;
    virtual bool init(const char* path);
    virtual bool setPreferredOutputColorFormat(TolvaColorFormat format) = 0;
    virtual sp<TolvaFrame> process(TolvaDecodeMode mode) = 0;
    virtual bool processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize,
                                 bool makeGainmap) = 0;
    virtual sp<TolvaFrame> processRegion(TolvaDecodeMode mode, const TolvaRegion* region) = 0;
    virtual bool processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region,
                                       const graphics::Bitmap* bitmap, int sampleSize, bool makeGainmap) = 0;
    virtual bool parseInfo(TolvaDecodeMode mode);
    virtual bool hasGainmap() = 0;
    virtual bool getInfo(TolvaInfo* info);
    virtual bool getGainmapInfo(TolvaInfo* info);
    virtual sp<TolvaFrame> getXmpData(TolvaDecodeMode mode);
    virtual sp<TolvaFrame> getIccData(TolvaDecodeMode mode);

protected:
    TolvaDecoder();
    ~TolvaDecoder() override;

    // Frees the file copy of a path-initialised decoder.
    void releaseInput();
    // Takes the caller's buffer as input when the decoder is not initialised yet and `parse` accepts it; the
    // refusals are logged under `logTag`.
    bool adoptData(const unsigned char* data, int size, const char* logTag, const std::function<bool()>& parse);

    int32_t mInputKind;
    bool mInitialized;
    TolvaColorFormat mPreferredFormat;
    TolvaInfo mInfo;
    std::string mPath;
    const uint8_t* mData;
    int32_t mDataSize;

private:
    uint8_t* mOwnedData;
};

}  // namespace android
