// TolvaXmp: reads the gain-map description out of XMP text.
#pragma once

#include <utils/RefBase.h>

#include "TolvaGainmapInfo.h"

namespace android {

// Each call parses with a reader and handler of its own; calls may run in parallel.
class TolvaXmp : public RefBase {
public:
    TolvaXmp() = default;

    // True when the first rdf:Description declares the hdr-gain-map namespace.
    virtual bool hasGainmapFromPrimaryXmpBuf(const char* text, int length);
    // Fills `info` from the hdrgm description of a gain-map picture; fields set before a failure keep
    // their new values.
    virtual bool parseGainmapInfoFromXmpBuf(const char* text, int length, TolvaGainmapInfo& info);
    // True when the text carries Apple's HDRGainMap description in version 65536 or 131072.
    virtual bool parseGainmapFromAmpfXmpBuf(const char* text, int length);

protected:
    ~TolvaXmp() override;
};

}  // namespace android
