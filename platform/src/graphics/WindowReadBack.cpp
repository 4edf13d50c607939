// Stands in for a phone driver's asynchronous presentation of window frames (see WindowReadBack.h): a thread
// with a shared Mesa context reads each frame into its window buffer once the rasteriser is done with it.
#include "WindowReadBack.h"

#include <pthread.h>
#include <ui/Fence.h>
#include <unistd.h>

#define LOG_TAG "EGL"
#include <log/log.h>

namespace platform {
namespace egl {
namespace {

constexpr GLuint64 kSyncWaitNs = 100'000'000;  // one wait of the frame's fence; repeated up to the bound below
constexpr int kSyncWaitsBeforeLog = 50;        // 5 s: a frame not finished by then is logged and read as it is

}  // namespace

std::unique_ptr<WindowReadBack> WindowReadBack::create(EGLDisplay dpy, EGLContext shared) {
    EGLint configId = 0, version = 0;
    if (!eglQueryContext(dpy, shared, EGL_CONFIG_ID, &configId) ||
        !eglQueryContext(dpy, shared, EGL_CONTEXT_CLIENT_VERSION, &version)) {
        return nullptr;
    }
    const EGLint configList[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configList, &config, 1, &count) || count < 1) return nullptr;
    const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    EGLContext context = eglCreateContext(dpy, config, shared, contextList);
    if (context == EGL_NO_CONTEXT) {
        ALOGW("window read-back: no context shared with %p (0x%x); frames are read back on their own thread", shared,
              eglGetError());
        return nullptr;
    }
    return std::unique_ptr<WindowReadBack>(new WindowReadBack(dpy, context));
}

WindowReadBack::WindowReadBack(EGLDisplay dpy, EGLContext context)
    : mDisplay(dpy), mContext(context), mThread([this] { run(); }) {}

WindowReadBack::~WindowReadBack() {
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopping = true;
    }
    mChanged.notify_all();
    mThread.join();
    eglDestroyContext(mDisplay, mContext);
}

void WindowReadBack::post(Frame frame) {
    {
        std::lock_guard<std::mutex> l(mLock);
        if (frame.foreign) mForeign.fetch_add(1, std::memory_order_acq_rel);
        mFrames.push_back(std::move(frame));
    }
    mChanged.notify_all();
}

void WindowReadBack::waitRead(GLuint texture) {
    std::unique_lock<std::mutex> l(mLock);
    mChanged.wait(l, [&] {
        for (const Frame& f : mFrames) {
            if (f.texture == texture) return false;
        }
        return true;
    });
}

void WindowReadBack::run() {
    pthread_setname_np(pthread_self(), "WindowReadBack");
    const bool current = eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext) == EGL_TRUE;
    if (!current) ALOGE("window read-back: the context cannot be made current (0x%x)", eglGetError());
    if (current) glGenFramebuffers(1, &mFrameBuffer);
    std::unique_lock<std::mutex> l(mLock);
    for (;;) {
        mChanged.wait(l, [this] { return mStopping || !mFrames.empty(); });
        if (mFrames.empty()) break;  // stopping, and every posted frame read
        const Frame& frame = mFrames.front();
        l.unlock();
        if (current) read(frame);
        signalFenceFd(frame.fenceFd);
        close(frame.fenceFd);
        l.lock();
        if (frame.foreign) mForeign.fetch_sub(1, std::memory_order_acq_rel);
        mFrames.pop_front();
        mChanged.notify_all();
    }
    l.unlock();
    if (current) {
        glDeleteFramebuffers(1, &mFrameBuffer);
        eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglReleaseThread();
}

void WindowReadBack::read(const Frame& frame) {
    GLenum waited = GL_TIMEOUT_EXPIRED;
    for (int i = 0; i < kSyncWaitsBeforeLog && waited == GL_TIMEOUT_EXPIRED; ++i) {
        waited = glClientWaitSync(frame.sync, 0, kSyncWaitNs);
    }
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
        ALOGE("window read-back: the frame's fence did not signal (0x%x); read as it is", waited);
    }
    glDeleteSync(frame.sync);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFrameBuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(frame.buffer->getStride()));
    // GL's bottom row is the buffer's last row: the rows are written in reverse.
    glPixelStorei(kPackReverseRowOrder, GL_TRUE);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA,
                 frame.tenBit ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE, frame.buffer->cpuData());
    // Detached, so that the drawing context may delete the texture whenever it likes.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

}  // namespace egl
}  // namespace platform
