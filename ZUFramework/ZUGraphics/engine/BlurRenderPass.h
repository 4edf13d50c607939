// The blur pass: before every other pass, draws a blurred half-size copy of the picture of each model that
// carries the BLUR render filter into the frame buffer "BlurFrameBuffer" + the model's name, whose texture the
// model's tone material reads for sharpness and definition. The single variant blurs in one 3 × 3 Gaussian draw,
// the double one in a 25-tap horizontal draw into "HorizontalBlurFrameBuffer" + name and a vertical draw of that.
// Frame buffers, textures and materials live in the context's managers by name and are found again each frame;
// the pass keeps the derived names and one plane per target so a steady frame allocates nothing.
// "ZuGraphics" thread only.
#pragma once

#include "RenderPass.h"

#include <map>
#include <string>

namespace ZUGraphics {

class BlurMaterial;
class Model;
class Shape;
class Texture;

enum BlurRenderPassType : int32_t {
    BLUR_RENDER_PASS_SINGLE = 0,
    BLUR_RENDER_PASS_DOUBLE = 1,
};

enum BlurType : int32_t {
    BLUR_TYPE_GAUSSIAN = 0,
    BLUR_TYPE_HORIZONTAL = 1,
    BLUR_TYPE_VERTICAL = 2,
};

class BlurRenderPass : public RenderPass {
public:
    // A double pass for type 1, else a single one.
    static std::shared_ptr<BlurRenderPass> Create(BlurRenderPassType type, const std::weak_ptr<Context>& context);
    explicit BlurRenderPass(const std::weak_ptr<Context>& context);
    ~BlurRenderPass() override;

    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;

    void setBlurType(BlurType type) { mBlurType = type; }
    void setDownScaleRatio(float ratio) { mDownScaleRatio = ratio; }
    void setInputTexture(std::shared_ptr<Texture>& texture) { mInputTexture = texture; }
    // Names the target of the next renderBlur; its texture is this name + "Texture".
    void setFrameBufferName(const std::string& name);
    const std::string& getFrameBufferName() const { return mFrameBufferName; }
    // The picture of the model's content: the primary pool's current frame for a video, the image's texture of
    // the colour type for an image, else empty (logged).
    std::shared_ptr<Texture> getTexture(const std::shared_ptr<Model>& model, DisplayColorType colorType);
    // One blurred draw of the input texture into the current target.
    void renderBlur(Scene* scene, bool clear, RenderFilterType filter);
    // The shared material of the blur type, given the input texture and its kernel.
    void setMaterial();
    std::shared_ptr<BlurMaterial> getMaterial() const { return mMaterial; }

protected:
    // Walks the render list: every model carrying BLUR that has a content goes to blurModel; one without is
    // logged under the variant's tag and skipped.
    void blurModels(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType, const char* tag);
    virtual void blurModel(Scene*, bool, RenderFilterType, const std::shared_ptr<Model>&, DisplayColorType) {}
    // prefix + the model's name, made once per model.
    const std::string& derivedName(std::map<std::string, std::string>& names, const char* prefix,
                                   const std::string& modelName);

    BlurType mBlurType = BLUR_TYPE_GAUSSIAN;
    float mDownScaleRatio = 1.0f;
    std::shared_ptr<Texture> mInputTexture;
    std::shared_ptr<BlurMaterial> mMaterial;
    std::weak_ptr<FrameBuffer> mBlurFrameBuffer;
    std::string mFrameBufferName;
    std::string mFrameBufferBaseName = "BlurFrameBuffer";

private:
    struct Target {
        std::string textureName;
        std::shared_ptr<Shape> plane;
    };
    std::map<std::string, Target> mTargets;
    Target* mCurrentTarget = nullptr;
};

class SingleBlurRenderPass : public BlurRenderPass {
public:
    explicit SingleBlurRenderPass(const std::weak_ptr<Context>& context) : BlurRenderPass(context) {}
    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;

private:
    void blurModel(Scene* scene, bool clear, RenderFilterType filter, const std::shared_ptr<Model>& model,
                   DisplayColorType colorType) override;
    std::map<std::string, std::string> mNames;
};

class DoubleBlurRenderPass : public BlurRenderPass {
public:
    explicit DoubleBlurRenderPass(const std::weak_ptr<Context>& context) : BlurRenderPass(context) {}
    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;

private:
    void blurModel(Scene* scene, bool clear, RenderFilterType filter, const std::shared_ptr<Model>& model,
                   DisplayColorType colorType) override;
    std::map<std::string, std::string> mNames;
    std::map<std::string, std::string> mHorizontalNames;
};

}  // namespace ZUGraphics
