/*
 * Assembles the filter shaders from GLSL text and pushes their values on a draw. A subclass's init
 * first runs the base init, which names the uniforms, fills the shared texts and registers the
 * neutral textures, and then hands its own texts to assembleFilter; the colour type has to be set
 * before that, since it selects the texts. For a draw, programFeatures picks the preprocessor
 * switches from the model's filter and options, and renderFilter pushes the matching tables and
 * numbers. Both ask tableVolume whether the table comes from a volume or a picture, so the program
 * and the bound textures agree.
 */
#include "FilterMaterial.h"

#include "ColorConvertShaderCode.h"
#include "MyFilterMaterial.h"
#include "NoiseFilterMaterial.h"
#include "ZUGraphics/contents/GrainHelper.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"

#include <GLES3/gl32.h>
#include <cmath>
#include <cstring>
#include <vector>

#define LOG_TAG "FilterMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

// The LUT material's own lines carry its class's tag.
#define LUT_LOGD(fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, "LutFilterMaterial", fmt, ::ZUGraphics::kLogModule, __func__, ##__VA_ARGS__)

namespace ZUGraphics {

namespace {

// The top of the PQ scale; renderFilter expresses the HDR10 input and output levels relative to
// it.
constexpr float kPqPeakNits = 10000.0f;
// A table picture is 8 × 8 slices of 64 × 64, so kLookUpSize must equal kSliceSize *
// kSlicesPerRow. The table shader spells the same sizes out as literals (8.0, 63.0, 64.0, 512.0),
// so a change here needs one there.
constexpr int kLookUpSize = 512;
constexpr int kSliceSize = 64;
constexpr int kSlicesPerRow = 8;
// Has to match the 128.0 / 255.0 that generateNoise subtracts, or the neutral grain would shift
// the brightness of the picture.
constexpr uint8_t kGrainZero = 128;
// Keys in the context's texture manager; materials of one context asking for the same name share
// one texture.
constexpr const char* kWhiteTextureName = "White";
constexpr const char* kNeutralGrainTextureName = "NeutralGrain";
constexpr const char* kIdentityLookUpTextureName = "IdentityLookUp";
constexpr const char* kIdentityLookUpVolumeName = "IdentityVolume";
// One unit serves both lookup samplers, since a program declares either the 2D or the 3D one.
// LutFilterMaterial puts its grain on the next unit, 3.
constexpr int kLookUpUnit = 2;

// The SDR pair returns its input, so execute can call preProcess and postProcess in each variant
// without a switch. The HDR pair calls hdrToSdr and sdrToHdr, which must therefore be defined
// earlier in the source.
const char kSdrPrePost[] = "vec3 preProcess(vec3 c){return c;}vec3 postProcess(vec3 c){return c;}";
const char kHdrPrePost[] = "vec3 preProcess(vec3 c){return hdrToSdr(c);}vec3 postProcess(vec3 c){return sdrToHdr(c);}";

// 64 slices of 64 × 64 along blue, laid out 8 × 8 in the picture; linear filtering inside a slice, a mix between
// two slices. Without CL_TABLE_PICTURE the same look in one trilinear sample of the 64³ volume: x and y 8 × the
// picture's (a slice spans an eighth of it), z (b + 0.5) / 64 for slice position b, the same clamps, so it
// weighs the same texels alike.
const char kTableText[] =
    "\n#if CL_TABLE_PICTURE\n"
    "uniform sampler2D uLookUpTexture;"
    "vec4 lookupTable(vec4 color){"
    "highp float b = clamp(color.b, 0.01, 0.99) * 63.0;"
    "highp float s1 = floor(b);highp vec2 q1 = vec2(s1 - 8.0 * floor(s1 / 8.0), floor(s1 / 8.0));"
    "highp float s2 = ceil(b);highp vec2 q2 = vec2(s2 - 8.0 * floor(s2 / 8.0), floor(s2 / 8.0));"
    "highp float x = clamp(0.5 / 512.0 + (0.125 - 0.5 / 512.0) * color.r, 0.001, 0.123);"
    "highp float y = clamp(0.5 / 512.0 + (0.125 - 0.5 / 512.0) * color.g, 0.001, 0.123);"
    "lowp vec4 c1 = texture(uLookUpTexture, q1 * 0.125 + vec2(x, y));"
    "lowp vec4 c2 = texture(uLookUpTexture, q2 * 0.125 + vec2(x, y));"
    "return mix(c1, c2, fract(b));}"
    "\n#else\n"
    "uniform highp sampler3D uLookUpTexture;"
    "vec4 lookupTable(vec4 color){"
    "const highp vec3 scale = vec3(8.0 * (0.125 - 0.5 / 512.0), 8.0 * (0.125 - 0.5 / 512.0), 63.0 / 64.0);"
    "const highp vec3 offset = vec3(8.0 * 0.5 / 512.0, 8.0 * 0.5 / 512.0, 0.5 / 64.0);"
    "const highp vec3 low = vec3(8.0 * 0.001, 8.0 * 0.001, (0.01 * 63.0 + 0.5) / 64.0);"
    "const highp vec3 high = vec3(8.0 * 0.123, 8.0 * 0.123, (0.99 * 63.0 + 0.5) / 64.0);"
    "return texture(uLookUpTexture, clamp(color.rgb * scale + offset, low, high));}"
    "\n#endif\n";

// The saturation's positive weight is M − (m / 2).
const char kOptionText[] =
    "uniform float uContrast;uniform float uSaturation;uniform float uTemperature;"
    "vec4 applyTemperature(vec4 c, float t){"
    "vec3 ratio = t > 0.0 ? vec3(1.0 - 0.1 * t, 1.0 + 0.05 * t, 1.0 + 0.15 * t)"
    " : vec3(1.0 - 0.05 * t, 1.0 - 0.05 * t, 1.0 + 0.05 * t);"
    "return clamp(vec4(c.rgb * ratio, c.a), 0.0, 1.0);}"
    "vec4 applySaturation(vec4 c, float s){"
    "float M = max(c.r, max(c.g, c.b));float m = min(c.r, min(c.g, c.b));"
    "float nw = 0.6 * (1.0 - (M - m) / 2.0);float pw = M - m / 2.0;"
    "float w = s < 1.0 ? s * (1.0 - nw) + nw : s * (1.0 - pw) + pw;"
    "return clamp(vec4(M * (1.0 - w) + c.rgb * w, c.a), 0.0, 1.0);}"
    "vec4 applyContrast(vec4 c, float k){return clamp(vec4((c.rgb - 0.5) * k + 0.5, c.a), 0.0, 1.0);}"
    "vec4 applyCustomizedOption(vec4 c){"
    "return applyContrast(applySaturation(applyTemperature(c, uTemperature), uSaturation), uContrast);}";

// Luminance noise looked up from the grain image by a random column and the brightness (row); red 128/255 is 0.
const char kGrainText[] =
    "uniform bool uEnableAiGrain;uniform float uGrainIntensity;uniform float uGrainSize;uniform float uGrainSeed;"
    "uniform vec2 uPreviewSize;"
    "vec3 rgb2ycocg(vec3 c){return vec3(c.r + 2.0 * c.g + c.b, 2.0 * c.r - 2.0 * c.b, -c.r + 2.0 * c.g - c.b);}"
    "vec3 ycocg2rgb(vec3 c){return clamp(vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z) / 4.0, 0.0, 1.0);}"
    "float calculateFinalGrainSize(){return 1.0 / (uGrainSize * 1080.0 / min(uPreviewSize.x, uPreviewSize.y));}"
    "float interpolate(float a, float b, float w){return mix(a, b, w);}"
    "float random(vec2 v){return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.5453123);}"
    "float sampleNoise(vec2 c){"
    "float luma = rgb2ycocg(texture(uTexture, c / uPreviewSize).rgb).x / 4.0;"
    "return texture(uAiGrainTexture, vec2(random(c * uGrainSeed), luma)).r;}"
    "float generateNoise(vec2 uv){"
    "float stepSize = calculateFinalGrainSize();vec2 p = uv * uPreviewSize;"
    "vec2 p00 = floor(p / stepSize) * stepSize;vec2 w = (p - p00) / stepSize;"
    "float n00 = sampleNoise(p00);float n10 = sampleNoise(p00 + vec2(stepSize, 0.0));"
    "float n01 = sampleNoise(p00 + vec2(0.0, stepSize));float n11 = sampleNoise(p00 + vec2(stepSize, stepSize));"
    "return interpolate(interpolate(n00, n10, w.x), interpolate(n01, n11, w.x), w.y) - 128.0 / 255.0;}"
    "vec3 applyGrain(vec3 rgb, float strength, vec2 uv){"
    "vec3 c = rgb2ycocg(rgb);c.x += generateNoise(uv) * strength;return ycocg2rgb(c);}";

// The grain text reads uTexture and uAiGrainTexture, and execute reads uIntensity, so these
// declarations go ahead of both.
const char kLutUniforms[] =
    "uniform sampler2D uTexture;uniform sampler2D uBlurTexture;"
    "uniform sampler2D uAiGrainTexture;uniform float uIntensity;uniform mat4 uUVMatrix;uniform float uOpacity;"
    "uniform bool uFlipY;";

// The table, options and grain work on SDR values between preProcess and postProcess; the blend
// comes after postProcess, in the input's own encoding. Intensity 0 gives the input back, and at
// 0.25 an input of 0.4 with a look of 0.8 gives 0.5. Alpha is taken from the input throughout. The
// newlines around the directives are needed, because a preprocessor line must stand alone.
const char kLutExecute[] =
    "vec4 execute(vec4 inputColor, vec2 uv){"
    "vec4 f = inputColor;f.rgb = preProcess(f.rgb);"
    "f = lookupTable(f);"
    "\n#if CL_OPTIONS\n"
    "f = applyCustomizedOption(f);"
    "\n#endif\n#if CL_AI_GRAIN\n"
    "if (uEnableAiGrain) f.rgb = applyGrain(f.rgb, uGrainIntensity, uv);"
    "\n#endif\n"
    "vec4 result = vec4(postProcess(f.rgb), inputColor.a);"
    "result = mix(inputColor, result, uIntensity);"
    "return vec4(result.rgb, inputColor.a);}";

// Tone runs first, so the lookup table sees the adjusted colour. Opacity scales alpha alone and
// leaves the colour unmultiplied.
const char kFilterBody[] =
    "vec4 texel = texture(uTexture, croppedUV);"
    "vec4 blurTexel = texture(uBlurTexture, croppedUV);"
    "vec4 newColor = executeTone(texel, blurTexel);"
    "newColor = execute(newColor, croppedUV);"
    "outColor = vec4(newColor.rgb, newColor.a * uOpacity);";

// Keeps the names of the three variants of a material apart; a type other than HDR10 and HLG
// counts as SDR.
const char* variantSuffix(DisplayColorType type) {
    switch (type) {
        case DISPLAY_COLOR_HDR10: return "_HDR";
        case DISPLAY_COLOR_HLG: return "_HLG";
        default: return "_SDR";
    }
}

// A texture registered under the name, made from the pixels on first use. Making one binds it on the active unit,
// so the materials make theirs when they are created, not while a draw's units are bound.
std::shared_ptr<Texture2D> registered(const std::shared_ptr<Context>& context, const char* name, int size,
                                      const std::vector<uint8_t>& (*pixels)(), int filter) {
    // Callers pass a locked weak pointer, so an expired context arrives here as null and yields no
    // texture.
    if (!context || !context->getTextureManager()) return nullptr;
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    // The lookup comes before pixels() is called, so a name already registered costs no pixel
    // table.
    if (std::shared_ptr<Texture2D> stored = textures->request2DTexture(name)) return stored;
    // The request takes a mutable pointer while the pixel tables are const statics, so nothing may
    // write through it.
    std::shared_ptr<Texture2D> texture =
        textures->request2DTexture(name, size, size, true, const_cast<uint8_t*>(pixels().data()));
    // Filter and wrap are set only when the texture is made; a stored one is returned with the
    // parameters it has.
    if (texture) {
        texture->setFilterParam(filter);
        texture->setWrapParam(GL_CLAMP_TO_EDGE);
    }
    return texture;
}

const std::vector<uint8_t>& whitePixels() {
    static const std::vector<uint8_t> kPixels{255, 255, 255, 255};
    return kPixels;
}

const std::vector<uint8_t>& grainZeroPixels() {
    static const std::vector<uint8_t> kPixels{kGrainZero, kGrainZero, kGrainZero, 255};
    return kPixels;
}

// Each texel holds its own coordinates' colour: red and green across a slice, blue by slice.
const std::vector<uint8_t>& identityPixels() {
    // Built on the first call and kept for the life of the process: 512 * 512 * 4 bytes, 1 MiB.
    static const std::vector<uint8_t> kPixels = [] {
        std::vector<uint8_t> px(static_cast<size_t>(kLookUpSize) * kLookUpSize * 4);
        // Maps 0..63 to 0..255; adding 31, half the divisor, rounds to nearest. 0 gives 0, 32
        // gives (8160 + 31) / 63 = 130 and 63 gives 255.
        auto code = [](int i) { return static_cast<uint8_t>((i * 255 + (kSliceSize - 1) / 2) / (kSliceSize - 1)); };
        for (int y = 0; y < kLookUpSize; ++y) {
            for (int x = 0; x < kLookUpSize; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * kLookUpSize + x) * 4];
                p[0] = code(x % kSliceSize);
                p[1] = code(y % kSliceSize);
                // The slice number read from the picture position: x = 130, y = 70 lies in slice 1
                // * 8 + 2 = 10, so blue is code(10) = 40, while red is code(2) = 8 and green
                // code(6) = 24.
                p[2] = code((y / kSliceSize) * kSlicesPerRow + x / kSliceSize);
                p[3] = 255;
            }
        }
        return px;
    }();
    return kPixels;
}

