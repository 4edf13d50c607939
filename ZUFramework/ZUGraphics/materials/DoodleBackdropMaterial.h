// What the doodle materials drawn over the copy of the scene behind a doodle have in common: that copy
// (uTexture), the doodle's colour and mask textures under the material's own uniform names, the uniforms of the
// mosaic blocks, and a fragment shader made of the material's declarations and functions with an anti-aliased
// body. "ZuGraphics" thread only.
#pragma once

#include <string>

#include "Material.h"

namespace ZUGraphics {

class DoodleBackdropMaterial : public Material {
public:
    // The copy of the scene behind the doodle.
    void setTexture(const std::shared_ptr<Texture>& texture) override;

protected:
    DoodleBackdropMaterial(const std::weak_ptr<Context>& context, const char* colourUniform, const char* maskUniform)
        : Material(context), mColourUniform(colourUniform), mMaskUniform(maskUniform) {}

    // Names the material and its uniforms and assembles the shader from `declarations` and mFunctionText.
    void initShader(const char* name, const char* declarations);
    // Binds the scene copy, the colour texture and, `withMask`, the mask texture to units 0, 1 and 2.
    void bindTextures(const std::shared_ptr<ShaderProgram>& program, bool withMask);
    // Holds the texture in one of the material's samplers (empty for one that is no 2D texture).
    static void assign(RenderTexture2D& sampler, const std::shared_ptr<Texture>& texture);

    RenderTexture2D mTexture;
    RenderTexture2D mColourTexture;
    RenderTexture2D mMaskTexture;
    RenderVector2 mResolution;
    RenderMatrix mBackgroundMatrix;
    ZUMath::Matrix mScratchMatrix;
    RenderVector2 mPixelPercentage;
    RenderFloat mBlockRatio;
    std::string mFunctionText;

private:
    const char* mColourUniform;
    const char* mMaskUniform;
};

}  // namespace ZUGraphics
