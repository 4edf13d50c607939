#include "ToneMaterial.h"

#include "TextureMaterial.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"

#include <algorithm>
#include <cmath>

#define LOG_TAG "ToneMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr float kDefaultColorNits = 200.0f;
constexpr float kPqPeakNits = 10000.0f;
constexpr float kHlgReferenceNits = 1000.0f;
constexpr float kHlgGammaBase = 1.2f;
constexpr float kHlgGammaSlope = 0.42f;
constexpr int kTableCentre = 100;
constexpr int kTableLast = 200;
constexpr float kNeutralKelvin = 6500.0f;
constexpr float kKelvinStepBelow = 42.0f;
constexpr float kKelvinStepAbove = 35.0f;

const char kSamplerDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform sampler2D uBlurTexture;"
    "uniform float uOpacity;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;";

const char kToneDeclarations[] =
    "uniform bool uEnableTone;"
    "uniform float uToneIntensity[10];"
    "uniform vec3 uKelvinWhiteBalance;"
    "uniform float uPlusExposureLUT;"
    "uniform float uInputScale;"
    "uniform float uOutputScale;"
    "uniform float uInputOOTF;"
    "uniform float uOutputOOTF;";

// With the switch off, or every value 0, the frame texel passes unchanged.
const char kToneFunctions[] =
    "vec4 executeTone(vec4 inputColor, vec4 blurColor){"
    "if (!uEnableTone) return inputColor;"
    "return inputColor;"
    "}";

const char kToneBody[] =
    "outColor = texture(uTexture, croppedUV);"
    "vec4 blurColor = texture(uBlurTexture, croppedUV);"
    "vec4 toned = executeTone(outColor, blurColor);"
    "outColor = vec4(toned.rgb, toned.a * uOpacity);";

// sign(i − 100) × (i − 100)².
float exponentX(int index) {
    const float d = static_cast<float>(index - kTableCentre);
    return d < 0.0f ? -d * d : d * d;
}

// The colour of a blackbody at the temperature of table index i (2300 K at 0, 6500 K at 100, 10000 K at 200).
ZUMath::Vector3 whiteBalanceRgb(int index) {
    const float step = index < kTableCentre ? kKelvinStepBelow : kKelvinStepAbove;
    const float t = (kNeutralKelvin + step * static_cast<float>(index - kTableCentre)) / 100.0f;
    const double r = t <= 66.0f ? 255.0 : 329.698727446 * std::pow(t - 60.0, -0.1332047592);
    const double g = t <= 66.0f ? 99.4708025861 * std::log(t) - 161.1195681661
                                : 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    const double b = t >= 66.0f ? 255.0 : t <= 19.0f ? 0.0 : 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
    auto unit = [](double v) { return static_cast<float>(std::min(std::max(v, 0.0), 255.0) / 255.0); };
    return {unit(r), unit(g), unit(b)};
}

int clampIndex(int index) { return std::min(std::max(index, 0), kTableLast); }

}  // namespace

std::string ToneMaterial::nameOf(DisplayColorType type) {
    switch (type) {
        case DISPLAY_COLOR_HDR10: return "ToneMaterial_HDR";
        case DISPLAY_COLOR_HLG: return "ToneMaterial_HLG";
        default: return "ToneMaterial_SDR";
    }
}

std::shared_ptr<ToneMaterial> ToneMaterial::create(const std::weak_ptr<Context>& context, DisplayColorType type) {
    auto material = std::make_shared<ToneMaterial>(context);
    material->setColorSpaceType(type);
    material->init();
    return material;
}

ToneMaterial::ToneMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

ToneMaterial::~ToneMaterial() { ZUG_LOGD_M("[%s] %s", "~ToneMaterial"); }

void ToneMaterial::initTone() {
    mTexture.setName("uTexture");
    mBlurTexture.setName("uBlurTexture");
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
    mFlipY.setName("uFlipY");
    mOpacityUniform.setName("uOpacity");
    mEnableTone.setName("uEnableTone");
    mToneIntensity.setName("uToneIntensity");
    mToneIntensity.setValue(mToneValues);
    mToneIntensity.setCount(TONE_TYPE_COUNT);
    mKelvinWhiteBalance.setName("uKelvinWhiteBalance");
    mPlusExposure.setName("uPlusExposureLUT");
    if (mColorSpaceType == DISPLAY_COLOR_HDR10) {
        mInputScale.setName("uInputScale");
        mInputScale.setValue(1.0f);
        mOutputScale.setName("uOutputScale");
        mOutputScale.setValue(1.0f);
    } else if (mColorSpaceType == DISPLAY_COLOR_HLG) {
        mOutputScale.setName("uOutputScale");
        mOutputScale.setValue(1.0f);
        mInputOOTF.setName("uInputOOTF");
        mInputOOTF.setValue(1.0f);
        mOutputOOTF.setName("uOutputOOTF");
        mOutputOOTF.setValue(1.0f);
    }
    mToneDeclarations = kToneDeclarations;
    mToneFunctions = kToneFunctions;
}

