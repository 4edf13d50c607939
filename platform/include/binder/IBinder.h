// The platform's remote object handle, here only with its death notification.
#pragma once

#include <cstdint>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class IBinder : public virtual RefBase {
public:
    class DeathRecipient : public virtual RefBase {
    public:
        virtual void binderDied(const wp<IBinder>& who) = 0;
    };

    // Registers `recipient` (held weakly) to hear once of this object's death.
    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) = 0;
    // NAME_NOT_FOUND when the recipient is not (or no longer) linked.
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                                   wp<DeathRecipient>* outRecipient = nullptr) = 0;
};

}  // namespace android
