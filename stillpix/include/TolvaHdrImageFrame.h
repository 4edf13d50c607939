// TolvaHdrImageFrame: the pictures of a gain-map photo by role, with the brightness ratio.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>

#include "TolvaFrame.h"

namespace android {

enum HdrImageRole : int32_t {
    HDR_IMAGE_ROLE_HDR = 0,      // the HDR rendition (scRGB)
    HDR_IMAGE_ROLE_SDR = 1,      // the SDR base picture
    HDR_IMAGE_ROLE_GAINMAP = 2,
};

// Result record of the gain-map code. Used by one thread at a time.
class TolvaHdrImageFrame : public RefBase {
public:
    TolvaHdrImageFrame();

    void setFrame(HdrImageRole role, const sp<TolvaFrame>& frame);
    sp<TolvaFrame> getFrame(HdrImageRole role) const;
    void setBrightnessRatio(float ratio) { mBrightnessRatio = ratio; }
    float getBrightnessRatio() const { return mBrightnessRatio; }

protected:
    ~TolvaHdrImageFrame() override;

private:
    static constexpr int kRoleCount = 3;
    sp<TolvaFrame> mFrames[kRoleCount];
    float mBrightnessRatio;
};

}  // namespace android
