// The clip reveal: shows the texture inside a band (or box) centred on its crop and transparent black outside;
// the clip animation grows the band by setting half its reveal fraction. One instance per context, shared
// through the material manager under "ClipMaterial". "ZuGraphics" thread only.
#pragma once

#include "CroppedTexture.h"
#include "Material.h"

namespace ZUGraphics {

// Horizontal: columns strictly within ±p of the crop centre; Vertical (and any other value): rows; Box: both.
enum ClipType : int32_t {
    CLIP_TYPE_HORIZONTAL = 0,
    CLIP_TYPE_VERTICAL = 1,
    CLIP_TYPE_BOX = 2,
};

class ClipMaterial : public Material {
public:
    static std::shared_ptr<ClipMaterial> create(const std::weak_ptr<Context>& context);
    explicit ClipMaterial(const std::weak_ptr<Context>& context);
    ~ClipMaterial() override;

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override { return mTexture.getTexture(); }
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    void setInterpolatedClip(float clip) { mInterpolatedClip = clip; }
    float getInterpolatedClip() const { return mInterpolatedClip; }
    void setClipType(ClipType type) { mClipType.setValue(type); }
    ClipType getClipType() const { return static_cast<ClipType>(mClipType.getValue()); }

private:
    CroppedTexture mTexture;
    RenderInt mClipType;
    RenderFloat mClipPercentage;
    float mInterpolatedClip = 0.0f;
};

}  // namespace ZUGraphics
