// Stands in for a phone driver's handling of whole-texture clears and copies, which a software rasteriser would
// otherwise do pixel by pixel: a clear of a frame buffer that draws into one whole 2D texture is left undone until
// anything else touches GL, and dropped when a copy replacing the whole texture follows (the engine clears a
// render target before it copies a picture into it); a copy of a whole texture onto another of the same size and
// layout is skipped when the target holds that copy already, neither texture written since. The engine writes
// textures only through the calls the layer maps (draws, clears, blits, uploads, pictures, images), which tell
// this file; a texture that is an image's may change without them and is never taken for a copy.
#include "EglInternal.h"

#include <algorithm>

namespace platform {
namespace egl {
namespace {

struct PendingClear {
    EGLContext context = EGL_NO_CONTEXT;
    GLuint texture = 0;  // 0: none pending
    GLfloat color[4] = {};
};

// A frame buffer of the layer's own in a context, for clears of a texture.
struct ScratchFrameBuffer {
    EGLContext context = EGL_NO_CONTEXT;
    GLuint name = 0;
};

struct KnownCopy {
    EGLContext context;
    GLuint source;
    GLuint target;
};

struct ContextTexture {
    EGLContext context;
    GLuint texture;
    bool operator==(const ContextTexture& o) const { return context == o.context && texture == o.texture; }
};

struct TextureCopies {
    PendingClear clear;
    std::vector<KnownCopy> copies;
    std::vector<ContextTexture> imageTextures;  // textures given an image's pixels
    ScratchFrameBuffer clearFrameBuffer;
};

TextureCopies& textureCopies() {
    thread_local TextureCopies state;
    return state;
}

// Level 0's size of a 2D texture; false for a texture of another kind.
bool textureSize(GLuint texture, int* width, int* height) {
    GLint format = 0;
    return textureLevel0(texture, width, height, &format);
}

bool drawsAllChannelsPlainly() {
    if (glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_RASTERIZER_DISCARD)) return false;
    GLboolean writes[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    return writes[0] && writes[1] && writes[2] && writes[3];
}

// Whether the bound draw frame buffer (one of the application's) writes colour attachment 0 alone.
bool drawsAttachment0Alone() {
    const GLint drawFb = integer(GL_DRAW_FRAMEBUFFER_BINDING);
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (drawFb == 0 || static_cast<GLuint>(drawFb) == current.draw || static_cast<GLuint>(drawFb) == current.read) {
        return false;
    }
    if (integer(GL_DRAW_BUFFER0) != GL_COLOR_ATTACHMENT0) return false;
    const GLint drawBuffers = integer(GL_MAX_DRAW_BUFFERS);
    for (GLint i = 1; i < drawBuffers; ++i) {
        if (integer(static_cast<GLenum>(GL_DRAW_BUFFER0 + i)) != GL_NONE) return false;
    }
    return true;
}

bool isImageTexture(const TextureCopies& all, EGLContext context, GLuint texture) {
    return std::find(all.imageTextures.begin(), all.imageTextures.end(), ContextTexture{context, texture}) !=
           all.imageTextures.end();
}

void forget(TextureCopies& all, EGLContext context, GLuint texture) {
    all.copies.erase(std::remove_if(all.copies.begin(), all.copies.end(),
                                    [&](const KnownCopy& c) {
                                        return c.context == context && (c.source == texture || c.target == texture);
                                    }),
                     all.copies.end());
}

}  // namespace

bool deferTextureClear(GLbitfield mask) {
    if (mask != GL_COLOR_BUFFER_BIT || !drawsAllChannelsPlainly() || !drawsAttachment0Alone()) return false;
    const GLuint texture = attachedTexture2D(GL_DRAW_FRAMEBUFFER);
    int width = 0, height = 0;
    if (texture == 0 || !textureSize(texture, &width, &height)) return false;
    // A copy of the texture still to be made onto the window takes its pixels as they are now.
    if (deferredCopy().source == texture) resolveDeferredCopy();
    TextureCopies& all = textureCopies();
    const EGLContext context = eglGetCurrentContext();
    if (all.clear.texture != texture || all.clear.context != context) doTextureClear();
    all.clear.context = context;
    all.clear.texture = texture;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, all.clear.color);
    dropYuvImage(texture);  // the clear replaces its pixels
    return true;
}

void doTextureClear() {
    TextureCopies& all = textureCopies();
    const PendingClear clear = all.clear;
    if (clear.texture == 0) return;
    all.clear = {};
    const EGLContext context = eglGetCurrentContext();
    if (context != clear.context || !glIsTexture(clear.texture)) return;
    forget(all, context, clear.texture);
    if (all.clearFrameBuffer.context != context) {
        all.clearFrameBuffer.context = context;
        glGenFramebuffers(1, &all.clearFrameBuffer.name);
    }
    const GLint drawBinding = integer(GL_DRAW_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, all.clearFrameBuffer.name);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, clear.texture, 0);
    clearWholeColor(all.clearFrameBuffer.name, clear.color);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
}

