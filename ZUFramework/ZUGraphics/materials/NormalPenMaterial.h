// The material of the normal pen: the stroke's colour with the edge fade, converted for an HDR scene.
// "ZuGraphics" thread only.
#pragma once

#include "PenMaterial.h"

namespace ZUGraphics {

class NormalPenMaterial : public PenMaterial {
public:
    static std::shared_ptr<NormalPenMaterial> create(const std::weak_ptr<Context>& context);
    explicit NormalPenMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    // Takes the model's colour for every draw.
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setColor(const ZUMath::Color4& color) { mColor.setValue(color); }
    const ZUMath::Color4& getColor() const { return mColor.getValue(); }

private:
    RenderColor4 mColor;
};

}  // namespace ZUGraphics
