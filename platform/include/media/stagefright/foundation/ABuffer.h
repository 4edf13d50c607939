// The platform media framework's byte buffer: owned or wrapped memory with a valid range and a lazily
// made metadata message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utils/RefBase.h>

namespace android {

struct AMessage;

struct ABuffer : public RefBase {
    // Owned, zero-filled memory; range (0, capacity).
    explicit ABuffer(size_t capacity);
    // Wraps memory the caller keeps alive; range (0, capacity).
    ABuffer(void* data, size_t capacity);

    static sp<ABuffer> CreateAsCopy(const void* data, size_t capacity);

    uint8_t* base() { return mData; }
    uint8_t* data() { return mData + mRangeOffset; }
    const uint8_t* base() const { return mData; }
    const uint8_t* data() const { return mData + mRangeOffset; }
    size_t capacity() const { return mCapacity; }
    size_t size() const { return mRangeLength; }
    size_t offset() const { return mRangeOffset; }

    // The range must lie inside the capacity (CHECK).
    void setRange(size_t offset, size_t size);

    void setInt32Data(int32_t data) { mInt32Data = data; }
    int32_t int32Data() const { return mInt32Data; }

    sp<AMessage> meta();

protected:
    ~ABuffer() override;

private:
    sp<AMessage> mMeta;
    uint8_t* mData;
    size_t mCapacity;
    size_t mRangeOffset;
    size_t mRangeLength;
    int32_t mInt32Data;
    bool mOwnsData;

    ABuffer(const ABuffer&) = delete;
    ABuffer& operator=(const ABuffer&) = delete;
};

}  // namespace android
