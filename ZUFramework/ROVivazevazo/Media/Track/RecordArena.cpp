/*
 * Recycles small blocks through a locked free list; a block's size is not recorded, so it must be
 * given back with the byte count it was taken with.
 */
#include "ROVivazevazo/Media/Track/RecordArena.h"

#include <mutex>
#include <new>
#include <vector>

namespace ROVivazevazo {

namespace {

class RecordArena {
public:
    static constexpr size_t kBlockBytes = 256;

    void* take(size_t bytes) {
        // Requests up to 256 bytes all get a full 256-byte block, so any free block fits any of
        // them; 257 bytes go to the heap and are deleted when given back.
        if (bytes > kBlockBytes) return ::operator new(bytes);
        std::lock_guard<std::mutex> l(mLock);
        if (mFree.empty()) {
            // Room for every block ever made, so that giving one back never allocates.
            mFree.reserve(++mBlockCount);
            return ::operator new(kBlockBytes);
        }
        void* block = mFree.back();
        mFree.pop_back();
        return block;
    }
    void give(void* block, size_t bytes) {
        if (bytes > kBlockBytes) {
            ::operator delete(block);
            return;
        }
        std::lock_guard<std::mutex> l(mLock);
        mFree.push_back(block);
    }

private:
    std::mutex mLock;
    std::vector<void*> mFree;
    size_t mBlockCount = 0;
};

RecordArena& arena() {
    // Never destroyed: records may outlive static destruction.
    static RecordArena* const instance = new RecordArena;
    return *instance;
}

}  // namespace

void* takeRecordBlock(size_t bytes) { return arena().take(bytes); }

void giveRecordBlock(void* block, size_t bytes) { arena().give(block, bytes); }

}  // namespace ROVivazevazo
