// The platform's service manager: remote services by name.
#pragma once

#include <binder/IBinder.h>
#include <utils/String8.h>

namespace android {

class IServiceManager : public virtual RefBase {
public:
    // The service, or null when it is not registered; never waits for it.
    virtual sp<IBinder> checkService(const String8& name) const = 0;
};

sp<IServiceManager> defaultServiceManager();

}  // namespace android
