// The material of the mosaic pen. The normal variant, drawn on screen, shows the scene behind the doodle in square
// blocks (12 a strength step across 1080 pixels); the mask variant, drawn into the doodle container, marks the area
// with the strength: black with alpha (103 + s − 3) / 255 in the colour and (s − 2) / 4 in the mask. Strengths
// outside 3 to 6 are clamped into that range. "ZuGraphics" thread only.
#pragma once

#include "PenMaterial.h"

namespace ZUGraphics {

enum MosaicType : int32_t {
    MOSAIC_TYPE_NORMAL = 0,
    MOSAIC_TYPE_MASK = 1,
};

class MosaicPenMaterial : public PenMaterial {
public:
    static constexpr int kMinStrength = 3;
    static constexpr int kMaxStrength = 6;

    static std::shared_ptr<MosaicPenMaterial> create(const std::weak_ptr<Context>& context, MosaicType type);
    MosaicPenMaterial(const std::weak_ptr<Context>& context, MosaicType type);

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    MosaicType getMosaicType() const { return mMosaicType; }
    static int clampStrength(int strength);

private:
    MosaicType mMosaicType;
    RenderTexture2D mTexture;
    RenderInt mPreviewWidth;
    RenderInt mPreviewHeight;
    RenderFloat mBlockNumber;
    RenderInt mMosaicStrength;
    RenderMatrix mBackgroundMatrix;
    RenderVector2 mPixelPercentage;
    ZUMath::Matrix mScratchMatrix;
};

}  // namespace ZUGraphics
