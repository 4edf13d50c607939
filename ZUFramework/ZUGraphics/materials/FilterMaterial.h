// Filter materials: the tone adjustments of the tone material followed by a colour look (a 64-slice lookup
// table, sampled from its 64³ volume where there is one, else from its picture; the temperature, saturation and
// contrast options, an optional generated film grain) blended with the unfiltered colour by the filter's
// intensity. FilterMaterial is the common core; LutFilterMaterial is the plain table filter, NoiseFilterMaterial
// and MyFilterMaterial add procedural noise or texture grain and vignette.
// One material per context, filter type and colour type, shared by every filter of that type; every value that
// depends on the model or its filter is pushed on each draw. A sampler with nothing to show gets a neutral
// texture (identity table, zero grain, white), so no draw samples a stale unit. "ZuGraphics" thread only.
#pragma once

#include "ToneMaterial.h"
#include "ZUGraphics/contents/Filter.h"

namespace ZUGraphics {

class Texture2D;
class Texture3D;

class FilterMaterial : public ToneMaterial {
public:
    // LUT for type 0, noise for 1, grain and vignette for 2 and 3, empty for any other type.
    static std::shared_ptr<FilterMaterial> create(const std::weak_ptr<Context>& context, FilterType type,
                                                  DisplayColorType colorType);
    explicit FilterMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    // The tone's features, the options when not neutral and the generated grain when it is on; every feature
    // for a model without a filter.
    uint32_t programFeatures(Model& model) override;
    virtual void setIntensity(float intensity) { mIntensity.setValue(intensity); }
    virtual float getIntensity() { return mIntensity.getValue(); }
    virtual FilterType getFilterType() { return mFilterType; }
    virtual std::shared_ptr<Texture> getLookUpTexture();
    void setLookUpTexture(const std::shared_ptr<Texture>& texture);

    // Names the filter holders and fills the filter texts.
    void initFilter();
    void renderFilter(Model* model, const std::shared_ptr<ShaderProgram>& program);

    // Neutral stand-ins, registered in the texture manager on first use: a 1 × 1 white ("White"), a 1 × 1 grain
    // texel of 128/255 (no grain), and a 512 × 512 identity table.
    static std::shared_ptr<Texture2D> whiteTexture(const std::shared_ptr<Context>& context);
    static std::shared_ptr<Texture2D> neutralGrainTexture(const std::shared_ptr<Context>& context);
    static std::shared_ptr<Texture2D> identityLookUpTexture(const std::shared_ptr<Context>& context);
    // The identity table as a 64³ volume ("IdentityVolume"); null when GL makes no 3D texture.
    static std::shared_ptr<Texture3D> identityLookUpVolume(const std::shared_ptr<Context>& context);
    // The 64³ volume of a 512 × 512 RGBA table picture (slice n at column n mod 8, row n / 8, red along x, green
    // along y); null for a picture of another size or when GL makes no 3D texture.
    static std::shared_ptr<Texture3D> lookUpVolume(const uint8_t* rgba, int width, int height);

protected:
    // Feature bits after the tone's: the options (CL_OPTIONS), the generated grain (CL_AI_GRAIN), the table
    // sampled from its picture rather than its volume (CL_TABLE_PICTURE), then a class's own, named by the names
    // it hands assembleFilter.
    static constexpr int kOptionsFeature = kToneFeatureCount;
    static constexpr int kAiGrainFeature = kOptionsFeature + 1;
    static constexpr int kTablePictureFeature = kAiGrainFeature + 1;
    static constexpr int kFirstOwnFeature = kTablePictureFeature + 1;

    // Sets the name (prefix + the variant's suffix) and assembles the shader: the class's sampler and uniform
    // declarations, the shared texts with the class's own functions before the colour-space text, its execute.
    void assembleFilter(const std::string& prefix, const std::string& uniforms, const std::string& ownFunctions,
                        const std::string& execute, const std::vector<std::string>& ownFeatures = {});
    // The generated-grain texture of the filter's selected index on the unit (the neutral grain when there is
    // none), and the size the grain is laid out on.
    void bindAiGrain(const Filter* filter, int unit, float width, float height,
                     const std::shared_ptr<ShaderProgram>& program);
    // The volume a draw of the filter samples: its own, the identity one when it has no picture; null when
    // there is none, and the picture is sampled.
    std::shared_ptr<Texture3D> tableVolume(const Filter& filter);

    FilterType mFilterType = FILTER_TYPE_LUT;
    RenderTexture2D mLookUpTexture;
    RenderTexture3D mLookUpVolume;
    RenderFloat mIntensity;
    RenderFloat mContrast;
    RenderFloat mSaturation;
    RenderFloat mTemperature;
    RenderFloat mGrainIntensity;
    RenderVector2 mPreviewSize;
    RenderFloat mGrainSize;
    RenderFloat mGrainSeed;
    RenderBool mEnableAiGrain;
    RenderTexture2D mAiGrainTexture;
    RenderFloat mInputScaleDown;
    RenderFloat mOutputScaleDown;
    RenderFloat mOutputScaleUp;
    std::string mTableText;
    std::string mPrePostTexts[3];
    std::string mOptionText;
    std::string mGrainText;
};

class LutFilterMaterial : public FilterMaterial {
public:
    static std::shared_ptr<LutFilterMaterial> create(const std::weak_ptr<Context>& context, DisplayColorType colorType);
    explicit LutFilterMaterial(const std::weak_ptr<Context>& context);
    ~LutFilterMaterial() override;
    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
};

}  // namespace ZUGraphics
