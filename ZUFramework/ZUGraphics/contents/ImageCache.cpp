/*
 * Keeps a list in order of use, newest at the front, and a hash index from id to list position.
 * Splicing moves a node without invalidating its iterator, so the index stays right when get or
 * put reorders entries. When bounded by memory, mTotalMemorySize follows the sum of the entry
 * sizes.
 */
#include "ImageCache.h"

#define LOG_TAG "ImageCache"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

ImageCache::ImageCache(CacheType type, int capacity) : mCapacity(capacity), mCacheType(type) {}

const std::shared_ptr<CacheValue>& ImageCache::get(int id) {
    static const std::shared_ptr<CacheValue> kAbsent;
    auto found = mIndex.find(id);
    if (found == mIndex.end()) return kAbsent;
    if (found->second != mEntries.begin()) mEntries.splice(mEntries.begin(), mEntries, found->second);
    return found->second->second;
}

void ImageCache::put(int id, const std::shared_ptr<CacheValue>& value) {
    auto found = mIndex.find(id);
    if (found != mIndex.end()) {
        Entry& entry = *found->second;
        if (mCacheType != CACHE_TYPE_COUNT) mTotalMemorySize += sizeOf(value) - sizeOf(entry.second);
        entry.second = value;
        mEntries.splice(mEntries.begin(), mEntries, found->second);
        return;
    }
    if (mCacheType == CACHE_TYPE_COUNT) {
        // Without this check a capacity of 0 would call evictBack on an empty list.
        if (mCapacity <= 0) return;
        if (static_cast<int>(mEntries.size()) >= mCapacity) evictBack();
        insertFront(id, value);
        return;
    }
    const int size = sizeOf(value);
    // A value larger than the whole cache is refused before it pushes anything out. With capacity
    // 100 and 90 in use, a size of 30 passes and evicts from the back until 30 is free.
    if (size > mCapacity) {
        ZUG_LOGD("[%s] %s : Invalid size for caching, Capacity %d, MemorySize : %d", mCapacity, size);
        return;
    }
    while (!mEntries.empty() && mCapacity - mTotalMemorySize < size) evictBack();
    mTotalMemorySize += size;
    insertFront(id, value);
}

void ImageCache::remove(int id) {
    auto found = mIndex.find(id);
    if (found == mIndex.end()) return;
    if (mCacheType != CACHE_TYPE_COUNT) mTotalMemorySize -= sizeOf(found->second->second);
    mEntries.erase(found->second);
    mIndex.erase(found);
}

void ImageCache::clear() {
    mIndex.clear();
    mEntries.clear();
    mTotalMemorySize = 0;
}

void ImageCache::evictBack() { remove(mEntries.back().first); }

void ImageCache::insertFront(int id, const std::shared_ptr<CacheValue>& value) {
    mEntries.emplace_front(id, value);
    mIndex.emplace(id, mEntries.begin());
}

}  // namespace ZUGraphics
