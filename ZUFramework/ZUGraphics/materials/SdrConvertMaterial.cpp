/*
 * Draws an HDR texture as opaque SDR colour. create passes the input type to init, which picks the
 * HLG or the HDR10 conversion text and assembles the shader. render binds the texture, pushes the
 * flip and crop, and then the uniforms of the chosen conversion: two scales and the static curve
 * for HDR10, one gamma for HLG.
 */
#include "SdrConvertMaterial.h"

#include "ColorConvertShaderCode.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "SDRConvertMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kPqPeakNits = 10000.0f;
// 1.2 + 0.42 × log10(200 / 1000), the HLG system gamma for a 200 cd/m² display, equal to the value
// in PenMaterial.cpp.
constexpr float kHlgSdrSystemGamma = 0.9064326f;
const char kDeclarations[] = "uniform sampler2D uTexture; uniform bool uFlipY; uniform mat4 uUVMatrix;";
// Calls hdrToSdr for both types, so either conversion snippet has to define that name. croppedUV
// comes from the crop prologue placed before this text.
const char kBody[] =
    "vec3 rgb = texture(uTexture, croppedUV).rgb;"
    "outColor = vec4(hdrToSdr(rgb), 1.0);";
}  // namespace

std::shared_ptr<SdrConvertMaterial> SdrConvertMaterial::create(const std::weak_ptr<Context>& context,
                                                               DisplayColorType type) {
    auto material = std::make_shared<SdrConvertMaterial>(context);
    material->init(type);
    return material;
}

SdrConvertMaterial::SdrConvertMaterial(const std::weak_ptr<Context>& context) : HdrOutputMaterial(context) {
    mInputOOTF.setValue(1.0f);
}

// This overload does the set-up; the one without arguments is empty. A type other than HLG gets
// the HDR10 shader text.
void SdrConvertMaterial::init(DisplayColorType type) {
    mInputType = type;
    const bool hlg = type == DISPLAY_COLOR_HLG;
    mName = hlg ? "HLGtoSDRConvertMaterial" : "HDRtoSDRConvertMaterial";
    mFlipY.setName("uFlipY");
    mUVMatrix.setName("uUVMatrix");
    mInputOOTF.setName("uInputOOTF");
    mInputScaleDown.setName("uInputScaleDown");
    mOutputScaleDown.setName("uOutputScaleDown");
    assemble(std::string(kDeclarations) + (hlg ? ColorConvertShaderCode::hlgToSdr : ColorConvertShaderCode::hdrToSdr),
             std::string(FragShaderSource::cropPrologue()) + kBody);
}

void SdrConvertMaterial::renderStaticCurve(float inputNits, float outputNits,
                                           const std::shared_ptr<ShaderProgram>& program) {
    mStaticCurve.render(inputNits, outputNits, program);
}

void SdrConvertMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    // The texture is dereferenced below, so a failed bind has to end the draw here.
    if (!bindTexture(program)) return;
    const std::shared_ptr<Texture2D>& texture = mTexture.getValue();
    const float li = inputNits();
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    mUVMatrix.setValue(texture->getCropMatrix());
    mUVMatrix.render(program);
    if (mInputType == DISPLAY_COLOR_HDR10) {
        // With li = 1000 the input scale is 10000 / 1000 = 10, and the output scale is 1000
        // divided by the SDR white. li has to be above 0.
        mInputScaleDown.setValue(kPqPeakNits / li);
        mOutputScaleDown.setValue(li / kSdrWhiteNits);
        mInputScaleDown.render(program);
        mOutputScaleDown.render(program);
        renderStaticCurve(li, kSdrWhiteNits, program);
        ZUG_LOGD("[%s] %s HDR to SdrConvertMaterial : name : %s, inputScale : %f, outputScale : %f, inputColorNits : "
                 "%f, outputColorNits : %f, flip :%d, uvMatrix : %s",
                 model->getName().c_str(), static_cast<double>(mInputScaleDown.getValue()),
                 static_cast<double>(mOutputScaleDown.getValue()), static_cast<double>(li),
                 static_cast<double>(kSdrWhiteNits), mFlipY.getValue() ? 1 : 0,
                 mUVMatrix.getValue().toString().c_str());
    } else if (mInputType == DISPLAY_COLOR_HLG) {
        // The HLG path depends on the fixed gamma alone; li goes no further than the log.
        mInputOOTF.setValue(kHlgSdrSystemGamma);
        mInputOOTF.render(program);
        ZUG_LOGD("[%s] %s HLG to SdrConvertMaterial : name : %s, inputOOTF : %f, inputColorNits : %f, outputColorNits : "
                 "%f, flip :%d, uvMatrix : %s",
                 model->getName().c_str(), static_cast<double>(kHlgSdrSystemGamma), static_cast<double>(li),
                 static_cast<double>(kSdrWhiteNits), mFlipY.getValue() ? 1 : 0,
                 mUVMatrix.getValue().toString().c_str());
    }
}

}  // namespace ZUGraphics
