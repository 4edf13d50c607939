// The platform's HIDL base interface, here only with its death notification.
#pragma once

#include <hidl/HidlSupport.h>

#include <mutex>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct IBase : public virtual RefBase {
    // Registers `recipient` (held weakly) to hear once of this service's death with `cookie`.
    virtual bool linkToDeath(const sp<hardware::hidl_death_recipient>& recipient, uint64_t cookie);
    virtual bool unlinkToDeath(const sp<hardware::hidl_death_recipient>& recipient);
    // Delivers the death to every linked recipient once (the platform layer's test hook calls it).
    void deliverDeath();

private:
    struct Link {
        wp<hardware::hidl_death_recipient> recipient;
        uint64_t cookie;
    };
    std::mutex mLinkLock;
    std::vector<Link> mLinks;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
