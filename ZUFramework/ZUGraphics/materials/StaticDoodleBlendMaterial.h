// Draws a doodle captured earlier into an image over the copy of the scene behind it: the captured colour, its
// mosaic areas (named by the captured mask, or without one by the legacy black marking in the colour) as the
// scene in square blocks, and the scene where the capture is transparent; anti-aliased over five jittered samples.
// Drawn on a plane by the mesh renderer; shared by every doodle model. "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

class StaticDoodleBlendMaterial : public Material {
public:
    static std::shared_ptr<StaticDoodleBlendMaterial> create(const std::weak_ptr<Context>& context);
    explicit StaticDoodleBlendMaterial(const std::weak_ptr<Context>& context) : Material(context) {}

    void init() override;
    void initAntiAliasFunc();
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setBlendTexture(const std::shared_ptr<Texture>& texture);
    void setBlendMaskTexture(const std::shared_ptr<Texture>& texture);
    void setHasCapturedMask(bool has) { mHasCapturedMask.setValue(has); }
    void setDoodleScale(const ZUMath::Vector3& scale) { mDoodleScale = scale; }

private:
    RenderTexture2D mTexture;
    RenderTexture2D mBlendTexture;
    RenderTexture2D mBlendMaskTexture;
    RenderVector2 mResolution;
    RenderMatrix mBackgroundMatrix;
    ZUMath::Matrix mScratchMatrix;
    RenderVector2 mPixelPercentage;
    RenderFloat mBlockRatio;
    ZUMath::Vector3 mDoodleScale{0.0f, 0.0f, 0.0f};
    RenderBool mHasCapturedMask;
    std::string mFunctionText;
};

}  // namespace ZUGraphics
