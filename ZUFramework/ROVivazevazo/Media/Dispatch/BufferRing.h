// A first-in first-out ring over one preallocated array: taking from the front and giving at the back never
// allocate; only `reserve` (and a push into a full ring, which doubles it) does. Not locked: the owning pool
// guards it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace ROVivazevazo {

template <typename Value>
class FifoRing {
public:
    void reserve(size_t capacity) {
        if (capacity <= mSlots.size()) return;
        std::vector<Value> slots(capacity);
        for (size_t i = 0; i < mSize; ++i)
            slots[i] = std::move(mSlots[wrap(mHead + i)]);
        mSlots = std::move(slots);
        mHead = 0;
    }
    void pushBack(Value value) {
        if (mSize == mSlots.size()) reserve(mSlots.empty() ? 1 : mSlots.size() * 2);
        mSlots[wrap(mHead + mSize)] = std::move(value);
        ++mSize;
    }
    // The front entry, removed; a default value when empty.
    Value popFront() {
        if (mSize == 0) return Value();
        Value value = std::move(mSlots[mHead]);
        mHead = wrap(mHead + 1);
        --mSize;
        return value;
    }
    const Value& front() const { return mSlots[mHead]; }
    // The entry at that position from the front; position < size().
    const Value& at(size_t position) const { return mSlots[wrap(mHead + position)]; }
    // Drops every entry and keeps the array.
    void clear() {
        while (mSize > 0)
            popFront();
        mHead = 0;
    }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

private:
    // A position below twice the capacity, folded into the array without a division.
    size_t wrap(size_t position) const { return position >= mSlots.size() ? position - mSlots.size() : position; }

    std::vector<Value> mSlots;
    size_t mHead = 0;
    size_t mSize = 0;
};

// A ring of shared pointers; popFront gives null when empty.
template <typename T>
using BufferRing = FifoRing<std::shared_ptr<T>>;

}  // namespace ROVivazevazo
