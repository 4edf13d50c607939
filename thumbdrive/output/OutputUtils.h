// Helpers of the output stage used across the library.
#pragma once

#include <media/stagefright/foundation/AMessage.h>

namespace android {

// Whether a video format describes HDR content.
bool isHdr(const sp<AMessage>& format);

// Posts the message, waits for the reply and returns its "err": the post's failure, or INT32_MIN for a missing
// reply or "err". The library's own symbols, hidden from the engine's functions of the same name.
__attribute__((visibility("hidden"))) status_t postAndAwaitResult(const sp<AMessage>& msg, sp<AMessage>* response);
__attribute__((visibility("hidden"))) status_t postAndAwaitResult(const sp<AMessage>& msg);

}  // namespace android
