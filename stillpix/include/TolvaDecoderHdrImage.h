// TolvaDecoderHdrImage: opens a JPEG whose gain map lives in the "Lumeq_Metadata" unit of a ZMF trailer, decodes
// the main picture and the gain map, and renders the HDR picture with the Lumeq library.
#pragma once

#include <string>
#include <utils/RefBase.h>

#include "TolvaDecoder.h"
#include "TolvaHdrImageFrame.h"

namespace android {

// Used by one thread at a time.
class TolvaDecoderHdrImage : public RefBase {
public:
    TolvaDecoderHdrImage();

    virtual bool init(const char* path);
    // Keeps 1 (4:2:0) or 5 (scRGB); true in every case.
    virtual bool setPreferredOutputColorFormat(TolvaColorFormat format);
    // Role 0 the HDR rendition, 1 the main picture, 2 the gain map, with the brightness ratio; the mode is unused.
    virtual sp<TolvaHdrImageFrame> process(TolvaDecodeMode mode);
    // A JPEG as a new 4:2:0 frame, or none.
    sp<TolvaFrame> decodeToJpeg(const uint8_t* data, int size);

protected:
    ~TolvaDecoderHdrImage() override;

private:
    TolvaColorFormat mPreferredFormat;
    uint8_t* mData;
    int32_t mDataSize;
    std::string mPath;
};

}  // namespace android
