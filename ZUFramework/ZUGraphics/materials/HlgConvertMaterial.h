// Converts the SDR-encoded scene to HLG for export: SDR white at the texture's peak relative to the output
// peak, with the inverse OOTF of the output display. "ZuGraphics" thread only.
#pragma once

#include "HdrOutputMaterial.h"

namespace ZUGraphics {

class HlgConvertMaterial : public HdrOutputMaterial {
public:
    static std::shared_ptr<HlgConvertMaterial> create(const std::weak_ptr<Context>& context);
    explicit HlgConvertMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    float getOutputScaleUp() const { return mOutputScaleUp.getValue(); }
    float getOutputOOTF() const { return mOutputOOTF.getValue(); }

private:
    RenderFloat mOutputScaleUp;
    RenderFloat mOutputOOTF;
};

}  // namespace ZUGraphics