// A texture object can exist without a GL image behind it, so the id is tested as well as the
// pointer.
bool hasImage(const std::shared_ptr<Texture>& texture) { return texture && texture->getId() != kNoTextureId; }

}  // namespace

std::shared_ptr<Texture2D> FilterMaterial::whiteTexture(const std::shared_ptr<Context>& context) {
    return registered(context, kWhiteTextureName, 1, whitePixels, GL_NEAREST);
}

std::shared_ptr<Texture2D> FilterMaterial::neutralGrainTexture(const std::shared_ptr<Context>& context) {
    return registered(context, kNeutralGrainTextureName, 1, grainZeroPixels, GL_NEAREST);
}

// Linear filtering is required here: the picture lookup blends red and green inside a slice
// through the sampler and mixes only the blue slices itself.
std::shared_ptr<Texture2D> FilterMaterial::identityLookUpTexture(const std::shared_ptr<Context>& context) {
    return registered(context, kIdentityLookUpTextureName, kLookUpSize, identityPixels, GL_LINEAR);
}

std::shared_ptr<Texture3D> FilterMaterial::identityLookUpVolume(const std::shared_ptr<Context>& context) {
    if (!context || !context->getTextureManager()) return nullptr;
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    if (std::shared_ptr<Texture3D> stored = textures->request3DTexture(kIdentityLookUpVolumeName)) return stored;
    // A failed volume is not registered, so the init of another material tries again, while
    // tableVolume finds none and the draw samples the picture.
    std::shared_ptr<Texture3D> volume = lookUpVolume(identityPixels().data(), kLookUpSize, kLookUpSize);
    if (volume) textures->attach3DTexture(kIdentityLookUpVolumeName, volume);
    return volume;
}

