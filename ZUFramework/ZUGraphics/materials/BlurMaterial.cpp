/*
 * Generates the fragment shaders of three blurs and feeds their uniforms at draw time. Each
 * `create` runs `init`, which names the uniforms and generates the text; then come `setTexture`,
 * `update` and `render`. `update` stores the crop size and refills the weight and offset vectors
 * through the virtual `setKernel` and `setOffset`, and `render` uploads them as they stand. Before
 * the first `update` the weights are all 0, and the linear shaders would divide by a zero sum.
 */
#include "BlurMaterial.h"

#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#include <cmath>

#define LOG_TAG "BlurMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// Indices run over centre ± radius, so 4 ± 4 covers 0 to 8 and 12 ± 12 covers 0 to 24. The literal
// 9, 25 and 12 in the shader strings below repeat these values and must change with them.
constexpr int kGaussianRadius = 4;
constexpr int kGaussianCentre = 4;
constexpr int kGaussianTaps = 9;
constexpr int kLinearRadius = 12;
constexpr int kLinearCentre = 12;
constexpr int kLinearTaps = 25;
constexpr float kTwoPi = 6.2831855f;

const char kCommonDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform float uIntensity;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;"
    "uniform int uRadius;";

// Declares croppedUV, which the tap code reads, so it must precede the taps. With an identity
// matrix a flip turns V 0.25 into 0.75.
const char kCropStep[] =
    "highp float cropRangeV = (uUVMatrix * vec4(1.0, 1.0, 1.0, 1.0)).y;"
    "highp vec2 croppedUV = (uUVMatrix * vec4(vUV, 0.0, 1.0)).xy;"
    "if (uFlipY) croppedUV.y = cropRangeV - croppedUV.y;";

const char kGaussianDeclarations[] =
    "uniform float uTextureWidth;"
    "uniform float uTextureHeight;"
    "uniform float uKernel[9];"
    "uniform float uOffsetX[9];"
    "uniform float uOffsetY[9];"
    "vec4 blurResult;";

// Offsets are in texels until the division: with an identity matrix and a width of 200, an offset
// of 1 moves U by 0.005. The weights sum to 1, so no division by their sum follows.
const char kGaussianTapText[] =
    "vec4 sum = vec4(0.0, 0.0, 0.0, 1.0);"
    "vec2 textureSize = (uUVMatrix * vec4(uTextureWidth, uTextureHeight, 0.0, 1.0)).xy;"
    "for (int i = 0; i < 9; i++) {"
    "sum += texture(uTexture, croppedUV + vec2(uOffsetX[i], uOffsetY[i]) / textureSize) * uKernel[i];"
    "}"
    "blurResult = sum;";

const char kLinearDeclarations[] =
    "uniform float uKernel[25];"
    "uniform float uOffset[25];"
    "vec4 blurResult;";

// The offset vector along the pass's axis, spliced into the 25-tap loop.
std::string linearTaps(const char* offset) {
    // uRadius must not exceed 12, or i leaves the 25-element arrays.
    return std::string("vec4 sum = vec4(0.0, 0.0, 0.0, 1.0);"
                       "float kernelSum = 0.0;"
                       "for (int i = 12 - uRadius; i <= 12 + uRadius; i++) {"
                       "sum += texture(uTexture, croppedUV + ") +
           offset +
           ") * uKernel[i];"
           "kernelSum += uKernel[i];"
           "}"
           "blurResult = sum / kernelSum;";
}

// The Gaussian material logs under its own tag.
void logGaussianEnter(const char* function) {
    __android_log_print(ANDROID_LOG_DEBUG, "GaussianBlurMaterial", "[%s] %s enter", kLogModule, function);
}

}  // namespace

// The vectors are sized from the parameter because mKernelSize is declared after them and is not
// yet set at that point.
BlurMaterial::BlurMaterial(const std::weak_ptr<Context>& context, int radius, int centre, int kernelSize)
    : Material(context),
      mRadiusValue(radius),
      mKernelValues(static_cast<size_t>(kernelSize), 0.0f),
      mOffsetValues(static_cast<size_t>(kernelSize), 0.0f),
      mCentre(centre),
      mKernelSize(kernelSize) {
    mMaterialType = MATERIAL_TYPE_BLUR;
}

