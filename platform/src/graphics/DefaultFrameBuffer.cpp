// Stands in for the default frame buffer of the phone's window surfaces in the GL calls that name it: binding
// frame buffer 0 binds the current window surface's frame buffer (see EglWindowSurface.cpp), the binding queries
// report 0 for it, and its buffers named as the default frame buffer's (GL_BACK, GL_COLOR, GL_DEPTH,
// GL_STENCIL) are its attachments. Where the current surface is a plain pbuffer, every call is GL's own.
#include "EglInternal.h"

namespace platform {
namespace egl {

DefaultFrameBuffers& currentDefaultFrameBuffers() {
    thread_local DefaultFrameBuffers current;
    return current;
}

namespace {

// The stand-in bound for `target` now, or 0 when what is bound is no stand-in.
GLuint boundStandIn(GLenum target) {
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    const GLuint standIn = target == GL_READ_FRAMEBUFFER ? current.read : current.draw;
    if (standIn == 0) return 0;
    GLint bound = 0;
    glGetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    return static_cast<GLuint>(bound) == standIn ? standIn : 0;
}

// A default frame buffer's buffer name as the stand-in's attachment.
GLenum attachmentOf(GLenum buffer) {
    switch (buffer) {
        case GL_BACK:
        case GL_COLOR: return GL_COLOR_ATTACHMENT0;
        case GL_DEPTH: return GL_DEPTH_ATTACHMENT;
        case GL_STENCIL: return GL_STENCIL_ATTACHMENT;
        default: return buffer;
    }
}

constexpr int kMaxAttachments = 8;  // more names than a frame buffer has attachments go to GL unchanged

// The attachments to hand GL for a call naming `attachments` of what is bound to `target`: the stand-in's own
// names, written into `mapped`, where the stand-in is bound; else the names as they are.
const GLenum* mapAttachments(GLenum target, int n, const GLenum* attachments, GLenum (&mapped)[kMaxAttachments]) {
    if (n > kMaxAttachments || attachments == nullptr || boundStandIn(target) == 0) return attachments;
    for (int i = 0; i < n; ++i) mapped[i] = attachmentOf(attachments[i]);
    return mapped;
}

// Pixels of the frame buffer bound to `target` become undefined: a clear left undone is done first, and copies
// of its textures are no longer known.
void invalidating(GLenum target) {
    doTextureClear();
    frameBufferWritten(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER);
}

}  // namespace

}  // namespace egl
}  // namespace platform

using namespace platform::egl;

extern "C" {

void cutline_glBindFramebuffer(unsigned int target, unsigned int framebuffer) {
    if (framebuffer != 0) {
        glBindFramebuffer(target, framebuffer);
        return;
    }
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (target == GL_FRAMEBUFFER && current.draw == current.read) {
        glBindFramebuffer(GL_FRAMEBUFFER, current.draw);
        return;
    }
    if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, current.draw);
    if (target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER) glBindFramebuffer(GL_READ_FRAMEBUFFER, current.read);
    if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER && target != GL_READ_FRAMEBUFFER) {
        glBindFramebuffer(target, 0);  // GL reports the bad target
    }
}

void cutline_glGetIntegerv(unsigned int pname, int* data) {
    glGetIntegerv(pname, data);
    if (data == nullptr) return;
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (pname == GL_DRAW_FRAMEBUFFER_BINDING && current.draw != 0 && static_cast<GLuint>(*data) == current.draw) {
        *data = 0;
    } else if (pname == GL_READ_FRAMEBUFFER_BINDING && current.read != 0 &&
               static_cast<GLuint>(*data) == current.read) {
        *data = 0;
    }
}

void cutline_glGetFramebufferAttachmentParameteriv(unsigned int target, unsigned int attachment, unsigned int pname,
                                                    int* params) {
    if (boundStandIn(target) == 0) {
        glGetFramebufferAttachmentParameteriv(target, attachment, pname, params);
        return;
    }
    glGetFramebufferAttachmentParameteriv(target, attachmentOf(attachment), pname, params);
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE && params != nullptr && *params != GL_NONE) {
        *params = GL_FRAMEBUFFER_DEFAULT;
    }
}

void cutline_glReadBuffer(unsigned int src) {
    glReadBuffer(src == GL_BACK && boundStandIn(GL_READ_FRAMEBUFFER) != 0 ? GL_COLOR_ATTACHMENT0 : src);
}

void cutline_glDrawBuffers(int n, const unsigned int* bufs) {
    if (n == 1 && bufs != nullptr && bufs[0] == GL_BACK && boundStandIn(GL_DRAW_FRAMEBUFFER) != 0) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &attachment);
        return;
    }
    glDrawBuffers(n, bufs);
}

void cutline_glInvalidateFramebuffer(unsigned int target, int numAttachments, const unsigned int* attachments) {
    invalidating(target);
    GLenum mapped[kMaxAttachments];
    glInvalidateFramebuffer(target, numAttachments, mapAttachments(target, numAttachments, attachments, mapped));
}

void cutline_glInvalidateSubFramebuffer(unsigned int target, int numAttachments, const unsigned int* attachments,
                                        int x, int y, int width, int height) {
    invalidating(target);
    GLenum mapped[kMaxAttachments];
    glInvalidateSubFramebuffer(target, numAttachments, mapAttachments(target, numAttachments, attachments, mapped), x,
                               y, width, height);
}

}  // extern "C"
