/*
 * Turns external-image video frames into RGB in a fragment shader, with tone mapping for two of
 * the HDR kinds. `create` passes an RgbType to `init`, which picks the name, precision,
 * extensions, declarations and body for that kind and then joins them into one shader.
 * `setTexture` supplies the frame, and `render` uploads the crop, the flip and the tone-mapping
 * values the kind needs. The material's name doubles as its kind: `render` compares it with two
 * constants to choose the HDR branch.
 */
#include "ColorConvertMaterial.h"

#include "ColorConvertShaderCode.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#include <algorithm>

#define LOG_TAG "ColorConvertMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// Luminance of a full-scale PQ signal. Dividing it by a content peak gives the input scale: a
// 1000-nit peak gives 10.
constexpr float kPqPeakNits = 10000.0f;
// BT.2100 system gamma for a 200 cd/m² display: 1.2 + 0.42·log10(200 / 1000).
constexpr float kHlgSdrSystemGamma = 0.9064326f;
// `render` selects its branch by these strings, so the init methods and `render` must go on
// sharing the constants.
constexpr const char* kHdr10PlusName = "ColorConvertMaterial_HDR10PLUS_BT2020_BT709";
constexpr const char* kHlg10Name = "ColorConvertMaterial_HLG10_BT2020_BT709";

// Preprocessor directives end at the line break, so the \n is required here, while the other
// shader strings can run together.
const char kExternalExtension[] = "#extension GL_OES_EGL_image_external_essl3 : require\n";
const char kYuvTargetExtension[] = "#extension GL_EXT_YUV_target : require\n";
const char kExternalSampler[] = "uniform samplerExternalOES uTexture;";
// This sampler returns the stored YUV unconverted, so each kind that uses it does its own matrix
// step; samplerExternalOES already returns RGB.
const char kYuvSampler[] = "uniform highp __samplerExternal2DY2YEXT uTexture;";

// 10-bit limited-range BT.2020, unclamped.
const char kYuvToRgb10[] =
    "vec3 yuv_to_rgb(vec3 yuv){"
    "float Y=(yuv.x*1023.0-64.0)*0.00114155;"
    "float Cb=(yuv.y*1023.0-512.0)*0.00111607;"
    "float Cr=(yuv.z*1023.0-512.0)*0.00111607;"
    "return vec3(Y+1.4747*Cr,Y-0.571392*Cr-0.164553*Cb,Y+1.8814*Cb);}";

// 8-bit full-range BT.709, which the YUV-target extension has no standard for.
const char kYuvToRgbBt709Full[] =
    "vec3 yuv_to_rgb(vec3 yuv){"
    "float Y=yuv.x;"
    "float Cb=yuv.y-128.0/255.0;"
    "float Cr=yuv.z-128.0/255.0;"
    "return vec3(Y+1.5748*Cr,Y-0.187324*Cb-0.468124*Cr,Y+1.8556*Cb);}";

// 8-bit HLG to SDR with the fixed system gamma 1.2, self-contained.
const char kHlg8Declarations[] =
    "float deGammaHLG(float v){const float a=0.17883277;const float b=0.28466892;const float c=0.55991073;"
    "return clamp(v<=0.5?v*v/3.0:(exp((v-c)/a)+b)/12.0,0.0,1.0);}"
    "vec3 deGammaHLG(vec3 c){return vec3(deGammaHLG(c.r),deGammaHLG(c.g),deGammaHLG(c.b));}"
    "vec3 inputOOTF(vec3 rgb){float Y=dot(rgb,vec3(0.2627,0.6780,0.0593));if(Y<=0.0)return rgb;"
    "return rgb*pow(Y,1.2-1.0);}"
    "vec3 gamutFromBT2020toBT709(vec3 rgb){const mat3 m=mat3(1.660491,-0.124551,-0.018151,-0.587641,1.132900,"
    "-0.100579,-0.072850,-0.008349,1.118730);return m*rgb;}"
    "vec3 gamma22(vec3 rgb){return clamp(pow(max(rgb,vec3(0.0)),vec3(1.0/2.2)),0.0,1.0);}"
    "vec3 yuv_to_rgb(vec3 yuv){"
    "float Y=clamp((yuv.x*255.0-16.0)*0.00456620,0.0,1.0);"
    "float Cb=clamp((yuv.y*255.0-128.0)*0.00446428,-0.5,0.5);"
    "float Cr=clamp((yuv.z*255.0-128.0)*0.00446428,-0.5,0.5);"
    "vec3 rgb=clamp(vec3(Y+1.4747*Cr,Y-0.571392*Cr-0.164553*Cb,Y+1.8814*Cb),0.0,1.0);"
    "return gamma22(gamutFromBT2020toBT709(inputOOTF(deGammaHLG(rgb))));}";

