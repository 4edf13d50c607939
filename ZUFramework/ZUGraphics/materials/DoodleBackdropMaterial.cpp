/*
 * Assembles the fragment shader and binds the textures for materials that supply their own GLSL
 * functions. A derived class fills mFunctionText before calling initShader, and that text has to
 * define antialias, which the body calls.
 */
#include "DoodleBackdropMaterial.h"

#include "ZUGraphics/engine/Texture.h"

namespace ZUGraphics {

void DoodleBackdropMaterial::initShader(const char* name, const char* declarations) {
    mName += name;
    mTexture.setName("uTexture");
    mColourTexture.setName(mColourUniform);
    mMaskTexture.setName(mMaskUniform);
    mResolution.setName("uResolution");
    mBackgroundMatrix.setName("uBackgroundMatrix");
    mPixelPercentage.setName("uPixelPercentage");
    mBlockRatio.setName("uBlockRatio");
    // The declarations go first because the functions read the uniforms declared there.
    std::string text = declarations + mFunctionText;
    std::string body = "outColor = antialias(vUV);";
    mFragShaderSource.init(text, body);
    // Replaced before generateFragSource, so that the generated source carries high precision.
    mFragShaderSource.part(FragShaderSource::PRECISION) = "precision highp float;";
    mFragShaderSource.generateFragSource(false);
}

void DoodleBackdropMaterial::setTexture(const std::shared_ptr<Texture>& texture) { assign(mTexture, texture); }

void DoodleBackdropMaterial::bindTextures(const std::shared_ptr<ShaderProgram>& program, bool withMask) {
    mTexture.setUnit(0);
    mTexture.render(program);
    mColourTexture.setUnit(1);
    mColourTexture.render(program);
    // Without the mask, unit 2 keeps whatever was bound to it.
    if (!withMask) return;
    mMaskTexture.setUnit(2);
    mMaskTexture.render(program);
}

void DoodleBackdropMaterial::assign(RenderTexture2D& sampler, const std::shared_ptr<Texture>& texture) {
    sampler.setValue(std::dynamic_pointer_cast<Texture2D>(texture));
}

}  // namespace ZUGraphics
