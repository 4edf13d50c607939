// The platform's frame capture layer: an output surface for a decoder whose pictures nobody displays. The
// surface feeds a buffer queue whose consumer gives every queued buffer back at once.
#pragma once

#include <gui/IGraphicBufferConsumer.h>
#include <gui/Surface.h>
#include <utils/RefBase.h>

namespace android {

class FrameCaptureLayer : public RefBase {
public:
    FrameCaptureLayer() = default;

    // Makes the queue and its surface; OK, or NO_INIT when the queue cannot be made.
    status_t init();
    // The producer side, null before init(). It lives on after this layer is released.
    sp<Surface> getSurface() const { return mSurface; }

protected:
    ~FrameCaptureLayer() override = default;

private:
    sp<IGraphicBufferConsumer> mConsumer;
    sp<Surface> mSurface;
};

}  // namespace android
