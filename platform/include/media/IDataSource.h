// The platform media framework's data source handed across processes by the extractor service.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class IDataSource : public virtual RefBase {
public:
    // Bytes read (fewer at the end), or a negative error.
    virtual ssize_t readAt(off64_t offset, void* data, size_t size) = 0;
    virtual status_t getSize(off64_t* size) = 0;
    virtual uint32_t getFlags() = 0;
    virtual void close() = 0;
};

}  // namespace android
