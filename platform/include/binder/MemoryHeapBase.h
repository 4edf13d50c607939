// The platform's shared memory heap over an anonymous memory file.
#pragma once

#include <binder/IMemory.h>

namespace android {

class MemoryHeapBase : public IMemoryHeap {
public:
    // A zero-filled block of `size` bytes (rounded up to whole pages); `name` labels it. On failure the heap
    // has no descriptor and no address.
    MemoryHeapBase(size_t size, uint32_t flags = 0, const char* name = nullptr);

    int getHeapID() const override { return mFd; }
    void* getBase() const override { return mBase; }
    size_t getSize() const override { return mSize; }
    uint32_t getFlags() const { return mFlags; }

protected:
    ~MemoryHeapBase() override;

private:
    int mFd = -1;
    void* mBase = nullptr;
    size_t mSize = 0;
    uint32_t mFlags;
};

}  // namespace android