BlurMaterial::~BlurMaterial() = default;

// The array holders get their pointers once, and later refills write to the same memory without
// another setValue, so neither vector may be reallocated. The blur intensity goes back to 1 here,
// so set it after `init`.
void BlurMaterial::nameHolders(const char* offsetName) {
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
    mIntensity.setName("uIntensity");
    mFlipY.setName("uFlipY");
    mRadius.setName("uRadius");
    mKernel.setName("uKernel");
    mKernel.setValue(mKernelValues.data());
    mKernel.setCount(mKernelSize);
    mOffset.setName(offsetName);
    mOffset.setValue(mOffsetValues.data());
    mOffset.setCount(mKernelSize);
    mBlurIntensityValue = 1.0f;
}

// The taps text must read croppedUV and leave its colour in blurResult; these two names join it to
// the text around it.
void BlurMaterial::assemble(const std::string& declarations, const std::string& taps) {
    std::string decl = kCommonDeclarations + declarations;
    std::string body = kCropStep + taps + "outColor = blurResult;";
    mFragShaderSource.init(decl, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

// A texture that is not a Texture2D is stored as null by the cast, and `render` then skips the
// sampler and crop matrix.
void BlurMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    ZUG_LOGD("[%s] %s id : %d", texture ? static_cast<int>(texture->getId()) : -1);
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> BlurMaterial::getTexture() { return mTexture.getValue(); }

// A null texture keeps the previous sizes, weights and offsets. The sizes are stored first because
// the linear `setOffset` overrides read them.
void BlurMaterial::update(const std::shared_ptr<Texture>& texture, float) {
    if (!texture) return;
    mSourceWidth = texture->getCropWidth();
    mSourceHeight = texture->getCropHeight();
    setKernel();
    setOffset();
}

// With radius 12 the exponent's divisor is 288: the centre weight is 1 / 904.8, about 0.0011, and
// the end weights at distance 12 are e^-0.5, about 0.61 of that. The shared factor cancels when
// the linear shaders divide by the sum.
void BlurMaterial::setKernel() {
    const float twoSigmaSquared = 2.0f * static_cast<float>(mRadiusValue * mRadiusValue);
    for (int i = mCentre - mRadiusValue; i <= mCentre + mRadiusValue; ++i) {
        if (i < 0 || i >= mKernelSize) {
            ZUG_LOGE("[%s] %s: Error: Array index[%d] beyond kernel size %d", i, mKernelSize);
            continue;
        }
        const float d = static_cast<float>(i - mCentre);
        mKernelValues[static_cast<size_t>(i)] =
            std::exp(-(d * d) / twoSigmaSquared) / (kTwoPi * static_cast<float>(mRadiusValue * mRadiusValue));
    }
}

// For the linear pair a step of 0.01 gives -0.12 at index 0, 0 at the centre and 0.12 at index 24.
void BlurMaterial::setOffset(float step) {
    for (int i = mCentre - mRadiusValue; i <= mCentre + mRadiusValue; ++i) {
        if (i < 0 || i >= mKernelSize) continue;
        mOffsetValues[static_cast<size_t>(i)] = static_cast<float>(i - mCentre) * step;
    }
}

void BlurMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    if (const std::shared_ptr<Texture2D>& texture = mTexture.getValue()) {
        mTexture.setUnit(0);
        mTexture.render(program);
        mUVMatrix.setValue(texture->getCropMatrix());
        mUVMatrix.render(program);
    }
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    mIntensity.setValue(model->getOpacity() * mBlurIntensityValue);
    ZUG_LOGD("[%s] %s mOpacity : %f, flipY : %d", mIntensity.getValue(), mFlipY.getValue() ? 1 : 0);
    mIntensity.render(program);
    mKernel.render(program);
    mOffset.render(program);
    // Must be the radius `setKernel` filled for, since the linear loop takes its bounds from it.
    mRadius.setValue(mRadiusValue);
    mRadius.render(program);
}

std::shared_ptr<GaussianBlurMaterial> GaussianBlurMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<GaussianBlurMaterial>(context);
    material->init();
    return material;
}

