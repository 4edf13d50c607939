// Turns an SDR texture (image, animated image, doodle) into an HDR texture for the output type: PQ for HDR10,
// HLG otherwise, premultiplied alpha kept. "ZuGraphics" thread only.
#pragma once

#include "HdrOutputMaterial.h"

namespace ZUGraphics {

class ExtractRGBA16Material : public HdrOutputMaterial {
public:
    static std::shared_ptr<ExtractRGBA16Material> create(const std::weak_ptr<Context>& context, DisplayColorType type);
    ExtractRGBA16Material(const std::weak_ptr<Context>& context, DisplayColorType type);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    float getOutputScaleUp() const { return mOutputScaleUp.getValue(); }
    float getOutputOOTF() const { return mOutputOOTF.getValue(); }

private:
    DisplayColorType mOutputType;
    RenderBool mIsPreMultiplied;
    RenderFloat mOutputScaleUp;
    RenderFloat mOutputOOTF;
};

}  // namespace ZUGraphics
