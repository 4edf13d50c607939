// Materials that blur their texture while drawing it: the one-pass 3 × 3 Gaussian and the 25-tap horizontal and
// vertical pair. The base holds the source texture, the kernel weights and the tap offsets and pushes them;
// `update` recomputes kernel and offsets for a source's crop size, so one material serves sources of any size.
// The blur pass shares one of each per context. "ZuGraphics" thread only.
#pragma once

#include "Material.h"

#include <vector>

namespace ZUGraphics {

class Texture;

class BlurMaterial : public Material {
public:
    ~BlurMaterial() override;

    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    // A one-dimensional Gaussian of σ = radius around the centre tap, not normalised (the shader divides by the
    // sum of the weights it reads).
    virtual void setKernel();
    virtual void setOffset() = 0;
    // Offsets as multiples of the step, in texture coordinates.
    virtual void setOffset(float step);

    // Takes the texture's crop size as the source size and recomputes kernel and offsets; the ratio is unused.
    void update(const std::shared_ptr<Texture>& texture, float ratio);
    void setBlurIntensity(float intensity) { mBlurIntensityValue = intensity; }
    float getBlurIntensity() const { return mBlurIntensityValue; }
    const std::vector<float>& getKernel() const { return mKernelValues; }
    const std::vector<float>& getOffsets() const { return mOffsetValues; }
    int getSourceWidth() const { return mSourceWidth; }
    int getSourceHeight() const { return mSourceHeight; }

protected:
    BlurMaterial(const std::weak_ptr<Context>& context, int radius, int centre, int kernelSize);
    // Names the common holders (the offset holder under offsetName) and sets the array counts.
    void nameHolders(const char* offsetName);
    // Declarations and body around the class's taps, then the shader text.
    void assemble(const std::string& declarations, const std::string& taps);

    RenderTexture2D mTexture;
    RenderMatrix mUVMatrix;
    RenderFloat mIntensity;
    RenderInt mRadius;
    RenderFloatArray mKernel;
    RenderFloatArray mOffset;
    float mBlurIntensityValue = 1.0f;
    int mRadiusValue;
    std::vector<float> mKernelValues;
    std::vector<float> mOffsetValues;
    int mSourceWidth = 0;
    int mSourceHeight = 0;
    int mCentre;
    int mKernelSize;
};

class GaussianBlurMaterial : public BlurMaterial {
public:
    static std::shared_ptr<GaussianBlurMaterial> create(const std::weak_ptr<Context>& context);
    explicit GaussianBlurMaterial(const std::weak_ptr<Context>& context);

    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    // The fixed 3 × 3 weights (1 2 1 / 2 4 2 / 1 2 1 over 16) and texel offsets.
    void setKernel() override;
    void setOffset() override;
    const std::vector<float>& getOffsetsY() const { return mOffsetYValues; }

private:
    RenderFloatArray mOffsetY;
    std::vector<float> mOffsetYValues;
    RenderFloat mTextureWidth;
    RenderFloat mTextureHeight;
};

class HorizontalBlurMaterial : public BlurMaterial {
public:
    static std::shared_ptr<HorizontalBlurMaterial> create(const std::weak_ptr<Context>& context);
    explicit HorizontalBlurMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    void setOffset() override;
};

class VerticalBlurMaterial : public BlurMaterial {
public:
    static std::shared_ptr<VerticalBlurMaterial> create(const std::weak_ptr<Context>& context);
    explicit VerticalBlurMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    void setOffset() override;
};

}  // namespace ZUGraphics
