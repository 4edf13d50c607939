// The platform media framework's H.264 helpers, here only the IDR test of an access unit.
#pragma once

#include <cstdint>
#include <media/stagefright/foundation/ABuffer.h>

namespace android {

// True when the start-code access unit holds a NAL unit of type 5 (IDR slice).
bool IsIDR(const uint8_t* data, size_t size);
inline bool IsIDR(const sp<ABuffer>& accessUnit) {
    return accessUnit != nullptr && IsIDR(accessUnit->data(), accessUnit->size());
}

}  // namespace android