// Cuts the picture's 64 tiles apart and stacks them, so that blue becomes the depth axis and the
// sampler can interpolate along it too.
std::shared_ptr<Texture3D> FilterMaterial::lookUpVolume(const uint8_t* rgba, int width, int height) {
    // The copy below assumes exactly this layout; a smaller picture would be read past its end.
    if (rgba == nullptr || width != kLookUpSize || height != kLookUpSize) return nullptr;
    constexpr size_t kRowBytes = kSliceSize * 4;
    std::vector<uint8_t> texels(static_cast<size_t>(kSliceSize) * kSliceSize * kSliceSize * 4);
    uint8_t* out = texels.data();
    for (int slice = 0; slice < kSliceSize; ++slice) {
        // Top left texel of the slice's tile: slice 10 starts at left = 2 * 64 = 128, top = 1 * 64
        // = 64.
        const int left = (slice % kSlicesPerRow) * kSliceSize, top = (slice / kSlicesPerRow) * kSliceSize;
        for (int row = 0; row < kSliceSize; ++row, out += kRowBytes) {
            // Copies one 256-byte tile row. Consecutive rows of a slice lie 512 texels apart in
            // the picture but directly after one another in the volume, hence the separate strides
            // for source and destination.
            std::memcpy(out, rgba + (static_cast<size_t>(top + row) * kLookUpSize + left) * 4, kRowBytes);
        }
    }
    auto volume = std::make_shared<Texture3D>();
    if (!volume->loadTexture(kSliceSize, kSliceSize, kSliceSize, texels.data())) return nullptr;
    // The table's clamps keep every sample and its neighbours inside the volume, where repeating agrees with
    // clamping and costs llvmpipe less.
    volume->setWrapParam(GL_REPEAT);
    return volume;
}

