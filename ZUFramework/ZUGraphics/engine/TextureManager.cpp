/*
 * Keeps textures and graphic buffers in maps by name, so that a repeated request returns the
 * stored object instead of making a second one. A texture request looks the name up first, and
 * stores a newly made texture only once its load has succeeded. A graphic buffer is paired with a
 * texture of the same name that samples its memory. Releasing drops the map's share; the GL object
 * goes with its last owner, which must happen with the context current.
 */
#include "TextureManager.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#define LOG_TAG "TextureManager"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr uint64_t kGraphicBufferUsage = 0x333;  // SW read/write often, HW texture, HW render
}

// A taken name keeps its stored texture, and the result is false.
bool TextureManager::attach2DTexture(const std::string& name, const std::shared_ptr<Texture2D>& texture) {
    return m2DTextures.emplace(name, texture).second;
}

std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name) {
    auto it = m2DTextures.find(name);
    return it == m2DTextures.end() ? nullptr : it->second;
}

std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name, const std::string& path) {
    if (std::shared_ptr<Texture2D> stored = request2DTexture(name)) return stored;
    auto texture = std::make_shared<Texture2D>();
    if (!texture->loadTexture(path)) return nullptr;
    // Assignment also replaces a null entry left by attach2DTexture, which the lookup above treats
    // as missing; emplace would keep the null.
    m2DTextures[name] = texture;
    return texture;
}

// Reuse goes by name and size alone: with 640 x 480 stored, a request for 640 x 480 returns it
// without running load, so new pixels or another path are not taken, while 1280 x 720 drops it and
// loads anew. The old entry goes before the load, so a failure leaves the name empty.
std::shared_ptr<Texture2D> TextureManager::requestSized(const std::string& name, int width, int height,
                                                        const std::function<bool(Texture2D&)>& load) {
    auto it = m2DTextures.find(name);
    if (it != m2DTextures.end()) {
        if (it->second && it->second->getWidth() == width && it->second->getHeight() == height) return it->second;
        __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s texture need size update. previousSize: %d %d newSize: %d %d",
                            kLogModule, "request2DTexture",
                 it->second ? it->second->getWidth() : 0, it->second ? it->second->getHeight() : 0, width, height);
        m2DTextures.erase(it);
    }
    auto texture = std::make_shared<Texture2D>();
    if (!load(*texture)) return nullptr;
    m2DTextures[name] = texture;
    return texture;
}

std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name, int width, int height,
                                                            int orientation, const std::string& path) {
    // Capturing by reference works because requestSized runs the lambda before it returns. Later
    // requests are compared with the size the loader delivered.
    return requestSized(name, width, height, [&](Texture2D& t) { return t.loadTexture(width, height, path, orientation, width, height); });
}

// Differs from the next overload only by bool against int: passing true selects this one, passing
// 4 the channel count.
std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name, int width, int height,
                                                            bool transparent, void* pixels) {
    return requestSized(name, width, height, [&](Texture2D& t) { return t.loadTexture(width, height, transparent, pixels); });
}

std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name, int width, int height,
                                                            int channels, void* pixels) {
    return requestSized(name, width, height, [&](Texture2D& t) { return t.loadTexture(width, height, channels, pixels, false); });
}

std::shared_ptr<Texture2D> TextureManager::request2DTexture(const std::string& name, int width, int height,
                                                            int format, int type, void* pixels) {
    return requestSized(name, width, height, [&](Texture2D& t) { return t.loadTexture(width, height, format, type, pixels, false); });
}

// Names made by requestGraphicBuffer belong to releaseGraphicBuffer, as this call leaves the
// buffer stored.
bool TextureManager::releaseTexture2D(const std::string& name) { return m2DTextures.erase(name) != 0; }

bool TextureManager::attach3DTexture(const std::string& name, const std::shared_ptr<Texture3D>& texture) {
    return m3DTextures.emplace(name, texture).second;
}

std::shared_ptr<Texture3D> TextureManager::request3DTexture(const std::string& name) {
    auto it = m3DTextures.find(name);
    return it == m3DTextures.end() ? nullptr : it->second;
}

std::shared_ptr<TextureOES> TextureManager::requestOESTexture(const std::string& name, bool create) {
    auto it = mOESTextures.find(name);
    if (it != mOESTextures.end()) return it->second;
    if (!create) return nullptr;
    auto texture = std::make_shared<TextureOES>();
    if (!texture->loadTexture(0, 0)) return nullptr;
    mOESTextures[name] = texture;
    return texture;
}

// Unlike the sized 2D requests, this returns a stored texture whatever its size.
std::shared_ptr<TextureOES> TextureManager::requestOESTexture(const std::string& name, int width, int height) {
    auto it = mOESTextures.find(name);
    if (it != mOESTextures.end()) return it->second;
    auto texture = std::make_shared<TextureOES>();
    if (!texture->loadTexture(width, height)) return nullptr;
    mOESTextures[name] = texture;
    return texture;
}

bool TextureManager::releaseTextureOES(const std::string& name) { return mOESTextures.erase(name) != 0; }

// A stored buffer is returned whatever size, format or target is asked for now, so release it
// first to change them. The reference points into mGraphicBuffers and ends with that release.
android::sp<android::GraphicBuffer>& TextureManager::requestGraphicBuffer(const std::string& name, int width,
                                                                          int height, int format,
                                                                          TextureType target) {
    auto it = mGraphicBuffers.find(name);
    if (it != mGraphicBuffers.end()) return it->second;
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, 1,
                                   kGraphicBufferUsage, "<Unknown>");
    std::shared_ptr<Texture> texture;
    if (target == GL_TEXTURE_2D) {
        auto t = std::make_shared<Texture2D>();
        m2DTextures[name] = t;
        texture = t;
    } else {
        auto t = std::make_shared<TextureOES>();
        mOESTextures[name] = t;
        texture = t;
    }
    // The order is needed: loadTexture binds the new name, and bindEGLImage attaches the buffer to
    // whatever is bound to the target.
    texture->loadTexture();
    texture->bindEGLImage(eglGetDisplay(EGL_DEFAULT_DISPLAY), &buffer);
    return mGraphicBuffers[name] = buffer;
}

android::sp<android::GraphicBuffer>* TextureManager::requestGraphicBuffer(const std::string& name) {
    auto it = mGraphicBuffers.find(name);
    return it == mGraphicBuffers.end() ? nullptr : &it->second;
}

// The target is not recorded, so the name is erased from both texture maps; where it is absent,
// that does nothing. Without a buffer of this name, textures stored under it stay.
bool TextureManager::releaseGraphicBuffer(const std::string& name) {
    if (mGraphicBuffers.erase(name) == 0) return false;
    m2DTextures.erase(name);
    mOESTextures.erase(name);
    return true;
}

}  // namespace ZUGraphics
