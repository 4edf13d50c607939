// Draws a model's frame texture with its ten tone adjustments, in one of three variants by output colour type
// (0 SDR, 1 HDR10, 2 HLG), chosen before init; the variant names the material ("ToneMaterial_SDR", "_HDR",
// "_HLG"). Models share one per colour type through the material manager under that name, and hand it the
// blurred copy of their frame for sharpness and definition. Category A adjustments (sharpness, white balance,
// contrast, saturation, tint, definition) work on a gamma-2.2 encoding, category B (brightness, exposure,
// highlight, shadow) on linear light; the variant converts into and out of those. The filter materials derive
// from it and reuse its texts. "ZuGraphics" thread only.
#pragma once

#include "Material.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/engine/Model.h"

namespace ZUGraphics {

class ToneMaterial : public Material {
public:
    static std::shared_ptr<ToneMaterial> create(const std::weak_ptr<Context>& context, DisplayColorType type);
    // "ToneMaterial_SDR" (type 0 and any type but 1 and 2), "ToneMaterial_HDR" (1) or "ToneMaterial_HLG" (2).
    static const std::string& nameOf(DisplayColorType type);
    explicit ToneMaterial(const std::weak_ptr<Context>& context);
    ~ToneMaterial() override;

    void init() override;
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    // The tone (its switch) and each of its ten values that is not 0.
    uint32_t programFeatures(Model& model) override;

    // The text's features: the tone switch (bit 0), then one bit per tone value in ToneType order.
    static std::vector<std::string> toneFeatureNames();
    static constexpr uint32_t kToneFeature = 1u;
    static constexpr int kFirstToneValueFeature = 1;
    static constexpr int kToneFeatureCount = kFirstToneValueFeature + TONE_TYPE_COUNT;

    // Names the holders and fills the shared texts; the filter materials call it from their own init.
    void initTone();
    void setBlurTexture(const std::shared_ptr<Texture>& texture);
    std::shared_ptr<Texture> getBlurTexture() const;
    void setColorSpaceType(DisplayColorType type) { mColorSpaceType = type; }
    DisplayColorType getColorSpaceType() const { return mColorSpaceType; }
    // A write of the exposure or temperature value recomputes its derived value.
    void setToneIntensity(ToneType type, float value);
    float getToneIntensity(ToneType type) const { return mToneValues[type]; }
    bool isEnableTone() const { return mEnableToneValue; }
    // The switch becomes whether any of the ten cached values is non-zero.
    bool checkEnableTone();
    void setOpacity(float opacity) { mOpacity = opacity; }
    float getOpacity() const { return mOpacity; }
    const ZUMath::Vector3& getWhiteBalance() const { return mWhiteBalance; }
    float getAdditionalExposure() const { return mAdditionalExposure; }

protected:
    void deriveToneValue(int index);

    // The colour-space text of the material's variant: the SDR one for any type but HDR10 and HLG.
    const std::string& variantText() const;

    std::string mToneDeclarations;
    std::string mVariantTexts[3];
    std::string mToneFunctions;
    std::string mPerspectiveDeclarations;
    std::string mCroppedUVPrologue;
    RenderBool mEnableTone;
    RenderFloatArray mToneIntensity;
    RenderVector3 mKelvinWhiteBalance;
    RenderFloat mPlusExposure;
    RenderFloat mInputScale;
    RenderFloat mOutputScale;
    RenderFloat mInputOOTF;
    RenderFloat mOutputOOTF;
    bool mEnableToneValue = false;
    float mToneValues[TONE_TYPE_COUNT] = {};
    ZUMath::Vector3 mWhiteBalance;
    float mAdditionalExposure = 0.0f;
    RenderTexture2D mTexture;
    RenderTexture2D mBlurTexture;
    RenderTexture2D mNeutralBlurTexture;
    RenderFloat mOpacityUniform;
    float mOpacity = 1.0f;
    RenderMatrix mUVMatrix;
    float mInputColorNits = 200.0f;
    float mOutputColorNits = 200.0f;
    DisplayColorType mColorSpaceType = DISPLAY_COLOR_SDR;
};

}  // namespace ZUGraphics