// Each subclass's create returns a material that is ready to draw. Both grain and vignette types
// share one class.
std::shared_ptr<FilterMaterial> FilterMaterial::create(const std::weak_ptr<Context>& context, FilterType type,
                                                       DisplayColorType colorType) {
    switch (type) {
        case FILTER_TYPE_LUT: return LutFilterMaterial::create(context, colorType);
        case FILTER_TYPE_NOISE: return NoiseFilterMaterial::create(context, colorType);
        case FILTER_TYPE_MY:
        case FILTER_TYPE_AI_MY: return MyFilterMaterial::create(context, colorType);
    }
    // Reached for a value that matches no case, so the caller has to check for null.
    return nullptr;
}

// Leaves the colour type to be set through setColorSpaceType before init, which reads it to choose
// uniforms and shader text.
FilterMaterial::FilterMaterial(const std::weak_ptr<Context>& context) : ToneMaterial(context) {
    mMaterialType = MATERIAL_TYPE_FILTER;
}

// A subclass calls this before assembleFilter, which joins the texts initFilter fills. The four
// textures are requested for their registration alone, so the results are dropped; later draws
// find them by name.
void FilterMaterial::init() {
    initTone();
    initFilter();
    std::shared_ptr<Context> context = mContext.lock();
    whiteTexture(context);
    neutralGrainTexture(context);
    identityLookUpTexture(context);
    identityLookUpVolume(context);
}

