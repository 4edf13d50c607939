// Stands in for the phone's EGL window surfaces: a window surface on our ANativeWindow is a 1 × 1 Mesa pbuffer
// (for EGL's sake) and, in each context it is made current in, a frame buffer of the window's size and the
// config's layout (RGBA 8888 or RGBA 1010102, with the config's depth and stencil) that takes the place of the
// default frame buffer: the GL calls that name frame buffer 0 reach it (see DefaultFrameBuffer.cpp). Mesa keeps
// its own default frame buffers upside down in memory, so a texture copied onto them is redrawn; onto this one it
// is copied. eglSwapBuffers dequeues a buffer of the window (blocking while the consumer holds them all) and
// queues it with the time given to eglPresentationTimeANDROID and a fence; the frame is read into the buffer at
// its stride, top row first, by the context's read-back thread (WindowReadBack.h) once the rasteriser is done
// with it, which signals the fence. Meanwhile the frame buffer draws into its second colour texture: as on a phone,
// a swap leaves the window's contents undefined. Where no read-back thread can be had, the swap reads the frame
// itself. The window keeps the dataspace set through its perform. BT.2020 colour spaces are recorded and left out
// of the pbuffer.
#include "EglInternal.h"
#include "WindowReadBack.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <system/window.h>
#include <ui/Fence.h>
#include <ui/GraphicBuffer.h>
#include <fcntl.h>
#include <libyuv/planar_functions.h>
#include <unistd.h>
#include <vector>

#define LOG_TAG "EGL"
#include <log/log.h>

namespace platform {
namespace egl {
namespace {

constexpr uint64_t kWindowUsage = android::GraphicBuffer::USAGE_HW_RENDER | android::GraphicBuffer::USAGE_HW_TEXTURE;
constexpr EGLint kPbufferSide = 1;  // the pbuffer only makes the surface current: nothing draws into it
constexpr EGLint kDepth16Bits = 16;

struct WindowSurface {
    EGLDisplay display = EGL_NO_DISPLAY;
    ANativeWindow* window = nullptr;
    int width = 0;
    int height = 0;
    int format = 0;
    EGLint depthBits = 0;
    EGLint stencilBits = 0;
    EGLint colorSpace = 0;  // 0: none asked for
    bool hasTime = false;
    int64_t timeNs = 0;
};

// The frame buffer standing in for a window surface's default frame buffer in one context. It draws into
// `color` while the previous frame's texture (`shown`, 0 until the first swap) may still be read back.
struct WindowTarget {
    EGLSurface surface;
    EGLContext context;
    GLuint frameBuffer;
    GLuint color;
    GLuint depthStencil;
    GLuint shown;
};

struct Windows {
    std::mutex lock;
    std::map<EGLSurface, WindowSurface> surfaces;  // by the pbuffer handed out
    std::vector<WindowTarget> targets;
    std::map<EGLContext, DefaultFrameBuffers> contextDefaults;  // what each context last had as frame buffer 0
    std::set<EGLContext> viewportSet;  // contexts whose first surface set their viewport
    // The read-back thread of each context that draws window surfaces (null where none could be made).
    std::map<EGLContext, std::pair<EGLDisplay, std::shared_ptr<WindowReadBack>>> readers;
};

Windows& windows() {
    static Windows* w = new Windows;  // never destroyed: surfaces may be torn down during exit
    return *w;
}

bool isBt2020ColorSpace(EGLint v) {
    return v == EGL_GL_COLORSPACE_BT2020_PQ_EXT || v == EGL_GL_COLORSPACE_BT2020_HLG_EXT ||
           v == EGL_GL_COLORSPACE_BT2020_LINEAR_EXT;
}

void releaseWindow(const WindowSurface& s) {
    s.window->perform(s.window, NATIVE_WINDOW_API_DISCONNECT, NATIVE_WINDOW_API_EGL);
    if (s.window->decRef) s.window->decRef(s.window);
}

GLenum colorFormat(const WindowSurface& s) {
    return s.format == HAL_PIXEL_FORMAT_RGBA_1010102 ? GL_RGB10_A2 : GL_RGBA8;
}

GLenum depthStencilFormat(const WindowSurface& s) {
    if (s.stencilBits > 0) return GL_DEPTH24_STENCIL8;
    return s.depthBits > kDepth16Bits ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

// The surface's frame buffer in the current context `ctx`, made on first use. Called with the lock held.
GLuint targetLocked(Windows& w, EGLSurface surface, EGLContext ctx, const WindowSurface& s) {
    for (const WindowTarget& t : w.targets) {
        if (t.surface == surface && t.context == ctx) return t.frameBuffer;
    }
    GLint texture = 0, renderbuffer = 0, drawFb = 0, readFb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    WindowTarget t{surface, ctx, 0, 0, 0, 0};
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexStorage2D(GL_TEXTURE_2D, 1, colorFormat(s), s.width, s.height);
    glGenFramebuffers(1, &t.frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.frameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    if (s.depthBits > 0 || s.stencilBits > 0) {
        glGenRenderbuffers(1, &t.depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat(s), s.width, s.height);
        const GLenum attachment = s.stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, t.depthStencil);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        ALOGE("eglMakeCurrent: no frame buffer of %dx%d for the window surface", s.width, s.height);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFb));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFb));
    w.targets.push_back(t);
    // The context's read-back thread starts with its first window, ahead of its first frame.
    if (w.readers.find(ctx) == w.readers.end()) {
        w.readers[ctx] = {s.display, std::shared_ptr<WindowReadBack>(WindowReadBack::create(s.display, ctx))};
    }
    return t.frameBuffer;
}

std::shared_ptr<WindowReadBack> readerLocked(Windows& w, EGLContext ctx) {
    auto it = w.readers.find(ctx);
    return it != w.readers.end() ? it->second.second : nullptr;
}

// After a swap whose frame is being read back: the surface's frame buffer draws into its other colour texture,
// made at the first swap, once any read of it has ended.
void drawIntoNextTexture(EGLContext ctx, EGLSurface surface, const WindowSurface& s, WindowReadBack& reader) {
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    for (WindowTarget& t : w.targets) {
        if (t.surface != surface || t.context != ctx) continue;
        GLint texture = 0, drawFb = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
        if (t.shown == 0) {
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
            glGenTextures(1, &t.shown);
            glBindTexture(GL_TEXTURE_2D, t.shown);
            glTexStorage2D(GL_TEXTURE_2D, 1, colorFormat(s), s.width, s.height);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        } else {
            reader.waitRead(t.shown);  // the reader takes no lock of ours
        }
        std::swap(t.color, t.shown);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.frameBuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFb));
        return;
    }
}