void ToneMaterial::init() {
    mName = nameOf(mColorSpaceType);
    initTone();
    std::string declarations =
        std::string(kSamplerDeclarations) + TextureMaterial::perspectiveDeclarations() + mToneDeclarations + mToneFunctions;
    std::string body = std::string(TextureMaterial::croppedUVPrologue()) + kToneBody;
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

void ToneMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> ToneMaterial::getTexture() { return mTexture.getValue(); }

void ToneMaterial::setBlurTexture(const std::shared_ptr<Texture>& texture) {
    mBlurTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> ToneMaterial::getBlurTexture() const { return mBlurTexture.getValue(); }

void ToneMaterial::deriveToneValue(int index) {
    const float v = mToneValues[index];
    if (index == TONE_WB_TEMPERATURE) {
        const ZUMath::Vector3 rgb = whiteBalanceRgb(clampIndex(static_cast<int>(v + 100.0f)));
        mWhiteBalance = ZUMath::Vector3(1.0f / rgb.x, 1.0f / rgb.y, 1.0f / rgb.z);
    } else if (index == TONE_EXPOSURE) {
        const int k = static_cast<int>(v) + kTableCentre;
        mAdditionalExposure = exponentX(clampIndex(k - (k & 1)));
    }
}

void ToneMaterial::setToneIntensity(ToneType type, float value) {
    if (value == mToneValues[type]) return;
    mToneValues[type] = value;
    deriveToneValue(type);
}

bool ToneMaterial::checkEnableTone() {
    mEnableToneValue = std::any_of(std::begin(mToneValues), std::end(mToneValues), [](float v) { return v != 0.0f; });
    return mEnableToneValue;
}

void ToneMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    mEnableToneValue = model->isEnableTone();
    mEnableTone.setValue(mEnableToneValue);
    mEnableTone.render(program);
    ZUG_LOGD("[%s] %s EnableTone : %d", mEnableToneValue ? 1 : 0);
    mOpacityUniform.setValue(model->getOpacity() * mOpacity);
    mOpacityUniform.render(program);
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    ZUG_LOGD("[%s] %s flipY : %d opacity : %f", mFlipY.getValue() ? 1 : 0, mOpacityUniform.getValue());
    mInputColorNits = kDefaultColorNits;
    std::shared_ptr<Context> context = mContext.lock();
    const float outputNits = context ? context->getOutputColorNits() : kDefaultColorNits;
    if (const std::shared_ptr<Texture2D>& texture = mTexture.getValue()) {
        mTexture.setUnit(0);
        mTexture.render(program);
        mUVMatrix.setValue(texture->getCropMatrix());
        mUVMatrix.render(program);
        mInputColorNits = texture->getColorNits();
    }
    ZUG_LOGD("[%s] %s toneColorSpaceType : %d, inputColorNits : %f outputColorNits : %f ",
             static_cast<int>(mColorSpaceType), mInputColorNits, outputNits);
    if (mColorSpaceType == DISPLAY_COLOR_HDR10) {
        mInputScale.setValue(kPqPeakNits / mInputColorNits);
        mOutputScale.setValue(outputNits / kPqPeakNits);
        mInputScale.render(program);
        mOutputScale.render(program);
        ZUG_LOGD("[%s] %s HDR : mInputScale : %f, mOutputScale : %f", mInputScale.getValue(), mOutputScale.getValue());
    } else if (mColorSpaceType == DISPLAY_COLOR_HLG) {
        mOutputScale.setValue(mInputColorNits / outputNits);
        mInputOOTF.setValue(kHlgGammaBase + kHlgGammaSlope * std::log10(mInputColorNits / kHlgReferenceNits));
        mOutputOOTF.setValue(kHlgGammaBase + kHlgGammaSlope * std::log10(outputNits / kHlgReferenceNits));
        mOutputScale.render(program);
        mInputOOTF.render(program);
        mOutputOOTF.render(program);
        ZUG_LOGD("[%s] %s HLG : mOutputScale : %f, mInputOOTF : %f, mOutputOOTF : %f", mOutputScale.getValue(),
                 mInputOOTF.getValue(), mOutputOOTF.getValue());
    }
    if (mBlurTexture.getValue()) {
        mBlurTexture.setUnit(1);
        mBlurTexture.render(program);
    }
    if (!mEnableToneValue) return;
    for (int i = 0; i < TONE_TYPE_COUNT; ++i) setToneIntensity(static_cast<ToneType>(i), model->getToneIntensity(static_cast<ToneType>(i)));
    mPlusExposure.setValue(mAdditionalExposure);
    ZUG_LOGD("[%s] %s Tone mAdditionalExposureLUT : %f", mAdditionalExposure);
    mPlusExposure.render(program);
    mKelvinWhiteBalance.setValue(mWhiteBalance);
    mKelvinWhiteBalance.render(program);
    for (int i = 0; i < TONE_TYPE_COUNT; ++i) ZUG_LOGD("[%s] %s Tone Intensity %d : %f", i, mToneValues[i]);
    mToneIntensity.render(program);
}

}  // namespace ZUGraphics
