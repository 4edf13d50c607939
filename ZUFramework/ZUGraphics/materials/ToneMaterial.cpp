/*
 * Builds one fragment shader per colour type out of shared text and feeds it a model's tone
 * values. In the shader, executeTone runs the adjustments in a fixed order between conversion
 * hooks, and the hooks are what differs between SDR, HDR10 and HLG. On the CPU, programFeatures
 * picks which adjustments are compiled in, while render copies the model's values into a cache,
 * derives the white balance gains and the exposure offset from it and sends the uniforms. The
 * colour type must be set before init, because the name, the uniforms and the text all depend on
 * it.
 */
#include "ToneMaterial.h"

#include "ColorConvertShaderCode.h"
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
// The HLG system gamma is base + slope × log10(nits / 1000): 1.2 at 1000 nits and about 0.906 at
// 200 nits.
constexpr float kHlgGammaBase = 1.2f;
constexpr float kHlgGammaSlope = 0.42f;
// Tone values from -100 to 100 map to indices 0 to 200, with 100 as the centre. No table is
// stored; the entry for an index is computed when it is needed.
constexpr int kTableCentre = 100;
constexpr int kTableLast = 200;
constexpr float kNeutralKelvin = 6500.0f;
// The two steps differ because the centre is not halfway: 100 steps of 42 K lead down to 2300 K,
// and 100 steps of 35 K lead up to 10000 K.
constexpr float kKelvinStepBelow = 42.0f;
constexpr float kKelvinStepAbove = 35.0f;
constexpr float kToneRange = 100.0f;
// Nits of 0 or less (or not a number) stand for these.
constexpr float kFallbackOutputNits = 1000.0f;

const char kSamplerDeclarations[] =
    "uniform sampler2D uTexture;"
    "uniform sampler2D uBlurTexture;"
    "uniform float uOpacity;"
    "uniform mat4 uUVMatrix;"
    "uniform bool uFlipY;";

// The tone uniforms and the globals the adjustment functions work on.
const char kToneDeclarations[] =
    "uniform bool uEnableTone;"
    "uniform float uToneIntensity[10];"
    "uniform vec3 uKelvinWhiteBalance;"
    "uniform float uPlusExposureLUT;"
    "float brightness;float exposure;float contrast;float saturation;float wbTemperature;"
    "float tint;float highlight;float shadow;float sharpness;float definition;"
    "vec3 rgb;vec3 blurRgb;";

// Globals and helpers every variant shares after its own hooks.
const char kVariantCommon[] =
    "float brightnessWeight = 0.00313725;"
    "float exposureWeight = 0.000039215;"
    "float kelvinAdjustmentFactorR = 1.0;"
    "float kelvinAdjustmentFactorG = 1.0;"
    "float kelvinAdjustmentFactorB = 1.0;"
    "float y = 0.0;float yLinearIn = 0.0;float yLinearOut = 0.0;"
    "void updateRGB(){yLinearOut = deGamma_22(y);rgb *= yLinearOut / yLinearIn;}"
    "vec3 rgb2hsv(vec3 c){"
    "vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);"
    "vec4 p = c.b <= c.g ? vec4(c.g, c.b, K.x, K.y) : vec4(c.b, c.g, K.w, K.z);"
    "vec4 q = p.x <= c.r ? vec4(c.r, p.y, p.z, p.x) : vec4(p.x, p.y, p.w, c.r);"
    "float d = q.x - min(q.w, q.y);"
    "return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1.0e-10)), d / (q.x + 1.0e-10), q.x);}"
    "vec3 hsv2rgb(vec3 c){"
    "vec3 p = clamp(abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);"
    "return c.z * mix(vec3(1.0), p, c.y);}";

