// The per-context registry of named 2D, 3D and external textures and of named graphic buffers with the textures
// bound to them. Graphics thread only.
#pragma once

#include "Texture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <ui/GraphicBuffer.h>

namespace ZUGraphics {

class Context;

// GL target asked for with a graphic buffer: GL_TEXTURE_2D for a Texture2D, anything else a TextureOES.
typedef uint32_t TextureType;

class TextureManager {
public:
    explicit TextureManager(const std::weak_ptr<Context>& context) : mContext(context) {}

    bool attach2DTexture(const std::string& name, const std::shared_ptr<Texture2D>& texture);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name, const std::string& path);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name, int width, int height, int orientation,
                                                const std::string& path);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name, int width, int height, bool transparent,
                                                void* pixels);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name, int width, int height, int channels,
                                                void* pixels);
    std::shared_ptr<Texture2D> request2DTexture(const std::string& name, int width, int height, int format, int type,
                                                void* pixels);
    bool releaseTexture2D(const std::string& name);

    bool attach3DTexture(const std::string& name, const std::shared_ptr<Texture3D>& texture);
    std::shared_ptr<Texture3D> request3DTexture(const std::string& name);

    std::shared_ptr<TextureOES> requestOESTexture(const std::string& name, bool create);
    std::shared_ptr<TextureOES> requestOESTexture(const std::string& name, int width, int height);
    bool releaseTextureOES(const std::string& name);

    // The stored buffer of that name, made (with its texture bound to it) when absent.
    android::sp<android::GraphicBuffer>& requestGraphicBuffer(const std::string& name, int width, int height,
                                                              int format, TextureType target);
    android::sp<android::GraphicBuffer>* requestGraphicBuffer(const std::string& name);
    bool releaseGraphicBuffer(const std::string& name);

private:
    std::shared_ptr<Texture2D> requestSized(const std::string& name, int width, int height,
                                            const std::function<bool(Texture2D&)>& load);

    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<Texture2D>> m2DTextures;
    std::map<std::string, std::shared_ptr<Texture3D>> m3DTextures;
    std::map<std::string, std::shared_ptr<TextureOES>> mOESTextures;
    std::map<std::string, android::sp<android::GraphicBuffer>> mGraphicBuffers;
};

}  // namespace ZUGraphics
