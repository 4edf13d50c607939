// The platform media framework's codec buffer: an ABuffer with a valid range, a format and metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class MediaCodecBuffer : public RefBase {
public:
    // `format` may be null (a buffer outside any codec, e.g. over silence or bitmap pixels).
    MediaCodecBuffer(const sp<AMessage>& format, const sp<ABuffer>& buffer);

    uint8_t* base() { return mBuffer->base(); }
    uint8_t* data() { return mBuffer->data(); }
    size_t capacity() const { return mBuffer->capacity(); }
    size_t size() const { return mBuffer->size(); }
    size_t offset() const { return mBuffer->offset(); }
    // BAD_VALUE (range unchanged) when it does not fit the capacity.
    status_t setRange(size_t offset, size_t size);

    sp<AMessage> meta() { return mMeta; }
    sp<AMessage> format() { return mFormat; }
    void setFormat(const sp<AMessage>& format) { mFormat = format; }

protected:
    ~MediaCodecBuffer() override;

private:
    sp<AMessage> mMeta;
    sp<AMessage> mFormat;
    const sp<ABuffer> mBuffer;
};

}  // namespace android
