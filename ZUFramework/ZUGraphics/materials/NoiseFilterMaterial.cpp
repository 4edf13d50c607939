/*
 * Multiplies the input colour by a hashed noise in the fragment shader and then runs the shared
 * tone, table and grain steps of the filter core. create sets the colour type and calls init,
 * which names the uniforms and assembles the GLSL pieces below. For a draw, programFeatures
 * decides from the model's filter whether the noise code is wanted, and render then pushes the
 * values that code reads. Uniform names set in init have to match the declarations in kUniforms.
 */
#include "NoiseFilterMaterial.h"

#include "ZUGraphics/engine/Context.h"

#include <cstdlib>

#define LOG_TAG "NoiseFilterMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr int kAiGrainUnit = 3;
// Brings rand() into 0 to 1 where RAND_MAX is 2^31 - 1: 1073741824 becomes 0.5.
constexpr float kRandScale = 4.656613e-10f;  // 2^-31

const char kUniforms[] =
    "uniform sampler2D uTexture;uniform sampler2D uBlurTexture;"
    "uniform sampler2D uAiGrainTexture;uniform float uIntensity;uniform mat4 uUVMatrix;uniform bool uFlipY;"
    "uniform highp vec2 uRandomSeed;uniform float uNoiseIntensity;uniform int uNoiseType;uniform float uOpacity;";

// Both noises derive from one key per pixel. The coloured one multiplies it by three different
// factors so the channels differ; the grey one reuses the red factor, so it equals the coloured
// noise's red channel for the same seed.
const char kFunctions[] =
    "highp float noiseKey(highp vec2 n){"
    "n = fract(n * vec2(5.3987, 5.4421));n += dot(n.yx, n.xy + vec2(21.5351, 14.3137));return n.x * n.y;}"
    "highp vec3 makeNoiseGray(highp vec2 n){highp float k = noiseKey(n);return vec3(fract(k * 95.4307));}"
    "highp vec3 makeNoiseRgb(highp vec2 n){highp float k = noiseKey(n);"
    "return vec3(fract(k * 95.4307), fract(k * 55.04183), fract(k * 75.04961));}";

// The noise factor is mixed from 1 towards the hash: noise 0.4 at intensity 0.5 scales the colour
// by 0.7. The last mix starts from the untouched inputColor, so uIntensity fades the noise along
// with the filter.
const char kExecute[] =
    "vec4 execute(vec4 inputColor, vec2 uv){"
    "vec4 f = inputColor;"
    "\n#if CL_NOISE\n"
    "highp vec2 seed = floor(gl_FragCoord.xy) + uRandomSeed;"
    "vec3 noise = uNoiseType == 1 ? makeNoiseGray(seed) : makeNoiseRgb(seed);"
    "f.rgb = f.rgb * mix(vec3(1.0), noise, uNoiseIntensity);"
    "\n#endif\n"
    "f.rgb = preProcess(f.rgb);f = lookupTable(f);"
    "\n#if CL_OPTIONS\n"
    "f = applyCustomizedOption(f);"
    "\n#endif\n#if CL_AI_GRAIN\n"
    "if (uEnableAiGrain) f.rgb = applyGrain(f.rgb, uGrainIntensity, uv);"
    "\n#endif\n"
    "vec4 result = vec4(postProcess(f.rgb), inputColor.a);"
    "result = mix(inputColor, result, uIntensity);"
    "return vec4(result.rgb, 1.0);}";

}  // namespace

std::shared_ptr<NoiseFilterMaterial> NoiseFilterMaterial::create(const std::weak_ptr<Context>& context,
                                                                 DisplayColorType colorType) {
    auto material = std::make_shared<NoiseFilterMaterial>(context);
    material->setColorSpaceType(colorType);
    material->init();
    return material;
}

NoiseFilterMaterial::NoiseFilterMaterial(const std::weak_ptr<Context>& context) : FilterMaterial(context) {
    mFilterType = FILTER_TYPE_NOISE;
    ZUG_LOGD_M("[%s] %s", "NoiseFilterMaterial");
}

NoiseFilterMaterial::~NoiseFilterMaterial() { ZUG_LOGD_M("[%s] %s", "~NoiseFilterMaterial"); }

void NoiseFilterMaterial::init() {
    FilterMaterial::init();
    mNoiseIntensity.setName("uNoiseIntensity");
    mNoiseIntensity.setValue(0.0f);
    mNoiseType.setName("uNoiseType");
    mNoiseType.setValue(0);
    mRandomSeed.setName("uRandomSeed");
    mRandomSeed.setValue(ZUMath::Vector2::ZERO);
    assembleFilter("NoiseFilterMaterial", kUniforms, kFunctions, kExecute, {"CL_NOISE"});
}

uint32_t NoiseFilterMaterial::programFeatures(Model& model) {
    const std::shared_ptr<Filter> filter = model.getFilter();
    uint32_t features = FilterMaterial::programFeatures(model);
    // No noise intensity multiplies the colour by 1.
    if (filter && filter->getNoiseIntensity() != 0.0f) features |= 1u << kNoiseFeature;
    return features;
}

void NoiseFilterMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s : name : %s", model->getName().c_str());
    FilterMaterial::render(model, program);
    const std::shared_ptr<Filter> filter = model->getFilter();
    std::shared_ptr<Context> context = mContext.lock();
    const RectInt viewport = context ? context->getLastViewport() : RectInt{};
    const float width = static_cast<float>(viewport.width), height = static_cast<float>(viewport.height);
    // The generated grain is laid out on the viewport here, not on the model's size.
    bindAiGrain(filter.get(), kAiGrainUnit, width, height, program);
    // Reached after bindAiGrain, which is therefore also called with a null filter; the noise
    // uniforms then keep their earlier values.
    if (!filter) {
        ZUG_LOGD("[%s] %s filter is nullptr");
        return;
    }
    mNoiseIntensity.setValue(filter->getNoiseIntensity());
    mNoiseIntensity.render(program);
    mNoiseType.setValue(filter->getNoiseType());
    mNoiseType.render(program);
    // One offset serves the whole draw, so the pattern changes between draws: r1 = 0.5 on a
    // viewport 1080 wide shifts the hash input by 540.
    const float r1 = static_cast<float>(rand()) * kRandScale;
    const float r2 = static_cast<float>(rand()) * kRandScale;
    mRandomSeed.setValue(ZUMath::Vector2(r1 * width, r2 * height));
    mRandomSeed.render(program);
}

}  // namespace ZUGraphics
