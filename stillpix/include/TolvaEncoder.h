// TolvaEncoder: the base of the single-picture writers (whole picture or on the fly) and their factory.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include "TolvaFrame.h"
#include "TolvaUserData.h"

namespace android {

enum TolvaEncoderType : int32_t {
    TOLVA_ENCODER_TYPE_JPEG_SQ = 1,     // JPEG with the squeeze tables
    TOLVA_ENCODER_TYPE_JPEG_NUVRA = 2,  // JPEG on the capture encoder, on the fly
    TOLVA_ENCODER_TYPE_HEIF = 3,
};

class TolvaEncoder : public RefBase {
public:
    // A new writer of the type with no reference held, or null (logged) for a type not served.
    static TolvaEncoder* Create(TolvaEncoderType type);

    // On the fly: the cover gives the geometry; parts follow, then the thumbnail; finishOTF gives the bytes or -1.
    virtual bool initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) = 0;
    virtual bool processCoverOTF(sp<TolvaFrame> part, bool& flag) = 0;
    virtual bool processThumbnailOTF(sp<TolvaFrame> thumbnail) = 0;
    virtual int finishOTF() = 0;
    // Whole picture into the caller's buffer; finish gives the bytes written (<= 0 on failure).
    virtual bool init(sp<TolvaUserData> userData, void* out, int size) = 0;
    virtual bool process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) = 0;
    virtual int finish() = 0;
    virtual bool process(sp<TolvaFrame> picture, const char* path) = 0;

    int32_t getType() const { return mType; }

protected:
    explicit TolvaEncoder(int32_t type);
    ~TolvaEncoder() override;

    bool mInitialized;
    int32_t mType;
    sp<TolvaUserData> mUserData;
    uint8_t* mOutput;
    int32_t mWritten;
    int32_t mCapacity;

private:
    TolvaEncoder(const TolvaEncoder&) = delete;
    TolvaEncoder& operator=(const TolvaEncoder&) = delete;
};

}  // namespace android
