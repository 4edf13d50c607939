// The media extractor service's sync-frame decoding.
#pragma once

#include <binder/IMemory.h>

namespace platform::media {

android::sp<android::IMemory> decodeSyncFrame(const android::sp<android::IMemory>& request);

}  // namespace platform::media
