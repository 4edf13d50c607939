// Shared parts of the platform layer's EGL and GL mapping: the real entry points, the GL state a call of the
// layer saves and restores, and the clean-up hooks the display and context calls run.
#pragma once

#ifndef CUTLINE_GRAPHICS_REAL
#define CUTLINE_GRAPHICS_REAL
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <memory>

namespace platform {
namespace egl {

// Real extension entry points, looked up once.
PFNEGLCREATEIMAGEKHRPROC realCreateImage();
PFNEGLDESTROYIMAGEKHRPROC realDestroyImage();
PFNGLEGLIMAGETARGETTEXTURE2DOESPROC realImageTargetTexture();

// Drops what the layer keeps for a context (images and their textures) or a whole display.
void forgetContextImages(EGLDisplay dpy, EGLContext ctx);
void forgetDisplayImages(EGLDisplay dpy);
void forgetDisplayWindows(EGLDisplay dpy);
void forgetContextWindows(EGLContext ctx);
// The size of a window surface; false for any other surface.
bool windowSurfaceSize(EGLSurface surface, int* width, int* height);

// The frame buffers that stand for frame buffer 0 on this thread: those of the current window surfaces (for
// drawing and for reading), or 0 where the current surface is a plain pbuffer or there is none.
struct DefaultFrameBuffers {
    GLuint draw = 0;
    GLuint read = 0;
};
DefaultFrameBuffers& currentDefaultFrameBuffers();

// Saves the pack/unpack state, the read frame buffer and the 2D texture of the active unit a layer call
// changes, and restores them when it goes.
class GlStateGuard {
public:
    GlStateGuard();
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    GLint mPackAlign = 4, mPackRowLength = 0, mPackReverse = 0, mUnpackAlign = 4, mUnpackRowLength = 0;
    GLint mUnpackSkipRows = 0, mUnpackSkipPixels = 0, mUnpackImageHeight = 0, mUnpackSkipImages = 0;
    GLint mReadFrameBuffer = 0, mTexture2D = 0, mPackBuffer = 0, mUnpackBuffer = 0;
};

constexpr GLenum kPackReverseRowOrder = 0x93A4;  // GL_ANGLE_pack_reverse_row_order

class WindowReadBack;

// A copy of a whole texture onto the whole frame buffer of the current window surface (the blit a frame of one
// full-screen picture ends with), left undone while nothing else reads or writes either: the swap then reads the
// frame from the texture itself (WindowCopy.cpp). Or a clear of the whole window, left undone until something
// else than such a copy (which covers it) reads or writes the window. One a thread: the thread's current
// context's.
struct DeferredCopy {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    GLuint windowFrameBuffer = 0;
    GLuint source = 0;  // the texture; 0 when no copy is deferred
    int width = 0;
    int height = 0;
    bool clear = false;  // a clear of the window's colour to clearColor is deferred (no copy then)
    GLfloat clearColor[4] = {};
    bool pending() const { return source != 0 || clear; }
};
DeferredCopy& deferredCopy();
// Does the deferred copy or clear now, in its context (current on this thread); nothing when there is none.
void resolveDeferredCopy();
// The read-back thread of this thread's current context (empty where it has none): textures it has still to
// read are not written meanwhile.
std::weak_ptr<WindowReadBack>& currentWindowReader();

}  // namespace egl
}  // namespace platform
