// The platform media framework's media buffer: owned memory, or an ABuffer it keeps alive.
#pragma once

#include <atomic>
#include <media/stagefright/MediaBufferBase.h>
#include <utils/RefBase.h>

namespace android {

struct ABuffer;

class MediaBuffer : public MediaBufferBase {
public:
    explicit MediaBuffer(size_t size);
    explicit MediaBuffer(const sp<ABuffer>& buffer);
    // Wraps memory the caller keeps alive.
    MediaBuffer(void* data, size_t size);

    static MediaBuffer* Create(size_t size) { return new MediaBuffer(size); }

    void* data() const override { return mData; }
    size_t size() const override { return mSize; }
    size_t range_offset() const override { return mRangeOffset; }
    size_t range_length() const override { return mRangeLength; }
    void set_range(size_t offset, size_t length) override;
    MetaDataBase& meta_data() override { return mMeta; }
    void release() override;
    void add_ref() override { mRefCount.fetch_add(1); }
    int refcount() const override { return mRefCount.load(); }

protected:
    ~MediaBuffer() override;
    // Wraps other memory the subclass keeps alive, its whole range valid.
    void rewrap(void* data, size_t size);
    // Runs when release() finds no reference left; frees the buffer unless a subclass keeps it for reuse.
    virtual void lastReleased() { delete this; }

private:
    void* mData;
    size_t mSize;
    size_t mRangeOffset;
    size_t mRangeLength;
    bool mOwnsData;
    sp<ABuffer> mBuffer;
    MetaDataBase mMeta;
    std::atomic<int> mRefCount{0};
};

}  // namespace android
