/*
 * Adds film grain, a vignette and AI grain to the base filter's colour lookup. init assembles one
 * shader text with a preprocessor switch for the grain image and one for the vignette;
 * programFeatures picks the switches a model's filter needs, and render binds the textures and
 * pushes the values. Those two methods have to test the same conditions, or a program could lack
 * an effect that render has turned on.
 */
#include "MyFilterMaterial.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "MyFilterMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

// The three images can be bound in the same draw, so each has its own texture unit.
constexpr int kGrainUnit = 3;
constexpr int kVignetteUnit = 4;
constexpr int kAiGrainUnit = 5;
// Maps a grain power of 6 to 0.25 in the shader; a power of 3 gives 0.125.
constexpr float kGrainPowerScale = 0.25f / 6.0f;

const char kUniforms[] =
    "uniform sampler2D uTexture;uniform highp sampler2D uBlurTexture;"
    "uniform lowp sampler2D uGrainTexture;uniform lowp sampler2D uVignetteTexture;"
    "uniform lowp sampler2D uAiGrainTexture;uniform float uIntensity;uniform mat4 uUVMatrix;uniform bool uFlipY;"
    "uniform vec2 uGrainOffset;uniform float uGrainPower;uniform float uGrainRadius;uniform float uOpacity;"
    "uniform bool uEnableGrain;";

// The grain image (mean 0.823, spread 0.207) in 8 / uGrainRadius tiles a side, each transposed and mirrored by a
// seed of its tile and the offset; the vignette darkens to 0.1 where its image is 0.
const char kFunctions[] =
    "float extractNoise(){"
    "vec2 g = 8.0 * vUV / uGrainRadius - uGrainOffset;vec2 tile = floor(g);"
    "float seed = uGrainOffset.x * tile.x * 2.7268 + tile.y * 6.5525 + uGrainOffset.y * 3.6064;"
    "float t = step(0.5, fract(seed * 52.86263));"
    "float sx = step(0.5, fract(seed * 17.7604)) * 2.0 - 1.0;"
    "float sy = step(0.5, fract(seed * 7.268)) * 2.0 - 1.0;"
    "vec2 f = fract(g);"
    "vec2 coord = vec2(sx * (t * f.x + (1.0 - t) * f.y), sy * ((1.0 - t) * f.x + t * f.y));"
    "return 0.35 * (texture(uGrainTexture, coord).r - 0.823) / 0.207 * uGrainPower;}"
    "float extractVignette(){float v = texture(uVignetteTexture, (0.5 - vUV) * 2.0).r;return 1.0 - (1.0 - v) * 0.9;}";

// The order matters: the lookup works on the preprocessed colour, grain is added and clamped to 0
// to 1 before the options, and the vignette multiplies the postprocessed result. The final mix
// blends the whole effect with the input, so uIntensity 0 returns the input colour. Alpha is taken
// from the input at the end, since the vignette scales it too. The newlines are needed because a
// preprocessor directive must stand on its own line.
const char kExecute[] =
    "vec4 execute(vec4 inputColor, vec2 uv){"
    "vec4 f = inputColor;f.rgb = preProcess(f.rgb);f = lookupTable(f);"
    "\n#if CL_GRAIN_IMAGE\n"
    "if (uEnableGrain) f = clamp(f + extractNoise(), 0.0, 1.0);"
    "\n#endif\n#if CL_OPTIONS\n"
    "f = applyCustomizedOption(f);"
    "\n#endif\n#if CL_AI_GRAIN\n"
    "if (uEnableAiGrain) f.rgb = applyGrain(f.rgb, uGrainIntensity, uv);"
    "\n#endif\n"
    "vec4 result = vec4(postProcess(f.rgb), inputColor.a);"
    "\n#if CL_VIGNETTE\n"
    "result *= extractVignette();"
    "\n#endif\n"
    "result = mix(inputColor, result, uIntensity);"
    "return vec4(result.rgb, inputColor.a);}";

}  // namespace

std::shared_ptr<MyFilterMaterial> MyFilterMaterial::create(const std::weak_ptr<Context>& context,
                                                           DisplayColorType colorType) {
    auto material = std::make_shared<MyFilterMaterial>(context);
    // The colour type is set before init, so that it is in place when the shader is assembled.
    material->setColorSpaceType(colorType);
    material->init();
    return material;
}

MyFilterMaterial::MyFilterMaterial(const std::weak_ptr<Context>& context) : FilterMaterial(context) {
    mFilterType = FILTER_TYPE_MY;
    ZUG_LOGD_M("[%s] %s", "MyFilterMaterial");
}

