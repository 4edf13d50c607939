// TolvaEncoderJpegNuvra: JPEG written on the fly through the vendor's capture encoder: the cover's geometry first,
// then the picture in horizontal parts and its thumbnail.
#pragma once

#include <nuvra/NuvraCaptureOtf.h>

#include "TolvaEncoder.h"

namespace android {

class TolvaEncoderJpegNuvra : public TolvaEncoder {
public:
    TolvaEncoderJpegNuvra();

    bool initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) override;
    bool processCoverOTF(sp<TolvaFrame> part, bool& flag) override;
    bool processThumbnailOTF(sp<TolvaFrame> thumbnail) override;
    int finishOTF() override;
    bool init(sp<TolvaUserData> userData, void* out, int size) override;
    bool process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) override;
    int finish() override;
    bool process(sp<TolvaFrame> picture, const char* path) override;
    virtual void deinitOTF();

protected:
    ~TolvaEncoderJpegNuvra() override;

private:
    void* mHandle;
    int32_t mHeight;
    int32_t mRowsDone;
};

// The capture encoder's records filled from a frame (formats 1 to 4) and from user data.
bool convertJpegImage(const sp<TolvaFrame>& frame, Jpeg_capture_image& image);
bool convertUserdata(const sp<TolvaUserData>& userData, Jpeg_user_data& data);

}  // namespace android
