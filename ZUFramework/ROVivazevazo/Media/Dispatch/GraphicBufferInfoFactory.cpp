#include "ROVivazevazo/Media/Dispatch/GraphicBufferInfoFactory.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"

namespace ROVivazevazo {

namespace {

// Fixed-size blocks handed out and taken back under one mutex; it grows to the most records alive at once and
// keeps its blocks for the life of the process. Larger requests go to the heap.
class RecordArena {
public:
    static constexpr size_t kBlockBytes = 256;

    void* take(size_t bytes) {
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

template <typename T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(arena().take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { arena().give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const ArenaAllocator<U>&) const {
        return false;
    }
};

}  // namespace

std::shared_ptr<GraphicBufferInfo> GraphicBufferInfoFactory::BuildFromOutputChunk(
    ExportOutputType type, const std::shared_ptr<OutputChunk>& chunk, int graphicBufferIndex, bool seekCompleted) {
    switch (type) {
        case EXPORT_OUTPUT_TYPE_GRAPHIC_BUFFER: {
            auto* video = dynamic_cast<VideoOutputChunk*>(chunk.get());
            if (chunk && !video) return nullptr;
            auto info = std::allocate_shared<GraphicBufferInfo>(ArenaAllocator<GraphicBufferInfo>());
            info->fillFrom(video, graphicBufferIndex, seekCompleted);
            return info;
        }
        case EXPORT_OUTPUT_TYPE_REWRITE: {
            auto* rewrite = dynamic_cast<RewriteVideoOutputChunk*>(chunk.get());
            if (chunk && !rewrite) return nullptr;
            auto info = std::allocate_shared<RewriteBufferInfo>(ArenaAllocator<RewriteBufferInfo>());
            info->fillFrom(rewrite, seekCompleted);
            return info;
        }
    }
    return nullptr;
}

}  // namespace ROVivazevazo
