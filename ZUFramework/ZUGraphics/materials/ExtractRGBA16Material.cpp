/*
 * Converts SDR content to PQ or HLG in the shader, with the output type fixed at construction.
 * init picks the conversion text from that type, and render makes the same test to upload the
 * uniforms that text declares, so the two have to stay in step. DISPLAY_COLOR_HDR10 selects PQ;
 * any other type takes the HLG path.
 */
#include "ExtractRGBA16Material.h"

#include "ColorConvertShaderCode.h"
#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "ExtractRGBA16Material"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kPqPeakNits = 10000.0f;
const char kDeclarations[] = "uniform sampler2D uTexture;uniform bool uIsPreMultiplied;";
// The conversion is not linear, so it has to see straight colour: a premultiplied 0.25 at alpha
// 0.5 is converted as 0.5 and then halved again. Alpha 0 skips both steps, which avoids dividing
// by zero.
const char kBody[] =
    "vec4 color = texture(uTexture, vUV);"
    "bool divide = uIsPreMultiplied && color.a != 0.0;"
    "if (divide) color.rgb /= color.a;"
    "color.rgb = sdrToHdr(color.rgb);"
    "if (divide) color.rgb *= color.a;"
    "outColor = color;";
}  // namespace

std::shared_ptr<ExtractRGBA16Material> ExtractRGBA16Material::create(const std::weak_ptr<Context>& context,
                                                                     DisplayColorType type) {
    auto material = std::make_shared<ExtractRGBA16Material>(context, type);
    material->init();
    return material;
}

ExtractRGBA16Material::ExtractRGBA16Material(const std::weak_ptr<Context>& context, DisplayColorType type)
    : HdrOutputMaterial(context), mOutputType(type) {
    mMaterialType = MATERIAL_TYPE_RGBA16_EXTRACT;
    // Both start at 1, which is neutral: the scale changes nothing and the OOTF exponent (1 - 1) /
    // 1 is 0.
    mOutputScaleUp.setValue(1.0f);
    mOutputOOTF.setValue(1.0f);
}

void ExtractRGBA16Material::init() {
    mName = "ExtractRGBA16Material_" + std::to_string(static_cast<int>(mOutputType));
    mIsPreMultiplied.setName("uIsPreMultiplied");
    mOutputScaleUp.setName("uOutputScaleUp");
    const bool pq = mOutputType == DISPLAY_COLOR_HDR10;
    // Only the HLG text declares this uniform, and render uploads it only on that path.
    if (!pq) mOutputOOTF.setName("uOutputOOTF");
    assemble(std::string(kDeclarations) + (pq ? ColorConvertShaderCode::sdrToHdr : ColorConvertShaderCode::sdrToHlg),
             kBody);
}

void ExtractRGBA16Material::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    const bool pq = mOutputType == DISPLAY_COLOR_HDR10;
    ZUG_LOGD("[%s] %s Extract %s, %d", pq ? "HDR" : "HLG", static_cast<int>(mOutputType));
    const float lo = outputNits();
    // With no texture set, the flag keeps its last value.
    if (mTexture.getValue()) mIsPreMultiplied.setValue(mTexture.getValue()->isPreMultipliedAlpha());
    bindTexture(program);
    const float li = inputNits();
    if (pq) {
        // SDR white lands at the output peak on the PQ scale.
        mOutputScaleUp.setValue(lo / kPqPeakNits);
        // For an output of 1000 nits the scale is 0.1, which gamma_PQ encodes as about 0.75.
        mOutputScaleUp.render(program);
        ZUG_LOGD("[%s] %s HDR Extract %s, inputColorNits : %f, outputColorNits : %f, outputScale : %f", mName.c_str(),
                 static_cast<double>(li), static_cast<double>(lo), static_cast<double>(mOutputScaleUp.getValue()));
    } else {
        // HLG is relative to the display's peak, so SDR white stays at 1 and only the OOTF varies.
        mOutputScaleUp.setValue(1.0f);
        mOutputOOTF.setValue(hlgSystemGamma(li));
        mOutputScaleUp.render(program);
        mOutputOOTF.render(program);
        ZUG_LOGD("[%s] %s HLG Extract %s, inputColorNits : %f, outputColorNits : %f, outputScale : %f, outputOOTF : %f",
                 mName.c_str(), static_cast<double>(li), static_cast<double>(lo),
                 static_cast<double>(mOutputScaleUp.getValue()), static_cast<double>(mOutputOOTF.getValue()));
    }
    mIsPreMultiplied.render(program);
}

}  // namespace ZUGraphics
