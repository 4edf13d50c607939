// Codec2 output buffers carried in messages ("c2-buffer" objects) and the graphic buffer behind one.
#pragma once

#include <C2Buffer.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/RefBase.h>

#include <memory>

namespace android {

// A message object naming a Codec2 buffer without keeping it alive.
struct C2BufferObject : public RefBase {
    explicit C2BufferObject(const std::shared_ptr<C2Buffer>& b) : buffer(b) {}
    std::weak_ptr<C2Buffer> buffer;
};

// Sets "graphic-buffer" (a GraphicBuffer over the memory of the buffer's first graphic block) and int32
// "graphic-buffer-format" (its pixel format); "graphic-buffer-format" 0 and no picture when the buffer is null
// or has no usable graphic block.
void getGraphicBufferFromC2Buffer(const sp<AMessage>& msg, const std::shared_ptr<C2Buffer>& buffer);

}  // namespace android
