// Least-recently-used record of which image contents stay loaded: bounded by entry count (type 0) or by the sum of
// the entries' memory sizes (any other type). Entries name contents; evicting one never unloads it. Lookups go
// through a hash index and recency moves are list splices: only a new entry allocates.
// "ZuGraphics" thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace ZUGraphics {

// 0 bounds the number of entries; any other value bounds the bytes.
enum CacheType : int32_t {
    CACHE_TYPE_COUNT = 0,
    CACHE_TYPE_MEMORY = 1,
};

class CacheValue {
public:
    CacheValue(int id, int memorySize) : mId(id), mMemorySize(memorySize) {}
    int getId() const { return mId; }
    int getMemorySize() const { return mMemorySize; }

private:
    int mId;
    int mMemorySize;
};

class ImageCache {
public:
    ImageCache(CacheType type, int capacity);

    // The cached value, moved to the front; empty when absent. The reference lasts until the cache changes.
    const std::shared_ptr<CacheValue>& get(int id);
    // Inserts at the front, evicting from the back as the bound needs; a cached id is replaced and moved to the
    // front without eviction.
    void put(int id, const std::shared_ptr<CacheValue>& value);
    void remove(int id);
    bool contains(int id) const { return mIndex.count(id) != 0; }
    void clear();

    int getCapacity() const { return mCapacity; }
    CacheType getCacheType() const { return mCacheType; }
    int getTotalMemorySize() const { return mTotalMemorySize; }
    size_t size() const { return mEntries.size(); }

private:
    using Entry = std::pair<int, std::shared_ptr<CacheValue>>;
    using Entries = std::list<Entry>;

    static int sizeOf(const std::shared_ptr<CacheValue>& value) { return value ? value->getMemorySize() : 0; }
    void evictBack();
    void insertFront(int id, const std::shared_ptr<CacheValue>& value);

    int mCapacity;
    std::unordered_map<int, Entries::iterator> mIndex;
    Entries mEntries;
    CacheType mCacheType;
    int mTotalMemorySize = 0;
};

}  // namespace ZUGraphics