void FilterMaterial::initFilter() {
    // Both holders carry the same uniform name and unit on purpose: CL_TABLE_PICTURE decides
    // whether the program declares uLookUpTexture as sampler2D or sampler3D. GL rejects a draw
    // whose program points two sampler types at one unit, so the shader must not declare both.
    mLookUpTexture.setName("uLookUpTexture");
    mLookUpTexture.setUnit(kLookUpUnit);
    mLookUpVolume.setName("uLookUpTexture");
    mLookUpVolume.setUnit(kLookUpUnit);
    mIntensity.setName("uIntensity");
    mContrast.setName("uContrast");
    mSaturation.setName("uSaturation");
    mTemperature.setName("uTemperature");
    mGrainIntensity.setName("uGrainIntensity");
    mPreviewSize.setName("uPreviewSize");
    mGrainSize.setName("uGrainSize");
    mGrainSeed.setName("uGrainSeed");
    mEnableAiGrain.setName("uEnableAiGrain");
    mAiGrainTexture.setName("uAiGrainTexture");
    // Starting values only, and not neutral ones for contrast and saturation, whose neutral value
    // is 1; renderFilter sets each holder again before pushing it.
    for (RenderFloat* holder : {&mContrast, &mSaturation, &mTemperature, &mGrainIntensity, &mGrainSize, &mGrainSeed}) {
        holder->setValue(0.0f);
    }
    mEnableAiGrain.setValue(false);
    setIntensity(1.0f);
    // HDR10 uses three scales and HLG only the last one, so just the uniforms of the material's
    // own variant get a name.
    if (mColorSpaceType == DISPLAY_COLOR_HDR10) {
        mInputScaleDown.setName("uInputScaleDown");
        mInputScaleDown.setValue(1.0f);
        mOutputScaleDown.setName("uOutputScaleDown");
        mOutputScaleDown.setValue(1.0f);
        mOutputScaleUp.setName("uOutputScaleUp");
        mOutputScaleUp.setValue(1.0f);
    } else if (mColorSpaceType == DISPLAY_COLOR_HLG) {
        mOutputScaleUp.setName("uOutputScaleUp");
        mOutputScaleUp.setValue(1.0f);
    }
    mTableText = kTableText;
    // The colour types index an array of three, so their values must stay within 0 to 2.
    // assembleFilter falls back to index 0, which therefore has to be the SDR slot.
    mPrePostTexts[DISPLAY_COLOR_SDR] = kSdrPrePost;
    mPrePostTexts[DISPLAY_COLOR_HDR10] = kHdrPrePost;
    mPrePostTexts[DISPLAY_COLOR_HLG] = kHdrPrePost;
    mOptionText = kOptionText;
    mGrainText = kGrainText;
}

