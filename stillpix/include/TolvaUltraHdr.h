// TolvaUltraHdr: one 10-bit HDR picture into an SDR base picture, a gain map and their parameters.
#pragma once

#include <utils/RefBase.h>

#include "TolvaFrame.h"
#include "TolvaHdrImageFrame.h"

namespace android {

// Stateless converter; each call is independent, so instances may be used from any thread.
class TolvaUltraHdr : public RefBase {
public:
    TolvaUltraHdr() = default;

    // Role 1 the SDR picture, role 2 the gain map (whose TolvaGainmapInfo carries the parameters),
    // in format 1 (I420) or 2 (RGBA8888); empty on failure. The input must be present.
    sp<TolvaHdrImageFrame> process(const sp<TolvaFrame>& hdr, const TolvaColorFormat& outFormat);
    // The 10-bit frame as RGBA1010102 in a new frame, or empty.
    sp<TolvaFrame> convertColorFormat(const sp<TolvaFrame>& hdr);

protected:
    ~TolvaUltraHdr() override;
};

}  // namespace android
