// TolvaEncoderOTFHdrImage: the base of the writers of an SDR picture delivered in parts, then its gain map, and
// its factory; TolvaEncoderOTFHdrImageJpeg writes them as an Ultra HDR JPEG.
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

class TolvaEncoderOTFHdrImage : public RefBase {
public:
    // A new writer with no reference held, or null (logged) for a type not served.
    static TolvaEncoderOTFHdrImage* Create(TolvaEncoderType type);

    // Each returns 0 or -1; finish gives the bytes written.
    virtual int init(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) = 0;
    virtual int processCover(sp<TolvaFrame> part, bool& flag) = 0;
    virtual int processThumbnail(sp<TolvaFrame> thumbnail) = 0;
    virtual int processGainmap(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value) = 0;
    virtual int processGainmap(sp<TolvaFrame> gainmap, const TolvaGainmapInfo& info) = 0;
    virtual int finish() = 0;

    sp<TolvaHdrImageFrame> getFrame() const { return mResult; }
    int setMetadata(TolvaMetadataIndex index, void* data);
    int getMetadata(TolvaMetadataIndex index, void* data);
    // True when a cover was given to init and the frame is at least as large.
    bool needResizeGainmap(sp<TolvaFrame> frame);

protected:
    TolvaEncoderOTFHdrImage();
    ~TolvaEncoderOTFHdrImage() override;

    sp<TolvaUserData> mUserData;
    sp<TolvaEncoder> mEncoder;
    sp<TolvaHdrImage> mEngine;
    sp<TolvaFrame> mCover;
    uint8_t* mOutput;
    int32_t mWritten;
    int32_t mCapacity;
    sp<TolvaHdrImageFrame> mResult;

private:
    TolvaEncoderOTFHdrImage(const TolvaEncoderOTFHdrImage&) = delete;
    TolvaEncoderOTFHdrImage& operator=(const TolvaEncoderOTFHdrImage&) = delete;
};

class TolvaEncoderOTFHdrImageJpeg : public TolvaEncoderOTFHdrImage {
public:
    TolvaEncoderOTFHdrImageJpeg();

    int init(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) override;
    int processCover(sp<TolvaFrame> part, bool& flag) override;
    int processThumbnail(sp<TolvaFrame> thumbnail) override;
    int processGainmap(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value) override;
    int processGainmap(sp<TolvaFrame> gainmap, const TolvaGainmapInfo& info) override;
    int finish() override;
    // Finishes the primary once its parts and thumbnail are in.
    void checkSdrEncodingCompleted();

protected:
    ~TolvaEncoderOTFHdrImageJpeg() override;

private:
    // Appends the gain-map JPEG (encoded into a buffer of `bufferBytes`) and names its length in the primary.
    int appendGainmap(const sp<TolvaFrame>& gainmap, int64_t bufferBytes);

    bool mSdrDone;
    int32_t mSdrSize;
};

}  // namespace android
