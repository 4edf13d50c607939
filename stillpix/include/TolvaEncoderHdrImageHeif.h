// TolvaEncoderHdrImageHeif and TolvaEncoderOTFHdrImageHeif: an SDR cover with its gain map as HEIF through the
// Corvel writer. The gain map is a role-4 picture with its own XMP and ISO 21496-1 block; the cover carries the
// primary gain-map XMP. An 8-bit cover is coded while a worker thread makes the gain map.
#pragma once

#include "TolvaEncoderHdrImage.h"
#include "TolvaEncoderOTFHdrImage.h"

namespace android {

class Corvel;

// Attaches the gain-map XMP and ISO block to a gain-map frame (nothing for null).
void SetGainmapInformation(const sp<TolvaFrame>& gainmap);
// Attaches the primary gain-map XMP (with its 1024 spaces of padding) to the cover.
void SetPrimaryXMPToCover(const sp<TolvaFrame>& cover);

class TolvaEncoderHdrImageHeif : public TolvaEncoderHdrImage {
public:
    TolvaEncoderHdrImageHeif();

    int init(sp<TolvaUserData> userData, void* out, int size) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> gainmap, TolvaGainmapInfo info,
                sp<TolvaFrame> thumbnail) override;
    int process(sp<TolvaFrame> sdr, sp<TolvaFrame> thumbnail) override;
    int finish() override;

    // Bytes written, <= 0 on failure.
    int serialProcess(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail);
    int parallelProcess(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value, sp<TolvaFrame> thumbnail);

protected:
    ~TolvaEncoderHdrImageHeif() override;

private:
    // The whole file in one store: cover, optional thumbnail and gain map.
    int storeAll(const sp<TolvaFrame>& cover, const sp<TolvaFrame>& thumbnail, const sp<TolvaFrame>& gainmap);
    // The gain map of the pair made by the engine (null without one); keeps the engine's result.
    sp<TolvaFrame> makeGainmap(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& hdr, int value);
};

class TolvaEncoderOTFHdrImageHeif : public TolvaEncoderOTFHdrImage {
public:
    TolvaEncoderOTFHdrImageHeif();

    int init(sp<TolvaFrame> cover, sp<TolvaUserData> userData, void* out, int size) override;
    int processCover(sp<TolvaFrame> part, bool& flag) override;
    int processThumbnail(sp<TolvaFrame> thumbnail) override;
    int processGainmap(sp<TolvaFrame> sdr, sp<TolvaFrame> hdr, int value) override;
    int processGainmap(sp<TolvaFrame> gainmap, const TolvaGainmapInfo& info) override;
    int finish() override;
    void deinitOTF();

protected:
    ~TolvaEncoderOTFHdrImageHeif() override;

private:
    int storeGainmap(const sp<TolvaFrame>& gainmap);

    sp<Corvel> mCapture;
};

}  // namespace android