// Deletes the GL objects of the targets for which `gone` holds, where their context is current; those of other
// contexts go with their contexts. Called with the lock held.
template <typename Gone>
void dropTargetsLocked(Windows& w, Gone gone) {
    const EGLContext current = eglGetCurrentContext();
    for (auto it = w.targets.begin(); it != w.targets.end();) {
        if (!gone(*it)) {
            ++it;
            continue;
        }
        if (it->context == current) {
            // A frame still being read keeps its texture until it is read.
            if (std::shared_ptr<WindowReadBack> reader = readerLocked(w, it->context); reader && it->shown != 0) {
                reader->waitRead(it->shown);
            }
            glDeleteFramebuffers(1, &it->frameBuffer);
            glDeleteTextures(1, &it->color);
            if (it->shown != 0) glDeleteTextures(1, &it->shown);
            if (it->depthStencil != 0) glDeleteRenderbuffers(1, &it->depthStencil);
        }
        it = w.targets.erase(it);
    }
}

// The picture into a window buffer of its own layout: planar 4:2:0 (YV12) or RGBA 8888, top row first.
bool writePicture(const YuvImage& picture, android::GraphicBuffer& buffer) {
    if (buffer.getWidth() < static_cast<uint32_t>(picture.width) ||
        buffer.getHeight() < static_cast<uint32_t>(picture.height)) {
        return false;
    }
    const media::YuvPlanes planes = picture.view();
    if (buffer.getPixelFormat() == HAL_PIXEL_FORMAT_RGBA_8888) {
        return buffer.cpuData() != nullptr &&
               media::yuvToRgbaExact(planes, picture.width, picture.height, picture.colors, buffer.cpuData(),
                                     static_cast<int32_t>(buffer.getStride()) * 4, false);
    }
    android_ycbcr ycbcr{};
    if (buffer.getPixelFormat() != HAL_PIXEL_FORMAT_YV12 ||
        buffer.lockYCbCr(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr) != android::OK) {
        return false;
    }
    libyuv::I420Copy(planes.y, planes.yStride, planes.u, planes.chromaStride, planes.v, planes.chromaStride,
                     static_cast<uint8_t*>(ycbcr.y), static_cast<int>(ycbcr.ystride), static_cast<uint8_t*>(ycbcr.cb),
                     static_cast<int>(ycbcr.cstride), static_cast<uint8_t*>(ycbcr.cr), static_cast<int>(ycbcr.cstride),
                     picture.width, picture.height);
    buffer.unlock();
    return true;
}

