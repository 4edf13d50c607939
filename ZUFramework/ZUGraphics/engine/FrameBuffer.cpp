/*
 * Wraps GL frame buffers that passes draw into, and keeps named ones for reuse. bind makes an
 * object the GL target and also records it in the context as last frame buffer, with matching
 * viewport and projection; unbind goes back to the stored previous one or else to the context's
 * screen buffer. Textures are attached at creation or later through the setters, and the capture
 * methods read the pixels back. The manager hands out a stored object by name and replaces it when
 * the requested size differs.
 */
#include "FrameBuffer.h"

#include "Context.h"
#include "EngineTypes.h"
#include "Texture.h"

#include <GLES3/gl32.h>
#include <cmath>
#include <vector>

#define LOG_TAG "FrameBuffer"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr int kTenBits = 10;
constexpr float k10BitMax = 1023.0f;
constexpr float k8BitMax = 255.0f;
constexpr float k2BitMax = 3.0f;

// Rounds an 8-bit value to a smaller or larger range: 128 becomes 514 of 1023, or 2 of 3 for
// alpha. The result never exceeds max, so it fits its bit field.
uint32_t scaleCode(uint8_t v, float max) { return static_cast<uint32_t>(std::lround(v * max / k8BitMax)); }

}  // namespace

FrameBuffer::FrameBuffer(const std::weak_ptr<Context>& context)
    : mContext(context), mTextures(std::make_shared<std::vector<std::shared_ptr<Texture>>>()) {}

FrameBuffer::~FrameBuffer() { release(); }

// Any earlier GL object is released first, so calling this again does not leak it. With a texture,
// the new object is left bound, which the completeness check relies on.
bool FrameBuffer::create(int width, int height, bool withTexture) {
    release();
    mWidth = width;
    mHeight = height;
    glGenFramebuffers(1, &mId);
    if (withTexture) {
        auto texture = std::make_shared<Texture2D>();
        texture->loadTexture(width, height, true, nullptr);
        mTexture = texture;
        glBindFramebuffer(GL_FRAMEBUFFER, mId);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getId(), 0);
    }
    mTextures = std::make_shared<std::vector<std::shared_ptr<Texture>>>();
    // Without attachments there is nothing to check yet; the attaching calls check.
    if (!withTexture) return true;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    release();
    return false;
}

bool FrameBuffer::release() {
    // Name 0 is the window's own frame buffer and kNoTextureId marks an already released object;
    // neither may be deleted, so a second release does nothing in GL.
    if (mId != 0 && mId != kNoTextureId) glDeleteFramebuffers(1, &mId);
    mId = kNoTextureId;
    mPrevious.reset();
    if (mTextures) mTextures->clear();
    mTexture.reset();
    return true;
}

void FrameBuffer::bind(const std::shared_ptr<FrameBuffer>& previous) {
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    glViewport(0, 0, mWidth, mHeight);
    // A null argument keeps the stored link. unbind depends on this: if C was bound over B and B
    // over A, leaving C binds B, which still knows A.
    if (previous) mPrevious = previous;
    ZUG_LOGD("[%s] %s FrameBuffer %d mWidth : %d mHeight : %d", mId, mWidth, mHeight);
    if (std::shared_ptr<Context> context = mContext.lock()) {
        context->setLastViewport(RectInt{0, 0, mWidth, mHeight});
        // shared_from_this needs the object to be owned by a shared_ptr. The context then keeps it
        // alive until another frame buffer is recorded.
        context->setLastFrameBuffer(shared_from_this());
        context->setProjectionMatrix(mWidth, mHeight);
    }
}

