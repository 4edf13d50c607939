// Conversions between the plain records of TolvaNdk.h and the library's frames, user data and gain-map records.
#pragma once

#include <utils/StrongPointer.h>

#include "TolvaFrame.h"
#include "TolvaGainmapInfo.h"
#include "TolvaNdk.h"
#include "TolvaUserData.h"

namespace android {

// Version-1 records. Stateless.
class TolvaEncoderUtilsNdk {
public:
    // Wraps the caller's pixels; null for a null record, a refused geometry or pixels shorter than it.
    static sp<TolvaFrame> convertFrameTo(tolva_frame* frame);
    static sp<TolvaUserData> convertUserDataTo(tolva_user_data* userData);
    // Numbers go to channel 0.
    static TolvaGainmapInfo convertGainmapInfoTo(tolva_gainmap_info* info);
};

// Version-2 records. Stateless.
class TolvaEncoderUtilsNdkV2 {
public:
    static sp<TolvaFrame> convertFrameTo(tolva_raw_image* image);
    // A calloc'ed record with malloc'ed copies of the pixels, ICC and EXIF; null for a null frame or no memory.
    static tolva_raw_image* convertFrameNdkTo(const sp<TolvaFrame>& frame);
    static sp<TolvaUserData> convertUserDataTo(tolva_mem_block* userData);
    // Numbers fill all three channels.
    static TolvaGainmapInfo convertGainmapInfoTo(tolva_gainmap_info* info);
    static tolva_gainmap_info* convertGainmapInfoNdkTo(const TolvaGainmapInfo* info);
    static void releaseRawImage(tolva_raw_image* image);
    static void releaseGainmapInfo(tolva_gainmap_info* info);
};

namespace ndk {

// True when `size` bytes cover the planes that the format lays out at this stride and elevation.
bool coversGeometry(int32_t format, int32_t stride, int32_t elevation, int32_t size);
// The record's version text, read up to its 16 bytes.
std::string versionOf(const tolva_gainmap_info& info);
// Fills the single-channel record from channel 0 of the library's; the version only when it fits.
void fillGainmapInfo(const TolvaGainmapInfo& info, tolva_gainmap_info* out);
// A metadata entry is usable when it points somewhere and its size stays within its capacity.
bool entryUsable(const tolva_mem_block& entry);

}  // namespace ndk
}  // namespace android
