/*
 * Builds a fragment shader that takes its colour from a pattern texture on unit 0 and its opacity
 * from the shared edge fade, ignoring the texture's alpha.
 */
#include "PatternPenMaterial.h"

#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "PatternPenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<PatternPenMaterial> PatternPenMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<PatternPenMaterial>(context);
    material->init();
    return material;
}

PatternPenMaterial::PatternPenMaterial(const std::weak_ptr<Context>& context)
    : PenMaterial(context, PEN_MATERIAL_PATTERN) {}

void PatternPenMaterial::init() {
    PenMaterial::init();
    mName += "PatternPenMaterial";
    mTexture.setName("uTexture");
    mTexture.setUnit(0);
    build(std::string("in float vEdge; uniform sampler2D uTexture;") + edgeAlphaFunction() + mHdrDeclarations,
          "vec4 c = texture(uTexture, vUV);outColor = vec4(c.rgb, edgeAlpha(vEdge) * 1.0);" + mHdrTail);
}

// A texture that is not a Texture2D fails the cast and clears the holder, just as a null one does.
void PatternPenMaterial::setTexture(const std::shared_ptr<Texture>& texture) {
    mTexture.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

std::shared_ptr<Texture> PatternPenMaterial::getTexture() { return mTexture.getValue(); }

void PatternPenMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    PenMaterial::render(model, program);
    // The base has already pushed its HDR uniforms. Without a texture the sampler and unit 0 are
    // left as an earlier draw set them.
    if (!mTexture.getValue()) return;
    ZUG_LOGD("[%s] %s  mTexture!= nullptr");
    mTexture.setUnit(0);
    mTexture.render(program);
}

}  // namespace ZUGraphics