void FrameBuffer::unbind() {
    if (mId == 0) return;
    if (mPrevious) {
        mPrevious->bind(nullptr);
        return;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (std::shared_ptr<FrameBuffer> screen = context ? context->getScreenBuffer() : nullptr) screen->bind(nullptr);
}

void FrameBuffer::clear(float r, float g, float b, float a) {
    // Clears whatever frame buffer is bound at the moment, so bind has to come first.
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool FrameBuffer::checkComplete() const {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    ZUG_LOGE("[%s] %s FrameBuffer %d incomplete: 0x%x", mId, status);
    return false;
}

void FrameBuffer::setFrameBufferTexture(const std::shared_ptr<Texture>& texture) {
    mTexture = texture;
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    // A null texture attaches name 0, which detaches the current one, and the completeness check
    // is skipped.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->getId() : 0, 0);
    if (texture) checkComplete();
}

void FrameBuffer::setFrameBufferTextures(const std::vector<std::shared_ptr<Texture>>& textures) {
    if (!mTextures) {
        ZUG_LOGD("[%s] %s TextureList is nullptr");
        return;
    }
    mTextures->clear();
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    std::vector<GLenum> drawBuffers;
    for (size_t i = 0; i < textures.size(); ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        // A null entry keeps its place, so list index and attachment number stay equal: in {A,
        // null, B}, B is attachment 2.
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, textures[i] ? textures[i]->getId() : 0, 0);
        mTextures->push_back(textures[i]);
        drawBuffers.push_back(attachment);
    }
    // By default GL writes only attachment 0 of a frame buffer object; this opens the others to
    // shader outputs.
    glDrawBuffers(static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
    if (!textures.empty()) checkComplete();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::shared_ptr<Texture> FrameBuffer::getFrameBufferTexture(int index) const {
    if (!mTextures || index < 0 || static_cast<size_t>(index) >= mTextures->size()) return nullptr;
    return (*mTextures)[static_cast<size_t>(index)];
}

void FrameBuffer::capture(unsigned char*& pixels) const {
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    pixels = new unsigned char[static_cast<size_t>(mWidth) * mHeight * 4];
    glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void FrameBuffer::captureHDR(unsigned char*& pixels) const {
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    pixels = new unsigned char[count * 4];
    GLint redBits = 0;
    // The window's colour buffer is queried as GL_BACK, since it has no numbered attachments.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, mId == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &redBits);
    if (redBits == kTenBits) {
        glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, pixels);
        return;
    }
    // GL refuses the packed read of an 8-bit target: read bytes and pack them here.
    std::vector<uint8_t> rgba(count * 4);
    glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    auto* words = reinterpret_cast<uint32_t*>(pixels);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Red takes the lowest 10 bits, then green, blue and 2 bits of alpha: bytes 255, 128, 0,
        // 255 pack as 1023, 514, 0, 3.
        words[i] = scaleCode(p[0], k10BitMax) | scaleCode(p[1], k10BitMax) << 10 | scaleCode(p[2], k10BitMax) << 20 |
                   scaleCode(p[3], k2BitMax) << 30;
    }
}

// Releases the GL objects even if someone else still holds a frame buffer; that holder is left
// with kNoTextureId.
FrameBufferManager::~FrameBufferManager() {
    for (auto& [name, frameBuffer] : mFrameBuffers) {
        if (frameBuffer) frameBuffer->release();
    }
}

std::shared_ptr<FrameBuffer> FrameBufferManager::request(const std::string& name) {
    auto it = mFrameBuffers.find(name);
    return it == mFrameBuffers.end() ? nullptr : it->second;
}

std::shared_ptr<FrameBuffer> FrameBufferManager::request(const std::string& name, int width, int height,
                                                         bool withTexture) {
    auto it = mFrameBuffers.find(name);
    if (it != mFrameBuffers.end()) {
        // Only the size is compared, so a stored object is returned whatever withTexture says.
        if (it->second->getWidth() == width && it->second->getHeight() == height) return it->second;
        // Read before release, which erases the entry and makes the iterator invalid.
        const int oldWidth = it->second->getWidth(), oldHeight = it->second->getHeight();
        release(name);
        ZUG_LOGI("[%s] %s framebuffer need size update. previousSize: %d %d newSize: %d %d", oldWidth, oldHeight,
                 width, height);
    }
    auto frameBuffer = std::make_shared<FrameBuffer>(mContext);
    if (!frameBuffer->create(width, height, withTexture)) {
        ZUG_LOGD("[%s] %s framebuffer creation failed");
        // After a size change the old entry is already gone, so a failure leaves the name
        // unregistered.
        return nullptr;
    }
    mFrameBuffers[name] = frameBuffer;
    ZUG_LOGD("[%s] %s framebuffer creation success");
    return frameBuffer;
}

// Drops only the registry's reference; the GL object lives on until its last holder lets go.
bool FrameBufferManager::release(const std::string& name) { return mFrameBuffers.erase(name) != 0; }

}  // namespace ZUGraphics
