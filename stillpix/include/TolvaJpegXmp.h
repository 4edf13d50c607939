// TolvaJpegXmp: finds the first XMP APP1 packet of a JPEG and hands its text to the XMP reader.
#pragma once

#include <cstdint>

#include "TolvaXmp.h"

namespace android {

// Each call works on the caller's data; used by one thread at a time.
class TolvaJpegXmp : public TolvaXmp {
public:
    TolvaJpegXmp() = default;

    // Offset of the first XMP APP1 marker before the scan, or -1.
    int findOffsetForPrimaryXmp(const uint8_t* data, int size);
    // The XMP text of that segment (pointing into the data, xpacket instructions and trailing bytes cut).
    bool getXmpData(const uint8_t* data, int size, const char** text, int* length);
    bool hasGainmapFromPrimaryXmp(const uint8_t* data, int size);
    bool parseGainmapInfoFromXmp(const uint8_t* data, int size, TolvaGainmapInfo& info);
    bool parseGainmapFromAmpfXmp(const uint8_t* data, int size);

protected:
    ~TolvaJpegXmp() override = default;
};

}  // namespace android
