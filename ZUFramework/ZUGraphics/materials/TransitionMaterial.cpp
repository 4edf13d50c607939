/*
 * Builds the fragment shaders for four ways of passing from one picture to another and feeds them
 * their uniforms at draw time. Each create() constructs the material and then calls init(), which
 * names the uniforms and joins the shared text pieces into one source through initTransition().
 * The setters store values; render() sends them to the program, with both textures going through
 * renderTextures(). Slide and wipe share the plane-edge uniforms and the edge shader, and differ
 * in the expression that picks the incoming picture.
 */
#include "TransitionMaterial.h"

#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Texture.h"

#include <android/log.h>

#include "ZUGraphics/engine/GraphicsLog.h"

// Each material logs under its own class name.
#define TRANSITION_LOGD(tag, fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, tag, fmt, ::ZUGraphics::kLogModule, "render", ##__VA_ARGS__)

namespace ZUGraphics {

namespace {

constexpr int kFirstUnit = 0;
constexpr int kSecondUnit = 1;
// The weight at which the outgoing picture has reached black and the incoming one starts to
// appear; the rate of 2 stretches each half of the weight to a full 0 to 1 range.
constexpr float kFadeHalf = 0.5f;
constexpr float kFadeRate = 2.0f;

const char kTextureUniforms[] = "uniform sampler2D uFirstTexture;uniform sampler2D uSecondTexture;";
const char kBoundaryUniforms[] = "uniform float uTop;uniform float uBottom;uniform float uLeft;uniform float uRight;";

// A is the outgoing sample and B the incoming one; the text appended after this piece relies on
// these two names.
const char kSampleBoth[] = "vec4 A = texture(uFirstTexture, vUV);vec4 B = texture(uSecondTexture, vUV);";

// nx and ny run 0 to 1 across the plane; outside its edges the output is transparent black. Written without
// branches: every fragment of a draw takes the same path.
const char kPlaneCoordinates[] =
    "bool outside = outPosition.x < uLeft || outPosition.x > uRight || outPosition.y > uTop || outPosition.y < uBottom;"
    "float ny = (outPosition.y - uBottom) / (uTop - uBottom);"
    "float nx = (outPosition.x - uLeft) / (uRight - uLeft);";

// Needs a colour C declared by the text before it. The alpha is multiplied into the colour and the
// output made opaque, so white with alpha 0.5 comes out as solid grey 0.5.
const char kPremultipliedOpaque[] = "outColor = vec4(C.rgb * C.a, 1.0);";

const char kSlideChoice[] =
    "float n = uSlideType == 0 ? ny : nx;"
    "bool incoming = (uSlideType == 0 || uSlideType == 1) && n >= 0.5 - 0.5 * uWeight && n <= 0.5 * uWeight + 0.5;";

// The incoming picture shows where the outgoing one's test fails; the comparisons are strict.
const char kWipeChoice[] =
    "bool incoming = uWipeType == 0 ? !(nx > uWeight)"
    " : uWipeType == 1 ? !(nx < 1.0 - uWeight)"
    " : uWipeType == 2 ? !(ny > uWeight)"
    " : uWipeType == 3 ? !(ny < 1.0 - uWeight) : false;";

// Must stay the last piece of the edge shader, because it reads "outside" and "incoming" from the
// pieces before it. Outside the plane alpha is 0 as well, not only the colour.
const char kEdgeOutput[] =
    "vec4 C = incoming ? B : A;"
    "outColor = outside ? vec4(0.0) : vec4(C.rgb * C.a, 1.0);";

}  // namespace

TransitionMaterial::TransitionMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

TransitionMaterial::~TransitionMaterial() = default;

void TransitionMaterial::initTransition(const char* name, std::string declarations, std::string body) {
    mName = name;
    mFirstTexture.setName("uFirstTexture");
    mSecondTexture.setName("uSecondTexture");
    mWeight.setName("uWeight");
    // The precision goes into its own part after init() and before generateFragSource(), which
    // assembles the text from the parts and therefore comes last.
    mFragShaderSource.init(declarations, body);
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

// A texture that isn't set is skipped, so nothing is sent for its sampler in this draw. The unit
// is assigned before each render() call to keep the two pictures on separate units.
void TransitionMaterial::renderTextures(const std::shared_ptr<ShaderProgram>& program) {
    if (mFirstTexture.getValue()) {
        mFirstTexture.setUnit(kFirstUnit);
        mFirstTexture.render(program);
    }
    if (mSecondTexture.getValue()) {
        mSecondTexture.setUnit(kSecondUnit);
        mSecondTexture.render(program);
    }
}

// init() is not called by the constructor, so an instance made without create() has neither
// uniform names nor shader text.
std::shared_ptr<FadeMaterial> FadeMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<FadeMaterial>(context);
    material->init();
    return material;
}

FadeMaterial::FadeMaterial(const std::weak_ptr<Context>& context) : TransitionMaterial(context) {
    mTransitionMaterialType = TRANSITION_MATERIAL_FADE;
}

void FadeMaterial::init() {
    mFirstAlpha.setName("uFirstAlpha");
    mSecondAlpha.setName("uSecondAlpha");
    // This shader declares no uWeight: render() turns the weight into the two alphas and sends
    // those instead.
    initTransition("FadeMaterial", std::string(kTextureUniforms) + "uniform float uFirstAlpha;uniform float uSecondAlpha;",
                   std::string(kSampleBoth) + "outColor = vec4(A.rgb * A.a * uFirstAlpha + B.rgb * B.a * uSecondAlpha, 1.0);");
}

void FadeMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    renderTextures(program);
    const float w = getWeight();
    // Weight 0.25 gives alphas 0.5 and 0, weight 0.5 gives 0 and 0 (black), weight 0.75 gives 0
    // and 0.5. The weight is not clamped, so one above 1 brightens the incoming picture beyond its
    // own colours.
    const float firstAlpha = w < kFadeHalf ? 1.0f - kFadeRate * w : 0.0f;
    const float secondAlpha = w < kFadeHalf ? 0.0f : kFadeRate * (w - kFadeHalf);
    TRANSITION_LOGD("FadeMaterial", "[%s] %s : name : %s, weight : %f, firstAlpha : %f, secondAlpha : %f",
                    model->getName().c_str(), w, firstAlpha, secondAlpha);
    mFirstAlpha.setValue(firstAlpha);
    mSecondAlpha.setValue(secondAlpha);
    mFirstAlpha.render(program);
    mSecondAlpha.render(program);
}

