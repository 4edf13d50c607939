// The filter material of the MY and AI_MY filters: the filter core with a tiled film grain from the filter's
// grain image (each tile randomly transposed and mirrored, moved by the grain offset) added after the table, and
// a vignette from the filter's one-channel image applied to the finished filter colour. Made for both filter
// types, it reports type 2. "ZuGraphics" thread only.
#pragma once

#include "FilterMaterial.h"

namespace ZUGraphics {

class MyFilterMaterial : public FilterMaterial {
public:
    static std::shared_ptr<MyFilterMaterial> create(const std::weak_ptr<Context>& context, DisplayColorType colorType);
    explicit MyFilterMaterial(const std::weak_ptr<Context>& context);
    ~MyFilterMaterial() override;

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    // The filter's features and its grain image and vignette where it has them.
    uint32_t programFeatures(Model& model) override;

    void setGrainTexture(const std::shared_ptr<Texture2D>& texture) { mGrainTexture.setValue(texture); }
    std::shared_ptr<Texture2D> getGrainTexture() const { return mGrainTexture.getValue(); }
    void setVignetteTexture(const std::shared_ptr<Texture2D>& texture) { mVignetteTexture.setValue(texture); }
    std::shared_ptr<Texture2D> getVignetteTexture() const { return mVignetteTexture.getValue(); }
    void setGrainPower(float power) { mGrainPower.setValue(power); }
    float getGrainPower() const { return mGrainPower.getValue(); }
    void setGrainRadius(float radius) { mGrainRadius.setValue(radius); }
    float getGrainRadius() const { return mGrainRadius.getValue(); }
    void setEnableGrain(bool on) { mEnableGrain.setValue(on); }
    bool isEnableGrain() const { return mEnableGrain.getValue(); }
    // A stored flag that drawing does not read: the draw takes the vignette choice from the filter.
    void setEnableVignette(bool on) { mEnableVignette.setValue(on); }
    bool isEnableVignette() const { return mEnableVignette.getValue(); }

private:
    static constexpr int kGrainImageFeature = kFirstOwnFeature;
    static constexpr int kVignetteFeature = kFirstOwnFeature + 1;

    RenderTexture2D mGrainTexture;
    RenderTexture2D mVignetteTexture;
    RenderFloat mGrainPower;
    RenderFloat mGrainRadius;
    RenderVector2 mGrainOffset;
    RenderBool mEnableVignette;
    RenderBool mEnableGrain;
};

}  // namespace ZUGraphics
