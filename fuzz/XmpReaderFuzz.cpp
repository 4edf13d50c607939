// The XMP reader on arbitrary text: the primary-picture check, the gain-map parameters and Apple's
// HDRGainMap description.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "TolvaGainmapInfo.h"
#include "TolvaXmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    android::sp<android::TolvaXmp> xmp = new android::TolvaXmp();
    xmp->hasGainmapFromPrimaryXmpBuf(text, length);
    android::TolvaGainmapInfo info;
    xmp->parseGainmapInfoFromXmpBuf(text, length, info);
    xmp->parseGainmapFromAmpfXmpBuf(text, length);
    return 0;
}
