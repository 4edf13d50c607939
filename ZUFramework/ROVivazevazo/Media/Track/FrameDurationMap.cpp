/*
 * Keeps one duration per presentation time in a sorted array; find and erase share a binary search
 * that relies on the order insert maintains.
 */
#include "ROVivazevazo/Media/Track/FrameDurationMap.h"

#include <algorithm>

namespace ROVivazevazo {

std::vector<std::pair<int64_t, int64_t>>::const_iterator FrameDurationMap::lowerBound(int64_t timeUs) const {
    return std::lower_bound(mEntries.begin(), mEntries.end(), timeUs,
                            [](const std::pair<int64_t, int64_t>& entry, int64_t t) { return entry.first < t; });
}

const int64_t* FrameDurationMap::find(int64_t timeUs) const {
    auto it = lowerBound(timeUs);
    // The pointer leads into the array, so a later insert or erase can invalidate it.
    return it != mEntries.end() && it->first == timeUs ? &it->second : nullptr;
}

bool FrameDurationMap::insert(int64_t timeUs, int64_t durationUs) {
    // Frames come in decoding order, close to presentation order: the place is found from the end.
    auto it = mEntries.end();
    while (it != mEntries.begin() && (it - 1)->first > timeUs) --it;
    // With 0, 10, 30 stored, inserting 20 or 10 stops at the same place, right after 10; only for
    // 10 is the neighbour a duplicate.
    if (it != mEntries.begin() && (it - 1)->first == timeUs) return false;
    mEntries.insert(it, {timeUs, durationUs});
    return true;
}

void FrameDurationMap::erase(int64_t timeUs) {
    auto it = lowerBound(timeUs);
    if (it != mEntries.end() && it->first == timeUs) mEntries.erase(it);
}

}  // namespace ROVivazevazo
