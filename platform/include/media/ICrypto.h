// The platform media framework's decryption interface: absent on this platform (always null).
#pragma once

#include <utils/RefBase.h>

namespace android {

struct ICrypto : public virtual RefBase {
protected:
    ~ICrypto() override = default;
};

}  // namespace android