// Declares the yuv variable that the YUV bodies read, and relies on croppedUV from the crop text
// placed before it.
const char kSampleYuv[] = "vec3 yuv = texture(uTexture, croppedUV).xyz;";

const char* precisionLine(Precision precision) {
    switch (precision) {
        case PRECISION_LOW: return "precision lowp float;";
        case PRECISION_HIGH: return "precision highp float;";
        default: return "precision mediump float;";
    }
}

}  // namespace

// ---- StaticToneCurveUniforms

StaticToneCurveUniforms::StaticToneCurveUniforms() {
    mPR.setName("uStaticCurvePR");
    mGA.setName("uStaticCurveGA");
    mAL.setName("uStaticCurveAL");
    mBE.setName("uStaticCurveBE");
}

// The curve is recomputed on each call, so a peak that changes between frames takes effect at the
// next draw.
void StaticToneCurveUniforms::render(float inputNits, float outputNits, const std::shared_ptr<ShaderProgram>& program) {
    mCurve = computeStaticToneCurve(inputNits, outputNits);
    mPR.setValue(mCurve.pr);
    mGA.setValue(mCurve.ga);
    mAL.setValue(mCurve.al);
    mBE.setValue(mCurve.be);
    mPR.render(program);
    mGA.render(program);
    mAL.render(program);
    mBE.render(program);
}

// ---- ColorConvertMaterial

std::shared_ptr<ColorConvertMaterial> ColorConvertMaterial::create(const std::weak_ptr<Context>& context,
                                                                   RgbType type) {
    auto material = std::make_shared<ColorConvertMaterial>(context);
    material->init(type);
    return material;
}

// The scales and the OOTF exponent start at 1, which changes nothing when multiplied or raised.
// The anchor array is handed over once; `renderDynamicCurve` later writes into the same array
// without another setValue.
ColorConvertMaterial::ColorConvertMaterial(const std::weak_ptr<Context>& context) : Material(context) {
    mMaterialType = MATERIAL_TYPE_COLOR_CONVERT;
    mInputScaleDown.setValue(1.0f);
    mOutputScaleDown.setValue(1.0f);
    mInputOOTF.setValue(1.0f);
    mEnableHDR10Plus.setValue(true);
    mDynamicCurve.setValue(mDynamicAnchors);
    mDynamicCurve.setCount(kDynamicCurveAnchors);
    mCropText = FragShaderSource::cropPrologue();
}

ColorConvertMaterial::~ColorConvertMaterial() { mTexture.setValue(nullptr); }

// The kind's text must be chosen before it is joined. Run this once per object: the kind step adds
// its sampler to the declarations already there, so a second call would declare uTexture twice.
void ColorConvertMaterial::init(RgbType type) {
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
    mFlipY.setName("uFlipY");
    fragShaderSourceInit(type);
    fragShaderSourceGenerate();
}

