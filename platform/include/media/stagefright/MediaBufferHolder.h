// The platform's holder of a media buffer inside a message or buffer meta ("mediaBufferHolder"): keeps one
// reference to the buffer for as long as the holder lives.
#pragma once

#include <media/stagefright/MediaBufferBase.h>
#include <utils/RefBase.h>

namespace android {

struct MediaBufferHolder : public RefBase {
    explicit MediaBufferHolder(MediaBufferBase* buffer) : mMediaBuffer(buffer) {
        if (mMediaBuffer != nullptr) mMediaBuffer->add_ref();
    }
    MediaBufferBase* mediaBuffer() const { return mMediaBuffer; }

protected:
    ~MediaBufferHolder() override {
        if (mMediaBuffer != nullptr) mMediaBuffer->release();
    }

private:
    MediaBufferBase* mMediaBuffer;
};

}  // namespace android
