// Stands in for a phone driver's handling of the copy that ends a frame of one full-screen picture: a blit of a
// whole texture onto the whole frame buffer of the current window surface (same size, same channel layout, no
// scissor) is left undone, and the swap has the frame read back from the texture itself, so that the drawing
// thread neither waits for the rasteriser nor copies the frame. Any call that reads or writes the window's frame
// buffer or the texture before the swap does the copy first. A clear of the whole window is left undone the same
// way, and dropped when such a copy follows it (the engine clears the window before it copies the picture onto
// it). Until the read-back thread has read such a texture
// (or its own frames), the calls that write a texture wait for it: draws, clears and blits into a frame buffer it
// is attached to, uploads into it, and its deletion. These are the GL calls the engine makes.
#include "EglInternal.h"
#include "WindowReadBack.h"

namespace platform {
namespace egl {

GLint integer(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

GLint attachmentParameter(GLenum target, GLenum attachment, GLenum pname) {
    GLint v = 0;
    glGetFramebufferAttachmentParameteriv(target, attachment, pname, &v);
    return v;
}

GLuint attachedTexture(GLenum target, int i) {
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    if (attachmentParameter(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_TEXTURE) return 0;
    return static_cast<GLuint>(attachmentParameter(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
}

GLuint attachedTexture2D(GLenum target) {
    const GLuint texture = attachedTexture(target, 0);
    if (texture == 0 ||
        attachmentParameter(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL) != 0 ||
        attachmentParameter(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE) != 0 ||
        attachmentParameter(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER) != 0) {
        return 0;
    }
    return texture;
}

bool textureLevel0(GLuint texture, int* width, int* height, GLint* internalFormat) {
    const GLint bound = integer(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    const bool is2D = static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)) == texture;
    GLint w = 0, h = 0, format = 0;
    if (is2D) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    *width = w;
    *height = h;
    *internalFormat = format;
    return is2D && w > 0 && h > 0;
}

namespace {

struct ResolveFrameBuffer {
    EGLContext context = EGL_NO_CONTEXT;
    GLuint name = 0;
};

bool drawTargetHas(GLuint texture) {
    if (integer(GL_DRAW_FRAMEBUFFER_BINDING) == 0) return false;
    for (int i = 0; i < kCheckedColorAttachments; ++i) {
        if (attachedTexture(GL_DRAW_FRAMEBUFFER, i) == texture) return true;
    }
    return false;
}

// Waits for the reads of the textures the bound draw frame buffer is about to write.
void waitReadsOfDrawTarget() {
    std::shared_ptr<WindowReadBack> reader = currentWindowReader().lock();
    if (!reader || !reader->readsForeign() || integer(GL_DRAW_FRAMEBUFFER_BINDING) == 0) return;
    for (int i = 0; i < kCheckedColorAttachments; ++i) {
        if (GLuint texture = attachedTexture(GL_DRAW_FRAMEBUFFER, i)) reader->waitRead(texture);
    }
}

// A draw, clear or blit is about to write the bound draw frame buffer; a draw also samples textures.
void beforeDrawing(bool draw) {
    doTextureClear();
    if (hasYuvImages()) {
        if (draw) {
            resolveYuvImagesOfDraw();
        } else {
            resolveYuvImagesOfFrameBuffer(GL_DRAW_FRAMEBUFFER);
        }
    }
    const DeferredCopy& copy = deferredCopy();
    if (copy.pending() && (static_cast<GLuint>(integer(GL_DRAW_FRAMEBUFFER_BINDING)) == copy.windowFrameBuffer ||
                           (copy.source != 0 && drawTargetHas(copy.source)))) {
        resolveDeferredCopy();
    }
    waitReadsOfDrawTarget();
    frameBufferWritten(GL_DRAW_FRAMEBUFFER);
}

// The clear to defer when this one clears the whole colour of the current window surface; nothing pending
// otherwise.
DeferredCopy wholeWindowClear(GLbitfield mask) {
    DeferredCopy clear;
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (current.draw == 0 || mask != GL_COLOR_BUFFER_BIT ||
        static_cast<GLuint>(integer(GL_DRAW_FRAMEBUFFER_BINDING)) != current.draw) {
        return clear;
    }
    if (glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_RASTERIZER_DISCARD)) return clear;
    GLboolean writes[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    if (!writes[0] || !writes[1] || !writes[2] || !writes[3]) return clear;
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    int width = 0, height = 0;
    if (!windowSurfaceSize(surface, &width, &height)) return clear;
    clear.context = eglGetCurrentContext();
    clear.surface = surface;
    clear.windowFrameBuffer = current.draw;
    clear.width = width;
    clear.height = height;
    clear.clear = true;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.clearColor);
    return clear;
}

void beforeWritingTexture(GLuint texture) {
    if (texture == 0) return;
    if (deferredCopy().source == texture) resolveDeferredCopy();
    waitTextureRead(texture);
}

// The copy this blit is, when it is a whole texture onto the whole window frame buffer; source 0 otherwise.
DeferredCopy wholeFrameCopy(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,
                            GLint dstY1, GLbitfield mask) {
    DeferredCopy copy;
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (current.draw == 0 || mask != GL_COLOR_BUFFER_BIT) return copy;
    const auto drawFb = static_cast<GLuint>(integer(GL_DRAW_FRAMEBUFFER_BINDING));
    const auto readFb = static_cast<GLuint>(integer(GL_READ_FRAMEBUFFER_BINDING));
    if (drawFb != current.draw || readFb == 0 || readFb == current.draw || readFb == current.read) return copy;
    if (glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_RASTERIZER_DISCARD)) return copy;
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    int width = 0, height = 0;
    if (!windowSurfaceSize(surface, &width, &height)) return copy;
    const bool whole = srcX0 == 0 && srcY0 == 0 && srcX1 == width && srcY1 == height && dstX0 == 0 && dstY0 == 0 &&
                       dstX1 == width && dstY1 == height;
    if (!whole || integer(GL_READ_BUFFER) != GL_COLOR_ATTACHMENT0) return copy;
    const GLuint texture = attachedTexture2D(GL_READ_FRAMEBUFFER);
    if (texture == 0 || !sameColorLayout(GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER)) return copy;
    copy = {eglGetCurrentContext(), surface, current.draw, texture, width, height};
    return copy;
}

// A whole copy of a texture that holds a picture onto another texture (the copy of a frame into a frame buffer
// of its own): the other texture takes the picture, nothing is drawn. False, with nothing done, for any other.
bool copiedPicture(const TextureCopy& whole) {
    const YuvImage* picture = whole.target != 0 ? yuvImageOf(whole.source) : nullptr;
    if (picture == nullptr || picture->width != whole.width || picture->height != whole.height ||
        !isRgba8Texture(whole.target, whole.width, whole.height)) {
        return false;
    }
    beforeWritingTexture(whole.target);
    return copyYuvImage(whole.source, whole.target);
}

}  // namespace

void clearWholeColor(GLuint frameBuffer, const GLfloat (&color)[4]) {
    const GLint drawBinding = integer(GL_DRAW_FRAMEBUFFER_BINDING);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST), discard = glIsEnabled(GL_RASTERIZER_DISCARD);
    GLboolean writes[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    GLfloat current[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, current);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    if (discard) glDisable(GL_RASTERIZER_DISCARD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(color[0], color[1], color[2], color[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frameBuffer);
    waitReadsOfDrawTarget();
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    glClearColor(current[0], current[1], current[2], current[3]);
    glColorMask(writes[0], writes[1], writes[2], writes[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (discard) glEnable(GL_RASTERIZER_DISCARD);
}

bool sameColorLayout(GLenum aTarget, GLenum bTarget) {
    for (GLenum pname : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                         GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                         GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING}) {
        if (attachmentParameter(aTarget, GL_COLOR_ATTACHMENT0, pname) !=
            attachmentParameter(bTarget, GL_COLOR_ATTACHMENT0, pname)) {
            return false;
        }
    }
    return true;
}

void waitTextureRead(GLuint texture) {
    std::shared_ptr<WindowReadBack> reader = currentWindowReader().lock();
    if (reader && reader->readsForeign()) reader->waitRead(texture);
}

DeferredCopy& deferredCopy() {
    thread_local DeferredCopy copy;
    return copy;
}

std::weak_ptr<WindowReadBack>& currentWindowReader() {
    thread_local std::weak_ptr<WindowReadBack> reader;
    return reader;
}

void resolveDeferredCopy() {
    DeferredCopy& pending = deferredCopy();
    if (!pending.pending()) return;
    doTextureClear();  // the copy's texture may be one
    const DeferredCopy copy = pending;
    pending = {};
    if (eglGetCurrentContext() != copy.context || !glIsFramebuffer(copy.windowFrameBuffer)) return;
    if (copy.clear) {
        clearWholeColor(copy.windowFrameBuffer, copy.clearColor);
        return;
    }
    resolveYuvImage(copy.source);
    thread_local ResolveFrameBuffer readFb;
    if (readFb.context != copy.context) {
        readFb.context = copy.context;
        glGenFramebuffers(1, &readFb.name);
    }
    const GLint drawBinding = integer(GL_DRAW_FRAMEBUFFER_BINDING), readBinding = integer(GL_READ_FRAMEBUFFER_BINDING);
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST), discard = glIsEnabled(GL_RASTERIZER_DISCARD);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    if (discard) glDisable(GL_RASTERIZER_DISCARD);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFb.name);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy.source, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.windowFrameBuffer);
    waitReadsOfDrawTarget();
    glBlitFramebuffer(0, 0, copy.width, copy.height, 0, 0, copy.width, copy.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (discard) glEnable(GL_RASTERIZER_DISCARD);
}

}  // namespace egl
}  // namespace platform

using namespace platform::egl;

extern "C" {

void cutline_glBlitFramebuffer(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                               unsigned int mask, unsigned int filter) {
    const DeferredCopy copy = wholeFrameCopy(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask);
    if (copy.source != 0) {
        deferredCopy() = copy;  // a copy deferred before is overwritten whole
        return;
    }
    const DeferredCopy& pending = deferredCopy();
    if (pending.pending() &&
        static_cast<GLuint>(integer(GL_READ_FRAMEBUFFER_BINDING)) == pending.windowFrameBuffer) {
        resolveDeferredCopy();
    }
    // A whole copy replaces all of its target: a clear of it left undone is dropped.
    const TextureCopy whole = wholeTextureCopy(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask);
    if (whole.target != 0) {
        dropTextureClear(whole.target);
        if (isKnownCopy(whole)) return;
    }
    if (copiedPicture(whole)) return;
    if (hasYuvImages()) resolveYuvImagesOfFrameBuffer(GL_READ_FRAMEBUFFER);
    beforeDrawing(false);
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    noteTextureCopy(whole);
}

void cutline_glDrawArrays(unsigned int mode, int first, int count) {
    beforeDrawing(true);
    glDrawArrays(mode, first, count);
}

void cutline_glDrawElements(unsigned int mode, int count, unsigned int type, const void* indices) {
    beforeDrawing(true);
    glDrawElements(mode, count, type, indices);
}

void cutline_glClear(unsigned int mask) {
    const DeferredCopy clear = wholeWindowClear(mask);
    if (clear.clear) {
        deferredCopy() = clear;  // a copy or clear deferred before is overwritten whole
        return;
    }
    if (deferTextureClear(mask)) return;
    beforeDrawing(false);
    glClear(mask);
}

void cutline_glReadPixels(int x, int y, int width, int height, unsigned int format, unsigned int type, void* pixels) {
    doTextureClear();
    if (hasYuvImages()) resolveYuvImagesOfFrameBuffer(GL_READ_FRAMEBUFFER);
    const DeferredCopy& pending = deferredCopy();
    if (pending.pending() &&
        static_cast<GLuint>(integer(GL_READ_FRAMEBUFFER_BINDING)) == pending.windowFrameBuffer) {
        resolveDeferredCopy();
    }
    glReadPixels(x, y, width, height, format, type, pixels);
}

void cutline_glTexImage2D(unsigned int target, int level, int internalFormat, int width, int height, int border,
                          unsigned int format, unsigned int type, const void* pixels) {
    if (target == GL_TEXTURE_2D) {
        const auto texture = static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D));
        doTextureClear();
        beforeWritingTexture(texture);
        textureWritten(texture);
        if (level == 0) {
            dropYuvImage(texture);  // storage given anew
        } else {
            resolveYuvImage(texture);
        }
    }
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void cutline_glTexSubImage2D(unsigned int target, int level, int xoffset, int yoffset, int width, int height,
                             unsigned int format, unsigned int type, const void* pixels) {
    if (target == GL_TEXTURE_2D) {
        const auto texture = static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D));
        doTextureClear();
        beforeWritingTexture(texture);
        textureWritten(texture);
        resolveYuvImage(texture);  // the rest of the texture keeps the picture's pixels
    }
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void cutline_glDeleteTextures(int n, const unsigned int* textures) {
    for (int i = 0; textures != nullptr && i < n; ++i) {
        beforeWritingTexture(textures[i]);
        dropYuvImage(textures[i]);
        textureDeleted(textures[i]);
    }
    glDeleteTextures(n, textures);
}

}  // extern "C"
