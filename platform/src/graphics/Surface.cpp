// Stands in for the platform's Surface: the native-window interface over a buffer queue producer.
#include <gui/Surface.h>

#include <cstdarg>

#define LOG_TAG "Surface"
#include <log/log.h>

namespace android {

// Fills the ANativeWindow function table, so callers that hold only an ANativeWindow pointer reach
// this object through the static hooks, which cast it back and forward to the member functions.
// The bool argument is ignored.
Surface::Surface(const sp<IGraphicBufferProducer>& bufferProducer, bool) : mProducer(bufferProducer) {
    ANativeWindow::dequeueBuffer = hookDequeueBuffer;
    ANativeWindow::queueBuffer = hookQueueBuffer;
    ANativeWindow::cancelBuffer = hookCancelBuffer;
    ANativeWindow::query = hookQuery;
    ANativeWindow::incRef = hookIncRef;
    ANativeWindow::decRef = hookDecRef;
    ANativeWindow::perform = hookPerform;
}

Surface::~Surface() {
    // mConnectedApi is nonzero only between a successful connect and a successful disconnect, so a
    // surface that was never connected, or is already disconnected, makes no call here.
    if (mConnectedApi != 0 && mProducer != nullptr) mProducer->disconnect(mConnectedApi);
}

int Surface::hookDequeueBuffer(ANativeWindow* w, ANativeWindowBuffer** b, int* fenceFd) {
    return static_cast<Surface*>(w)->dequeueBuffer(b, fenceFd);
}
int Surface::hookQueueBuffer(ANativeWindow* w, ANativeWindowBuffer* b, int fenceFd) {
    return static_cast<Surface*>(w)->queueBuffer(b, fenceFd);
}
int Surface::hookCancelBuffer(ANativeWindow* w, ANativeWindowBuffer* b, int fenceFd) {
    return static_cast<Surface*>(w)->cancelBuffer(b, fenceFd);
}
int Surface::hookQuery(const ANativeWindow* w, int what, int* value) {
    return static_cast<const Surface*>(w)->query(what, value);
}
// References taken through the C interface count on the same strong count that sp<Surface> uses,
// so either kind of holder keeps the object alive.
void Surface::hookIncRef(ANativeWindow* w) { static_cast<Surface*>(w)->incStrong(w); }
void Surface::hookDecRef(ANativeWindow* w) { static_cast<Surface*>(w)->decStrong(w); }

// The variadic arguments must be read with exactly the types the caller passed for that operation.
// An operation without a case leaves result at BAD_VALUE.
int Surface::hookPerform(ANativeWindow* w, int operation, ...) {
    Surface* s = static_cast<Surface*>(w);
    va_list ap;
    va_start(ap, operation);
    int result = BAD_VALUE;
    switch (operation) {
        case NATIVE_WINDOW_SET_USAGE: result = s->setUsage(va_arg(ap, uint64_t)); break;
        case NATIVE_WINDOW_SET_BUFFERS_TIMESTAMP: result = s->setBuffersTimestamp(va_arg(ap, int64_t)); break;
        case NATIVE_WINDOW_SET_BUFFERS_DIMENSIONS: {
            // Width is read in a statement of its own because C++ doesn't fix the order in which
            // function arguments are evaluated; two va_arg reads in one call could swap width and
            // height.
            const int width = va_arg(ap, int);
            result = s->setBuffersDimensions(width, va_arg(ap, int));
            break;
        }
        case NATIVE_WINDOW_SET_BUFFERS_FORMAT: result = s->setBuffersFormat(va_arg(ap, int)); break;
        case NATIVE_WINDOW_API_CONNECT: result = s->connect(va_arg(ap, int)); break;
        case NATIVE_WINDOW_API_DISCONNECT: result = s->disconnect(va_arg(ap, int)); break;
        case NATIVE_WINDOW_SET_BUFFERS_DATASPACE: result = s->setBuffersDataSpace(va_arg(ap, android_dataspace)); break;
        default: break;
    }
    va_end(ap);
    return result;
}

int Surface::connect(int api) {
    std::lock_guard<std::mutex> l(mLock);
    IGraphicBufferProducer::QueueBufferOutput out;
    status_t err = mProducer->connect(nullptr, api, false, &out);
    // Recorded only on success, so the destructor doesn't disconnect an API that the producer
    // refused.
    if (err == OK) mConnectedApi = api;
    return err;
}

int Surface::disconnect(int api) {
    std::lock_guard<std::mutex> l(mLock);
    status_t err = mProducer->disconnect(api);
    if (err == OK) mConnectedApi = 0;
    return err;
}

int Surface::setBuffersDimensions(int w, int h) {
    // Both sizes must be zero or neither: 0x0 is accepted and removes an earlier request, while
    // 640x0 is refused.
    if (w < 0 || h < 0 || (w == 0) != (h == 0)) return BAD_VALUE;
    std::lock_guard<std::mutex> l(mLock);
    mReqWidth = static_cast<uint32_t>(w);
    mReqHeight = static_cast<uint32_t>(h);
    return OK;
}

int Surface::setBuffersFormat(int format) {
    std::lock_guard<std::mutex> l(mLock);
    mReqFormat = format;
    return OK;
}

int Surface::setBufferCount(size_t count) {
    if (count == 0) return OK;
    // One buffer of the total is left out of the dequeue limit, with a floor of one: a count of 3
    // allows 2 dequeued at once, and both 2 and 1 allow 1. A count of zero returned above and
    // changes nothing.
    return mProducer->setMaxDequeuedBufferCount(static_cast<int>(count > 1 ? count - 1 : 1));
}

int Surface::setUsage(uint64_t usage) {
    std::lock_guard<std::mutex> l(mLock);
    mReqUsage = usage;
    return OK;
}

int Surface::setScalingMode(int mode) {
    if (mode < NATIVE_WINDOW_SCALING_MODE_FREEZE || mode > NATIVE_WINDOW_SCALING_MODE_SCALE_CROP) return BAD_VALUE;
    std::lock_guard<std::mutex> l(mLock);
    mScalingMode = mode;
    return OK;
}

int Surface::setBuffersDataSpace(android_dataspace dataSpace) {
    std::lock_guard<std::mutex> l(mLock);
    mDataSpace = dataSpace;
    return OK;
}

int Surface::setBuffersTimestamp(int64_t timestampNs) {
    std::lock_guard<std::mutex> l(mLock);
    mTimestamp = timestampNs;
    // Marks the timestamp as given by the caller; it serves one queueBuffer, which then resets it.
    mTimestampSet = true;
    return OK;
}

// Finds a slot by comparing buffer pointers, passing over empty slots; -1 means the buffer is in
// none of them. It reads mSlots without locking, so callers hold mLock.
int Surface::slotOf(ANativeWindowBuffer* buffer) const {
    for (int i = 0; i < kNumSlots; ++i) {
        if (mSlots[i] != nullptr && mSlots[i]->getNativeBuffer() == buffer) return i;
    }
    return -1;
}

int Surface::dequeueBuffer(ANativeWindowBuffer** buffer, int* fenceFd) {
    uint32_t w, h;
    PixelFormat format;
    uint64_t usage;
    {
        // Copies the four settings together, so a setter running during the wait below can't mix
        // old and new values in one request.
        std::lock_guard<std::mutex> l(mLock);
        w = mReqWidth;
        h = mReqHeight;
        format = mReqFormat;
        usage = mReqUsage;
    }
    int slot = -1;
    sp<Fence> fence;
    // The queue may wait for a free slot: not under this surface's lock.
    status_t result = mProducer->dequeueBuffer(&slot, &fence, w, h, format, usage);
    // Negative results are errors; other values may carry the flag bits tested below.
    if (result < 0) return result;
    std::lock_guard<std::mutex> l(mLock);
    // The queue has let the buffers of its other free slots go: so does this side, but for those still in hand
    // (a slot it kept is asked for again when it comes round).
    if (result & IGraphicBufferProducer::RELEASE_ALL_BUFFERS) {
        for (int i = 0; i < kNumSlots; ++i) {
            // If slot 2 was just handed out and mDequeued is 0b1010, slots 1, 2 and 3 keep their
            // buffers and the rest are cleared. Slot 2 needs its own test because its bit is set
            // only further down.
            if (i != slot && (mDequeued & (1ULL << i)) == 0) mSlots[i].clear();
        }
    }
    // The null test also catches a slot emptied by an earlier release whose buffer the producer
    // doesn't flag as new.
    if ((result & IGraphicBufferProducer::BUFFER_NEEDS_REALLOCATION) || mSlots[slot] == nullptr) {
        status_t err = mProducer->requestBuffer(slot, &mSlots[slot]);
        if (err != OK) {
            // Hands the slot back, since the caller gets no buffer to queue or cancel. Its
            // mDequeued bit hasn't been set yet, so there is none to clear.
            mProducer->cancelBuffer(slot, Fence::NO_FENCE);
            return err;
        }
    }
    mDequeued |= 1ULL << slot;
    *buffer = mSlots[slot]->getNativeBuffer();
    if (fenceFd) *fenceFd = -1;
    return OK;
}

// The descriptor is wrapped in a Fence before the slot lookup, so it is closed even when the
// buffer is unknown and BAD_VALUE is returned.
int Surface::queueBuffer(ANativeWindowBuffer* buffer, int fenceFd) {
    IGraphicBufferProducer::QueueBufferInput input;
    // The fence (the buffer's contents still being written) goes with the buffer to its consumer.
    sp<Fence> fence = fenceFd >= 0 ? sp<Fence>(new Fence(fenceFd)) : Fence::NO_FENCE;
    int slot;
    {
        std::lock_guard<std::mutex> l(mLock);
        slot = slotOf(buffer);
        if (slot < 0) return BAD_VALUE;
        mDequeued &= ~(1ULL << slot);
        input.fence = fence;
        input.timestamp = mTimestamp;
        // Without a timestamp from the caller since the last queued buffer, the producer is told
        // that the time is automatic.
        input.isAutoTimestamp = !mTimestampSet;
        input.dataSpace = mDataSpace;
        input.crop = Rect(buffer->width, buffer->height);
        input.scalingMode = mScalingMode;
        // Reset under the same lock that copied it, so the next frame doesn't inherit this frame's
        // time.
        mTimestamp = 0;
        mTimestampSet = false;
    }
    IGraphicBufferProducer::QueueBufferOutput output;
    return mProducer->queueBuffer(slot, input, &output);
}

int Surface::cancelBuffer(ANativeWindowBuffer* buffer, int fenceFd) {
    const sp<Fence> fence = fenceFd >= 0 ? sp<Fence>(new Fence(fenceFd)) : Fence::NO_FENCE;  // closed with it
    int slot;
    {
        std::lock_guard<std::mutex> l(mLock);
        slot = slotOf(buffer);
        // The test matters: shifting by a slot of -1 would be undefined behaviour.
        if (slot >= 0) mDequeued &= ~(1ULL << slot);
    }
    if (slot < 0) return BAD_VALUE;
    return mProducer->cancelBuffer(slot, Fence::NO_FENCE);
}

int Surface::query(int what, int* value) const {
    if (!value) return BAD_VALUE;
    {
        std::lock_guard<std::mutex> l(mLock);
        // Zero means no request was made, for format, width and height alike; the question then
        // falls through to the producer.
        if (what == NATIVE_WINDOW_FORMAT && mReqFormat != 0) {
            *value = mReqFormat;
            return OK;
        }
        if (what == NATIVE_WINDOW_WIDTH && mReqWidth != 0) {
            *value = static_cast<int>(mReqWidth);
            return OK;
        }
        if (what == NATIVE_WINDOW_HEIGHT && mReqHeight != 0) {
            *value = static_cast<int>(mReqHeight);
            return OK;
        }
        // Answered from this side whatever the value, unlike the sizes and format, where zero
        // passes the question on.
        if (what == NATIVE_WINDOW_DATASPACE) {
            *value = mDataSpace;
            return OK;
        }
    }
    return mProducer->query(what, value);
}

}  // namespace android