// Queues a frame that is a picture: to a video encoder as the picture itself, in its colours (the window's
// format and dataspace are set back after it), to any other consumer as its RGBA. No GL work: no fence.
bool presentPicture(const WindowSurface& s, const YuvImage& picture) {
    ANativeWindow* window = s.window;
    int usage = 0, dataSpace = 0;
    const bool asYuv = window->query(window, NATIVE_WINDOW_CONSUMER_USAGE_BITS, &usage) == 0 &&
                       (static_cast<uint32_t>(usage) & android::GraphicBuffer::USAGE_HW_VIDEO_ENCODER) != 0 &&
                       window->query(window, NATIVE_WINDOW_DATASPACE, &dataSpace) == 0;
    if (asYuv) {
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_FORMAT, HAL_PIXEL_FORMAT_YV12);
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_DATASPACE,
                        static_cast<android_dataspace>(media::dataSpaceOf(picture.colors)));
    }
    ANativeWindowBuffer* nativeBuffer = nullptr;
    int fenceFd = -1;
    bool presented = window->dequeueBuffer(window, &nativeBuffer, &fenceFd) == 0 && nativeBuffer != nullptr;
    if (fenceFd >= 0) close(fenceFd);
    if (!presented) {
        ALOGE("eglSwapBuffers: no buffer from the window (abandoned?)");
    } else if (!writePicture(picture, *android::GraphicBuffer::from(nativeBuffer))) {
        ALOGE("eglSwapBuffers: the window's buffer cannot take the frame");
        window->cancelBuffer(window, nativeBuffer, -1);
        presented = false;
    } else {
        if (s.hasTime) window->perform(window, NATIVE_WINDOW_SET_BUFFERS_TIMESTAMP, s.timeNs);
        presented = window->queueBuffer(window, nativeBuffer, -1) == 0;
        if (!presented) ALOGE("eglSwapBuffers: the window refused the buffer");
    }
    if (asYuv) {
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_FORMAT, s.format);
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_DATASPACE, static_cast<android_dataspace>(dataSpace));
    }
    return presented;
}

}  // namespace

void forgetDisplayWindows(EGLDisplay dpy) {
    std::vector<WindowSurface> gone;
    std::vector<std::shared_ptr<WindowReadBack>> stopped;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        for (auto it = w.readers.begin(); it != w.readers.end();) {
            if (it->second.first == dpy) {
                stopped.push_back(std::move(it->second.second));
                it = w.readers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = w.surfaces.begin(); it != w.surfaces.end();) {
            if (it->second.display == dpy) {
                const EGLSurface surface = it->first;
                dropTargetsLocked(w, [surface](const WindowTarget& t) { return t.surface == surface; });
                gone.push_back(it->second);
                it = w.surfaces.erase(it);
            } else {
                ++it;
            }
        }
    }
    stopped.clear();  // each reads what it was given, then stops: before the windows go
    for (const WindowSurface& s : gone) releaseWindow(s);
}

bool windowSurfaceSize(EGLSurface surface, int* width, int* height) {
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    auto it = w.surfaces.find(surface);
    if (it == w.surfaces.end()) return false;
    *width = it->second.width;
    *height = it->second.height;
    return true;
}

