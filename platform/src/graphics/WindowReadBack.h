// Reads window-surface frames back into their window buffers on a thread of its own, in a GL context that shares
// the drawing context's objects: the drawing thread queues each frame's buffer at once with a fence and goes on
// with the next frame while the rasteriser finishes this one; the buffer's consumer waits on the fence.
#pragma once

#include "EglInternal.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <ui/GraphicBuffer.h>

namespace platform {
namespace egl {

class WindowReadBack {
public:
    // A reader for the drawing context `shared` (current on the calling thread), or null when no context can be
    // shared with it (the caller then reads back itself).
    static std::unique_ptr<WindowReadBack> create(EGLDisplay dpy, EGLContext shared);
    ~WindowReadBack();  // reads what was posted, then stops
    WindowReadBack(const WindowReadBack&) = delete;
    WindowReadBack& operator=(const WindowReadBack&) = delete;

    struct Frame {
        GLuint texture;  // the frame's colour texture, read once `sync` has signalled
        GLsync sync;     // deleted by the reader
        android::sp<android::GraphicBuffer> buffer;
        int width, height;
        bool tenBit;
        int fenceFd;  // signalled and closed once the buffer holds the frame
        bool foreign;  // a texture of the application's (not the window's own), which it may write again
    };
    // Called by the drawing thread after a flush that submits everything up to `frame.sync`.
    void post(Frame frame);
    // Until no posted read of `texture` is left.
    void waitRead(GLuint texture);
    // Whether a texture of the application's is still to be read.
    bool readsForeign() const { return mForeign.load(std::memory_order_acquire) > 0; }

private:
    WindowReadBack(EGLDisplay dpy, EGLContext context);
    void run();
    void read(const Frame& frame);

    const EGLDisplay mDisplay;
    const EGLContext mContext;
    GLuint mFrameBuffer = 0;  // of the reader's context
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Frame> mFrames;  // posted, the one being read first
    bool mStopping = false;
    std::atomic<int> mForeign{0};  // posted frames of foreign textures
    std::thread mThread;
};

}  // namespace egl
}  // namespace platform
