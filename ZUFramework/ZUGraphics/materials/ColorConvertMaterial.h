// The material that turns one decoded YUV frame (an external texture over the frame's graphic buffer) into RGB:
// one fragment shader per conversion kind (RgbType): the platform's own sampling, the BT.601 / BT.709 built-in
// conversions, an own full-range BT.709 matrix, the 10-bit BT.2020 matrix, and HLG or HDR10 / HDR10+ tone mapping
// to SDR. It applies the texture's crop and a flip within it. One material per kind serves every frame of that
// kind; the uniforms are recomputed from the attached texture at each draw. "ZuGraphics" thread only.
#pragma once

#include "Material.h"
#include "TextureMaterial.h"
#include "ZUGraphics/engine/EngineTypes.h"
#include "ZUGraphics/engine/Hdr10PlusToneCurve.h"

namespace ZUGraphics {

// The four uniforms of the static HDR10 curve, shared by the materials that tone-map with it.
class StaticToneCurveUniforms {
public:
    StaticToneCurveUniforms();
    // Computes the curve for (input, output) nits and uploads it.
    void render(float inputNits, float outputNits, const std::shared_ptr<ShaderProgram>& program);
    const StaticToneCurve& getCurve() const { return mCurve; }

private:
    StaticToneCurve mCurve;
    RenderFloat mPR, mGA, mAL, mBE;
};

class ColorConvertMaterial : public Material {
public:
    static constexpr int kDynamicCurveAnchors = 15;

    static std::shared_ptr<ColorConvertMaterial> create(const std::weak_ptr<Context>& context, RgbType type);
    explicit ColorConvertMaterial(const std::weak_ptr<Context>& context);
    ~ColorConvertMaterial() override;

    void init() override {}
    void init(RgbType type);
    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    Texture* getMappedTexture() override;

    void renderStaticCurve(float inputNits, float outputNits, const std::shared_ptr<ShaderProgram>& program);
    void renderDynamicCurve(const ZUCommon::QOR_ST2094_40_CURVE& curve, const std::shared_ptr<ShaderProgram>& program);
    std::string generateExtension(const std::string& text) const { return text; }

    // Values of the last draw.
    float getInputScaleDown() const { return mInputScaleDown.getValue(); }
    float getOutputScaleDown() const { return mOutputScaleDown.getValue(); }
    float getInputOOTF() const { return mInputOOTF.getValue(); }
    bool isHdr10PlusEnabled() const { return mEnableHDR10Plus.getValue(); }
    const StaticToneCurve& getStaticCurve() const { return mStaticCurve.getCurve(); }
    int getDynamicCurveSize() const { return mDynamicCurveSize.getValue(); }
    const float* getDynamicCurve() const { return mDynamicAnchors; }
    float getDynamicKneeX() const { return mDynamicKneeX.getValue(); }
    float getDynamicKneeY() const { return mDynamicKneeY.getValue(); }

private:
    void fragShaderSourceInit(RgbType type);
    void fragShaderSourceInit_DEFAULT();
    void fragShaderSourceInit_BT709();
    void fragShaderSourceInit_BT2020();
    void fragShaderSourceInit_BT601();
    void fragShaderSourceInit_BT601_FULL();
    void fragShaderSourceInit_BT709_FULL();
    void fragShaderSourceInit_HLG10_BT2020_BT709();
    void fragShaderSourceInit_HLG8_BT2020_BT709();
    void fragShaderSourceInit_HDR10PLUS_BT2020_BT709();
    // A kind sampled through the YUV sampler, with its name, extra declarations and body.
    void initYuvKind(const char* name, const std::string& declarations, const char* body);
    void fragShaderSourceGenerate();

    RenderTextureOES mTexture;
    RenderMatrix mUVMatrix;
    RenderFloat mInputScaleDown;
    RenderFloat mOutputScaleDown;
    RenderFloat mInputOOTF;
    RenderBool mEnableHDR10Plus;
    StaticToneCurveUniforms mStaticCurve;
    float mKneeCodeScale = 4095.0f;
    float mAnchorCodeScale = 1023.0f;
    RenderInt mDynamicCurveSize;
    RenderFloatArray mDynamicCurve;
    RenderFloat mDynamicKneeX;
    RenderFloat mDynamicKneeY;
    float mDynamicAnchors[kDynamicCurveAnchors] = {};
    Precision mPrecision = PRECISION_MEDIUM;
    std::string mExtensionText;
    std::string mDeclarationText = "uniform mat4 uUVMatrix; uniform bool uFlipY;";
    std::string mBodyText;
    std::string mCropText;
};

}  // namespace ZUGraphics
