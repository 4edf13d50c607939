// Converts an HDR10 (static curve) or HLG frame back to SDR for captures of the latest frame, within the
// texture's crop and with the model's flip. "ZuGraphics" thread only.
#pragma once

#include "ColorConvertMaterial.h"
#include "HdrOutputMaterial.h"

namespace ZUGraphics {

class SdrConvertMaterial : public HdrOutputMaterial {
public:
    static std::shared_ptr<SdrConvertMaterial> create(const std::weak_ptr<Context>& context, DisplayColorType type);
    explicit SdrConvertMaterial(const std::weak_ptr<Context>& context);

    void init() override {}
    void init(DisplayColorType type);
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    void renderStaticCurve(float inputNits, float outputNits, const std::shared_ptr<ShaderProgram>& program);

    float getInputScaleDown() const { return mInputScaleDown.getValue(); }
    float getOutputScaleDown() const { return mOutputScaleDown.getValue(); }
    float getInputOOTF() const { return mInputOOTF.getValue(); }
    const StaticToneCurve& getStaticCurve() const { return mStaticCurve.getCurve(); }

private:
    DisplayColorType mInputType = DISPLAY_COLOR_HDR10;
    RenderMatrix mUVMatrix;
    RenderFloat mInputOOTF;
    RenderFloat mInputScaleDown;
    RenderFloat mOutputScaleDown;
    StaticToneCurveUniforms mStaticCurve;
};

}  // namespace ZUGraphics
