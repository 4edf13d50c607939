/*
 * Redraws SDR textures into float RGBA textures for HDR use, by rendering a plane with an
 * extraction material into a temporary frame buffer. A caller first takes the material of its
 * colour type from sharedMaterial and then passes it to extract. The material and the frame
 * buffer's name are shared by all extractions, so these run one after another, each setting its
 * own source texture and releasing the buffer at its end.
 */
#include "HdrTextureExtractor.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>

#define LOG_TAG "HdrTextureExtractor"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kSdrTextureNits = 200.0f;
constexpr const char* kExtractFrameBuffer = "ExtractFrameBuffer";
constexpr const char* kMaterialKeyPrefix = "ExtractRGBA16Material_";
constexpr const char* kTextureNamePrefix = "HdrTexture";
}  // namespace

HdrTextureExtractor::~HdrTextureExtractor() = default;

std::shared_ptr<ExtractRGBA16Material> HdrTextureExtractor::sharedMaterial(const std::weak_ptr<Context>& context,
                                                                           DisplayColorType type) {
    std::shared_ptr<Context> locked = context.lock();
    if (!locked) return nullptr;
    // One material per colour type: the enum value 2 gives "ExtractRGBA16Material_2".
    const std::string key = kMaterialKeyPrefix + std::to_string(static_cast<int>(type));
    auto material = std::dynamic_pointer_cast<ExtractRGBA16Material>(locked->getMaterialManager()->request(key));
    if (!material) {
        material = ExtractRGBA16Material::create(context, type);
        locked->getMaterialManager()->attach(key, material);
    }
    return material;
}

// The source is taken by value, so it stays alive during the draw even if the caller's pointer
// changes. An empty result means a missing input, a source without a size, or a target or frame
// buffer that could not be made.
std::shared_ptr<Texture2D> HdrTextureExtractor::extract(const std::weak_ptr<Context>& context,
                                                        std::shared_ptr<Texture2D> sdrTexture,
                                                        const std::shared_ptr<ExtractRGBA16Material>& material) {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> locked = context.lock();
    if (!locked || !sdrTexture || !material) return nullptr;
    const int width = sdrTexture->getWidth(), height = sdrTexture->getHeight();
    if (width <= 0 || height <= 0) return nullptr;
    // Marks the source's brightness before it is drawn; the result carries the context's output
    // brightness instead.
    sdrTexture->setColorNits(kSdrTextureNits);

    auto texture = std::make_shared<Texture2D>();
    // Storage only, with no pixels; the draw below fills it.
    if (!texture->loadTexture(width, height, GL_RGBA, GL_FLOAT, nullptr, false)) return nullptr;
    texture->setColorNits(locked->getOutputColorNits());
    texture->setIsPreMultipliedAlpha(sdrTexture->isPreMultipliedAlpha());

    std::shared_ptr<FrameBufferManager> frameBuffers = locked->getFrameBufferManager();
    std::shared_ptr<FrameBuffer> frameBuffer = frameBuffers->request(kExtractFrameBuffer, width, height, false);
    if (!frameBuffer) return nullptr;
    frameBuffer->bind(locked->getLastFrameBuffer());
    frameBuffer->setFrameBufferTexture(texture);
    // Set for each extraction, since the shared material may still hold the texture of an earlier
    // one.
    material->setTexture(sdrTexture);

    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    locked->getDisplayColorType(input, output);
    std::shared_ptr<Shape> plane =
            Shape::create(context, "Model", SHAPE_TYPE_PLANE, static_cast<float>(width), static_cast<float>(height));
    plane->setMaterial(material);
    // The target has no defined contents yet, so the plane's colour and alpha have to replace them
    // rather than mix with them.
    plane->setEnableBlend(false);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);

    // The buffer is given up only after the draw. Releasing its name lets the next extraction,
    // perhaps of another size, request it afresh, while the result lives on through its own
    // pointer.
    frameBuffer->unbind();
    frameBuffer->unload();
    frameBuffers->release(kExtractFrameBuffer);
    return texture;
}

std::shared_ptr<std::vector<std::shared_ptr<Texture2D>>> HdrTextureExtractor::extract(
        const std::weak_ptr<Context>& context, const std::vector<std::shared_ptr<Texture2D>>& sdrTextures,
        const std::shared_ptr<ExtractRGBA16Material>& material) {
    auto textures = std::make_shared<std::vector<std::shared_ptr<Texture2D>>>();
    textures->reserve(sdrTextures.size());
    // A failed extraction adds an empty entry, so result i still belongs to source i.
    for (const auto& sdr : sdrTextures) textures->push_back(extract(context, sdr, material));
    return textures;
}

void HdrTextureExtractor::createTexture(const std::weak_ptr<Context>& context, const std::string& name, int width,
                                        int height, std::shared_ptr<Texture2D>& texture) {
    std::shared_ptr<Context> locked = context.lock();
    // The caller's texture is left as it was when the context is gone.
    if (!locked) return;
    const std::string fullName = kTextureNamePrefix + name;
    std::shared_ptr<TextureManager> textures = locked->getTextureManager();
    texture = textures->request2DTexture(fullName, width, height, GL_RGBA, GL_FLOAT, nullptr);
    // A request by name can return a texture made earlier in another size, say 640 × 480 when 1280
    // × 720 is wanted. The old one has to leave the manager before the second request, or the same
    // name would find it again.
    if (texture && (texture->getWidth() != width || texture->getHeight() != height)) {
        texture->unLoad();
        textures->releaseTexture2D(fullName);
        texture = textures->request2DTexture(fullName, width, height, GL_RGBA, GL_FLOAT, nullptr);
    }
    // Set on every call, so a reused texture also gets the current output brightness.
    if (texture) texture->setColorNits(locked->getOutputColorNits());
}

}  // namespace ZUGraphics