// The SDR frame arrives already gamma encoded, so the category A hooks are empty and the blurred
// colour needs no conversion; category B decodes and encodes again. getLuminance maps luma into
// the 16 to 235 video range, so black gives 16 / 255, about 0.063, and updateRGB does not divide
// by zero there.
const char kSdrHooks[] =
    "void preProcessToneCategoryA(){}"
    "void postProcessToneCategoryA(){}"
    "void preProcessToneCategoryB(){rgb = deGamma_22(rgb);}"
    "void postProcessToneCategoryB(){rgb = gamma_22(rgb);}"
    "vec3 getCoordinatedBlurColor(vec3 c){return c;}"
    "void getLuminance(){yLinearIn = (dot(vec3(0.183, 0.614, 0.062), rgb) * 255.0 + 16.0) / 255.0;"
    "y = gamma_22(yLinearIn);}";

// PQ is decoded and re-encoded as gamma 2.2 for category A, then left linear for category B, which
// is why the second pre-hook is empty. The blurred colour goes through the same conversion as the
// frame, because controlSharpness subtracts one from the other.
const char kHdrHooks[] =
    "void preProcessToneCategoryA(){rgb = gamma_22(inputScale(deGamma_PQ(rgb)));}"
    "void postProcessToneCategoryA(){rgb = deGamma_22(rgb);}"
    "void preProcessToneCategoryB(){}"
    "void postProcessToneCategoryB(){rgb = gamma_PQ(outputScale(rgb));}"
    "vec3 getCoordinatedBlurColor(vec3 c){return gamma_22(clamp(inputScale(deGamma_PQ(c)), 0.0, 1.0));}";

// Unlike the PQ variant, the output scale and the output OOTF are applied between the two
// categories, so brightness, exposure, highlight and shadow act on light already fitted to the
// output. The last hook then just encodes.
const char kHlgHooks[] =
    "void preProcessToneCategoryA(){rgb = gamma_22(inputOOTF(deGamma_HLG(rgb)));}"
    "void postProcessToneCategoryA(){rgb = outputOOTF(outputScale(deGamma_22(rgb)));}"
    "void preProcessToneCategoryB(){}"
    "void postProcessToneCategoryB(){rgb = gamma_HLG(rgb);}"
    "vec3 getCoordinatedBlurColor(vec3 c){return gamma_22(clamp(inputOOTF(deGamma_HLG(c)), 0.0, 1.0));}";

// The 10-bit counterpart of the SDR luminance, with BT.2020 weights and the range 64 to 940 out of
// 1023. Black gives 64 / 1023, about 0.063, so updateRGB has a divisor above zero there too.
const char kWideLuminance[] =
    "void getLuminance(){yLinearIn = (dot(vec3(0.2627, 0.67801, 0.0593), rgb) * 876.0 + 64.0) / 1023.0;"
    "y = gamma_22(yLinearIn);}";

// One adjustment's call in executeTone, in the text only when its feature is on.
#define ADJUST(feature, value, function) \
    "\n#if CL_TONE_" feature "\n" "if (" value " != DEFAULT_TONE_SUB_MODE_VALUE) " function "();" "\n#endif\n"

