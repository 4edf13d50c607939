// The platform's sorted key-to-value vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace android {

template <typename KEY, typename VALUE>
class KeyedVector {
public:
    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }
    void clear() { mItems.clear(); }

    // Index of the key, or a negative value when it is absent.
    ssize_t indexOfKey(const KEY& key) const {
        auto it = find(key);
        return it != mItems.end() && it->first == key ? static_cast<ssize_t>(it - mItems.begin()) : -1;
    }
    const KEY& keyAt(size_t index) const { return mItems[index].first; }
    const VALUE& valueAt(size_t index) const { return mItems[index].second; }
    VALUE& editValueAt(size_t index) { return mItems[index].second; }
    // The key must be present.
    const VALUE& valueFor(const KEY& key) const { return mItems[static_cast<size_t>(indexOfKey(key))].second; }

    // Adds or replaces; the index of the item.
    ssize_t add(const KEY& key, const VALUE& value) { return replaceValueFor(key, value); }
    ssize_t replaceValueFor(const KEY& key, const VALUE& value) {
        auto it = find(key);
        if (it != mItems.end() && it->first == key) {
            it->second = value;
        } else {
            it = mItems.insert(it, std::make_pair(key, value));
        }
        return static_cast<ssize_t>(it - mItems.begin());
    }
    // The removed index, or a negative value when the key was absent.
    ssize_t removeItem(const KEY& key) {
        const ssize_t index = indexOfKey(key);
        if (index >= 0) mItems.erase(mItems.begin() + index);
        return index;
    }

private:
    using Item = std::pair<KEY, VALUE>;
    typename std::vector<Item>::const_iterator find(const KEY& key) const {
        return std::lower_bound(mItems.begin(), mItems.end(), key,
                                [](const Item& item, const KEY& k) { return item.first < k; });
    }
    typename std::vector<Item>::iterator find(const KEY& key) {
        return std::lower_bound(mItems.begin(), mItems.end(), key,
                                [](const Item& item, const KEY& k) { return item.first < k; });
    }

    std::vector<Item> mItems;
};

}  // namespace android
