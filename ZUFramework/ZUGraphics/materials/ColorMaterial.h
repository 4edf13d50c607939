// The material of colour items: fills a model with its colour, the model's opacity applied to alpha only.
// "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

class ColorMaterial : public Material {
public:
    static std::shared_ptr<ColorMaterial> create(const std::weak_ptr<Context>& context);
    explicit ColorMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    void setOpacity(float opacity) { mOpacity = opacity; }
    float getOpacity() const { return mOpacity; }

private:
    RenderColor4 mColor;
    RenderFloat mOpacityUniform;
    float mOpacity = 1.0f;
};

}  // namespace ZUGraphics
