// The material of textured quads: samples one 2D texture through its crop matrix, with an optional perspective
// warp, vertical flip, premultiplication and the model's opacity; its name carries its precision so each
// precision keeps its own shader. "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

enum Precision : int32_t {
    PRECISION_LOW = 0,
    PRECISION_MEDIUM = 1,
    PRECISION_HIGH = 2,
};

class TextureMaterial : public Material {
public:
    static std::shared_ptr<TextureMaterial> create(const std::weak_ptr<Context>& context, Precision precision);
    explicit TextureMaterial(const std::weak_ptr<Context>& context);

    // Changes the default precision line; only before init.
    void setPrecision(Precision precision);
    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    Texture* getMappedTexture() override;
    // At full opacity, and without premultiplication or with an opaque texture.
    bool copiesTexels(const Model& model) override;
    // The texel, premultiplied or not, times the opacity: at any finite opacity.
    bool writesZeroOverZeroTexels(const Model& model) override;
    // At opacity zero.
    bool writesZero(const Model& model) override;

    void setOpacity(float opacity) { mOpacity = opacity; }
    float getOpacity() const { return mOpacity; }

    // The shader text shared with the materials that sample like this one: the perspective uniforms' declarations,
    // and the statements that compute croppedUV from vUV (perspective warp with discard outside the unit square,
    // crop, flip).
    static const char* perspectiveDeclarations();
    static const char* croppedUVPrologue();
    // The prologue's perspective warp alone: the statements a model without perspective never runs.
    static const char* perspectiveWarp();

private:
    RenderTexture2D mTexture;
    RenderMatrix mUVMatrix;
    RenderFloat mOpacityUniform;
    float mOpacity = 1.0f;
    RenderBool mEnablePreMultipliedAlpha;
};

}  // namespace ZUGraphics
