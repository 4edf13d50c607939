// Stands in for the platform media framework's byte buffer; plain heap memory.
#include <media/stagefright/foundation/ABuffer.h>

#include <cstdlib>
#include <cstring>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

namespace android {

// A capacity of 0 still allocates one byte, so data is non-null and the check below fails on
// exhausted memory alone. The bytes start zeroed.
ABuffer::ABuffer(size_t capacity)
    : mData(static_cast<uint8_t*>(calloc(capacity ? capacity : 1, 1))), mCapacity(capacity), mRangeOffset(0),
      mRangeLength(capacity), mInt32Data(0), mOwnsData(true) {
    CHECK(mData != nullptr);
}

// Wraps the caller's memory without owning it, so that memory must outlive the buffer.
ABuffer::ABuffer(void* data, size_t capacity)
    : mData(static_cast<uint8_t*>(data)), mCapacity(capacity), mRangeOffset(0), mRangeLength(capacity),
      mInt32Data(0), mOwnsData(false) {}

ABuffer::~ABuffer() {
    if (mOwnsData) free(mData);
}

sp<ABuffer> ABuffer::CreateAsCopy(const void* data, size_t capacity) {
    sp<ABuffer> res = new ABuffer(capacity);
    // Skipped for size 0, where data may be null.
    if (capacity) memcpy(res->data(), data, capacity);
    return res;
}

void ABuffer::setRange(size_t offset, size_t size) {
    CHECK(offset <= mCapacity);
    // Subtracting cannot wrap after the first check, whereas offset + size could.
    CHECK(size <= mCapacity - offset);
    mRangeOffset = offset;
    mRangeLength = size;
}

sp<AMessage> ABuffer::meta() {
    // Created on first use, then shared by later calls.
    if (mMeta == nullptr) mMeta = new AMessage;
    return mMeta;
}

}  // namespace android
