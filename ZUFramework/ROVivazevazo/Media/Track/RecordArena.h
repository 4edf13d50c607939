// Fixed-size blocks for the small shared records made per buffer and per frame (decoder records, chunks, pool
// records): one process-wide free list under a mutex that grows to the most blocks alive at once and keeps them,
// so a steady flow of records allocates nothing. Larger requests go to the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace ROVivazevazo {

void* takeRecordBlock(size_t bytes);
void giveRecordBlock(void* block, size_t bytes);

template <typename T>
struct RecordAllocator {
    using value_type = T;
    RecordAllocator() = default;
    template <typename U>
    RecordAllocator(const RecordAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(takeRecordBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { giveRecordBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const RecordAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const RecordAllocator<U>&) const {
        return false;
    }
};

// std::make_shared with the object and its count in one arena block.
template <typename T, typename... Args>
std::shared_ptr<T> makeRecordShared(Args&&... args) {
    return std::allocate_shared<T>(RecordAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace ROVivazevazo
