// TolvaEncoderJpegSQ: whole-picture JPEG into a caller buffer through the vendor encoder, with the caller's EXIF
// (its thumbnail renewed), ICC profile and camera information as the APP segments after SOI; or into a file
// through the lorq encoder.
#pragma once

#include "TolvaEncoder.h"
#include "heif/lorq.h"

namespace android {

class TolvaEncoderJpegSQ : public TolvaEncoder {
public:
    TolvaEncoderJpegSQ();

    bool initOTF(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) override;
    bool processCoverOTF(sp<TolvaFrame> part, bool& flag) override;
    bool processThumbnailOTF(sp<TolvaFrame> thumbnail) override;
    int finishOTF() override;
    bool init(sp<TolvaUserData> userData, void* out, int size) override;
    bool process(sp<TolvaFrame> picture, sp<TolvaFrame> thumbnail) override;
    int finish() override;
    bool process(sp<TolvaFrame> picture, const char* path) override;

    // Encodes an I420, NV21 or NV12 frame with its APP data; quality 0 takes the picture's own tables. 0 on
    // success with size set; the third argument is not read.
    int squeezeEncode(const sp<TolvaFrame>& frame, const sp<TolvaUserData>& userData, int ignored, int quality,
                      uint8_t* out, int capacity, int& size);
    // The frame as I420 with 16-aligned stride and elevation (the frame itself when it already is); null on failure.
    sp<TolvaFrame> convertYUVFrame(const sp<TolvaFrame>& frame);
    // Replaces the frame's EXIF by one whose IFD1 holds the thumbnail as a JPEG of at most 60,000 bytes.
    void makeExifWithThumbnail(const sp<TolvaFrame>& frame, const sp<TolvaFrame>& thumbnail);
    // lorq file encoding helpers: Huffman optimisation (flag) and restart rows (value); the frame's "Exif" block
    // wrapped as an APP1 segment and handed to the encoder (true when there is none); the encoder's 16-aligned I420
    // record in one zeroed block (null for other codes); the file write.
    void setExtraConfig(void* engine, int flag, int value);
    bool setExternalExif(void* engine, const sp<TolvaFrame>& frame);
    uint8_t* allocImgb(const LORQE_CDSC* desc, QEMN_IMGB* imgb);
    void freeImgb(uint8_t* block);
    bool writeToFile(const char* path, const uint8_t* data, int length);

protected:
    ~TolvaEncoderJpegSQ() override;

private:
    sp<TolvaEncoder> mInner;  // the on-the-fly writer made by initOTF
};

}  // namespace android
