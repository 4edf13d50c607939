// The platform media framework's network service: absent on this platform (always null).
#pragma once

#include <utils/RefBase.h>

namespace android {

class MediaHTTPService : public virtual RefBase {
protected:
    ~MediaHTTPService() override = default;
};

}  // namespace android
