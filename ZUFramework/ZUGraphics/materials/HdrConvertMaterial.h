// Converts the SDR-encoded scene to PQ for HDR10 export: SDR white lands at the texture's peak. "ZuGraphics"
// thread only.
#pragma once

#include "HdrOutputMaterial.h"

namespace ZUGraphics {

class HdrConvertMaterial : public HdrOutputMaterial {
public:
    static std::shared_ptr<HdrConvertMaterial> create(const std::weak_ptr<Context>& context);
    explicit HdrConvertMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    float getOutputScaleUp() const { return mOutputScaleUp.getValue(); }

private:
    RenderFloat mOutputScaleUp;
};

}  // namespace ZUGraphics