using android::Surface;

// These C entry points call the Surface methods directly instead of going through perform. The
// cast is unchecked, so the window must really be a Surface.
int native_window_api_connect(ANativeWindow* w, int api) { return static_cast<Surface*>(w)->connect(api); }
int native_window_api_disconnect(ANativeWindow* w, int api) { return static_cast<Surface*>(w)->disconnect(api); }
int native_window_set_buffers_dimensions(ANativeWindow* w, int width, int height) {
    return static_cast<Surface*>(w)->setBuffersDimensions(width, height);
}
int native_window_set_buffers_format(ANativeWindow* w, int format) {
    return static_cast<Surface*>(w)->setBuffersFormat(format);
}
int native_window_set_buffer_count(ANativeWindow* w, size_t count) { return static_cast<Surface*>(w)->setBufferCount(count); }
int native_window_set_usage(ANativeWindow* w, uint64_t usage) { return static_cast<Surface*>(w)->setUsage(usage); }
// Scaling mode and buffer count have no case in hookPerform, so they are set through these
// functions and not through perform.
int native_window_set_scaling_mode(ANativeWindow* w, int mode) { return static_cast<Surface*>(w)->setScalingMode(mode); }
int native_window_set_buffers_data_space(ANativeWindow* w, android_dataspace ds) {
    return static_cast<Surface*>(w)->setBuffersDataSpace(ds);
}
int native_window_set_buffers_timestamp(ANativeWindow* w, int64_t ts) {
    return static_cast<Surface*>(w)->setBuffersTimestamp(ts);
}
