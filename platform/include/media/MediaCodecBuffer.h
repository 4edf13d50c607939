// The platform media framework's codec buffer: an ABuffer with a valid range, a format and metadata.
// Not thread-safe: used by whoever owns it at the time (the codec or its client).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

class C2Buffer;

namespace android {

class GraphicBuffer;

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

    // A decoded video frame (a format of raw video with "width", "height" and "color-format") as a
    // Codec2 buffer of one graphic block over framePicture(); null for other buffers.
    std::shared_ptr<C2Buffer> asC2Buffer();
    // Platform-layer extension: the decoded video frame copied into a YCbCr graphics buffer (NV12, or
    // P010 for 10-bit frames), made again after the range was set; null for other buffers.
    sp<GraphicBuffer> framePicture();

protected:
    ~MediaCodecBuffer() override;

private:
    sp<AMessage> mMeta;
    sp<GraphicBuffer> mPicture;
    bool mPictureCurrent = false;
    sp<AMessage> mFormat;
    const sp<ABuffer> mBuffer;
};

}  // namespace android
