// The durations of an item's decoded frames by presentation time, in one array sorted by time: lookups by binary
// search, and no allocation per frame once reserved for the item's frames. Not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ROVivazevazo {

class FrameDurationMap {
public:
    void reserve(size_t count) { mEntries.reserve(count); }
    // Keeps the storage.
    void clear() { mEntries.clear(); }
    size_t size() const { return mEntries.size(); }
    // The duration stored for the time, or null.
    const int64_t* find(int64_t timeUs) const;
    // False, leaving the entry as it is, when the time has one already.
    bool insert(int64_t timeUs, int64_t durationUs);
    void erase(int64_t timeUs);

private:
    std::vector<std::pair<int64_t, int64_t>>::const_iterator lowerBound(int64_t timeUs) const;

    std::vector<std::pair<int64_t, int64_t>> mEntries;
};

}  // namespace ROVivazevazo