// The ten adjustments and executeTone; each runs only when its value is not 0.0. Without CL_TONE the colour is
// left as it is, and without one adjustment's feature its call is left out, as its zero value skips it.
const char kToneFunctions[] =
    "const float DEFAULT_TONE_SUB_MODE_VALUE = 0.0;"
    "void controlSharpness(){rgb = clamp(rgb + (rgb - blurRgb) * sharpness * 0.01, 0.0, 1.0);}"
    "void controlKelvinRange(){"
    "rgb.r = ((uKelvinWhiteBalance.r - 1.0) * kelvinAdjustmentFactorR + 1.0) * rgb.r;"
    "rgb.g = ((uKelvinWhiteBalance.g - 1.0) * kelvinAdjustmentFactorG + 1.0) * rgb.g;"
    "rgb.b = ((uKelvinWhiteBalance.b - 1.0) * kelvinAdjustmentFactorB + 1.0) * rgb.b;"
    "rgb = clamp(rgb, 0.0, 1.0);}"
    "void controlContrast(){float f = (400.0 + contrast) / 400.0;f = f * f;"
    "rgb = clamp((rgb - 0.5) * f + 0.5, 0.0, 1.0);}"
    "void controlSaturation(){"
    "float w = clamp(1024.0 + 103.0 * saturation * 0.1, 0.0, 2048.0);float g = 1024.0 - w;"
    "float gr = 0.30859375 * g;float gg = 0.609375 * g;float gb = 0.08203125 * g;"
    "vec3 c = rgb;"
    "rgb.r = ((gr + w) * c.r + gg * c.g + gb * c.b) / 1024.0;"
    "rgb.g = (gr * c.r + (gg + w) * c.g + gb * c.b) / 1024.0;"
    "rgb.b = (gr * c.r + gg * c.g + (gb + w) * c.b) / 1024.0;"
    "rgb = clamp(rgb, 0.0, 1.0);}"
    "void controlTint(){"
    "float I = 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;"
    "float weight = I <= 0.5 ? (I / 0.667) * (I / 0.667) : ((1.0 - I) / 0.667) * ((1.0 - I) / 0.667);"
    "if (tint >= 0.0) {rgb.r += rgb.r * tint * 0.0032 * weight;rgb.b += rgb.b * tint * 0.0034 * weight;"
    "if (I <= 0.2) rgb.g += rgb.g * tint * 0.0005 * weight;}"
    "else {rgb.g += rgb.g * (-tint) * 0.0034 * weight;}"
    "rgb = clamp(rgb, 0.0, 1.0);}"
    "void controlDefinition(){"
    "vec3 o = rgb;"
    "float savedSharpness = sharpness;sharpness = definition * 0.5;controlSharpness();sharpness = savedSharpness;"
    "vec3 hsv = rgb2hsv(o);"
    "float savedContrast = contrast;contrast = hsv.z < 0.5 ? 0.33 * definition : 0.75 * definition;"
    "controlContrast();contrast = savedContrast;"
    "float V2 = rgb2hsv(rgb).z;"
    "float blueFactor = (hsv.x > 0.60 && hsv.x < 0.70) ? 1.0 - abs(0.65 - hsv.x) / 0.05 : 0.0;"
    "float total = o.r + o.g + o.b;"
    "float greenFactor = total > 0.0 ? clamp(5.0 * pow(o.g / total, 5.0), 0.0, 1.0) : 0.0;"
    "float k = hsv.y * hsv.z * (1.0 - greenFactor);k = k * k / 2.0;"
    "float f = hsv.z < 0.5 ? sin(clamp(2.0 * hsv.z, 0.0, 1.0) * 3.1416 / 2.0) + sqrt(blueFactor)"
    ": pow(clamp(2.0 - 2.0 * hsv.z, 0.0, 1.0), 1.5) * (1.0 - k);"
    "f = clamp(f, 0.0, 1.0);"
    "rgb = hsv2rgb(vec3(hsv.x, hsv.y * (1.0 + 0.0004 * definition), clamp(hsv.z + (V2 - hsv.z) * f, 0.0, 1.0)));}"
    "void controlBrightness(){getLuminance();"
    "if (y <= 0.5) y = (1.0 + 2.0 * brightness * brightnessWeight) * y;"
    "else y = y + 2.0 * brightness * brightnessWeight * (1.0 - y);updateRGB();}"
    "void controlExposure(){getLuminance();y += uPlusExposureLUT * exposureWeight;updateRGB();}"
    "void controlHighlight(){getLuminance();y += (y / 0.8 - 0.5) * (0.00275 * highlight * y);updateRGB();}"
    "void controlShadow(){getLuminance();"
    "if (shadow >= 0.0 && y < 1.0) {if (y <= 0.4) y += 0.5 * shadow * 0.0022; else y += (1.0 - y) * shadow * 0.0022;}"
    "else if (shadow < 0.0 && y < 0.6) {y += (0.6 - y) * shadow * 0.0033;}"
    "updateRGB();}"
    "vec4 executeTone(vec4 inputColor, vec4 blurColor){"
    "\n#if !CL_TONE\n"
    "return inputColor;"
    "\n#else\n"
    "if (!uEnableTone) return inputColor;"
    "rgb = inputColor.rgb;"
    "brightness = uToneIntensity[0];exposure = uToneIntensity[1];contrast = uToneIntensity[2];"
    "saturation = uToneIntensity[3];wbTemperature = uToneIntensity[4];tint = uToneIntensity[5];"
    "highlight = uToneIntensity[6];shadow = uToneIntensity[7];sharpness = uToneIntensity[8];"
    "definition = uToneIntensity[9];"
    "preProcessToneCategoryA();"
    "\n#if CL_TONE_SHARPNESS || CL_TONE_DEFINITION\n"
    "if (sharpness != DEFAULT_TONE_SUB_MODE_VALUE || definition != DEFAULT_TONE_SUB_MODE_VALUE)"
    " blurRgb = getCoordinatedBlurColor(blurColor.rgb);"
    "\n#endif\n"
    ADJUST("SHARPNESS", "sharpness", "controlSharpness")
    ADJUST("WB_TEMPERATURE", "wbTemperature", "controlKelvinRange")
    ADJUST("CONTRAST", "contrast", "controlContrast")
    ADJUST("SATURATION", "saturation", "controlSaturation")
    ADJUST("TINT", "tint", "controlTint")
    ADJUST("DEFINITION", "definition", "controlDefinition")
    "postProcessToneCategoryA();"
    "preProcessToneCategoryB();"
    ADJUST("BRIGHTNESS", "brightness", "controlBrightness")
    ADJUST("EXPOSURE", "exposure", "controlExposure")
    ADJUST("HIGHLIGHT", "highlight", "controlHighlight")
    ADJUST("SHADOW", "shadow", "controlShadow")
    "postProcessToneCategoryB();"
    "return vec4(rgb, inputColor.a);"
    "\n#endif\n"
    "}";

