// The platform media framework's HTTP data source base. There is no HTTP stack on this platform: nothing
// makes one, the class exists for its disconnect operation.
#pragma once

#include <media/DataSource.h>

namespace android {

class HTTPBase : public DataSource {
public:
    // Ends the connection; pending and later reads fail.
    virtual void disconnect() = 0;
    uint32_t flags() override { return kWantsPrefetching | kIsHTTPBasedSource; }

protected:
    ~HTTPBase() override = default;
};

}  // namespace android