void forgetContextWindows(EGLContext ctx) {
    if (deferredCopy().context == ctx) deferredCopy() = {};  // its frame goes with the context
    std::shared_ptr<WindowReadBack> stopped;
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    dropTargetsLocked(w, [ctx](const WindowTarget& t) { return t.context == ctx; });
    w.contextDefaults.erase(ctx);
    w.viewportSet.erase(ctx);
    auto it = w.readers.find(ctx);
    if (it != w.readers.end()) {
        stopped = std::move(it->second.second);  // stops (the reader takes no lock of ours) before the context goes
        w.readers.erase(it);
    }
}

}  // namespace egl
}  // namespace platform

using namespace platform::egl;

extern "C" {

EGLSurface cutline_eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, ANativeWindow* window,
                                          const EGLint* attribList) {
    if (window == nullptr || window->query == nullptr || window->perform == nullptr) {
        ALOGE("eglCreateWindowSurface: not a native window");
        return EGL_NO_SURFACE;
    }
    int width = 0, height = 0;
    EGLint maxWidth = 0, maxHeight = 0, redSize = 0, depthSize = 0, stencilSize = 0;
    if (window->query(window, NATIVE_WINDOW_WIDTH, &width) != 0 ||
        window->query(window, NATIVE_WINDOW_HEIGHT, &height) != 0 ||
        !eglGetConfigAttrib(dpy, config, EGL_MAX_PBUFFER_WIDTH, &maxWidth) ||
        !eglGetConfigAttrib(dpy, config, EGL_MAX_PBUFFER_HEIGHT, &maxHeight) ||
        !eglGetConfigAttrib(dpy, config, EGL_RED_SIZE, &redSize) ||
        !eglGetConfigAttrib(dpy, config, EGL_DEPTH_SIZE, &depthSize) ||
        !eglGetConfigAttrib(dpy, config, EGL_STENCIL_SIZE, &stencilSize)) {
        ALOGE("eglCreateWindowSurface: window or config cannot be queried");
        return EGL_NO_SURFACE;
    }
    if (width <= 0 || height <= 0 || width > maxWidth || height > maxHeight) {
        ALOGE("eglCreateWindowSurface: window size %dx%d refused (limit %dx%d)", width, height, maxWidth, maxHeight);
        return EGL_NO_SURFACE;
    }
    WindowSurface s;
    s.display = dpy;
    s.window = window;
    s.width = width;
    s.height = height;
    s.format = redSize > 8 ? HAL_PIXEL_FORMAT_RGBA_1010102 : HAL_PIXEL_FORMAT_RGBA_8888;
    s.depthBits = depthSize;
    s.stencilBits = stencilSize;
    std::vector<EGLint> pbufferList = {EGL_WIDTH, kPbufferSide, EGL_HEIGHT, kPbufferSide};
    for (const EGLint* a = attribList; a != nullptr && a[0] != EGL_NONE; a += 2) {
        if (a[0] == EGL_GL_COLORSPACE_KHR && isBt2020ColorSpace(a[1])) {
            s.colorSpace = a[1];
        } else if (a[0] != EGL_RENDER_BUFFER) {
            pbufferList.push_back(a[0]);
            pbufferList.push_back(a[1]);
        }
    }
    pbufferList.push_back(EGL_NONE);
    if (window->perform(window, NATIVE_WINDOW_API_CONNECT, NATIVE_WINDOW_API_EGL) != 0) {
        ALOGE("eglCreateWindowSurface: the window has a producer already");
        return EGL_NO_SURFACE;
    }
    window->perform(window, NATIVE_WINDOW_SET_BUFFERS_FORMAT, s.format);
    window->perform(window, NATIVE_WINDOW_SET_USAGE, kWindowUsage);
    EGLSurface pbuffer = eglCreatePbufferSurface(dpy, config, pbufferList.data());
    if (pbuffer == EGL_NO_SURFACE) {
        window->perform(window, NATIVE_WINDOW_API_DISCONNECT, NATIVE_WINDOW_API_EGL);
        return EGL_NO_SURFACE;
    }
    if (window->incRef) window->incRef(window);
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    w.surfaces[pbuffer] = s;
    return pbuffer;
}

