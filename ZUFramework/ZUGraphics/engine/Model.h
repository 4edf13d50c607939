// The drawable node: geometry (positions, texture coordinates, 16-bit indices, optional buffer objects), the
// renderer that draws it, a current and a base material, an optional content, colour filter, tone switch and
// intensities, blend and cull state, a duration on its own timeline and the animations attached to it. A plain
// Model has no geometry or renderer and draws nothing. Also the registry of models by key. "ZuGraphics" thread
// only.
#pragma once

#include "Animation.h"
#include "Node.h"
#include "math/Color4.h"

#include <map>
#include <set>
#include <vector>

namespace ZUGraphics {

class Content;
class Filter;
class FilterOption;
class Renderer;

enum ModelType : int32_t {
    MODEL_TYPE_DEFAULT = 0,
    MODEL_TYPE_SHAPE = 1,
    MODEL_TYPE_DOODLE_STROKE = 2,
    MODEL_TYPE_LAYER = 3,
};

// Indexes the ten tone intensities.
enum ToneType : int32_t {
    TONE_BRIGHTNESS = 0,
    TONE_EXPOSURE,
    TONE_CONTRAST,
    TONE_SATURATION,
    TONE_WB_TEMPERATURE,
    TONE_TINT,
    TONE_HIGHLIGHT,
    TONE_SHADOW,
    TONE_SHARPNESS,
    TONE_DEFINITION,
    TONE_TYPE_COUNT,
};

class Model : public Node {
public:
    static std::shared_ptr<Model> create(const std::weak_ptr<Context>& context, const std::string& name);
    Model(const std::weak_ptr<Context>& context, const std::string& name);

    ~Model() override;
    void update(long time) override;
    void setWidth(float width) override;
    void setHeight(float height) override;
    void setSize(float width, float height, float depth) override;
    void buildGeometry() override {}
    bool getRenderFilter(RenderFilterType type) override {
        return type >= 0 && type < kRenderFilterBits && (mRenderFilters >> type) & 1u;
    }
    void collectRenderModels(std::shared_ptr<NodeList> list) override;
    // Draws with the given material, or with the filter's, the tone or the current material; leaves blending
    // off with the default equation and factors, and culling off. A content that failed to load draws nothing.
    void render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                DisplayColorType displayColorType) override;
    // Draws as render(nullptr, true, ...) does, blended over the target by the constant alpha (GL_CONSTANT_ALPHA,
    // GL_ONE_MINUS_CONSTANT_ALPHA) in place of the model's own blend state.
    void renderWithConstantAlpha(float alpha, ModelRenderType renderType, DisplayColorType displayColorType);
    // True when a draw now would give every pixel it covers an opaque colour of its own, whatever the target held:
    // drawn with its own material (no filter or tone), without culling or perspective, and coversOpaquely().
    // Has the content hand the material its picture first, as the draw does.
    bool drawsOpaquely(DisplayColorType displayColorType);

    virtual void init();
    virtual void setRenderFilter(RenderFilterType type, bool on);
    virtual std::vector<ZUMath::Vector3>& getVertices() { return mVertices; }
    virtual std::vector<ZUMath::Vector2>& getUVs() { return mUVs; }
    virtual std::vector<uint16_t>& getIndices() { return mIndices; }
    virtual unsigned getVertexVbo() { return mVertexVbo; }
    virtual unsigned getUVVbo() { return mUVVbo; }
    virtual unsigned getIndexVbo() { return mIndexVbo; }
    virtual void setVbo(bool on);
    virtual bool isVbo() { return mUseVbo && mVboCreated; }
    virtual void setMaterial(const std::shared_ptr<Material>& material);
    virtual std::shared_ptr<Material> getMaterial() { return mMaterial; }
    virtual void setBaseMaterial();
    virtual void setDuration(long duration) { mDuration = duration; }
    virtual long getDuration() { return mDuration; }
    virtual void setPadding(long padding) { mPadding = padding; }
    virtual long getPadding() { return mPadding; }
    // Active while 0 ≤ time < duration, and at time = duration too when the model ends with the timeline; the
    // result becomes the node's active flag.
    virtual bool checkActive(long relativeTime);
    // Set by the layer: the model's end is the end of the timeline, where the last picture stays on screen.
    void setEndsTimeline(bool ends) { mEndsTimeline = ends; }
    virtual void setFilter(const std::shared_ptr<Filter>& filter);
    virtual std::shared_ptr<Filter> getFilter() { return mFilter; }
    virtual void setFilterIntensity(float intensity) { mFilterIntensity = intensity; }
    virtual float getFilterIntensity() { return mFilterIntensity; }
    virtual void setToneIntensity(ToneType type, float value) { mToneIntensity[type] = value; }
    virtual float getToneIntensity(ToneType type) { return mToneIntensity[type]; }
    virtual void setEnableTone(bool on);
    virtual bool isEnableTone() const { return mEnableTone; }
    virtual void attachAnimation(const std::shared_ptr<Animation>& animation);
    virtual void detachAnimation(const std::shared_ptr<Animation>& animation);
    virtual void clearAnimations() { mAnimations.clear(); }
    virtual void clearGeometry();
    virtual void createRenderer() {}

