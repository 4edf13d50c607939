/*
 * Draws a flat colour through two uniforms that are refreshed from the model at each draw, so one
 * instance can serve models of different colours and opacities. create runs init, which names the
 * uniforms and generates the shader before the first render.
 */
#include "ColorMaterial.h"

#include "ZUGraphics/engine/Model.h"

#define LOG_TAG "ColorMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<ColorMaterial> ColorMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<ColorMaterial>(context);
    material->init();
    return material;
}

ColorMaterial::ColorMaterial(const std::weak_ptr<Context>& context) : Material(context) {
    mMaterialType = MATERIAL_TYPE_COLOR;
}

void ColorMaterial::init() {
    mName = "ColorMaterial";
    mColor.setName("uColor");
    mColor.setValue(ZUMath::Color4::WHITE);
    mOpacityUniform.setName("uOpacity");
    // Running init again discards an opacity set through setOpacity.
    mOpacity = 1.0f;
    std::string declarations = "uniform vec4 uColor;uniform float uOpacity;";
    std::string body = "outColor = vec4(uColor.rgb, uColor.a * uOpacity);";
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.generateFragSource(false);
}

void ColorMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    mColor.setValue(model->getColor());
    mColor.render(program);
    // The two opacities multiply, 0.5 and 0.5 giving 0.25; mOpacity itself stays unchanged between
    // draws.
    mOpacityUniform.setValue(model->getOpacity() * mOpacity);
    ZUG_LOGD("[%s] %s mOpacity : %f", mOpacityUniform.getValue());
    mOpacityUniform.render(program);
}

}  // namespace ZUGraphics
