/*
 * Decides from a format's entries whether it is HDR, and turns a posted message's reply into a
 * plain status.
 */
#include "output/OutputUtils.h"

#include <climits>

namespace android {

bool isHdr(const sp<AMessage>& format) {
    if (format == nullptr) return false;
    int32_t isHdr;
    if (format->findInt32("android._is-hdr", &isHdr)) return isHdr != 0;
    // Without the explicit flag, HDR metadata counts only when no "color-transfer" entry is
    // present.
    if (format->contains("hdr-static-info") || format->contains("hdr10-plus-info")) {
        return !format->contains("color-transfer");
    }
    return false;
}

status_t postAndAwaitResult(const sp<AMessage>& msg, sp<AMessage>* response) {
    status_t err = msg->postAndAwaitResponse(response);
    if (err != OK) return err;
    if (*response == nullptr || !(*response)->findInt32("err", &err)) return INT32_MIN;
    return err;
}

status_t postAndAwaitResult(const sp<AMessage>& msg) {
    sp<AMessage> response;
    return postAndAwaitResult(msg, &response);
}

}  // namespace android