// Joins the texts in dependency order, since GLSL needs a function declared before its first use:
// the colour-space text precedes the pre and post pair that calls it, and execute comes last
// because it calls the table, option and grain functions. A class's own functions precede the
// colour-space text and so cannot call into it.
void FilterMaterial::assembleFilter(const std::string& prefix, const std::string& uniforms,
                                    const std::string& ownFunctions, const std::string& execute,
                                    const std::vector<std::string>& ownFeatures) {
    const bool hdr10 = mColorSpaceType == DISPLAY_COLOR_HDR10, hlg = mColorSpaceType == DISPLAY_COLOR_HLG;
    // For example "LutFilterMaterial" with the HLG type becomes "LutFilterMaterial_HLG".
    mName = prefix + variantSuffix(mColorSpaceType);
    std::string colorSpace = variantText();
    if (hdr10) colorSpace += ColorConvertShaderCode::filterHdr;
    if (hlg) colorSpace += ColorConvertShaderCode::filterHlg;
    std::string declarations = uniforms + mPerspectiveDeclarations + mToneDeclarations + ownFunctions + colorSpace +
                               mToneFunctions + mPrePostTexts[hdr10 ? DISPLAY_COLOR_HDR10 : hlg ? DISPLAY_COLOR_HLG : 0] +
                               mTableText + mOptionText + mGrainText + execute;
    // The prologue has to come first, as the filter body reads croppedUV without declaring it.
    std::string body = mCroppedUVPrologue + kFilterBody;
    mFragShaderSource.init(declarations, body);
    // The grain's random takes the fraction of a sine multiplied by 43758.5, which medium
    // precision would lose.
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    std::vector<std::string> features = toneFeatureNames();
    // A name's position is its feature bit, so this order must follow kOptionsFeature,
    // kAiGrainFeature and kTablePictureFeature, with the class's own names after them. Swapping
    // two lines would switch on the wrong block.
    features.push_back("CL_OPTIONS");
    features.push_back("CL_AI_GRAIN");
    features.push_back("CL_TABLE_PICTURE");
    features.insert(features.end(), ownFeatures.begin(), ownFeatures.end());
    mFragShaderSource.setFeatures(std::move(features));
    mFragShaderSource.generateFragSource(false);
}

uint32_t FilterMaterial::programFeatures(Model& model) {
    const std::shared_ptr<Filter> filter = model.getFilter();
    if (!filter) return featureMask();
    uint32_t features = ToneMaterial::programFeatures(model);
    const std::shared_ptr<FilterOption> stored = model.getFilterOption();
    // What renderFilter pushes: neutral options leave the colour (within rounding), no grain value turns it off.
    if (stored && (stored->getContrast() != 1.0f || stored->getSaturation() != 1.0f || stored->getTemperature() != 0.0f)) {
        // At contrast 1, saturation 1 and temperature 0 the ratios and the weight w all come out
        // as 1, so the block can be left out. A model without options counts as neutral.
        features |= 1u << kOptionsFeature;
    }
    // The same condition sets uEnableAiGrain in renderFilter. Keep the two in step: without this
    // bit the grain code is not in the program, whatever the uniform says.
    if (filter->isEnableAiGrain() && stored && stored->getGrain() != 0.0f) features |= 1u << kAiGrainFeature;
    // renderFilter binds by the same tableVolume result, so the declared sampler type and the
    // bound texture match as long as the filter's table does not change in between.
    if (!tableVolume(*filter)) features |= 1u << kTablePictureFeature;
    return features;
}

// Decides between volume and picture for programFeatures and renderFilter alike.
std::shared_ptr<Texture3D> FilterMaterial::tableVolume(const Filter& filter) {
    if (hasImage(filter.getLookUpTexture())) {
        std::shared_ptr<Texture3D> volume = filter.getLookUpVolume();
        // A filter with a picture but no volume gives null, not the identity volume, which would
        // replace the filter's look with no look at all.
        return hasImage(volume) ? volume : nullptr;
    }
    // Made with the material; a draw does not retry one GL could not make.
    std::shared_ptr<Context> context = mContext.lock();
    // An expired context or a missing manager ends in null as well, and so in the picture path.
    std::shared_ptr<TextureManager> textures = context ? context->getTextureManager() : nullptr;
    std::shared_ptr<Texture3D> identity = textures ? textures->request3DTexture(kIdentityLookUpVolumeName) : nullptr;
    return hasImage(identity) ? identity : nullptr;
}

