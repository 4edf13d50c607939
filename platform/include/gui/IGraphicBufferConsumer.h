// The consumer side of a buffer queue.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdint>
#include <gui/BufferItem.h>
#include <gui/IConsumerListener.h>
#include <ui/Fence.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String8.h>
#include <utils/Timers.h>

namespace android {

class IGraphicBufferConsumer : public virtual RefBase {
public:
    enum { STALE_BUFFER_SLOT = 1, NO_BUFFER_AVAILABLE, PRESENT_LATER };

    // OK, NO_BUFFER_AVAILABLE when nothing is queued, INVALID_OPERATION when too many are acquired.
    virtual status_t acquireBuffer(BufferItem* buffer, nsecs_t presentWhen, uint64_t maxFrameNumber = 0) = 0;
    virtual status_t releaseBuffer(int buf, uint64_t frameNumber, EGLDisplay display, EGLSyncKHR fence,
                                   const sp<Fence>& releaseFence) = 0;
    virtual status_t consumerConnect(const sp<IConsumerListener>& consumer, bool controlledByApp) = 0;
    virtual status_t consumerDisconnect() = 0;
    // Slots whose buffers were replaced or freed since the last call.
    virtual status_t getReleasedBuffers(uint64_t* slotMask) = 0;
    virtual status_t setDefaultBufferSize(uint32_t width, uint32_t height) = 0;
    virtual status_t setMaxBufferCount(int bufferCount) = 0;
    virtual status_t setMaxAcquiredBufferCount(int maxAcquiredBuffers) = 0;
    virtual status_t setConsumerName(const String8& name) = 0;
    virtual status_t setDefaultBufferFormat(PixelFormat defaultFormat) = 0;
    virtual status_t setDefaultBufferDataSpace(android_dataspace defaultDataSpace) = 0;
    virtual status_t setConsumerUsageBits(uint64_t usage) = 0;

protected:
    ~IGraphicBufferConsumer() override = default;
};

}  // namespace android