// Switching on the integer lets RGB_TYPE_COUNT and out-of-range values in. The count is treated as
// the default kind, while an unlisted value leaves the name, declarations and body as they were.
void ColorConvertMaterial::fragShaderSourceInit(RgbType type) {
    switch (static_cast<int>(type)) {
        case RGB_TYPE_DEFAULT:
        case RGB_TYPE_COUNT: fragShaderSourceInit_DEFAULT(); break;
        case RGB_TYPE_BT2020: fragShaderSourceInit_BT2020(); break;
        case RGB_TYPE_BT709: fragShaderSourceInit_BT709(); break;
        case RGB_TYPE_BT601: fragShaderSourceInit_BT601(); break;
        case RGB_TYPE_BT601_FULL: fragShaderSourceInit_BT601_FULL(); break;
        case RGB_TYPE_BT709_FULL: fragShaderSourceInit_BT709_FULL(); break;
        case RGB_TYPE_HLG10_BT2020_BT709: fragShaderSourceInit_HLG10_BT2020_BT709(); break;
        case RGB_TYPE_HLG8_BT2020_BT709: fragShaderSourceInit_HLG8_BT2020_BT709(); break;
        case RGB_TYPE_HDR10PLUS_BT2020_BT709: fragShaderSourceInit_HDR10PLUS_BT2020_BT709(); break;
        default: break;
    }
    ZUG_LOGD("[%s] %s Name : %s", mName.c_str());
}

// The sampler does the YUV conversion itself, so this kind needs neither the YUV extension nor
// high precision, and it keeps the texture's own alpha.
void ColorConvertMaterial::fragShaderSourceInit_DEFAULT() {
    mName = "ColorConvertMaterial";
    mPrecision = PRECISION_MEDIUM;
    mExtensionText = generateExtension(kExternalExtension);
    mDeclarationText = std::string(kExternalSampler) + mDeclarationText;
    mBodyText = "outColor = texture(uTexture, croppedUV);";
}

// Common set-up for the kinds that convert YUV in the shader. The body must read yuv and assign
// outColor. High precision matters because the 10-bit conversions scale samples up to 1023, where
// mediump may be too coarse to separate neighbouring codes.
void ColorConvertMaterial::initYuvKind(const char* name, const std::string& declarations, const char* body) {
    mName = name;
    mPrecision = PRECISION_HIGH;
    mExtensionText = generateExtension(std::string(kExternalExtension) + kYuvTargetExtension);
    mDeclarationText = std::string(kYuvSampler) + mDeclarationText + declarations;
    mBodyText = std::string(kSampleYuv) + body;
}

