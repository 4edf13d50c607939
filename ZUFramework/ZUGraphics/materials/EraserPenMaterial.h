// The material of the eraser: the texel of its texture under each fragment (the scene behind the doodle on
// screen, transparency in the doodle container) and a zero mosaic mask. "ZuGraphics" thread only.
#pragma once

#include "PenMaterial.h"

namespace ZUGraphics {

class EraserPenMaterial : public PenMaterial {
public:
    static std::shared_ptr<EraserPenMaterial> create(const std::weak_ptr<Context>& context);
    explicit EraserPenMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

private:
    RenderTexture2D mTexture;
};

}  // namespace ZUGraphics
