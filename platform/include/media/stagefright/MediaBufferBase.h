// The platform media framework's media buffer interface: one sample's bytes with a valid range and
// per-sample metadata ('time', 'sync', ...).
#pragma once

#include <cstddef>
#include <media/stagefright/MetaDataBase.h>

namespace android {

class MediaBufferBase {
public:
    // A new buffer of `size` bytes; free it with release().
    static MediaBufferBase* Create(size_t size);

    virtual void* data() const = 0;
    virtual size_t size() const = 0;
    virtual size_t range_offset() const = 0;
    virtual size_t range_length() const = 0;
    // The range must lie inside the buffer (CHECK).
    virtual void set_range(size_t offset, size_t length) = 0;
    virtual MetaDataBase& meta_data() = 0;
    // Drops one reference taken with add_ref, or frees the buffer when none is left.
    virtual void release() = 0;
    virtual void add_ref() = 0;
    virtual int refcount() const = 0;

protected:
    MediaBufferBase() = default;
    virtual ~MediaBufferBase() = default;

private:
    MediaBufferBase(const MediaBufferBase&) = delete;
    MediaBufferBase& operator=(const MediaBufferBase&) = delete;
};

}  // namespace android
