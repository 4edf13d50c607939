// Tolva: the one-object entry of the still-image library. It holds at most one decoder and one encoder, made for
// a TolvaRole, and forwards decode, encode and transcode calls to them.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include "TolvaDecoder.h"
#include "TolvaEncoder.h"

namespace android {

enum TolvaRoleMode : int32_t {
    TOLVA_ROLE_MODE_TRANSCODE = 1,
    TOLVA_ROLE_MODE_DECODE = 2,
    TOLVA_ROLE_MODE_ENCODE = 3,
};

class TolvaRole : public RefBase {
public:
    TolvaRole(int32_t mode, TolvaEncoderType encoderType) : mode(mode), encoderType(encoderType) {}
    int32_t mode;
    TolvaEncoderType encoderType;
};

class Tolva : public RefBase {
public:
    Tolva();

    bool init(const sp<TolvaRole>& role, const unsigned char* data, int size);
    bool init(const sp<TolvaRole>& role, const char* path);
    bool initEncode(const sp<TolvaRole>& role, bool onTheFly, sp<TolvaFrame> cover, sp<TolvaFrame> thumbnail,
                    void* output, int outputSize);
    bool initEncode(const sp<TolvaRole>& role, bool onTheFly, sp<TolvaFrame> cover, sp<TolvaFrame> thumbnail,
                    sp<TolvaUserData> userData, void* output, int outputSize);
    void deinit();

    bool setPreferredColorFormat(TolvaColorFormat format);
    sp<TolvaFrame> decode(TolvaDecodeMode mode);
    sp<TolvaFrame> decodeRegion(TolvaDecodeMode mode, const TolvaRegion* region);
    bool decodeToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize, bool makeGainmap);
    bool decodedRegiontoBitmap(TolvaDecodeMode mode, const TolvaRegion* region, const graphics::Bitmap* bitmap,
                               int sampleSize, bool makeGainmap);
    bool parseDecodingImageInfo(TolvaDecodeMode mode);
    sp<TolvaFrame> getExifData();
    sp<TolvaFrame> getXmpData(TolvaDecodeMode mode);
    sp<TolvaFrame> getIccData(TolvaDecodeMode mode);
    bool getInfo(TolvaInfo* info);
    bool getGainmapInfo(TolvaInfo* info);

    bool doEncode();
    bool doEncode(sp<TolvaFrame> part, bool& done);
    bool doEncode(sp<TolvaFrame> thumbnail);
    int finishEncode();

    bool transcode(const char* outputPath);
    bool transcode(unsigned char* output);

protected:
    ~Tolva() override;

private:
    bool initInternal(const sp<TolvaRole>& role, const unsigned char* header, int size);
    // The decoder with the preferred format set; null (logged) when it has none or refuses the format.
    TolvaDecoder* preparedDecoder(TolvaDecodeMode mode, const char* missing);

    sp<TolvaDecoder> mDecoder;
    sp<TolvaEncoder> mEncoder;
    TolvaColorFormat mPreferredFormat;
    int32_t mMode;
};

}  // namespace android
