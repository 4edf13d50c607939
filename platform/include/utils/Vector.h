// The platform's vector container, a thin layer over std::vector.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace android {

// Offers the platform's vector method names over a std::vector, which owns the items and sets the
// rules. Indexes are not checked, so callers must stay within size(). Adding, inserting or
// removing items can invalidate pointers from array(), references and iterators taken earlier.
template <typename T>
class Vector {
public:
    Vector() = default;

    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }
    bool empty() const { return mItems.empty(); }
    void clear() { mItems.clear(); }

    const T& itemAt(size_t index) const { return mItems[index]; }
    T& editItemAt(size_t index) { return mItems[index]; }
    const T& operator[](size_t index) const { return mItems[index]; }
    T& operator[](size_t index) { return mItems[index]; }
    // Needs a non-empty vector, as does editTop().
    const T& top() const { return mItems.back(); }
    T& editTop() { return mItems.back(); }
    const T* array() const { return mItems.data(); }
    T* editArray() { return mItems.data(); }

    // Appends; returns the new item's index.
    ssize_t add(const T& item) {
        mItems.push_back(item);
        return static_cast<ssize_t>(mItems.size() - 1);
    }
    void push_back(const T& item) { mItems.push_back(item); }
    // Shifts every existing item by one, so the cost grows with the size.
    void push_front(const T& item) { mItems.insert(mItems.begin(), item); }
    ssize_t insertAt(const T& item, size_t index, size_t numItems = 1) {
        // index may equal size(), which appends. Inserting x at 1 with numItems 2 turns {a, b}
        // into {a, x, x, b}.
        mItems.insert(mItems.begin() + static_cast<std::ptrdiff_t>(index), numItems, item);
        return static_cast<ssize_t>(index);
    }
    ssize_t removeAt(size_t index) { return removeItemsAt(index, 1); }
    ssize_t removeItemsAt(size_t index, size_t count = 1) {
        // Erases the half-open range from index to index + count, which must not pass size():
        // removeItemsAt(1, 2) on {a, b, c, d} leaves {a, d}.
        mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(index),
                     mItems.begin() + static_cast<std::ptrdiff_t>(index + count));
        return static_cast<ssize_t>(index);
    }
    ssize_t resize(size_t size) {
        // Growing adds value-initialized items, zero for plain numbers; shrinking destroys the
        // items at the end.
        mItems.resize(size);
        return static_cast<ssize_t>(size);
    }

    typename std::vector<T>::iterator begin() { return mItems.begin(); }
    typename std::vector<T>::iterator end() { return mItems.end(); }
    typename std::vector<T>::const_iterator begin() const { return mItems.begin(); }
    typename std::vector<T>::const_iterator end() const { return mItems.end(); }

private:
    std::vector<T> mItems;
};

}  // namespace android