MyFilterMaterial::~MyFilterMaterial() { ZUG_LOGD_M("[%s] %s", "~MyFilterMaterial"); }

void MyFilterMaterial::init() {
    FilterMaterial::init();
    mGrainTexture.setName("uGrainTexture");
    mGrainTexture.setUnit(kGrainUnit);
    mVignetteTexture.setName("uVignetteTexture");
    mVignetteTexture.setUnit(kVignetteUnit);
    mGrainPower.setName("uGrainPower");
    mGrainPower.setValue(0.0f);
    mGrainRadius.setName("uGrainRadius");
    mGrainRadius.setValue(0.0f);
    mGrainOffset.setName("uGrainOffset");
    mGrainOffset.setValue(ZUMath::Vector2::ZERO);
    mEnableGrain.setName("uEnableGrain");
    // programFeatures addresses these two switches by kGrainImageFeature and kVignetteFeature, so
    // the names, their order and the constants have to change together.
    assembleFilter("MyFilterMaterial", kUniforms, kFunctions, kExecute, {"CL_GRAIN_IMAGE", "CL_VIGNETTE"});
}

uint32_t MyFilterMaterial::programFeatures(Model& model) {
    const std::shared_ptr<Filter> filter = model.getFilter();
    // Starts from the base filter's switches and only adds to them; a model without a filter gets
    // just those.
    uint32_t features = FilterMaterial::programFeatures(model);
    if (!filter) return features;
    // As render binds them: without an image the grain is off and the vignette's white leaves the colour.
    if (filter->isEnableGrain() && filter->getGrainTexture()) features |= 1u << kGrainImageFeature;
    // Leaving the vignette out draws the same as binding white: extractVignette gives 1 − (1 − 1)
    // × 0.9 = 1 there.
    if (filter->isEnableVignette() && filter->getVignetteTexture()) features |= 1u << kVignetteFeature;
    return features;
}

void MyFilterMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    FilterMaterial::render(model, program);
    const std::shared_ptr<Filter> filter = model->getFilter();
    std::shared_ptr<Context> context = mContext.lock();
    // Without a grain image the grain is off, and without a vignette image white leaves the colour.
    std::shared_ptr<Texture2D> grain = filter && filter->isEnableGrain() ? filter->getGrainTexture() : nullptr;
    std::shared_ptr<Texture2D> vignette = filter && filter->isEnableVignette() ? filter->getVignetteTexture() : nullptr;
    // The sampler gets the white texture when there is no grain image, so that it does not keep
    // one from an earlier draw.
    mGrainTexture.setValue(grain ? grain : whiteTexture(context));
    mGrainTexture.render(program);
    // Tests the filter's own image and not the bound one. White is not neutral for grain: it would
    // add 0.35 × (1 − 0.823) / 0.207, about 0.3 times the power, so the flag has to switch the
    // noise off.
    mEnableGrain.setValue(grain != nullptr);
    mEnableGrain.render(program);
    // Here white is neutral, so no flag is needed. An image value of 0.5 scales the colour by 1 −
    // 0.5 × 0.9 = 0.55.
    mVignetteTexture.setValue(vignette ? vignette : whiteTexture(context));
    mVignetteTexture.render(program);
    // Called ahead of the null check below, so it also runs without a filter and then receives a
    // null pointer.
    bindAiGrain(filter.get(), kAiGrainUnit, model->getWidth(), model->getHeight(), program);
    // The power, radius and offset are left unset in this case; extractNoise, which reads them, is
    // not called because uEnableGrain was set to false above.
    if (!filter) {
        ZUG_LOGD("[%s] %s filter is nullptr");
        return;
    }
    // Scaled on each draw from the filter's current value, so an edit to the filter shows without
    // building the material again.
    mGrainPower.setValue(filter->getGrainPower() * kGrainPowerScale);
    mGrainPower.render(program);
    mGrainRadius.setValue(filter->getGrainRadius());
    mGrainRadius.render(program);
    mGrainOffset.setValue(filter->getGrainOffset());
    mGrainOffset.render(program);
    // The offset's text is made only when the line is written.
    if (__android_log_is_loggable(ANDROID_LOG_DEBUG, LOG_TAG, ANDROID_LOG_DEBUG)) {
        ZUG_LOGD("[%s] %s filtername : %s , GrainPower : %f, GrainRadius %f, GrainOffset %s", filter->getName().c_str(),
                 mGrainPower.getValue(), mGrainRadius.getValue(), mGrainOffset.getValue().toString().c_str());
    }
}

}  // namespace ZUGraphics
