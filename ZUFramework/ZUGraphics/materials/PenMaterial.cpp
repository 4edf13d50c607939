/*
 * Supplies the edge fade and HDR conversion that the derived pens paste into their shaders. init
 * picks the conversion text from the context's input colour type, the derived init passes it to
 * build, and render pushes the matching uniforms. The text is fixed at init while render reads the
 * type again, so the two have to agree for the material's lifetime.
 */
#include "PenMaterial.h"

#include "ColorConvertShaderCode.h"
#include "ZUGraphics/engine/Context.h"

#include <cmath>

#define LOG_TAG "PenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kMinLayerScale = 1e-4f;
constexpr float kSdrWhiteNits = 200.0f;
constexpr float kPqPeakNits = 10000.0f;
// BT.2100 HLG system gamma 1.2 + 0.42 × log10(200 / 1000) for a 200 cd/m² display.
constexpr float kHlgOotf = 0.9064326f;
// One tail serves both HDR types, so the PQ and the HLG snippet must each define a GLSL function
// named sdrToHdr.
constexpr const char* kHdrTail = "outColor.rgb = sdrToHdr(outColor.rgb);";
// An edge of 0.99 gives e = 0.49 and alpha 1 - 0.015 / 0.025 = 0.4.
constexpr const char kEdgeAlpha[] =
    "float edgeAlpha(float edge){"
    "float e = abs(edge - 0.5);"
    "return e <= 0.475 ? 1.0 : 1.0 - (e - 0.475) / 0.025;"
    "}";
}  // namespace

float nonZeroLayerScale(float scale) {
    // The negated test also catches NaN, which becomes +0.0001. The sign is kept otherwise:
    // -0.00002 becomes -0.0001.
    if (!(std::fabs(scale) >= kMinLayerScale)) return scale < 0.0f ? -kMinLayerScale : kMinLayerScale;
    return scale;
}

PenMaterial::PenMaterial(const std::weak_ptr<Context>& context, PenMaterialType type)
    : Material(context),
      mPenMaterialType(type),
      mPqCode(ColorConvertShaderCode::sdrToHdr),
      mHlgCode(ColorConvertShaderCode::sdrToHlg) {}

const char* PenMaterial::edgeAlphaFunction() { return kEdgeAlpha; }

void PenMaterial::init() {
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    if (std::shared_ptr<Context> context = mContext.lock()) context->getDisplayColorType(input, output);
    if (input == DISPLAY_COLOR_HLG) {
        mOutputScaleUp.setName("uOutputScaleUp");
        mOutputScaleUp.setValue(1.0f);
        mOutputOOTF.setName("uOutputOOTF");
        mOutputOOTF.setValue(1.0f);
        // Appended, so a second init on the same object would declare the conversion twice.
        mHdrDeclarations += mHlgCode;
    } else if (input == DISPLAY_COLOR_HDR10) {
        mOutputScaleUp.setName("uOutputScaleUp");
        mOutputScaleUp.setValue(1.0f);
        mHdrDeclarations += mPqCode;
    } else {
        return;
    }
    mHdrTail = kHdrTail;
}

void PenMaterial::render(Model*, const std::shared_ptr<ShaderProgram>& program) {
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    float outputNits = kSdrWhiteNits;
    if (std::shared_ptr<Context> context = mContext.lock()) {
        context->getDisplayColorType(input, output);
        outputNits = context->getOutputColorNits();
    }
    float inputNits = kSdrWhiteNits;
    if (input == DISPLAY_COLOR_HLG) {
        mOutputScaleUp.setValue(1.0f);
        mOutputOOTF.setValue(kHlgOotf);
        mOutputScaleUp.render(program);
        mOutputOOTF.render(program);
        outputNits = kSdrWhiteNits;
    } else if (input == DISPLAY_COLOR_HDR10) {
        // PQ counts 1.0 as 10000 cd/m², so an output of 1000 gives a scale of 0.1.
        mOutputScaleUp.setValue(outputNits / kPqPeakNits);
        mOutputScaleUp.render(program);
        inputNits = outputNits;
    }
    ZUG_LOGD("[%s] %s [input %d] inputColorNits : %f, outputColorNits : %f", static_cast<int>(input), inputNits,
             outputNits);
}

void PenMaterial::build(std::string declarations, std::string body) {
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

}  // namespace ZUGraphics
