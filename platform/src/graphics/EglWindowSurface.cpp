// Stands in for the phone's EGL window surfaces: a window surface on our ANativeWindow is a Mesa pbuffer of the
// window's size and the config's layout (RGBA 8888 or RGBA 1010102). eglSwapBuffers dequeues a buffer of the
// window (blocking while the consumer holds them all), reads the pbuffer into it at its stride, top row first,
// and queues it with the time given to eglPresentationTimeANDROID; the window itself keeps the dataspace set
// through its perform. BT.2020 colour spaces are recorded and left out of the pbuffer.
#include "EglInternal.h"

#include <algorithm>
#include <libyuv/convert_from_argb.h>
#include <map>
#include <mutex>
#include <system/window.h>
#include <ui/GraphicBuffer.h>
#include <vector>

#define LOG_TAG "EGL"
#include <log/log.h>

namespace platform {
namespace egl {
namespace {

constexpr uint64_t kWindowUsage = android::GraphicBuffer::USAGE_HW_RENDER | android::GraphicBuffer::USAGE_HW_TEXTURE;

struct WindowSurface {
    EGLDisplay display = EGL_NO_DISPLAY;
    ANativeWindow* window = nullptr;
    int width = 0;
    int height = 0;
    int format = 0;
    EGLint colorSpace = 0;  // 0: none asked for
    bool hasTime = false;
    int64_t timeNs = 0;
};

struct Windows {
    std::mutex lock;
    std::map<EGLSurface, WindowSurface> surfaces;  // by the pbuffer handed out
};

Windows& windows() {
    static Windows* w = new Windows;  // never destroyed: surfaces may be torn down during exit
    return *w;
}

bool isBt2020ColorSpace(EGLint v) {
    return v == EGL_GL_COLORSPACE_BT2020_PQ_EXT || v == EGL_GL_COLORSPACE_BT2020_HLG_EXT ||
           v == EGL_GL_COLORSPACE_BT2020_LINEAR_EXT;
}

// Whether the current read frame buffer's preferred read is 8-bit BGRA.
bool readsBgra() {
    GLint format = 0, type = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    return format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE;
}

void releaseWindow(const WindowSurface& s) {
    s.window->perform(s.window, NATIVE_WINDOW_API_DISCONNECT, NATIVE_WINDOW_API_EGL);
    if (s.window->decRef) s.window->decRef(s.window);
}

}  // namespace

void forgetDisplayWindows(EGLDisplay dpy) {
    std::vector<WindowSurface> gone;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        for (auto it = w.surfaces.begin(); it != w.surfaces.end();) {
            if (it->second.display == dpy) {
                gone.push_back(it->second);
                it = w.surfaces.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const WindowSurface& s : gone) releaseWindow(s);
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
    EGLint maxWidth = 0, maxHeight = 0, redSize = 0;
    if (window->query(window, NATIVE_WINDOW_WIDTH, &width) != 0 ||
        window->query(window, NATIVE_WINDOW_HEIGHT, &height) != 0 ||
        !eglGetConfigAttrib(dpy, config, EGL_MAX_PBUFFER_WIDTH, &maxWidth) ||
        !eglGetConfigAttrib(dpy, config, EGL_MAX_PBUFFER_HEIGHT, &maxHeight) ||
        !eglGetConfigAttrib(dpy, config, EGL_RED_SIZE, &redSize)) {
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
    std::vector<EGLint> pbufferList = {EGL_WIDTH, width, EGL_HEIGHT, height};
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
    WindowSurface gone;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it != w.surfaces.end()) {
            gone = it->second;
            w.surfaces.erase(it);
        }
    }
    const EGLBoolean result = eglDestroySurface(dpy, surface);
    if (gone.window != nullptr) releaseWindow(gone);
    return result;
}

EGLBoolean cutline_eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    if (attribute == EGL_GL_COLORSPACE_KHR && value != nullptr) {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it != w.surfaces.end() && it->second.colorSpace != 0) {
            *value = it->second.colorSpace;
            return EGL_TRUE;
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
    WindowSurface s;
    {
        Windows& w = windows();
        std::lock_guard<std::mutex> l(w.lock);
        auto it = w.surfaces.find(surface);
        if (it == w.surfaces.end()) return eglSwapBuffers(dpy, surface);  // a plain pbuffer: nothing to present
        s = it->second;
        it->second.hasTime = false;
    }
    if (eglGetCurrentSurface(EGL_DRAW) != surface) {
        ALOGE("eglSwapBuffers: the surface is not the current draw surface");
        return EGL_FALSE;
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
    {
        GlStateGuard guard;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(buffer->getStride()));
        // GL's bottom row is the buffer's last row: the rows are written in reverse.
        glPixelStorei(kPackReverseRowOrder, GL_TRUE);
        // A BGRA pbuffer is read as it is and its red and blue swapped here, several times faster than GL's
        // per-pixel conversion to RGBA.
        const bool bgra = !tenBit && readsBgra();
        glReadPixels(0, 0, width, height, bgra ? GL_BGRA_EXT : GL_RGBA,
                     tenBit ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE, buffer->cpuData());
        if (bgra) {
            const int rowBytes = static_cast<int>(buffer->getStride()) * 4;
            libyuv::ARGBToABGR(buffer->cpuData(), rowBytes, buffer->cpuData(), rowBytes, width, height);
        }
    }
    if (s.hasTime) s.window->perform(s.window, NATIVE_WINDOW_SET_BUFFERS_TIMESTAMP, s.timeNs);
    if (s.window->queueBuffer(s.window, nativeBuffer, -1) != 0) {
        ALOGE("eglSwapBuffers: the window refused the buffer");
        return EGL_FALSE;
    }
    return EGL_TRUE;
}

}  // extern "C"
