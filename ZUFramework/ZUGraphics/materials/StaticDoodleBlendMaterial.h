// Draws a doodle captured earlier into an image over the copy of the scene behind it: the captured colour, its
// mosaic areas (named by the captured mask, or without one by the legacy black marking in the colour) as the
// scene in square blocks, and the scene where the capture is transparent; anti-aliased over five jittered samples.
// Drawn on a plane by the mesh renderer; shared by every doodle model. "ZuGraphics" thread only.
#pragma once

#include "DoodleBackdropMaterial.h"

namespace ZUGraphics {

class StaticDoodleBlendMaterial : public DoodleBackdropMaterial {
public:
    static std::shared_ptr<StaticDoodleBlendMaterial> create(const std::weak_ptr<Context>& context);
    explicit StaticDoodleBlendMaterial(const std::weak_ptr<Context>& context)
        : DoodleBackdropMaterial(context, "uBlendTexture", "uBlendMaskTexture") {}

    void init() override;
    void initAntiAliasFunc();
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setBlendTexture(const std::shared_ptr<Texture>& texture) { assign(mColourTexture, texture); }
    void setBlendMaskTexture(const std::shared_ptr<Texture>& texture) { assign(mMaskTexture, texture); }
    void setHasCapturedMask(bool has) { mHasCapturedMask.setValue(has); }
    void setDoodleScale(const ZUMath::Vector3& scale) { mDoodleScale = scale; }

private:
    ZUMath::Vector3 mDoodleScale{0.0f, 0.0f, 0.0f};
    RenderBool mHasCapturedMask;
};

}  // namespace ZUGraphics