std::shared_ptr<DissolveMaterial> DissolveMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<DissolveMaterial>(context);
    material->init();
    return material;
}

DissolveMaterial::DissolveMaterial(const std::weak_ptr<Context>& context) : TransitionMaterial(context) {
    mTransitionMaterialType = TRANSITION_MATERIAL_DISSOLVE;
}

void DissolveMaterial::init() {
    // The two samples are mixed before the alpha is multiplied in, so colour and alpha are
    // interpolated separately: the result is mixed colour times mixed alpha.
    initTransition("DissolveMaterial", std::string(kTextureUniforms) + "uniform float uWeight;",
                   std::string(kSampleBoth) + "vec4 C = mix(A, B, uWeight);" + kPremultipliedOpaque);
}

void DissolveMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    TRANSITION_LOGD("DissolveMaterial", "[%s] %s : name : %s, weight : %f", model->getName().c_str(), getWeight());
    renderTextures(program);
    mWeight.render(program);
}

// Only the type uniform's name differs between slide and wipe; the edge names must match the
// declarations in kBoundaryUniforms.
void BoundaryUniforms::init(const char* typeName) {
    type.setName(typeName);
    top.setName("uTop");
    bottom.setName("uBottom");
    left.setName("uLeft");
    right.setName("uRight");
}

void BoundaryUniforms::render(const std::shared_ptr<ShaderProgram>& program) {
    type.render(program);
    top.render(program);
    bottom.render(program);
    left.render(program);
    right.render(program);
}

