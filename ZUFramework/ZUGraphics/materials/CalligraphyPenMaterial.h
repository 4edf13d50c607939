// The material of the calligraphy pen: the stroke's colour with the edge fade, converted for an HDR scene.
// "ZuGraphics" thread only.
#pragma once

#include "PenMaterial.h"

namespace ZUGraphics {

class CalligraphyPenMaterial : public PenMaterial {
public:
    static std::shared_ptr<CalligraphyPenMaterial> create(const std::weak_ptr<Context>& context);
    explicit CalligraphyPenMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    // Takes the model's colour for every draw.
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void setStrokeColor(const ZUMath::Color4& color) { mColor.setValue(color); }
    const ZUMath::Color4& getStrokeColor() const { return mColor.getValue(); }

private:
    RenderColor4 mColor;
};

}  // namespace ZUGraphics