    void setContent(const std::shared_ptr<Content>& content);
    std::shared_ptr<Content> getContent() const { return mContent; }
    // The id of the item this model draws (-1 for none), named in the events about it.
    void setItemId(int id) { mItemId = id; }
    int getItemId() const { return mItemId; }
    // Notes whether the content has failed to load; true only when it newly has, so that a failure is told once.
    bool noteContentFailure(bool failed) {
        const bool fresh = failed && !mContentFailed;
        mContentFailed = failed;
        return fresh;
    }
    void setFlipY(bool flip);
    bool isFlipY() const { return mFlipY; }
    ZUMath::Color4& getColor() { return mColor; }
    void setColor(const float* rgba) { mColor.setColor(rgba); }
    void setColor(const ZUMath::Color4& color) { mColor = color; }
    unsigned getPrimitiveType() const { return mPrimitiveType; }
    void setFilterOption(const std::shared_ptr<FilterOption>& option) { mFilterOption = option; }
    std::shared_ptr<FilterOption> getFilterOption() const { return mFilterOption; }
    void setRenderTargetPoolType(RenderTargetPoolType pool) { mRenderTargetPool = pool; }
    RenderTargetPoolType getRenderTargetPoolType() const { return mRenderTargetPool; }
    Renderer* getRenderer() const { return mRenderer; }
    const std::vector<std::shared_ptr<Animation>>& getAnimations() const { return mAnimations; }

    void enableBlend();
    void disableBlend();
    void setBlendFunction(unsigned src, unsigned dst);
    void setBlendFunctionSeparate(unsigned srcRGB, unsigned dstRGB, unsigned srcAlpha, unsigned dstAlpha);
    void setBlendEquation(unsigned mode);
    void setBlendEquationSeparate(unsigned rgb, unsigned alpha);
    void setEnableBlend(bool on) { mEnableBlend = on; }
    bool isEnableBlend() const { return mEnableBlend; }
    void enableCullFace(bool on) { mEnableCullFace = on; }
    bool isEnableCullFace() const { return mEnableCullFace; }
    void setCullFaceMode(unsigned mode) { mCullFaceMode = mode; }
    unsigned getCullFaceMode() const { return mCullFaceMode; }
    void setEnablePreMultipliedAlpha(bool on) { mPreMultipliedAlpha = on; }
    bool isEnablePreMultipliedAlpha() const { return mPreMultipliedAlpha; }
    void setUsingFBORender(bool on) { mUsingFBORender = on; }
    bool isUsingFBORender() const { return mUsingFBORender; }
    ModelType getModelType() const { return mModelType; }

    void createVbo();
    void deleteVbo();
    void resetVbo();

protected:
    // The shared texture material: high precision, or medium for a sphere shape.
    std::shared_ptr<Material> sharedTextureMaterial();
    // The shared tone material of the colour type, made and registered on first use.
    std::shared_ptr<Material> sharedToneMaterial(DisplayColorType type);
    void applyBlend();
    // True when blending the draw under the model's factors would give its own pixels: source-over factors, the
    // plain texture material at full opacity, on a texture that is opaque throughout.
    bool coversOpaquely() const;

    std::shared_ptr<Material> mMaterial;
    std::shared_ptr<Material> mBaseMaterial;
    std::vector<std::shared_ptr<Animation>> mAnimations;
    unsigned mPrimitiveType;
    Renderer* mRenderer = nullptr;
    std::shared_ptr<Content> mContent;
    int mItemId = -1;
    bool mContentFailed = false;
    bool mEndsTimeline = false;
    // One bit per RenderFilterType: transitions move models between passes every frame without allocating.
    static constexpr int kRenderFilterBits = 32;
    uint32_t mRenderFilters = 1u << RENDER_FILTER_MAIN;
    std::vector<ZUMath::Vector3> mVertices;
    std::vector<ZUMath::Vector2> mUVs;
    std::vector<uint16_t> mIndices;
    bool mUseVbo = false;
    bool mVboCreated = false;
    unsigned mVertexVbo = 0;
    unsigned mUVVbo = 0;
    unsigned mIndexVbo = 0;
    long mDuration = -1;
    long mPadding = 0;
    std::shared_ptr<Filter> mFilter;
    float mFilterIntensity = 1.0f;
    std::shared_ptr<FilterOption> mFilterOption;
    float mToneIntensity[TONE_TYPE_COUNT] = {};
    bool mEnableTone = false;
    bool mFlipY = false;
    ZUMath::Color4 mColor = ZUMath::Color4::WHITE;
    RenderTargetPoolType mRenderTargetPool = RENDER_TARGET_POOL_PRIMARY;
    unsigned mBlendEquationRGB;
    unsigned mBlendEquationAlpha;
    unsigned mBlendSrcRGB;
    unsigned mBlendSrcAlpha;
    unsigned mBlendDstRGB;
    unsigned mBlendDstAlpha;
    unsigned mCullFaceMode;
    bool mEnableCullFace = false;
    bool mPreMultipliedAlpha = false;
    bool mEnableBlend = true;
    ModelType mModelType = MODEL_TYPE_DEFAULT;
    bool mUsingFBORender = false;
    // The alpha of renderWithConstantAlpha's draw while it runs.
    static constexpr float kNoConstantAlpha = -1.0f;
    float mConstantAlpha = kNoConstantAlpha;
    AnimationTypeSet mFrameAnimationTypes;
    // "BlurFrameBuffer" + the name, made on the first draw with tone on.
    std::string mBlurFrameBufferName;
};

class ModelManager {
public:
    explicit ModelManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    // Keeps the first model of a name.
    void add(const std::string& name, const std::shared_ptr<Model>& model);
    // True whether or not the name was present.
    bool remove(const std::string& name);
    std::shared_ptr<Model> get(const std::string& name);
    void setActiveModel(const std::weak_ptr<Model>& model) { mActiveModel = model; }
    std::weak_ptr<Model> getActiveModel() const { return mActiveModel; }

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<Model>> mModels;
    std::weak_ptr<Model> mActiveModel;
};

}  // namespace ZUGraphics
