/*
 * Writes two outputs per fragment: the texture's texel as colour and zero as mosaic mask. A mask
 * of zero is what DoodleCompositionMaterial treats as no mosaic, so erasing covers the colour and
 * the mosaic strength in one pass.
 */
#include "EraserPenMaterial.h"

#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "EraserPenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<EraserPenMaterial> EraserPenMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<EraserPenMaterial>(context);
    material->init();
    return material;
}

EraserPenMaterial::EraserPenMaterial(const std::weak_ptr<Context>& context)
    : PenMaterial(context, PEN_MATERIAL_ERASER) {}

void EraserPenMaterial::init() {
    mName += "EraserPenMaterial";
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    // The mask goes to colour attachment 1, so the location has to match the frame buffer's
    // layout.
    build("uniform sampler2D uTexture; layout(location = 1) out vec4 outMosaicMask;",
          "outColor = texture(uTexture, vUV);outMosaicMask = vec4(0.0, 0.0, 0.0, 0.0);");
}

void EraserPenMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

void EraserPenMaterial::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    // Without a 2D texture nothing is bound or uploaded.
    if (!mTexture.getValue()) return;
    mTexture.setUnit(0);
    mTexture.render(program);
}

}  // namespace ZUGraphics
