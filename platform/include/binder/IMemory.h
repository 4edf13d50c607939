// The platform's shared memory: a heap (one mapped block another process may map too) and pieces of it.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <utils/RefBase.h>

namespace android {

class IMemoryHeap : public virtual RefBase {
public:
    // Descriptor of the block (-1 when the heap failed), its mapped address (null then) and size.
    virtual int getHeapID() const = 0;
    virtual void* getBase() const = 0;
    virtual size_t getSize() const = 0;
};

class IMemory : public virtual RefBase {
public:
    // The heap with this piece's offset and size in it.
    virtual sp<IMemoryHeap> getMemory(ssize_t* offset = nullptr, size_t* size = nullptr) const = 0;
    // Address of the piece in this process (null when the heap failed). The size is the caller's to check.
    void* unsecurePointer() const;
    size_t size() const;
    ssize_t offset() const;
};

}  // namespace android
