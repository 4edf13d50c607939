// The platform's network service handed to URL data sources; there is no network stack here, callers pass null.
#pragma once

#include <utils/RefBase.h>

namespace android {

class IMediaHTTPService : public virtual RefBase {
protected:
    ~IMediaHTTPService() override = default;
};

}  // namespace android
