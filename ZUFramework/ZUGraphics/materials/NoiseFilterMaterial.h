// The filter material of the NOISE filter: before the filter core, the tone-adjusted colour is multiplied by a
// per-pixel noise (grey or coloured) hashed from the pixel position and a random offset drawn on every draw from
// the C library's generator. "ZuGraphics" thread only.
#pragma once

#include "FilterMaterial.h"

namespace ZUGraphics {

class NoiseFilterMaterial : public FilterMaterial {
public:
    static std::shared_ptr<NoiseFilterMaterial> create(const std::weak_ptr<Context>& context,
                                                       DisplayColorType colorType);
    explicit NoiseFilterMaterial(const std::weak_ptr<Context>& context);
    ~NoiseFilterMaterial() override;

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    // The filter's features and its noise when its intensity is not 0.
    uint32_t programFeatures(Model& model) override;

    void setNoiseIntensity(float intensity) { mNoiseIntensity.setValue(intensity); }
    float getNoiseIntensity() const { return mNoiseIntensity.getValue(); }
    // 1 grey noise, any other value coloured.
    void setNoiseType(int type) { mNoiseType.setValue(type); }
    int getNoiseType() const { return mNoiseType.getValue(); }
    ZUMath::Vector2 getRandomSeed() const { return mRandomSeed.getValue(); }

private:
    static constexpr int kNoiseFeature = kFirstOwnFeature;

    RenderFloat mNoiseIntensity;
    RenderInt mNoiseType;
    RenderVector2 mRandomSeed;
};

}  // namespace ZUGraphics