EGLBoolean cutline_eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
    if (deferredCopy().surface == surface) deferredCopy() = {};  // its frame goes with the surface
    WindowSurface gone;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it != w.surfaces.end()) {
            gone = it->second;
            w.surfaces.erase(it);
            dropTargetsLocked(w, [surface](const WindowTarget& t) { return t.surface == surface; });
        }
    }
    const EGLBoolean result = eglDestroySurface(dpy, surface);
    if (gone.window != nullptr) releaseWindow(gone);
    return result;
}

EGLBoolean cutline_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
    // A copy deferred onto the current window is done before its context or surface stops being current, and
    // the pictures textures hold before their context does.
    const DeferredCopy& copy = deferredCopy();
    if (copy.pending() && (copy.context != ctx || copy.surface != draw)) resolveDeferredCopy();
    if (eglGetCurrentContext() != ctx) leaveContextTextureCopies();
    if (hasYuvImages() && eglGetCurrentContext() != ctx) resolveYuvImages();
    if (eglMakeCurrent(dpy, draw, read, ctx) != EGL_TRUE) return EGL_FALSE;
    DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    current = {};
    currentWindowReader().reset();
    if (ctx == EGL_NO_CONTEXT) return EGL_TRUE;
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    auto drawWindow = w.surfaces.find(draw), readWindow = w.surfaces.find(read);
    DefaultFrameBuffers next;
    if (drawWindow != w.surfaces.end()) next.draw = targetLocked(w, draw, ctx, drawWindow->second);
    if (readWindow != w.surfaces.end()) next.read = targetLocked(w, read, ctx, readWindow->second);
    // A binding of frame buffer 0 (or of what stood for it last time) moves to the new surfaces' frame buffers;
    // a frame buffer of the application's own stays bound.
    const DefaultFrameBuffers previous = w.contextDefaults[ctx];
    GLint drawFb = 0, readFb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    if (drawFb == 0 || static_cast<GLuint>(drawFb) == previous.draw) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, next.draw);
    if (readFb == 0 || static_cast<GLuint>(readFb) == previous.read) glBindFramebuffer(GL_READ_FRAMEBUFFER, next.read);
    w.contextDefaults[ctx] = next;
    current = next;
    currentWindowReader() = readerLocked(w, ctx);
    // A context's first surface sets its viewport and scissor box: the window's size, not the pbuffer's.
    if (draw != EGL_NO_SURFACE && w.viewportSet.insert(ctx).second && drawWindow != w.surfaces.end()) {
        glViewport(0, 0, drawWindow->second.width, drawWindow->second.height);
        glScissor(0, 0, drawWindow->second.width, drawWindow->second.height);
    }
    return EGL_TRUE;
}

EGLBoolean cutline_eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    if (value != nullptr) {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it != w.surfaces.end()) {
            if (attribute == EGL_GL_COLORSPACE_KHR && it->second.colorSpace != 0) {
                *value = it->second.colorSpace;
                return EGL_TRUE;
            }
            if (attribute == EGL_WIDTH || attribute == EGL_HEIGHT) {
                *value = attribute == EGL_WIDTH ? it->second.width : it->second.height;
                return EGL_TRUE;
            }
        }
    }
    return eglQuerySurface(dpy, surface, attribute, value);
}

EGLBoolean cutline_eglPresentationTimeANDROID(EGLDisplay, EGLSurface surface, int64_t timeNs) {
    Windows& w = windows();
    std::lock_guard<std::mutex> l(w.lock);
    auto it = w.surfaces.find(surface);
    if (it == w.surfaces.end()) return EGL_FALSE;
    it->second.hasTime = true;
    it->second.timeNs = timeNs;
    return EGL_TRUE;
}

