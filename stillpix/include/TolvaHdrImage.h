// TolvaHdrImage: makes gain maps for SDR pictures and applies them, over the Lumeq gain-map library.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>

#include "TolvaFrame.h"
#include "TolvaHdrImageFrame.h"

namespace android {

enum TolvaMetadataIndex : int32_t {
    TOLVA_METADATA_GENERATOR_OPTION = 3,
    TOLVA_METADATA_DEBUG_INFO_SIZE = 4,
    TOLVA_METADATA_DEBUG_INFO = 5,
    TOLVA_METADATA_DC = 6,
};

constexpr int kTolvaDebugInfoSize = 100;

// Owned by one encoder or interface object and used by one thread at a time.
class TolvaHdrImage : public RefBase {
public:
    TolvaHdrImage();

    sp<TolvaHdrImageFrame> createGainmap(const sp<TolvaFrame>& main, const sp<TolvaFrame>& sub, int ev,
                                         bool reduce);
    sp<TolvaHdrImageFrame> createGainmapWithResizeRatio(const sp<TolvaFrame>& main, const sp<TolvaFrame>& sub,
                                                        int ev, int ratio);
    sp<TolvaHdrImageFrame> createGainmap16bitImage(const sp<TolvaFrame>& hdr);
    sp<TolvaHdrImageFrame> createGainmap8BitImage(const sp<TolvaFrame>& main, const sp<TolvaFrame>& sub, int ev,
                                                  int ratio);
    // A new scRGB (format 5) frame, or empty.
    sp<TolvaFrame> applyGainmap(const sp<TolvaFrame>& sdr, const sp<TolvaFrame>& gainmap, float brightnessRatio);
    // The frame itself for formats 1, 3, 4; an I420 copy for RGBA8888; empty otherwise.
    sp<TolvaFrame> convertFrame(const sp<TolvaFrame>& frame);

    int setMetadata(TolvaMetadataIndex index, void* data);
    int getMetadata(TolvaMetadataIndex index, void* data);
    const uint8_t* getDebugInfo() const { return mDebugInfo; }
    int getDebugInfoSize() const { return kTolvaDebugInfoSize; }

protected:
    ~TolvaHdrImage() override;

private:
    void writeDebugWord(int offset, uint32_t value);

    int32_t mGeneratorOption;
    int32_t mDc;
    uint8_t mDebugInfo[kTolvaDebugInfoSize];
};

}  // namespace android
