/*
 * Manages one block from the C allocator and releases it with free, so a buffer passed to
 * setBuffer must come from malloc as well.
 */
#include "pipe/FrameBufferType.h"

#include <cstdlib>

namespace MediaContextAnalyzer {

FrameBufferType::FrameBufferType(int32_t size) {
    if (size > 0) mBuffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (mBuffer) mBufferSize = size;
}

FrameBufferType::~FrameBufferType() { free(mBuffer); }

uint8_t* FrameBufferType::allocBuffer(int32_t size) {
    return size > 0 ? static_cast<uint8_t*>(malloc(static_cast<size_t>(size))) : nullptr;
}

void FrameBufferType::setBuffer(uint8_t* buffer, int32_t size) {
    // Passing the held buffer again only updates its size; freeing it would leave mBuffer
    // dangling.
    if (buffer != mBuffer) free(mBuffer);
    mBuffer = buffer;
    mBufferSize = buffer ? size : 0;
}

}  // namespace MediaContextAnalyzer
