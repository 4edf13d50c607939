// A first-in first-out ring of shared pointers over one preallocated array: taking from the front and giving at
// the back never allocate; only `reserve` (and a push into a full ring, which doubles it) does. Not locked: the
// owning pool guards it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace ROVivazevazo {

template <typename T>
class BufferRing {
public:
    void reserve(size_t capacity) {
        if (capacity <= mSlots.size()) return;
        std::vector<std::shared_ptr<T>> slots(capacity);
        for (size_t i = 0; i < mSize; ++i)
            slots[i] = std::move(mSlots[(mHead + i) % mSlots.size()]);
        mSlots = std::move(slots);
        mHead = 0;
    }
    void pushBack(std::shared_ptr<T> value) {
        if (mSize == mSlots.size()) reserve(mSlots.empty() ? 1 : mSlots.size() * 2);
        mSlots[(mHead + mSize) % mSlots.size()] = std::move(value);
        ++mSize;
    }
    // The front entry, removed; null when empty.
    std::shared_ptr<T> popFront() {
        if (mSize == 0) return nullptr;
        std::shared_ptr<T> value = std::move(mSlots[mHead]);
        mHead = (mHead + 1) % mSlots.size();
        --mSize;
        return value;
    }
    const std::shared_ptr<T>& front() const { return mSlots[mHead]; }
    // Drops every entry and keeps the array.
    void clear() {
        while (mSize > 0)
            popFront();
        mHead = 0;
    }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

private:
    std::vector<std::shared_ptr<T>> mSlots;
    size_t mHead = 0;
    size_t mSize = 0;
};

}  // namespace ROVivazevazo
