// Stereo writers: a left/right pair as a primary JPEG followed by the other eye's JPEG, joined by an MPF index and
// stereo XMP; the bases with their factories, for the SDR pair and for the pair given with an HDR picture.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include "TolvaEncoder.h"
#include "TolvaHdrImage.h"
#include "TolvaHdrImageFrame.h"
#include "TolvaJpegUtils.h"
#include "TolvaUserData.h"
#include "TolvaXmpUtils.h"

namespace android {

// The stereo metadata record, copied byte for byte into the primary's stereo APP2 segment.
struct TolvaStereoImageMetadataInfo {
    uint16_t minimumVersion;
    uint16_t writerVersion;
    int32_t mainCameraView;
    float afDistanceCm[2];
    uint8_t reserved[172];
};
static_assert(sizeof(TolvaStereoImageMetadataInfo) == kStereoMetadataRecordSize, "the stereo record is 188 bytes");

struct TolvaStereoFrames {
    sp<TolvaFrame> primary;
    TolvaStereoImagePosition primaryPosition;
    sp<TolvaFrame> sub;
    TolvaStereoImagePosition subPosition;
    sp<TolvaFrame> unused;
    sp<TolvaFrame> thumbnail;
    TolvaStereoImageMetadataInfo metadata;
};

struct TolvaStereoHdrFrames {
    sp<TolvaFrame> sdr;
    sp<TolvaFrame> second;  // the JPEG writer stores it as the sub picture
    int value;
    sp<TolvaFrame> main;
    TolvaStereoImagePosition mainPosition;
    sp<TolvaFrame> sub;
    TolvaStereoImagePosition subPosition;
    sp<TolvaFrame> unused;
    sp<TolvaFrame> thumbnail;
    TolvaStereoImageMetadataInfo metadata;
};

class TolvaEncoderStereoImage : public RefBase {
public:
    // A new writer with no reference held; null (logged) for a type not served, null silently for HEIF.
    static TolvaEncoderStereoImage* Create(TolvaEncoderType type);

    // 0 on success, -3 for missing pictures, -1 otherwise; finish gives the bytes written.
    virtual int init(sp<TolvaUserData> userData, void* out, int size) = 0;
    virtual int process(const TolvaStereoFrames& frames) = 0;
    virtual int finish() = 0;

protected:
    TolvaEncoderStereoImage();
    ~TolvaEncoderStereoImage() override;

    sp<TolvaEncoder> mEncoder;
    uint8_t* mOutput;
    int32_t mSize;
    int32_t mCapacity;
    sp<TolvaUserData> mUserData;

private:
    TolvaEncoderStereoImage(const TolvaEncoderStereoImage&) = delete;
    TolvaEncoderStereoImage& operator=(const TolvaEncoderStereoImage&) = delete;
};

class TolvaEncoderStereoHdrImage : public RefBase {
public:
    static TolvaEncoderStereoHdrImage* Create(TolvaEncoderType type);

    virtual int init(sp<TolvaUserData> userData, void* out, int size) = 0;
    virtual int process(const TolvaStereoHdrFrames& frames) = 0;
    virtual int finish() = 0;

    int setMetadata(TolvaMetadataIndex index, void* data);
    int getMetadata(TolvaMetadataIndex index, void* data);

protected:
    TolvaEncoderStereoHdrImage();
    ~TolvaEncoderStereoHdrImage() override;

    sp<TolvaEncoder> mEncoder;
    sp<TolvaHdrImage> mEngine;
    uint8_t* mOutput;
    int32_t mSize;
    int32_t mCapacity;
    sp<TolvaUserData> mUserData;
    sp<TolvaHdrImageFrame> mResult;
    int32_t mPrimarySize;

private:
    TolvaEncoderStereoHdrImage(const TolvaEncoderStereoHdrImage&) = delete;
    TolvaEncoderStereoHdrImage& operator=(const TolvaEncoderStereoHdrImage&) = delete;
};

// The JPEG forms; both write the pair by one routine.
class TolvaEncoderStereoImageJpeg : public TolvaEncoderStereoImage {
public:
    int init(sp<TolvaUserData> userData, void* out, int size) override;
    int process(const TolvaStereoFrames& frames) override;
    int finish() override;

protected:
    ~TolvaEncoderStereoImageJpeg() override = default;

private:
    int32_t mPrimarySize = 0;
};

class TolvaEncoderStereoHdrImageJpeg : public TolvaEncoderStereoHdrImage {
public:
    int init(sp<TolvaUserData> userData, void* out, int size) override;
    int process(const TolvaStereoHdrFrames& frames) override;
    int finish() override;

protected:
    ~TolvaEncoderStereoHdrImageJpeg() override = default;
};

// The HEIF form: cover, thumbnail and gain map, then the main and sub stereo pictures in a stereo pair group.
class TolvaEncoderStereoHdrImageHeif : public TolvaEncoderStereoHdrImage {
public:
    int init(sp<TolvaUserData> userData, void* out, int size) override;
    int process(const TolvaStereoHdrFrames& frames) override;
    int finish() override;

protected:
    ~TolvaEncoderStereoHdrImageHeif() override = default;
};

}  // namespace android
