// Puts the doodle layer's container on the picture: the container's colour over the scene, and where the mask
// (or, in the colour, the legacy black marking of alpha 103 to 106) names a mosaic strength, the copy of the scene
// behind the doodle in square blocks (36, 48, 60 or 72 across 1080 pixels, fewer under a scaled layer parent)
// with the container's colour mixed over them. Drawn on the doodle model's quad by the mesh renderer; shared by
// every doodle model. "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

class DoodleCompositionMaterial : public Material {
public:
    static std::shared_ptr<DoodleCompositionMaterial> create(const std::weak_ptr<Context>& context);
    explicit DoodleCompositionMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

    void init() override;
    void initAntiAliasFunc();
    // The copy of the scene behind the doodle.
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setContainerTexture(const std::shared_ptr<Texture>& texture);
    void setMaskTexture(const std::shared_ptr<Texture>& texture);

    // GLSL shared with the static blend: the legacy marking test, the block count of a strength index and the
    // mosaic sample of the background (uniforms uTexture, uBackgroundMatrix, uPixelPercentage, uResolution,
    // uBlockRatio).
    static const char* mosaicFunctions();

private:
    RenderTexture2D mTexture;
    RenderTexture2D mContainerTexture;
    RenderTexture2D mMaskTexture;
    RenderVector2 mResolution;
    RenderMatrix mBackgroundMatrix;
    ZUMath::Matrix mScratchMatrix;
    RenderVector2 mPixelPercentage;
    RenderFloat mBlockRatio;
    std::string mFunctionText;
};

}  // namespace ZUGraphics
