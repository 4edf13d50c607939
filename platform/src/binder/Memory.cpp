// Stands in for the platform's shared memory: a heap is a memfd mapped shared, so its descriptor can be handed
// to another process and mapped there; pieces address ranges of it.
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>

#include <log/log.h>
#include <sys/mman.h>
#include <unistd.h>

namespace android {

namespace {
constexpr const char* kDefaultHeapName = "MemoryHeapBase";
}

// The members are set only after every step has worked; an early return leaves them at their
// initial values and closes any descriptor already made.
MemoryHeapBase::MemoryHeapBase(size_t size, uint32_t flags, const char* name) : mFlags(flags) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The upper limit keeps the rounding below from wrapping around; a mapping of length zero
    // would be refused by mmap.
    if (size == 0 || size > SIZE_MAX - page) return;
    // With 4096-byte pages, 5000 becomes 8192 and 4096 stays as it is. mSize keeps the rounded
    // figure, which munmap needs later.
    const size_t rounded = (size + page - 1) / page * page;
    int fd = memfd_create(name != nullptr ? name : kDefaultHeapName, MFD_CLOEXEC);
    if (fd < 0) {
        ALOGE("MemoryHeapBase: memfd_create failed");
        return;
    }
    if (ftruncate(fd, static_cast<off_t>(rounded)) != 0) {
        close(fd);
        return;
    }
    void* base = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return;
    }
    mFd = fd;
    mBase = base;
    mSize = rounded;
}

MemoryHeapBase::~MemoryHeapBase() {
    if (mBase != nullptr) munmap(mBase, mSize);
    if (mFd >= 0) close(mFd);
}

MemoryBase::MemoryBase(const sp<IMemoryHeap>& heap, ssize_t offset, size_t size)
    : mHeap(heap), mOffset(offset), mSize(size) {}

// Either pointer may be null, so a caller can ask for just the part it wants.
sp<IMemoryHeap> MemoryBase::getMemory(ssize_t* offset, size_t* size) const {
    if (offset != nullptr) *offset = mOffset;
    if (size != nullptr) *size = mSize;
    return mHeap;
}

// Heap and offset come from one getMemory call; a heap without a mapping gives null instead of a
// bare offset.
void* IMemory::unsecurePointer() const {
    ssize_t offset = 0;
    sp<IMemoryHeap> heap = getMemory(&offset);
    if (heap == nullptr || heap->getBase() == nullptr || offset < 0) return nullptr;
    return static_cast<uint8_t*>(heap->getBase()) + offset;
}

size_t IMemory::size() const {
    size_t size = 0;
    getMemory(nullptr, &size);
    return size;
}

ssize_t IMemory::offset() const {
    ssize_t offset = 0;
    getMemory(&offset);
    return offset;
}

}  // namespace android