std::shared_ptr<Texture> FilterMaterial::getLookUpTexture() { return mLookUpTexture.getValue(); }

void FilterMaterial::setLookUpTexture(const std::shared_ptr<Texture>& texture) {
    // A texture that is not a Texture2D becomes null here. renderFilter replaces the value on the
    // next draw.
    mLookUpTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

// The grain texture is not bound here, because its unit depends on the subclass; LutFilterMaterial
// calls bindAiGrain after this.
void FilterMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ToneMaterial::render(model, program);
    renderFilter(model, program);
}

// A null filter is allowed and gets the neutral grain, so the sampler has a texture even when the
// grain is off.
void FilterMaterial::bindAiGrain(const Filter* filter, int unit, float width, float height,
                                 const std::shared_ptr<ShaderProgram>& program) {
    std::shared_ptr<Texture2D> texture;
    if (filter && filter->isEnableAiGrain()) {
        ZUG_LOGD("[%s] %s aiGrainFilter index %d", filter->getAiGrainTextureIndex());
        // The result can be null for the selected index; the size is then not pushed and the
        // neutral grain takes over below.
        texture = filter->getAiGrainTexture(filter->getAiGrainTextureIndex());
        if (texture) {
            mPreviewSize.setValue(ZUMath::Vector2(width, height));
            mPreviewSize.render(program);
        }
    }
    // Covers three cases at once: grain off, no texture for the index, and a texture without a GL
    // image.
    if (!hasImage(texture)) texture = neutralGrainTexture(mContext.lock());
    mAiGrainTexture.setValue(texture);
    mAiGrainTexture.setUnit(unit);
    mAiGrainTexture.render(program);
}

