// The EGL calls of the phone platform that this machine's Mesa EGL lacks or does differently, mapped onto the
// platform layer: the default display is Mesa's surfaceless display, window surfaces live on our ANativeWindow
// (a frame buffer of the window's size presented into its buffers, standing in for frame buffer 0 while the
// surface is current), presentation times are recorded, and images of
// native buffers (EGL_NATIVE_BUFFER_ANDROID) are uploaded into GL textures. Included by the EGL headers;
// the platform layer's own sources define CUTLINE_GRAPHICS_REAL to reach the real functions.
#pragma once

#include <cstdint>

struct ANativeWindow;

#ifndef EGL_NATIVE_BUFFER_ANDROID
#define EGL_NATIVE_BUFFER_ANDROID 0x3140
#endif
#ifndef EGL_GL_COLORSPACE_BT2020_PQ_EXT
#define EGL_GL_COLORSPACE_BT2020_PQ_EXT 0x3340
#endif
#ifndef EGL_GL_COLORSPACE_BT2020_HLG_EXT
#define EGL_GL_COLORSPACE_BT2020_HLG_EXT 0x3540
#endif
#ifndef EGL_GL_COLORSPACE_BT2020_LINEAR_EXT
#define EGL_GL_COLORSPACE_BT2020_LINEAR_EXT 0x333F
#endif

extern "C" {
EGLDisplay cutline_eglGetDisplay(EGLNativeDisplayType displayId);
EGLBoolean cutline_eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor);
EGLBoolean cutline_eglTerminate(EGLDisplay dpy);
EGLBoolean cutline_eglChooseConfig(EGLDisplay dpy, const EGLint* attribList, EGLConfig* configs, EGLint configSize,
                                   EGLint* numConfig);
EGLSurface cutline_eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, ANativeWindow* window,
                                          const EGLint* attribList);
EGLBoolean cutline_eglDestroySurface(EGLDisplay dpy, EGLSurface surface);
EGLBoolean cutline_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx);
EGLBoolean cutline_eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value);
EGLBoolean cutline_eglDestroyContext(EGLDisplay dpy, EGLContext ctx);
EGLBoolean cutline_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface);
EGLBoolean cutline_eglPresentationTimeANDROID(EGLDisplay dpy, EGLSurface surface, int64_t timeNs);
EGLImageKHR cutline_eglCreateImageKHR(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer,
                                      const EGLint* attribList);
EGLBoolean cutline_eglDestroyImageKHR(EGLDisplay dpy, EGLImageKHR image);
__eglMustCastToProperFunctionPointerType cutline_eglGetProcAddress(const char* name);
}

#ifndef CUTLINE_GRAPHICS_REAL
#define eglGetDisplay cutline_eglGetDisplay
#define eglInitialize cutline_eglInitialize
#define eglTerminate cutline_eglTerminate
#define eglChooseConfig cutline_eglChooseConfig
#define eglCreateWindowSurface cutline_eglCreateWindowSurface
#define eglDestroySurface cutline_eglDestroySurface
#define eglMakeCurrent cutline_eglMakeCurrent
#define eglQuerySurface cutline_eglQuerySurface
#define eglDestroyContext cutline_eglDestroyContext
#define eglSwapBuffers cutline_eglSwapBuffers
#define eglPresentationTimeANDROID cutline_eglPresentationTimeANDROID
#define eglCreateImageKHR cutline_eglCreateImageKHR
#define eglDestroyImageKHR cutline_eglDestroyImageKHR
#define eglGetProcAddress cutline_eglGetProcAddress
#endif
