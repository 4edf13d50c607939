/*
 * Holds the one texture an HDR output pass samples, joins the pass's fragment shader text and
 * supplies the two peak brightnesses its scales are made from. A derived init calls assemble once;
 * its render then calls bindTexture and computes its uniforms. Both peaks are positive, so a
 * caller may divide by them or take their logarithm.
 */
#include "HdrOutputMaterial.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"

#include <cmath>

namespace ZUGraphics {

namespace {
constexpr float kDefaultInputNits = 200.0f;
constexpr float kDefaultOutputNits = 1000.0f;
constexpr float kHlgGammaBase = 1.2f;
constexpr float kHlgGammaSlope = 0.42f;
constexpr float kHlgReferenceNits = 1000.0f;
}  // namespace

// At 1000 nits the logarithm is 0 and the gamma 1.2; at 2000 nits it is 1.2 + 0.42 × 0.301, about
// 1.326. The argument has to be positive.
float hlgSystemGamma(float nits) { return kHlgGammaBase + kHlgGammaSlope * std::log10(nits / kHlgReferenceNits); }

HdrOutputMaterial::HdrOutputMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

HdrOutputMaterial::~HdrOutputMaterial() { mTexture.setValue(nullptr); }

void HdrOutputMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    // A texture of another kind casts to null, which counts as no texture: bindTexture then
    // returns false and inputNits falls back to 200.
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> HdrOutputMaterial::getTexture() { return mTexture.getValue(); }

void HdrOutputMaterial::assemble(const std::string& declarations, const std::string& body) {
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    // Replaces the mediump default set by the FragShaderSource constructor, and has to come before
    // generateFragSource, which joins the parts.
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    // init takes non-const references, so the const arguments are copied first.
    std::string d = declarations, b = body;
    mFragShaderSource.init(d, b);
    mFragShaderSource.generateFragSource(false);
}

bool HdrOutputMaterial::bindTexture(const std::shared_ptr<ShaderProgram>& program) {
    if (!mTexture.getValue()) return false;
    mTexture.setUnit(0);
    mTexture.render(program);
    return true;
}

float HdrOutputMaterial::inputNits() const {
    const std::shared_ptr<Texture2D>& texture = mTexture.getValue();
    const float nits = texture ? texture->getColorNits() : kDefaultInputNits;
    // The comparison is also false for NaN, which therefore gives the default too.
    return nits > 0.0f ? nits : kDefaultInputNits;
}

float HdrOutputMaterial::outputNits() const {
    std::shared_ptr<Context> context = mContext.lock();
    const float nits = context ? context->getOutputColorNits() : kDefaultOutputNits;
    return nits > 0.0f ? nits : kDefaultOutputNits;
}

}  // namespace ZUGraphics
