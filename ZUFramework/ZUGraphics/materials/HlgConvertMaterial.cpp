/*
 * Draws the SDR scene through an HLG conversion shader steered by two uniforms, a brightness scale
 * and a system gamma. create builds the material and runs init, which names the uniforms and
 * assembles the text; each render recomputes both values, so a changed texture or output peak
 * takes effect on the next draw.
 */
#include "HlgConvertMaterial.h"

#include "ColorConvertShaderCode.h"

#define LOG_TAG "HlgConvertMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<HlgConvertMaterial> HlgConvertMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<HlgConvertMaterial>(context);
    material->init();
    return material;
}

HlgConvertMaterial::HlgConvertMaterial(const std::weak_ptr<Context>& context) : HdrOutputMaterial(context) {
    mOutputScaleUp.setValue(1.0f);
    mOutputOOTF.setValue(1.0f);
}

void HlgConvertMaterial::init() {
    mName = "HlgConvertMaterial";
    mOutputScaleUp.setName("uOutputScaleUp");
    mOutputOOTF.setName("uOutputOOTF");
    // The shared body calls sdrToHdr, so the appended conversion text has to define it.
    assemble(std::string(kSdrSceneDeclarations) + ColorConvertShaderCode::sdrToHlg, kSdrSceneBody);
}

void HlgConvertMaterial::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    const float lo = outputNits();
    // The result is ignored: without a texture the uniforms are still pushed, with 200 as the
    // input peak.
    bindTexture(program);
    // With a 200-nit texture and a 1000-nit output this is 0.2.
    mOutputScaleUp.setValue(inputNits() / lo);
    mOutputOOTF.setValue(hlgSystemGamma(lo));
    mOutputScaleUp.render(program);
    mOutputOOTF.render(program);
    ZUG_LOGD("[%s] %s outputScale : %f, outputOOTF : %f", static_cast<double>(mOutputScaleUp.getValue()),
             static_cast<double>(mOutputOOTF.getValue()));
}

}  // namespace ZUGraphics
