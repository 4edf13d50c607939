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
#include <platform/YuvToRgba.h>
#include <system/graphics.h>
#include <vector>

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
// Waits until the read-back thread of this thread's current context has no read of `texture` left.
void waitTextureRead(GLuint texture);

// The picture a texture holds in place of its pixels until GL needs them (YuvTexture.h). One list a thread: its
// pictures belong to the context current on it.
struct YuvImage {
    EGLContext context = EGL_NO_CONTEXT;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    media::ColorDescription colors;
    // 8-bit I420: the luma rows, then those of U and of V, each row without padding; shared by the copies of a
    // picture, never written while shared.
    std::shared_ptr<std::vector<uint8_t>> planes;
    uint64_t serial = 0;  // later pictures have larger ones
    media::YuvPlanes view() const;
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};
// The picture `texture` of the current context holds, or null.
const YuvImage* yuvImageOf(GLuint texture);
// Whether any texture of this thread holds a picture.
bool hasYuvImages();
// Converts the picture `texture` holds into its pixels; nothing when it holds none.
void resolveYuvImage(GLuint texture);
// The same for every texture of the current context (pictures of other contexts are dropped).
void resolveYuvImages();
// The same for the textures a draw now may read or write: those bound to the units the current program samples
// 2D textures from and those attached to the draw frame buffer.
void resolveYuvImagesOfDraw();
// The same for the textures attached to the frame buffer bound to `target`.
void resolveYuvImagesOfFrameBuffer(GLenum target);
// Whether `texture` is a 2D RGBA8 texture of width x height (its level 0).
bool isRgba8Texture(GLuint texture, int width, int height);
// Gives `texture` a copy of the picture `source` holds; false when it holds none.
bool copyYuvImage(GLuint source, GLuint texture);
// Forgets the pictures this thread holds for the textures of a context that goes.
void forgetContextYuvImages(EGLContext ctx);
// Forgets the picture `texture` holds: its pixels are given anew.
void dropYuvImage(GLuint texture);

// GL queries of the layer's calls: an integer state; a parameter of an attachment of the frame buffer bound to
// `target`; the texture attached there as colour attachment `i` (0 when none); the level-0 2D texture colour
// attachment 0 is (0 for any other attachment); level 0's size and internal format of a 2D texture (false for a
// texture of another kind).
constexpr int kCheckedColorAttachments = 4;  // colour attachments looked at for the textures a frame buffer has
GLint integer(GLenum pname);
GLint attachmentParameter(GLenum target, GLenum attachment, GLenum pname);
GLuint attachedTexture(GLenum target, int i);
GLuint attachedTexture2D(GLenum target);
bool textureLevel0(GLuint texture, int* width, int* height, GLint* internalFormat);
// Clears the whole colour of `frameBuffer` to `color` (after the read-back's reads of its textures), leaving the
// state it changes as it was.
void clearWholeColor(GLuint frameBuffer, const GLfloat (&color)[4]);

// Whether colour attachment 0 of the frame buffers bound to two targets has one channel layout, which a blit
// between them keeps unchanged.
bool sameColorLayout(GLenum aTarget, GLenum bTarget);

// Whole-texture clears left undone and whole-texture copies known to be done (TextureCopies.cpp), for the
// current context. A blit of a whole 2D texture onto another of its size and layout:
struct TextureCopy {
    GLuint source = 0;
    GLuint target = 0;  // 0 when the blit is not such a copy
    int width = 0;
    int height = 0;
};
TextureCopy wholeTextureCopy(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                             GLint dstX1, GLint dstY1, GLbitfield mask);
// Whether the target of `copy` holds that copy already: neither texture written since it was made.
bool isKnownCopy(const TextureCopy& copy);
// After a blit: a whole copy is remembered.
void noteTextureCopy(const TextureCopy& copy);
// A clear of a frame buffer whose only drawn attachment is a whole 2D texture is left undone: true when `mask`
// is such a clear, which is then pending.
bool deferTextureClear(GLbitfield mask);
// Does the pending clear now; nothing when there is none.
void doTextureClear();
// Drops a pending clear of `texture`, whose pixels are all replaced.
void dropTextureClear(GLuint texture);
// What is known of copies into or out of a texture whose pixels change: one, those attached to the frame buffer
// bound to `target`, one given an image's pixels (whose buffer may change them without GL: never a known copy
// afterwards), one deleted.
void textureWritten(GLuint texture);
void frameBufferWritten(GLenum target);
void imageGivenToTexture(GLuint texture);
void textureDeleted(GLuint texture);
// The current context stops being current (its pending clear is done, its copies forgotten), or goes.
void leaveContextTextureCopies();
void forgetContextTextureCopies(EGLContext ctx);

// The read-back thread of this thread's current context (empty where it has none): textures it has still to
// read are not written meanwhile.
std::weak_ptr<WindowReadBack>& currentWindowReader();

}  // namespace egl
}  // namespace platform
