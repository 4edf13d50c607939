// TolvaDecoderHeif: the decoder of HEIF pictures (primary picture, thumbnail, gain-map auxiliary picture), whole, as
// a region or into a platform bitmap, from a buffer, a path or a window of a file descriptor.
#pragma once

#include "TolvaDecoder.h"
#include "heif/quilldec.h"

namespace android {

// Used by one thread at a time; region calls fill whole-picture frames kept until `deinit`.
class TolvaDecoderHeif : public TolvaDecoder {
public:
    TolvaDecoderHeif();

    bool init(const unsigned char* data, int size) override;
    bool init(const char* path) override;
    bool setPreferredOutputColorFormat(TolvaColorFormat format) override;
    sp<TolvaFrame> process(TolvaDecodeMode mode) override;
    bool processToBitmap(TolvaDecodeMode mode, const graphics::Bitmap* bitmap, int sampleSize,
                         bool makeGainmap) override;
    sp<TolvaFrame> processRegion(TolvaDecodeMode mode, const TolvaRegion* region) override;
    bool processRegionToBitmap(TolvaDecodeMode mode, const TolvaRegion* region, const graphics::Bitmap* bitmap,
                               int sampleSize, bool makeGainmap) override;
    bool hasGainmap() override;
    // A window of the caller's descriptor, which stays the caller's.
    virtual bool init(int fd, long offset, long length);
    void deinit();

protected:
    ~TolvaDecoderHeif() override;

private:
    bool openFile(const char* source);
    // Opens the engine over mIo; on failure logs, closes it and clears mIo (the caller frees its descriptor).
    bool openEngine(const char* source, InputKind kind);
    sp<TolvaFrame> internalProc(TolvaDecodeMode mode);
    void setInfo();
    // Decodes the picture of `mode` whole into `imgb`: the engine's result.
    int decodeWhole(TolvaDecodeMode mode, PLOV_IMGB* imgb);
    const TolvaPictureInfo& pictureOf(TolvaDecodeMode mode) const;
    // Decodes the tiles under the output's region into the kept whole frame and cuts the region out of it.
    bool regionStep(TolvaDecodeMode mode, const sp<TolvaFrame>& output, bool fromMadeGainmap, const char* failFormat);
    // The gain map made from the decoded cover (a frame in format 1).
    sp<TolvaFrame> gainmapFromCover(const sp<TolvaFrame>& cover);

    QUILLDEC_CTX* mHeifDec;
    QEMN_MFAL mIo;
    QEMN_MFAL_MEM* mMemDescriptor;
    QEMN_MFAL_FILE* mFileDescriptor;
    QUILLDEC_FILE_INFO mFileInfo;
    bool mGainmapFrameReady;
    sp<TolvaFrame> mGainmapFrame;
    bool mCoverFrameReady;
    sp<TolvaFrame> mCoverFrame;
    TolvaGainmapInfo mParsedGainmapInfo;
};

}  // namespace android
