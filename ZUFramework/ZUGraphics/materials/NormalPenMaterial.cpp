/*
 * Builds a fragment shader that paints one uniform colour with the shared edge fade, and refreshes
 * that colour from the model at render.
 */
#include "NormalPenMaterial.h"

#include "ZUGraphics/engine/Model.h"

#define LOG_TAG "NormalPenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<NormalPenMaterial> NormalPenMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<NormalPenMaterial>(context);
    material->init();
    return material;
}

NormalPenMaterial::NormalPenMaterial(const std::weak_ptr<Context>& context) : PenMaterial(context, PEN_MATERIAL_NORMAL) {
    mColor.setValue(ZUMath::Color4::WHITE);
}

void NormalPenMaterial::init() {
    PenMaterial::init();
    mName += "NormalPenMaterial";
    mColor.setName("uColor");
    // PenMaterial::init has to run first, as it fills the two HDR strings joined here; both stay
    // empty for an SDR scene. The colour's own alpha is dropped, so opacity comes from the edge
    // fade.
    build(std::string("uniform vec4 uColor; in float vEdge;") + edgeAlphaFunction() + mHdrDeclarations,
          "outColor = vec4(uColor.rgb, edgeAlpha(vEdge) * 1.0);" + mHdrTail);
}

void NormalPenMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    PenMaterial::render(model, program);
    mColor.setValue(model->getColor());
    mColor.render(program);
}

}  // namespace ZUGraphics