#undef ADJUST

// The blurred copy is read at the frame's own croppedUV, so sharpness compares matching points.
// Opacity goes into alpha alone and the colour stays unmultiplied, unlike in TextureMaterial's
// body.
const char kToneBody[] =
    "outColor = texture(uTexture, croppedUV);"
    "vec4 blurColor = texture(uBlurTexture, croppedUV);"
    "vec4 toned = executeTone(outColor, blurColor);"
    "outColor = vec4(toned.rgb, toned.a * uOpacity);";

// sign(i − 100) × (i − 100)².
float exponentX(int index) {
    // The curve is flat near the centre and steep at the ends: index 110 gives 100, index 200
    // gives 10000. Squaring loses the sign, so the negative half puts it back: index 50 gives
    // -2500.
    const float d = static_cast<float>(index - kTableCentre);
    return d < 0.0f ? -d * d : d * d;
}

// The colour of a blackbody at the temperature of table index i (2300 K at 0, 6500 K at 100, 10000 K at 200).
ZUMath::Vector3 whiteBalanceRgb(int index) {
    const float step = index < kTableCentre ? kKelvinStepBelow : kKelvinStepAbove;
    // The formulas take the temperature in hundreds of kelvin. For indices 0 to 200 that is 23 to
    // 100, so the zero-blue case at 19 and below is not reached from deriveToneValue.
    const float t = (kNeutralKelvin + step * static_cast<float>(index - kTableCentre)) / 100.0f;
    // The two halves of the fit meet at 66, which lies between indices 102 (65.7) and 103 (66.05).
    const double r = t <= 66.0f ? 255.0 : 329.698727446 * std::pow(t - 60.0, -0.1332047592);
    const double g = t <= 66.0f ? 99.4708025861 * std::log(t) - 161.1195681661
                                : 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    const double b = t >= 66.0f ? 255.0 : t <= 19.0f ? 0.0 : 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
    // The fit can overshoot: red at index 103 comes out near 259 and is cut to 255 before the
    // division.
    auto unit = [](double v) { return static_cast<float>(std::min(std::max(v, 0.0), 255.0) / 255.0); };
    return {unit(r), unit(g), unit(b)};
}

