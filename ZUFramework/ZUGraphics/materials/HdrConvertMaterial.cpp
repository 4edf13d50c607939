/*
 * Draws an SDR texture as an HDR one: init joins the shared scene text with the SDR to HDR
 * conversion, and render binds the texture and pushes the brightness scale.
 */
#include "HdrConvertMaterial.h"

#include "ColorConvertShaderCode.h"

#define LOG_TAG "HdrConvertMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kPqPeakNits = 10000.0f;
}

std::shared_ptr<HdrConvertMaterial> HdrConvertMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<HdrConvertMaterial>(context);
    material->init();
    return material;
}

HdrConvertMaterial::HdrConvertMaterial(const std::weak_ptr<Context>& context) : HdrOutputMaterial(context) {
    mOutputScaleUp.setValue(1.0f);
}

void HdrConvertMaterial::init() {
    mName = "HdrConvertMaterial";
    mOutputScaleUp.setName("uOutputScaleUp");
    assemble(std::string(kSdrSceneDeclarations) + ColorConvertShaderCode::sdrToHdr, kSdrSceneBody);
}

void HdrConvertMaterial::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    bindTexture(program);
    // The input level as a share of PQ's 10000 nits: 200 nits gives 0.02. It replaces the
    // constructor's 1.0 on each draw.
    mOutputScaleUp.setValue(inputNits() / kPqPeakNits);
    mOutputScaleUp.render(program);
    ZUG_LOGD("[%s] %s outputScale : %f", static_cast<double>(mOutputScaleUp.getValue()));
}

}  // namespace ZUGraphics