EGLBoolean cutline_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    doTextureClear();  // before the frame's fence
    WindowSurface s;
    const EGLContext ctx = eglGetCurrentContext();
    WindowTarget target{};
    std::shared_ptr<WindowReadBack> reader;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it == w.surfaces.end()) return eglSwapBuffers(dpy, surface);  // a plain pbuffer: nothing to present
        s = it->second;
        it->second.hasTime = false;
        for (const WindowTarget& t : w.targets) {
            if (t.surface == surface && t.context == ctx) target = t;
        }
        reader = readerLocked(w, ctx);
    }
    if (eglGetCurrentSurface(EGL_DRAW) != surface || target.frameBuffer == 0) {
        ALOGE("eglSwapBuffers: the surface is not the current draw surface");
        return EGL_FALSE;
    }
    // A frame that is a texture holding a picture, copied whole, is presented from the picture.
    DeferredCopy& pictureCopy = deferredCopy();
    if (pictureCopy.source != 0 && pictureCopy.surface == surface && pictureCopy.context == ctx &&
        s.format == HAL_PIXEL_FORMAT_RGBA_8888) {
        const YuvImage* picture = yuvImageOf(pictureCopy.source);
        if (picture != nullptr && picture->width == s.width && picture->height == s.height) {
            pictureCopy = {};
            return presentPicture(s, *picture) ? EGL_TRUE : EGL_FALSE;
        }
    }
    // Blocks while the consumer holds every buffer: the consumer's pace throttles the producer.
    ANativeWindowBuffer* nativeBuffer = nullptr;
    int fenceFd = -1;
    if (s.window->dequeueBuffer(s.window, &nativeBuffer, &fenceFd) != 0 || nativeBuffer == nullptr) {
        ALOGE("eglSwapBuffers: no buffer from the window (abandoned?)");
        return EGL_FALSE;
    }
    android::GraphicBuffer* buffer = android::GraphicBuffer::from(nativeBuffer);
    const bool tenBit = s.format == HAL_PIXEL_FORMAT_RGBA_1010102;
    if (buffer->cpuData() == nullptr || buffer->getPixelFormat() != s.format) {
        ALOGE("eglSwapBuffers: window buffer of format %d, surface of format %d", buffer->getPixelFormat(), s.format);
        s.window->cancelBuffer(s.window, nativeBuffer, -1);
        return EGL_FALSE;
    }
    const int width = std::min(s.width, static_cast<int>(buffer->getWidth()));
    const int height = std::min(s.height, static_cast<int>(buffer->getHeight()));
    int queueFence = reader != nullptr ? platform::createFenceFd() : -1;
    const int readerFence = queueFence >= 0 ? fcntl(queueFence, F_DUPFD_CLOEXEC, 0) : -1;
    if (readerFence < 0 && queueFence >= 0) {
        close(queueFence);
        queueFence = -1;
    }
    // The frame is the texture of a copy left undone onto this surface, else the frame buffer's own.
    DeferredCopy& copy = deferredCopy();
    const bool fromCopy = copy.source != 0 && copy.surface == surface && copy.context == ctx;
    if (queueFence < 0 || !fromCopy) resolveDeferredCopy();
    const GLuint frame = fromCopy && queueFence >= 0 ? copy.source : target.color;
    if (queueFence >= 0) {
        copy = {};
        if (frame != target.color) resolveYuvImage(frame);  // the reader reads its pixels
        // Everything drawn so far goes to the rasteriser now; the reader reads the frame once it is done.
        GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        reader->post({frame, sync, android::sp<android::GraphicBuffer>(buffer), width, height, tenBit, readerFence,
                      frame != target.color});
    } else {
        GlStateGuard guard;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.frameBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(buffer->getStride()));
        // GL's bottom row is the buffer's last row: the rows are written in reverse.
        glPixelStorei(kPackReverseRowOrder, GL_TRUE);
        glReadPixels(0, 0, width, height, GL_RGBA, tenBit ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE,
                     buffer->cpuData());
    }
    if (s.hasTime) s.window->perform(s.window, NATIVE_WINDOW_SET_BUFFERS_TIMESTAMP, s.timeNs);
    const bool queued = s.window->queueBuffer(s.window, nativeBuffer, queueFence) == 0;
    if (queueFence >= 0 && frame == target.color) drawIntoNextTexture(ctx, surface, s, *reader);
    if (!queued) {
        ALOGE("eglSwapBuffers: the window refused the buffer");
        return EGL_FALSE;
    }
    return EGL_TRUE;
}

}  // extern "C"
