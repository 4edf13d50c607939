// Turns 8-bit SDR textures into float RGBA textures of an HDR colour type on the GPU: each SDR texture is drawn once
// through the shared extraction material of that type into a frame buffer whose colour target is the new texture.
// Stateless; "ZuGraphics" thread with the GL context current, inside a content's HDR derivation.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class ExtractRGBA16Material;
class Texture2D;

class HdrTextureExtractor {
public:
    virtual ~HdrTextureExtractor();

    // A new texture of the SDR texture's size, tagged with the context's output nits; the SDR texture is tagged
    // 200 nits. Empty without a texture, a context or a drawable size.
    static std::shared_ptr<Texture2D> extract(const std::weak_ptr<Context>& context,
                                              std::shared_ptr<Texture2D> sdrTexture,
                                              const std::shared_ptr<ExtractRGBA16Material>& material);
    // One extracted texture per input texture, in order.
    static std::shared_ptr<std::vector<std::shared_ptr<Texture2D>>> extract(
            const std::weak_ptr<Context>& context, const std::vector<std::shared_ptr<Texture2D>>& sdrTextures,
            const std::shared_ptr<ExtractRGBA16Material>& material);
    // The texture manager's "HdrTexture" + name, of that size, tagged with the context's output nits.
    static void createTexture(const std::weak_ptr<Context>& context, const std::string& name, int width, int height,
                              std::shared_ptr<Texture2D>& texture);
    // The extraction material that all contents share for the type, made and registered on first use.
    static std::shared_ptr<ExtractRGBA16Material> sharedMaterial(const std::weak_ptr<Context>& context,
                                                                 DisplayColorType type);
};

}  // namespace ZUGraphics
