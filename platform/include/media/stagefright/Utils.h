// The platform media framework's conversions between track metadata and format messages.
#pragma once

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Errors.h>

namespace android {

// Builds the codec format of a track: "mime", sizes, rates, colour keys and the codec-specific data split
// into "csd-0", "csd-1", ... (H.264: SPS then PPS, with start codes; HEVC: one buffer of all parameter sets).
status_t convertMetaDataToMessage(const MetaDataBase* meta, sp<AMessage>* format);
status_t convertMetaDataToMessage(const sp<MetaData>& meta, sp<AMessage>* format);
// The reverse, for the keys that have a metadata counterpart.
void convertMessageToMetaData(const sp<AMessage>& format, sp<MetaData>& meta);

}  // namespace android