int clampIndex(int index) { return std::min(std::max(index, 0), kTableLast); }

}  // namespace

// The position of a name is its feature bit, and the names are the macros tested in
// kToneFunctions. The order has to match both ToneType and the uToneIntensity indices read in
// executeTone, or programFeatures would switch on the wrong adjustment.
std::vector<std::string> ToneMaterial::toneFeatureNames() {
    std::vector<std::string> names{"CL_TONE"};
    for (const char* value : {"BRIGHTNESS", "EXPOSURE", "CONTRAST", "SATURATION", "WB_TEMPERATURE", "TINT", "HIGHLIGHT",
                              "SHADOW", "SHARPNESS", "DEFINITION"}) {
        names.push_back(std::string("CL_TONE_") + value);
    }
    return names;
}

// Tone on with a contrast of 20 and the other values at 0 gives bit 0 plus bit 3, which is 9. The
// values are read from the model and not from mToneValues, because the cache holds those of the
// last model drawn with tone until render refreshes it.
uint32_t ToneMaterial::programFeatures(Model& model) {
    if (!model.isEnableTone()) return 0;
    uint32_t features = kToneFeature;
    for (int i = 0; i < TONE_TYPE_COUNT; ++i) {
        // As render passes it: a value that is not finite goes in as 0.
        const float value = model.getToneIntensity(static_cast<ToneType>(i));
        if (std::isfinite(value) && value != 0.0f) features |= 1u << (kFirstToneValueFeature + i);
    }
    return features;
}

const std::string& ToneMaterial::nameOf(DisplayColorType type) {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string kSdr = "ToneMaterial_SDR", kHdr = "ToneMaterial_HDR", kHlg = "ToneMaterial_HLG";
    switch (type) {
        case DISPLAY_COLOR_HDR10: return kHdr;
        case DISPLAY_COLOR_HLG: return kHlg;
        default: return kSdr;
    }
}

std::shared_ptr<ToneMaterial> ToneMaterial::create(const std::weak_ptr<Context>& context, DisplayColorType type) {
    auto material = std::make_shared<ToneMaterial>(context);
    // Comes before init, which picks the name, the extra uniforms and the shader text by this
    // type.
    material->setColorSpaceType(type);
    material->init();
    return material;
}

ToneMaterial::ToneMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

ToneMaterial::~ToneMaterial() { ZUG_LOGD_M("[%s] %s", "~ToneMaterial"); }

void ToneMaterial::initTone() {
    mTexture.setName("uTexture");
    mBlurTexture.setName("uBlurTexture");
    // Two holders share one sampler name and render sends at most one of them per draw: the real
    // blurred copy, or the frame standing in for it. Both use unit 1.
    mNeutralBlurTexture.setName("uBlurTexture");
    mNeutralBlurTexture.setUnit(1);
    mUVMatrix.setName("uUVMatrix");
    mUVMatrix.setValue(ZUMath::Matrix::IDENTITY);
    mFlipY.setName("uFlipY");
    mOpacityUniform.setName("uOpacity");
    mEnableTone.setName("uEnableTone");
    mToneIntensity.setName("uToneIntensity");
    // The array is handed over once here. render writes new values into mToneValues and sends the
    // holder without another setValue, so the array has to stay the place where the values live.
    mToneIntensity.setValue(mToneValues);
    mToneIntensity.setCount(TONE_TYPE_COUNT);
    mKelvinWhiteBalance.setName("uKelvinWhiteBalance");
    mPlusExposure.setName("uPlusExposureLUT");
    // The remaining uniforms belong to the wide variants. They start at 1 as a placeholder, and
    // render computes the real numbers for each draw.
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
    mPerspectiveDeclarations = TextureMaterial::perspectiveDeclarations();
    mCroppedUVPrologue = TextureMaterial::croppedUVPrologue();
    mToneDeclarations = kToneDeclarations;
    namespace code = ColorConvertShaderCode;
    // GLSL needs a function declared before it is called, so the transfer functions come first,
    // then the common helpers that use them, then the hooks. All three texts are filled whatever
    // the type is; variantText picks one.
    mVariantTexts[DISPLAY_COLOR_SDR] = code::gamma_22 + code::deGamma_22 + kVariantCommon + kSdrHooks;
    mVariantTexts[DISPLAY_COLOR_HDR10] = code::toneHdr + kVariantCommon + kHdrHooks + kWideLuminance;
    mVariantTexts[DISPLAY_COLOR_HLG] = code::toneHlg + kVariantCommon + kHlgHooks + kWideLuminance;
    mToneFunctions = kToneFunctions;
}

