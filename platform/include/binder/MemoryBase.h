// A piece of a shared memory heap: offset and size inside it.
#pragma once

#include <binder/IMemory.h>

namespace android {

class MemoryBase : public IMemory {
public:
    MemoryBase(const sp<IMemoryHeap>& heap, ssize_t offset, size_t size);
    sp<IMemoryHeap> getMemory(ssize_t* offset = nullptr, size_t* size = nullptr) const override;

private:
    sp<IMemoryHeap> mHeap;
    ssize_t mOffset;
    size_t mSize;
};

}  // namespace android