GaussianBlurMaterial::GaussianBlurMaterial(const std::weak_ptr<Context>& context)
    : BlurMaterial(context, kGaussianRadius, kGaussianCentre, kGaussianTaps),
      mOffsetYValues(static_cast<size_t>(kGaussianTaps), 0.0f) {}

void GaussianBlurMaterial::init() {
    logGaussianEnter(__func__);
    mName = "GaussianBlurMaterial";
    nameHolders("uOffsetX");
    mOffsetY.setName("uOffsetY");
    mOffsetY.setValue(mOffsetYValues.data());
    mOffsetY.setCount(kGaussianTaps);
    mTextureWidth.setName("uTextureWidth");
    mTextureHeight.setName("uTextureHeight");
    assemble(kGaussianDeclarations, kGaussianTapText);
}

// Replaces the base formula, so the radius plays no part in these weights. Nine values fit the
// existing storage, which keeps the pointer held by mKernel valid.
void GaussianBlurMaterial::setKernel() {
    static const float kWeights[kGaussianTaps] = {1.0f / 16, 1.0f / 8, 1.0f / 16, 1.0f / 8, 1.0f / 4,
                                                  1.0f / 8,  1.0f / 16, 1.0f / 8, 1.0f / 16};
    mKernelValues.assign(std::begin(kWeights), std::end(kWeights));
}

// X and Y pair up by index with the weights, row by row: index 5 is (1, 0) with weight 1/8.
void GaussianBlurMaterial::setOffset() {
    static const float kX[kGaussianTaps] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
    static const float kY[kGaussianTaps] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
    mOffsetValues.assign(std::begin(kX), std::end(kX));
    mOffsetYValues.assign(std::begin(kY), std::end(kY));
}

// The base uploads the shared uniforms, X offsets included; the rest belongs to the 3 × 3 shader
// alone. The sizes are 0 until `update` has run, and the shader divides by them.
void GaussianBlurMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    BlurMaterial::render(model, program);
    logGaussianEnter(__func__);
    mOffsetY.render(program);
    mTextureWidth.setValue(static_cast<float>(mSourceWidth));
    mTextureWidth.render(program);
    mTextureHeight.setValue(static_cast<float>(mSourceHeight));
    mTextureHeight.render(program);
}

std::shared_ptr<HorizontalBlurMaterial> HorizontalBlurMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<HorizontalBlurMaterial>(context);
    material->init();
    return material;
}

HorizontalBlurMaterial::HorizontalBlurMaterial(const std::weak_ptr<Context>& context)
    : BlurMaterial(context, kLinearRadius, kLinearCentre, kLinearTaps) {}

// Run in sequence, this pass and the vertical one cover 25 × 25 taps with 50 samples per pixel
// instead of 625.
void HorizontalBlurMaterial::init() {
    mName = "HorizontalBlurMaterial";
    nameHolders("uOffset");
    assemble(kLinearDeclarations, linearTaps("vec2(uOffset[i], 0.0)"));
}

// A width of 0 keeps the previous offsets instead of dividing by zero. The base overload needs its
// qualified name because this override hides it.
void HorizontalBlurMaterial::setOffset() {
    if (mSourceWidth > 0) BlurMaterial::setOffset(static_cast<float>(1.0 / mSourceWidth));
}

std::shared_ptr<VerticalBlurMaterial> VerticalBlurMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<VerticalBlurMaterial>(context);
    material->init();
    return material;
}

VerticalBlurMaterial::VerticalBlurMaterial(const std::weak_ptr<Context>& context)
    : BlurMaterial(context, kLinearRadius, kLinearCentre, kLinearTaps) {}

void VerticalBlurMaterial::init() {
    mName = "VerticalBlurMaterial";
    nameHolders("uOffset");
    assemble(kLinearDeclarations, linearTaps("vec2(0.0, uOffset[i])"));
}

// Steps by the crop height, so a source that is not square gets a different step in each pass.
void VerticalBlurMaterial::setOffset() {
    if (mSourceHeight > 0) BlurMaterial::setOffset(static_cast<float>(1.0 / mSourceHeight));
}

}  // namespace ZUGraphics