void ColorConvertMaterial::fragShaderSourceInit_BT709() {
    // yuv_2_rgb and the itu_ constants are built in with the YUV-target extension, so no
    // declarations are added.
    initYuvKind("ColorConvertMaterial_BT709", "", "outColor = vec4(yuv_2_rgb(yuv, itu_709), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_BT601() {
    initYuvKind("ColorConvertMaterial_BT601", "", "outColor = vec4(yuv_2_rgb(yuv, itu_601), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_BT601_FULL() {
    initYuvKind("ColorConvertMaterial_BT601_Full", "", "outColor = vec4(yuv_2_rgb(yuv, itu_601_full_range), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_BT709_FULL() {
    // Chroma is centred on 128/255, so a sample of Y 0.5 with both chroma values at 128/255 gives
    // a neutral (0.5, 0.5, 0.5).
    initYuvKind("ColorConvertMaterial_BT709_Full", kYuvToRgbBt709Full, "outColor = vec4(yuv_to_rgb(yuv), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_BT2020() {
    // Only the matrix step is applied: luma code 64 becomes 0 and 940 becomes about 1. The result
    // keeps the source's primaries and transfer curve.
    initYuvKind("ColorConvertMaterial_BT2020", kYuvToRgb10, "outColor = vec4(yuv_to_rgb(yuv), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_HLG10_BT2020_BT709() {
    // The exponent uniform is named for this kind alone, and `render` uploads it only in the
    // matching branch.
    mInputOOTF.setName("uInputOOTF");
    initYuvKind(kHlg10Name, kYuvToRgb10 + ColorConvertShaderCode::hlgToSdr,
                "outColor = vec4(hdrToSdr(yuv_to_rgb(yuv)), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_HLG8_BT2020_BT709() {
    // The whole chain sits inside yuv_to_rgb and has no uniforms, so `render` needs no branch for
    // it. A neutral signal of 0.5 becomes 0.25 / 3 = 0.083 linear, about 0.051 after the 1.2
    // gamma, and about 0.26 after the 1/2.2 encoding.
    initYuvKind("ColorConvertMaterial_HLG8_BT2020_BT709", kHlg8Declarations, "outColor = vec4(yuv_to_rgb(yuv), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceInit_HDR10PLUS_BT2020_BT709() {
    // The static curve's uniforms are missing from this list because StaticToneCurveUniforms names
    // its own in its constructor.
    mInputScaleDown.setName("uInputScaleDown");
    mOutputScaleDown.setName("uOutputScaleDown");
    mEnableHDR10Plus.setName("uEnableHDR10Plus");
    mDynamicCurveSize.setName("uDynamicCurveSize");
    mDynamicCurve.setName("uDynamicCurve");
    mDynamicKneeX.setName("uDynamicKneeX");
    mDynamicKneeY.setName("uDynamicKneeY");
    initYuvKind(kHdr10PlusName, kYuvToRgb10 + ColorConvertShaderCode::hdrToSdr,
                "outColor = vec4(hdrToSdr(yuv_to_rgb(yuv)), 1.0);");
}

void ColorConvertMaterial::fragShaderSourceGenerate() {
    mFragShaderSource.part(FragShaderSource::PRECISION) = precisionLine(mPrecision);
    // GLSL wants #extension lines after #version and before other code, so they are appended to
    // the version part and not to the declarations.
    mFragShaderSource.part(FragShaderSource::VERSION) += mExtensionText;
    std::string body = mCropText + mBodyText;
    mFragShaderSource.init(mDeclarationText, body);
    mFragShaderSource.generateFragSource(false);
}

void ColorConvertMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    // A texture that is not a TextureOES is stored as null, and `render` then uploads nothing but
    // the flip.
    mTexture.setValue(std::dynamic_pointer_cast<TextureOES>(texture));
}

std::shared_ptr<Texture> ColorConvertMaterial::getTexture() { return mTexture.getValue(); }

void ColorConvertMaterial::renderStaticCurve(float inputNits, float outputNits,
                                             const std::shared_ptr<ShaderProgram>& program) {
    mStaticCurve.render(inputNits, outputNits, program);
}

// Scales the knee and anchors to at most 1 by dividing by their code scales; a code at or above
// its scale becomes exactly 1.
void ColorConvertMaterial::renderDynamicCurve(const ZUCommon::QOR_ST2094_40_CURVE& curve,
                                              const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGE("[%s] %s dynamicMeta  kneeX : %f, kneeY : %f.", static_cast<double>(curve.kneePointX),
             static_cast<double>(curve.kneePointY));
    // Codes from a file: knees and anchors beyond their ranges are clamped.
    mDynamicKneeX.setValue(std::min(static_cast<float>(curve.kneePointX), mKneeCodeScale) / mKneeCodeScale);
    mDynamicKneeY.setValue(std::min(static_cast<float>(curve.kneePointY), mKneeCodeScale) / mKneeCodeScale);
    // Caps the count at the array's capacity. Entries past it keep values from an earlier curve,
    // so uDynamicCurveSize has to be uploaded along with the array to mark how many are current.
    const int count = std::min<int>(curve.numBezierCurveAnchors, kDynamicCurveAnchors);
    mDynamicCurveSize.setValue(count);
    for (int i = 0; i < count; ++i) {
        mDynamicAnchors[i] = std::min(static_cast<float>(curve.bezierCurveAnchors[i]), mAnchorCodeScale) /
                             mAnchorCodeScale;
    }
    mDynamicKneeX.render(program);
    mDynamicKneeY.render(program);
    mDynamicCurveSize.render(program);
    mDynamicCurve.render(program);
}

// The pointer carries no ownership: it is null without a texture, and lasts only while the
// material or another owner holds the texture.
Texture* ColorConvertMaterial::getMappedTexture() { return mTexture.getValue().get(); }

void ColorConvertMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    if (const std::shared_ptr<TextureOES>& texture = mTexture.getValue()) {
        mTexture.setUnit(0);
        mTexture.render(program);
        mUVMatrix.setValue(texture->getCropMatrix());
        mUVMatrix.render(program);
        float nits = texture->getColorNits();
        if (nits <= 0.0f) nits = kSdrWhiteNits;  // a peak from the file that cannot be divided by
        if (mName == kHdr10PlusName) {
            // Metadata is looked up at each draw, so one material can switch between static HDR10
            // and HDR10+ frames through the uEnableHDR10Plus uniform without another shader.
            const std::shared_ptr<ZUCommon::QOR_ST2094_40> meta = texture->getDynamicMeta();
            const bool dynamic = meta != nullptr;
            mEnableHDR10Plus.setValue(dynamic);
            mEnableHDR10Plus.render(program);
            ZUG_LOGD("[%s] %s mode : %s", dynamic ? "HDR10Plus" : "HDR10");
            float peak = nits;
            // Without metadata the texture's peak drives everything: for 1000 nits the input scale
            // is 10000 / 1000 = 10, and the output scale is 1000 / kSdrWhiteNits.
            if (!dynamic) {
                renderStaticCurve(nits, kSdrWhiteNits, program);
                mOutputScaleDown.setValue(nits / kSdrWhiteNits);
                mInputScaleDown.setValue(kPqPeakNits / nits);
            } else {
                // `frameToneCurve` receives scenePeak by reference, so it must run before the peak
                // is read. Raising the peak to at least kSdrWhiteNits keeps a zero or very dark
                // scene from producing a huge or infinite input scale.
                float scenePeak = 0.0f;
                renderDynamicCurve(frameToneCurve(*meta, scenePeak), program);
                peak = std::max(scenePeak, kSdrWhiteNits);
                mInputScaleDown.setValue(kPqPeakNits / peak);
                // Set back to 1 explicitly, because an earlier static frame may have left its own
                // ratio in the holder.
                mOutputScaleDown.setValue(1.0f);
            }
            mInputScaleDown.render(program);
            mOutputScaleDown.render(program);
            ZUG_LOGD("[%s] %s ColorConvertMaterial_HDR10PLUS_BT2020_BT709 : name : %s, inputScale : %f, outputScale : "
                     "%f, inputColorNits : %f, outputColorNits : %f, isHdr10Plus %d",
                     mName.c_str(), static_cast<double>(mInputScaleDown.getValue()),
                     static_cast<double>(mOutputScaleDown.getValue()), static_cast<double>(peak),
                     static_cast<double>(kSdrWhiteNits), dynamic ? 1 : 0);
        } else if (mName == kHlg10Name) {
            // The exponent is fixed, so the texture's peak reaches only the log line in this
            // branch and does not alter the picture.
            mInputOOTF.setValue(kHlgSdrSystemGamma);
            mInputOOTF.render(program);
            ZUG_LOGD("[%s] %s ColorConvertMaterial_HLG10_BT2020_BT709 : name : %s, inputOOTF : %f, inputColorNits : %f, "
                     "outputColorNits : %f",
                     mName.c_str(), static_cast<double>(kHlgSdrSystemGamma), static_cast<double>(nits),
                     static_cast<double>(kSdrWhiteNits));
        }
    }
    // Outside the texture check, so the flip is uploaded even when no texture is set.
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    ZUG_LOGD("[%s] %s : flipY : %d", mFlipY.getValue() ? 1 : 0);
}

}  // namespace ZUGraphics
