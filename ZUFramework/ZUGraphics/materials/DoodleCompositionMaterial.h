// Puts the doodle layer's container on the picture: the container's colour over the scene, and where the mask
// (or, in the colour, the legacy black marking of alpha 103 to 106) names a mosaic strength, the copy of the scene
// behind the doodle in square blocks (36, 48, 60 or 72 across 1080 pixels, fewer under a scaled layer parent)
// with the container's colour mixed over them. Drawn on the doodle model's quad by the mesh renderer; shared by
// every doodle model. "ZuGraphics" thread only.
#pragma once

#include "DoodleBackdropMaterial.h"

namespace ZUGraphics {

class DoodleCompositionMaterial : public DoodleBackdropMaterial {
public:
    static std::shared_ptr<DoodleCompositionMaterial> create(const std::weak_ptr<Context>& context);
    explicit DoodleCompositionMaterial(const std::weak_ptr<Context>& context)
        : DoodleBackdropMaterial(context, "uContainerTexture", "uMaskTexture") {}

    void init() override;
    void initAntiAliasFunc();
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setContainerTexture(const std::shared_ptr<Texture>& texture) { assign(mColourTexture, texture); }
    void setMaskTexture(const std::shared_ptr<Texture>& texture) { assign(mMaskTexture, texture); }

    // GLSL shared with the static blend: the legacy marking test, the block count of a strength index and the
    // mosaic sample of the background (uniforms uTexture, uBackgroundMatrix, uPixelPercentage, uResolution,
    // uBlockRatio).
    static const char* mosaicFunctions();
};

}  // namespace ZUGraphics
