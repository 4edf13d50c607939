// The material of the pattern pen: the pattern image (repeated, at the renderer's pattern coordinates) with the
// edge fade, converted for an HDR scene. "ZuGraphics" thread only.
#pragma once

#include "PenMaterial.h"

namespace ZUGraphics {

class PatternPenMaterial : public PenMaterial {
public:
    static std::shared_ptr<PatternPenMaterial> create(const std::weak_ptr<Context>& context);
    explicit PatternPenMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

private:
    RenderTexture2D mTexture;
};

}  // namespace ZUGraphics
