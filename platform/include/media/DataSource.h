// The platform media framework's random-access byte source that extractors read.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class DataSource : public virtual RefBase {
public:
    enum Flags : uint32_t {
        kWantsPrefetching = 1,
        kStreamedFromLocalHost = 2,
        kIsCachingDataSource = 4,
        kIsHTTPBasedSource = 8,
        kIsLocalFileSource = 16,
    };

    virtual status_t initCheck() const = 0;
    // Bytes read (fewer at the end), or a negative error.
    virtual ssize_t readAt(off64_t offset, void* data, size_t size) = 0;
    // OK with the size, or ERROR_UNSUPPORTED when unknown.
    virtual status_t getSize(off64_t* size) = 0;
    virtual uint32_t flags() { return 0; }
    virtual void close() {}
};

}  // namespace android
