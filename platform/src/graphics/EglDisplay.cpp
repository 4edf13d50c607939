// Stands in for the phone's EGL display: the default display is Mesa's surfaceless display (one for the
// process, kept initialised through eglTerminate), config lists are brought to what a pbuffer-only display accepts,
// and the extension entry points the engine asks for by name resolve to the platform layer's versions.
#include "EglInternal.h"

#define LOG_TAG "EGL"
#include <log/log.h>
#include <platform/GraphicsDriver.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace egl {

GlStateGuard::GlStateGuard() {
    glGetIntegerv(GL_PACK_ALIGNMENT, &mPackAlign);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &mPackRowLength);
    glGetIntegerv(kPackReverseRowOrder, &mPackReverse);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &mUnpackAlign);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &mUnpackRowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &mUnpackSkipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &mUnpackSkipPixels);
    glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &mUnpackImageHeight);
    glGetIntegerv(GL_UNPACK_SKIP_IMAGES, &mUnpackSkipImages);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &mReadFrameBuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &mTexture2D);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &mPackBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &mUnpackBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
}

GlStateGuard::~GlStateGuard() {
    glPixelStorei(GL_PACK_ALIGNMENT, mPackAlign);
    glPixelStorei(GL_PACK_ROW_LENGTH, mPackRowLength);
    glPixelStorei(kPackReverseRowOrder, mPackReverse);
    glPixelStorei(GL_UNPACK_ALIGNMENT, mUnpackAlign);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, mUnpackRowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, mUnpackSkipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, mUnpackSkipPixels);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, mUnpackImageHeight);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, mUnpackSkipImages);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(mReadFrameBuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mTexture2D));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(mPackBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(mUnpackBuffer));
}

PFNEGLCREATEIMAGEKHRPROC realCreateImage() {
    static auto fn = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
    return fn;
}

PFNEGLDESTROYIMAGEKHRPROC realDestroyImage() {
    static auto fn = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
    return fn;
}

PFNGLEGLIMAGETARGETTEXTURE2DOESPROC realImageTargetTexture() {
    static auto fn =
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    return fn;
}

namespace {

// A config list as a pbuffer-only display takes it: each attribute once with its last value, and a window
// surface type asked for (explicitly or by default) as a pbuffer one.
std::vector<EGLint> normaliseConfigList(const EGLint* list) {
    std::vector<std::pair<EGLint, EGLint>> attributes;
    for (const EGLint* a = list; a != nullptr && a[0] != EGL_NONE; a += 2) {
        bool replaced = false;
        for (auto& entry : attributes) {
            if (entry.first == a[0]) {
                entry.second = a[1];
                replaced = true;
            }
        }
        if (!replaced) attributes.emplace_back(a[0], a[1]);
    }
    bool hasSurfaceType = false;
    for (auto& entry : attributes) {
        if (entry.first != EGL_SURFACE_TYPE) continue;
        hasSurfaceType = true;
        if (entry.second != EGL_DONT_CARE && (entry.second & EGL_WINDOW_BIT)) {
            entry.second = (entry.second & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
        }
    }
    if (!hasSurfaceType) attributes.emplace_back(EGL_SURFACE_TYPE, EGL_PBUFFER_BIT);
    std::vector<EGLint> out;
    for (const auto& entry : attributes) {
        out.push_back(entry.first);
        out.push_back(entry.second);
    }
    out.push_back(EGL_NONE);
    return out;
}

}  // namespace

// Mesa hands out the same display for the same platform and native display, initialised or not.
EGLDisplay defaultDisplay() {
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace egl

void startGraphicsDriver() {
    static std::once_flag started;
    std::call_once(started, [] {
        const auto start = std::chrono::steady_clock::now();
        EGLDisplay dpy = egl::defaultDisplay();
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
            ALOGW("the default display did not start (0x%x); it starts at its first use", eglGetError());
            return;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ALOGI("default display started in %lld ms", static_cast<long long>(ms.count()));
    });
}

}  // namespace platform

using namespace platform::egl;

extern "C" {

EGLDisplay cutline_eglGetDisplay(EGLNativeDisplayType displayId) {
    return displayId == EGL_DEFAULT_DISPLAY ? defaultDisplay() : eglGetDisplay(displayId);
}

EGLBoolean cutline_eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    return eglInitialize(dpy, major, minor);
}

EGLBoolean cutline_eglTerminate(EGLDisplay dpy) {
    forgetDisplayImages(dpy);
    forgetDisplayWindows(dpy);
    // Like a phone's display, the surfaceless display stays initialised for the process: the engine terminates
    // and initialises it again per session, and Mesa unloads (and leaks parts of) its driver on each terminate.
    if (dpy == cutline_eglGetDisplay(EGL_DEFAULT_DISPLAY)) return EGL_TRUE;
    return eglTerminate(dpy);
}

EGLBoolean cutline_eglChooseConfig(EGLDisplay dpy, const EGLint* attribList, EGLConfig* configs, EGLint configSize,
                                   EGLint* numConfig) {
    const std::vector<EGLint> list = normaliseConfigList(attribList);
    return eglChooseConfig(dpy, list.data(), configs, configSize, numConfig);
}

EGLBoolean cutline_eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
    forgetContextImages(dpy, ctx);
    forgetContextWindows(ctx);
    forgetContextYuvImages(ctx);
    forgetContextTextureCopies(ctx);
    return eglDestroyContext(dpy, ctx);
}

__eglMustCastToProperFunctionPointerType cutline_eglGetProcAddress(const char* name) {
    using Fn = __eglMustCastToProperFunctionPointerType;
    static const std::pair<const char*, Fn> kMapped[] = {
        {"eglCreateImageKHR", reinterpret_cast<Fn>(&cutline_eglCreateImageKHR)},
        {"eglDestroyImageKHR", reinterpret_cast<Fn>(&cutline_eglDestroyImageKHR)},
        {"eglPresentationTimeANDROID", reinterpret_cast<Fn>(&cutline_eglPresentationTimeANDROID)},
        {"glEGLImageTargetTexture2DOES", reinterpret_cast<Fn>(&cutline_glEGLImageTargetTexture2DOES)},
    };
    if (name == nullptr) return nullptr;
    for (const auto& [mappedName, fn] : kMapped) {
        if (strcmp(name, mappedName) == 0) return fn;
    }
    return eglGetProcAddress(name);
}

}  // extern "C"