const std::string& ToneMaterial::variantText() const {
    // Folding other types into SDR also keeps the index inside the three entries: a type of 7
    // reads entry 0.
    return mVariantTexts[mColorSpaceType == DISPLAY_COLOR_HDR10 || mColorSpaceType == DISPLAY_COLOR_HLG
                             ? mColorSpaceType
                             : DISPLAY_COLOR_SDR];
}

void ToneMaterial::init() {
    mName = nameOf(mColorSpaceType);
    initTone();
    std::string declarations =
        kSamplerDeclarations + mPerspectiveDeclarations + mToneDeclarations + variantText() + mToneFunctions;
    std::string body = mCroppedUVPrologue + kToneBody;
    mFragShaderSource.init(declarations, body);
    // Features and precision are set before generateFragSource, the step that builds the source.
    mFragShaderSource.setFeatures(toneFeatureNames());
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

void ToneMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> ToneMaterial::getTexture() { return mTexture.getValue(); }

void ToneMaterial::setBlurTexture(const std::shared_ptr<Texture>& texture) {
    // Null, or a texture that is not a Texture2D, clears the blurred copy, and render falls back
    // to the frame itself.
    mBlurTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> ToneMaterial::getBlurTexture() const { return mBlurTexture.getValue(); }

void ToneMaterial::deriveToneValue(int index) {
    // Values come from Java: the table index is formed from the value clamped to the tables' range.
    const float v = std::min(std::max(mToneValues[index], -kToneRange), kToneRange);
    if (index == TONE_WB_TEMPERATURE) {
        // The cast drops the fraction after the shift by 100, so it rounds down: -0.5 becomes 99.5
        // and then index 99.
        const ZUMath::Vector3 rgb = whiteBalanceRgb(clampIndex(static_cast<int>(v + 100.0f)));
        // The gains are reciprocals, so they cancel the tint of the light: at -100 (2300 K) blue
        // is about 0.197 and its gain about 5.1, while red stays at 1. At index 100 the gains are
        // close to 1 but not equal to it, so a value of 0 relies on the shader skipping
        // controlKelvinRange.
        mWhiteBalance = ZUMath::Vector3(1.0f / rgb.x, 1.0f / rgb.y, 1.0f / rgb.z);
    } else if (index == TONE_EXPOSURE) {
        // Here the fraction is dropped before the shift, so it rounds towards zero.
        const int k = static_cast<int>(v) + kTableCentre;
        // Odd indices drop to the even one below: exposure 51 gives index 151, then 150, and so
        // 2500, while -51 gives 49, then 48, and so -2704. The shader multiplies this by
        // exposureWeight, so exposure 100 adds 10000 × 0.000039215, about 0.39, to y.
        mAdditionalExposure = exponentX(clampIndex(k - (k & 1)));
    }
}

void ToneMaterial::setToneIntensity(ToneType type, float value) {
    // Has to happen before the comparison: NaN differs from itself, so it would get past the early
    // return each time and end up in the cache.
    if (!std::isfinite(value)) value = 0.0f;
    if (value == mToneValues[type]) return;
    // The value is cached as given. The limit of ±100 applies to the derived values alone, so a
    // contrast of 150 reaches the shader as 150.
    mToneValues[type] = value;
    deriveToneValue(type);
}

bool ToneMaterial::checkEnableTone() {
    // Judges by the cached values. The result lasts until the next render, which overwrites the
    // switch with the model's own.
    mEnableToneValue = std::any_of(std::begin(mToneValues), std::end(mToneValues), [](float v) { return v != 0.0f; });
    return mEnableToneValue;
}

void ToneMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    // Models share the material, so the switch, opacity and flip are taken from the model at each
    // draw and not kept from the last one.
    mEnableToneValue = model->isEnableTone();
    mEnableTone.setValue(mEnableToneValue);
    mEnableTone.render(program);
    ZUG_LOGD("[%s] %s EnableTone : %d", mEnableToneValue ? 1 : 0);
    mOpacityUniform.setValue(model->getOpacity() * mOpacity);
    mOpacityUniform.render(program);
    mFlipY.setValue(model->isFlipY());
    mFlipY.render(program);
    ZUG_LOGD("[%s] %s flipY : %d opacity : %f", mFlipY.getValue() ? 1 : 0, mOpacityUniform.getValue());
    // Reset first, so that a draw without a texture does not inherit the nits of the previous one.
    mInputColorNits = kDefaultColorNits;
    std::shared_ptr<Context> context = mContext.lock();
    float outputNits = context ? context->getOutputColorNits() : kDefaultColorNits;
    // Written as a negated comparison so that NaN is caught along with zero and negative values. A
    // context that is gone leaves 200 nits, whereas one reporting an unusable value gives 1000.
    if (!(outputNits > 0.0f)) outputNits = kFallbackOutputNits;
    mOutputColorNits = outputNits;
    const std::shared_ptr<Texture2D>& texture = mTexture.getValue();
    if (texture) {
        mTexture.setUnit(0);
        mTexture.render(program);
        mUVMatrix.setValue(texture->getCropMatrix());
        mUVMatrix.render(program);
        mInputColorNits = texture->getColorNits();
        if (!(mInputColorNits > 0.0f)) mInputColorNits = kDefaultColorNits;
    }
    ZUG_LOGD("[%s] %s toneColorSpaceType : %d, inputColorNits : %f outputColorNits : %f ",
             static_cast<int>(mColorSpaceType), mInputColorNits, outputNits);
    if (mColorSpaceType == DISPLAY_COLOR_HDR10) {
        // PQ full scale is 10000 nits. An input of 200 and an output of 1000 give scales of 50 and
        // 0.1, whose product 5 is the ratio of output to input.
        mInputScale.setValue(kPqPeakNits / mInputColorNits);
        mOutputScale.setValue(outputNits / kPqPeakNits);
        mInputScale.render(program);
        mOutputScale.render(program);
        ZUG_LOGD("[%s] %s HDR : mInputScale : %f, mOutputScale : %f", mInputScale.getValue(), mOutputScale.getValue());
    } else if (mColorSpaceType == DISPLAY_COLOR_HLG) {
        // The same 200 and 1000 nits give a scale of 0.2 and gammas of about 0.906 and 1.2. The
        // logarithms need positive nits, which the fallbacks above ensure.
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
    } else if (texture) {
        // Without a blurred copy the frame itself stands in, so sharpness and definition leave it unchanged.
        mNeutralBlurTexture.setValue(texture);
        mNeutralBlurTexture.render(program);
    }
    // With tone off, programFeatures leaves out the adjustments that read the remaining uniforms,
    // so they are not sent, and the cache keeps the values of the last draw with tone.
    if (!mEnableToneValue) return;
    // Has to run before the two derived uniforms are set, since setToneIntensity recomputes the
    // exposure offset and the white balance when their values change.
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
