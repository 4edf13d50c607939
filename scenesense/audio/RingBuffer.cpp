/*
 * Keeps bytes in one malloc'd block that a read and a write index walk round. A write or peek that
 * crosses the end is split into two copies, and skip is what consumes the bytes a peek has copied.
 * Equal indexes can mean empty or full, so a flag tells the two apart.
 */
#include "audio/RingBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace MediaContextAnalyzer {

RingBuffer::RingBuffer(int32_t capacity) {
    if (capacity < 1) return;
    mData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (mData != nullptr) mCapacity = capacity;
}

RingBuffer::~RingBuffer() { std::free(mData); }

int32_t RingBuffer::size() const {
    if (mFull) return mCapacity;
    if (mCapacity == 0) return 0;
    // Adding the capacity lifts a negative remainder: with capacity 8, write 2 and read 6, -4
    // becomes 4 bytes.
    return ((mWrite - mRead) % mCapacity + mCapacity) % mCapacity;
}

bool RingBuffer::write(const uint8_t* data, int32_t count) {
    if (count < 0 || data == nullptr || count > freeSpace()) return false;
    // Without this exit an empty ring, whose indexes are equal, would be marked full below.
    if (count == 0) return true;
    const int32_t first = std::min(count, mCapacity - mWrite);
    std::memcpy(mData + mWrite, data, static_cast<size_t>(first));
    std::memcpy(mData, data + first, static_cast<size_t>(count - first));
    mWrite = (mWrite + count) % mCapacity;
    mFull = mWrite == mRead;
    return true;
}

bool RingBuffer::peek(uint8_t* out, int32_t count) const {
    if (count < 0 || count > size()) return false;
    if (count == 0) return true;
    const int32_t first = std::min(count, mCapacity - mRead);
    std::memcpy(out, mData + mRead, static_cast<size_t>(first));
    std::memcpy(out + first, mData, static_cast<size_t>(count - first));
    return true;
}

void RingBuffer::skip(int32_t count) {
    if (mCapacity == 0) return;
    // The held size must be taken before the full flag is cleared, or a full ring would count as
    // empty.
    count = std::clamp(count, 0, size());
    mRead = (mRead + count) % mCapacity;
    mFull = false;
}

}  // namespace MediaContextAnalyzer