// Binds the table first, with or without a filter, and then pushes the numbers the filter and the
// options supply. The model must not be null.
void FilterMaterial::renderFilter(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<Filter> filter = model->getFilter();
    std::shared_ptr<Texture2D> table = filter ? filter->getLookUpTexture() : nullptr;
    // The picture is bound even when the volume is sampled, so a program built with
    // CL_TABLE_PICTURE finds it on the unit too.
    mLookUpTexture.setValue(hasImage(table) ? table : identityLookUpTexture(context));
    mLookUpTexture.render(program);
    // The volume goes to the 3D target of the same unit: the program samples the target of its sampler's type.
    mLookUpVolume.setValue(filter ? tableVolume(*filter) : nullptr);
    mLookUpVolume.render(program);
    // The lines below dereference the filter, so a model without one stops here with only the
    // tables bound.
    if (!filter) {
        ZUG_LOGD("[%s] %s filter is nullptr");
        return;
    }
    if (filter->isEnableAiGrain()) {
        // The shader's step is 1 / (size * 1080 / shorter side) pixels: a size of 0.5 on a shorter
        // side of 2160 gives 1 / 0.25 = 4. A larger size therefore means a smaller step.
        mGrainSize.setValue(filter->getAiGrainRadius());
        mGrainSize.render(program);
        mGrainSeed.setValue(filter->getGrainOffset().x);
        mGrainSeed.render(program);
    }
    // Both levels must be above zero: HLG divides by the output level, HDR10 by each of them.
    const float inputNits = mInputColorNits, outputNits = mOutputColorNits;
    if (mColorSpaceType == DISPLAY_COLOR_HLG) {
        // With an input of 200 nits and an output of 1000 the scale is 0.2.
        mOutputScaleUp.setValue(inputNits / outputNits);
        mOutputScaleUp.render(program);
        ZUG_LOGD("[%s] %s HLG : inputColorNit : %f, mOutputScaleUp : %f", inputNits, mOutputScaleUp.getValue());
    } else if (mColorSpaceType == DISPLAY_COLOR_HDR10) {
        // For 200 nits in and 1000 out the scales are 50, 0.2 and 0.1. Their product is 1, so a
        // change to one formula has to be balanced in the others.
        mInputScaleDown.setValue(kPqPeakNits / inputNits);
        mOutputScaleDown.setValue(inputNits / outputNits);
        mOutputScaleUp.setValue(outputNits / kPqPeakNits);
        mInputScaleDown.render(program);
        mOutputScaleDown.render(program);
        mOutputScaleUp.render(program);
        ZUG_LOGD("[%s] %s HDR : inputColorNit : %f", inputNits);
    }
    // Taken from the model on each draw with a filter, so a value given to setIntensity lasts only
    // until then.
    mIntensity.setValue(model->getFilterIntensity());
    mIntensity.render(program);
    // A model without options (the converter's path) draws with neutral ones.
    static const FilterOption kNeutralOption(1.0f, 1.0f, 0.0f, 0.0f);
    // The local pointer keeps the options alive while the reference below points into them.
    const std::shared_ptr<FilterOption> stored = model->getFilterOption();
    const FilterOption& option = stored ? *stored : kNeutralOption;
    mContrast.setValue(option.getContrast());
    mContrast.render(program);
    mSaturation.setValue(option.getSaturation());
    mSaturation.render(program);
    mTemperature.setValue(option.getTemperature());
    mTemperature.render(program);
    float strength = GrainHelper::GetGrainStrength(option.getGrain(), filter->getAiGrainDefaultIntensity(),
                                                   filter->getAiGrainPower());
    // An infinite or NaN strength would spread through the luminance into the whole colour; 0
    // cancels the noise instead.
    if (!std::isfinite(strength)) strength = 0.0f;  // a power of 0
    // A program may contain the grain block although this model has no grain, so the flag still
    // has to turn it off at run time.
    mEnableAiGrain.setValue(filter->isEnableAiGrain() && option.getGrain() != 0.0f);
    mEnableAiGrain.render(program);
    mGrainIntensity.setValue(strength);
    mGrainIntensity.render(program);
    // The parent matters only for the log; the values have been pushed by now.
    if (model->getParent().expired()) {
        ZUG_LOGE("[%s] %s layer is nullptr");
    } else {
        ZUG_LOGD("[%s] %s mIntensity : %f, Contrast : %f, Saturation : %f, Temperature : %f, mFilterGrain %f, mAiGrain "
                 "%f, mAiGrainRadius %f, mAiGrainPower %f, mAiGrainSize %f",
                 mIntensity.getValue(), option.getContrast(), option.getSaturation(), option.getTemperature(),
                 option.getGrain(), strength, filter->getAiGrainRadius(), filter->getAiGrainPower(),
                 filter->getAiGrainRadius());
    }
}

std::shared_ptr<LutFilterMaterial> LutFilterMaterial::create(const std::weak_ptr<Context>& context,
                                                             DisplayColorType colorType) {
    // The colour type goes in before init, which builds the shader text for it; setting it
    // afterwards would leave the wrong variant in place.
    auto material = std::make_shared<LutFilterMaterial>(context);
    material->setColorSpaceType(colorType);
    material->init();
    return material;
}

LutFilterMaterial::LutFilterMaterial(const std::weak_ptr<Context>& context) : FilterMaterial(context) {
    mFilterType = FILTER_TYPE_LUT;
    // The macro fills the two leading %s with the module and the function name, so callers pass
    // only what follows them.
    LUT_LOGD("[%s] %s");
}

LutFilterMaterial::~LutFilterMaterial() {
    LUT_LOGD("[%s] %s");
}

void LutFilterMaterial::init() {
    FilterMaterial::init();
    // The plain table filter adds no functions or feature bits of its own, hence the empty string
    // and the default list.
    assembleFilter("LutFilterMaterial", kLutUniforms, std::string(), kLutExecute);
    LUT_LOGD("[%s] %s : name : %s", mName.c_str());
}

void LutFilterMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    LUT_LOGD("[%s] %s : name : %s", model->getName().c_str());
    FilterMaterial::render(model, program);
    const std::shared_ptr<Filter> filter = model->getFilter();
    if (!filter) {
        LUT_LOGD("[%s] %s filter is nullptr");
    }
    // Runs without a filter too: get() is then null and bindAiGrain puts the neutral grain on unit
    // 3, so no earlier texture stays there.
    bindAiGrain(filter.get(), 3, model->getWidth(), model->getHeight(), program);
}

}  // namespace ZUGraphics