void dropTextureClear(GLuint texture) {
    TextureCopies& all = textureCopies();
    if (all.clear.texture == texture && all.clear.context == eglGetCurrentContext()) all.clear = {};
}

TextureCopy wholeTextureCopy(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                             GLint dstX1, GLint dstY1, GLbitfield mask) {
    TextureCopy copy;
    if (mask != GL_COLOR_BUFFER_BIT || !drawsAllChannelsPlainly() || !drawsAttachment0Alone()) return copy;
    const GLint readFb = integer(GL_READ_FRAMEBUFFER_BINDING);
    const DefaultFrameBuffers& current = currentDefaultFrameBuffers();
    if (readFb == 0 || static_cast<GLuint>(readFb) == current.read || static_cast<GLuint>(readFb) == current.draw ||
        integer(GL_READ_BUFFER) != GL_COLOR_ATTACHMENT0) {
        return copy;
    }
    const GLuint source = attachedTexture2D(GL_READ_FRAMEBUFFER), target = attachedTexture2D(GL_DRAW_FRAMEBUFFER);
    if (source == 0 || target == 0 || source == target) return copy;
    int sw = 0, sh = 0, tw = 0, th = 0;
    if (!textureSize(source, &sw, &sh) || !textureSize(target, &tw, &th) || sw != tw || sh != th) return copy;
    const bool whole = srcX0 == 0 && srcY0 == 0 && srcX1 == sw && srcY1 == sh && dstX0 == 0 && dstY0 == 0 &&
                       dstX1 == tw && dstY1 == th;
    if (!whole || !sameColorLayout(GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER)) return copy;
    copy.source = source;
    copy.target = target;
    copy.width = sw;
    copy.height = sh;
    return copy;
}

bool isKnownCopy(const TextureCopy& copy) {
    const TextureCopies& all = textureCopies();
    const EGLContext context = eglGetCurrentContext();
    const bool sourceCleared = all.clear.texture == copy.source && all.clear.context == context;
    return copy.target != 0 && !sourceCleared && yuvImageOf(copy.source) == nullptr &&
           std::any_of(all.copies.begin(), all.copies.end(), [&](const KnownCopy& c) {
               return c.context == context && c.source == copy.source && c.target == copy.target;
           });
}

void noteTextureCopy(const TextureCopy& copy) {
    TextureCopies& all = textureCopies();
    const EGLContext context = eglGetCurrentContext();
    if (copy.target == 0 || isImageTexture(all, context, copy.source) || isImageTexture(all, context, copy.target)) {
        return;
    }
    forget(all, context, copy.target);
    all.copies.push_back({context, copy.source, copy.target});
}

void textureWritten(GLuint texture) {
    TextureCopies& all = textureCopies();
    if (!all.copies.empty()) forget(all, eglGetCurrentContext(), texture);
}

void frameBufferWritten(GLenum target) {
    TextureCopies& all = textureCopies();
    const GLenum binding = target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING;
    if (all.copies.empty() || integer(binding) == 0) return;
    for (int i = 0; i < kCheckedColorAttachments; ++i) {
        if (const GLuint texture = attachedTexture(target, i)) textureWritten(texture);
    }
}

void imageGivenToTexture(GLuint texture) {
    TextureCopies& all = textureCopies();
    const EGLContext context = eglGetCurrentContext();
    forget(all, context, texture);
    if (!isImageTexture(all, context, texture)) all.imageTextures.push_back({context, texture});
}

void textureDeleted(GLuint texture) {
    TextureCopies& all = textureCopies();
    const EGLContext context = eglGetCurrentContext();
    dropTextureClear(texture);
    forget(all, context, texture);
    all.imageTextures.erase(std::remove(all.imageTextures.begin(), all.imageTextures.end(),
                                        ContextTexture{context, texture}),
                            all.imageTextures.end());
}

void leaveContextTextureCopies() {
    doTextureClear();
    textureCopies().copies.clear();
}

void forgetContextTextureCopies(EGLContext ctx) {
    TextureCopies& all = textureCopies();
    if (all.clear.context == ctx) all.clear = {};
    all.copies.erase(std::remove_if(all.copies.begin(), all.copies.end(),
                                    [&](const KnownCopy& c) { return c.context == ctx; }),
                     all.copies.end());
    all.imageTextures.erase(std::remove_if(all.imageTextures.begin(), all.imageTextures.end(),
                                           [&](const ContextTexture& t) { return t.context == ctx; }),
                            all.imageTextures.end());
    if (all.clearFrameBuffer.context == ctx) all.clearFrameBuffer = {};
}

}  // namespace egl
}  // namespace platform
