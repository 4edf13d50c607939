// The platform's producer-side window over a buffer queue: an ANativeWindow for codecs, EGL and CPU writers.
// Called by one producer thread at a time.
#pragma once

#include <cstdint>
#include <gui/IGraphicBufferProducer.h>
#include <mutex>
#include <system/window.h>
#include <ui/GraphicBuffer.h>
#include <utils/RefBase.h>

namespace android {

// Presents the producer side of a buffer queue as an ANativeWindow, so code that knows only the C
// window struct can draw into the queue. Window callers hold buffer pointers while the queue
// counts in slots, and mSlots with slotOf links the two. The requested size, format, usage and the
// like are kept as members between calls.
class Surface : public ANativeWindow, public virtual RefBase {
public:
    explicit Surface(const sp<IGraphicBufferProducer>& bufferProducer, bool controlledByApp = false);

    sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return mProducer; }

    int connect(int api);
    int disconnect(int api);
    int setBuffersDimensions(int width, int height);
    int setBuffersFormat(int format);
    int setBufferCount(size_t count);
    int setUsage(uint64_t usage);
    int setScalingMode(int mode);
    int setBuffersDataSpace(android_dataspace dataSpace);
    int setBuffersTimestamp(int64_t timestampNs);

    int dequeueBuffer(ANativeWindowBuffer** buffer, int* fenceFd);
    int queueBuffer(ANativeWindowBuffer* buffer, int fenceFd);
    int cancelBuffer(ANativeWindowBuffer* buffer, int fenceFd);
    int query(int what, int* value) const;

protected:
    ~Surface() override;

private:
    // The hooks are static because the window struct holds plain C function pointers, which carry
    // no object; the window argument stands in for it. ANativeWindow is a non-virtual base, so a
    // static_cast leads back to the Surface.
    static int hookDequeueBuffer(ANativeWindow* window, ANativeWindowBuffer** buffer, int* fenceFd);
    static int hookQueueBuffer(ANativeWindow* window, ANativeWindowBuffer* buffer, int fenceFd);
    static int hookCancelBuffer(ANativeWindow* window, ANativeWindowBuffer* buffer, int fenceFd);
    static int hookQuery(const ANativeWindow* window, int what, int* value);
    static void hookIncRef(ANativeWindow* window);
    static void hookDecRef(ANativeWindow* window);
    static int hookPerform(ANativeWindow* window, int operation, ...);
    int slotOf(ANativeWindowBuffer* buffer) const;

    // Equals BufferQueue::NUM_BUFFER_SLOTS and the bit width of mDequeued, so the three must
    // change together. Slot 40, for example, is bit 1ULL << 40, which a 32-bit shift could not
    // form.
    enum { kNumSlots = 64 };
    const sp<IGraphicBufferProducer> mProducer;
    mutable std::mutex mLock;
    sp<GraphicBuffer> mSlots[kNumSlots];
    uint64_t mDequeued = 0;  // slots whose buffers are in the producer's hands
    uint32_t mReqWidth = 0;
    uint32_t mReqHeight = 0;
    PixelFormat mReqFormat = 0;
    uint64_t mReqUsage = 0;
    int mScalingMode = NATIVE_WINDOW_SCALING_MODE_FREEZE;
    android_dataspace mDataSpace = HAL_DATASPACE_UNKNOWN;
    int64_t mTimestamp = 0;
    // Kept apart from mTimestamp because 0 can be a real time and so cannot mean "not set".
    bool mTimestampSet = false;  // otherwise the queue stamps the buffer
    // 0 means no connection, as the platform's NATIVE_WINDOW_API constants start at 1.
    int mConnectedApi = 0;
};

}  // namespace android
