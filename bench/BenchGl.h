// A GL ES 3 context with a 1×1 pbuffer on the default (surfaceless Mesa) display, current on the constructing
// thread while it lives: the one context of a graphics benchmark program.
#pragma once

#include <EGL/egl.h>

struct BenchGlContext {
    BenchGlContext() {
        dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        eglInitialize(dpy, nullptr, nullptr);
        const EGLint list[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, 0x40, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        eglChooseConfig(dpy, list, &config, 1, &n);
        const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(dpy, config, size);
        eglMakeCurrent(dpy, surface, surface, ctx);
    }
    ~BenchGlContext() {
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(dpy, surface);
        eglDestroyContext(dpy, ctx);
    }
    BenchGlContext(const BenchGlContext&) = delete;
    BenchGlContext& operator=(const BenchGlContext&) = delete;

    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLContext ctx = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};
