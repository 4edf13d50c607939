// TolvaEncoderHdrImage: the base of the writers of an SDR picture with its gain map in one call, and its factory.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include "TolvaEncoder.h"
#include "TolvaGainmapInfo.h"
#include "TolvaHdrImage.h"
#include "TolvaHdrImageFrame.h"
#include "TolvaUserData.h"

namespace android {

// Pictures above this many pixels are written without a gain map.
constexpr int64_t kMaxGainmapPicturePixels = 64000000;

class TolvaEncoderHdrImage : public RefBase {
public:
    // A new writer with no reference held, or null (logged) for a type not served.
    static TolvaEncoderHdrImage* Create(TolvaEncoderType type);

    // Each returns 0 on success, negative on failure; finish gives the bytes written.
    virtual int init(sp<TolvaUserData> userData, void* out, int size) = 0;
    // The gain map is computed from the HDR frame (or from the SDR picture alone without one).
    virtual int process(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail) = 0;
    // The gain map is supplied with its parameters.
    virtual int process(sp<TolvaFrame> sdr, sp<TolvaFrame> gainmap, TolvaGainmapInfo info,
                        sp<TolvaFrame> thumbnail) = 0;
    virtual int process(sp<TolvaFrame> sdr, sp<TolvaFrame> thumbnail) = 0;
    virtual int finish() = 0;

    sp<TolvaHdrImageFrame> getFrame() const { return mResult; }
    int setMetadata(TolvaMetadataIndex index, void* data);
    int getMetadata(TolvaMetadataIndex index, void* data);

protected:
    TolvaEncoderHdrImage();
    ~TolvaEncoderHdrImage() override;

    sp<TolvaEncoder> mEncoder;
    sp<TolvaHdrImage> mEngine;
    uint8_t* mOutput;
    int32_t mSize;
    int32_t mCapacity;
    sp<TolvaHdrImageFrame> mResult;
    sp<TolvaUserData> mUserData;

private:
    TolvaEncoderHdrImage(const TolvaEncoderHdrImage&) = delete;
    TolvaEncoderHdrImage& operator=(const TolvaEncoderHdrImage&) = delete;
};

}  // namespace android
