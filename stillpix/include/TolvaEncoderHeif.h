// TolvaEncoderHeif: SDR pictures as HEIF through the Corvel writer, whole picture or on the fly; its
// convertHeifImage turns a frame into a writer picture for every HEIF writer of the library.
#pragma once

#include "TolvaEncoder.h"

namespace android {

class Corvel;
class CorvelImage;
class CorvelImageBuilder;

class TolvaEncoderHeif : public TolvaEncoder {
public:
    // Roles of the pictures handed to the writer.
    enum Role : int32_t {
        ROLE_COVER = 1,
        ROLE_THUMBNAIL = 2,
        ROLE_OTF_PART = 3,
        ROLE_GAINMAP = 4,
        ROLE_STEREO_LEFT = 5,  // also an unknown position
        ROLE_STEREO_RIGHT = 6,
    };

    TolvaEncoderHeif();

    bool initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) override;
    bool processCoverOTF(sp<TolvaFrame> part, bool& flag) override;
    bool processThumbnailOTF(sp<TolvaFrame> thumbnail) override;
    int finishOTF() override;
    bool init(sp<TolvaUserData> userData, void* out, int size) override;
    bool process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) override;
    int finish() override;
    bool process(sp<TolvaFrame> picture, const char* path) override;
    void deinitOTF();

    // The frame (formats 1 to 4) as a writer picture of the role with its quality, ICC, XMP and ISO block; null
    // otherwise. The picture points into the frame, which must outlive the encode.
    static sp<CorvelImage> convertHeifImage(sp<TolvaFrame> frame, Role role);
    // Sets the user data's camera information on a writer picture (nothing without user data).
    static void setCameraInformation(const sp<CorvelImage>& image, const sp<TolvaUserData>& userData);

protected:
    ~TolvaEncoderHeif() override;

private:
    sp<Corvel> mCapture;
    sp<TolvaFrame> mCover;
    sp<CorvelImageBuilder> mBuilder;
};

}  // namespace android