namespace {

// The shader divides by top - bottom and right - left, and treats points above top or below bottom
// as outside. Top must therefore be greater than bottom and right greater than left for anything
// to be drawn.
void setBoundary(BoundaryUniforms& u, float top, float bottom, float left, float right) {
    u.top.setValue(top);
    u.bottom.setValue(bottom);
    u.left.setValue(left);
    u.right.setValue(right);
}

TransitionBoundary boundaryOf(const BoundaryUniforms& u) {
    return {u.top.getValue(), u.bottom.getValue(), u.left.getValue(), u.right.getValue()};
}

// The order matters: the samples and plane coordinates are declared first, the choice sets
// "incoming" from them, and the output reads them all.
std::string edgeShader(const char* choice) {
    return std::string(kSampleBoth) + kPlaneCoordinates + choice + kEdgeOutput;
}

}  // namespace

std::shared_ptr<SlideMaterial> SlideMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<SlideMaterial>(context);
    material->init();
    return material;
}

SlideMaterial::SlideMaterial(const std::weak_ptr<Context>& context) : TransitionMaterial(context) {
    mTransitionMaterialType = TRANSITION_MATERIAL_SLIDE;
}

void SlideMaterial::init() {
    mUniforms.init("uSlideType");
    initTransition("SlideMaterial",
                   std::string(kTextureUniforms) + "uniform float uWeight;uniform int uSlideType;" + kBoundaryUniforms,
                   edgeShader(kSlideChoice));
}

void SlideMaterial::setSlideBoundary(float top, float bottom, float left, float right) {
    setBoundary(mUniforms, top, bottom, left, right);
}

TransitionBoundary SlideMaterial::getSlideBoundary() const { return boundaryOf(mUniforms); }

void SlideMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    TRANSITION_LOGD("SlideMaterial", "[%s] %s : name : %s, weight : %f", model->getName().c_str(), getWeight());
    if (const std::shared_ptr<Texture2D>& t = mFirstTexture.getValue()) {
        TRANSITION_LOGD("SlideMaterial", "[%s] %s : mFirstTexture : %d %d %d %d", t->getWidth(), t->getHeight(),
                        t->getCropWidth(), t->getCropHeight());
    }
    if (const std::shared_ptr<Texture2D>& t = mSecondTexture.getValue()) {
        TRANSITION_LOGD("SlideMaterial", "[%s] %s : mSecondTexture : %d %d %d %d", t->getWidth(), t->getHeight(),
                        t->getCropWidth(), t->getCropHeight());
    }
    renderTextures(program);
    mWeight.render(program);
    mUniforms.render(program);
}

std::shared_ptr<WipeMaterial> WipeMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<WipeMaterial>(context);
    material->init();
    return material;
}

WipeMaterial::WipeMaterial(const std::weak_ptr<Context>& context) : TransitionMaterial(context) {
    mTransitionMaterialType = TRANSITION_MATERIAL_WIPE;
}

void WipeMaterial::init() {
    mUniforms.init("uWipeType");
    // With weight 0.25, type 0 shows the incoming picture for nx up to 0.25 and type 1 from 0.75
    // on; types 2 and 3 do the same with ny.
    initTransition("WipeMaterial",
                   std::string(kTextureUniforms) + "uniform float uWeight;uniform int uWipeType;" + kBoundaryUniforms,
                   edgeShader(kWipeChoice));
}

void WipeMaterial::setWipeBoundary(float top, float bottom, float left, float right) {
    setBoundary(mUniforms, top, bottom, left, right);
}

TransitionBoundary WipeMaterial::getWipeBoundary() const { return boundaryOf(mUniforms); }

void WipeMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    TRANSITION_LOGD("WipeMaterial", "[%s] %s : name : %s, weight : %f", model->getName().c_str(), getWeight());
    renderTextures(program);
    mWeight.render(program);
    mUniforms.render(program);
}

}  // namespace ZUGraphics
