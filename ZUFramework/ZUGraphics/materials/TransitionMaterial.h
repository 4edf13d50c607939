// The materials that compose a running transition from the outgoing picture (first texture, unit 0) and the
// incoming one (second texture, unit 1) by the transition's weight, 0 at its start and 1 at its end: fade
// through black, dissolve, slide (a band opening from the centre line) and wipe (from one edge). Slide and
// wipe take the transition plane's edges in clip coordinates and draw transparent black outside them. Every
// output is opaque and premultiplied by the source alpha. Each transition animation owns its own instance.
// "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

class Texture2D;

enum TransitionMaterialType : int32_t {
    TRANSITION_MATERIAL_NONE = 0,
    TRANSITION_MATERIAL_FADE = 1,
    TRANSITION_MATERIAL_DISSOLVE = 2,
    TRANSITION_MATERIAL_SLIDE = 3,
    TRANSITION_MATERIAL_WIPE = 4,
};

// 0: a horizontal band grows up and down from the centre line; 1: a vertical band left and right; others show
// the outgoing picture.
enum SlideType : int32_t {
    SLIDE_TYPE_HORIZONTAL = 0,
    SLIDE_TYPE_VERTICAL = 1,
};

// The edge the incoming picture enters from; others show the outgoing picture.
enum WipeType : int32_t {
    WIPE_TYPE_LEFT = 0,
    WIPE_TYPE_RIGHT = 1,
    WIPE_TYPE_BOTTOM = 2,
    WIPE_TYPE_TOP = 3,
};

// The plane's edges in clip coordinates.
struct TransitionBoundary {
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
};

class TransitionMaterial : public Material {
public:
    explicit TransitionMaterial(const std::weak_ptr<Context>& context);
    ~TransitionMaterial() override;

    TransitionMaterialType getTransitionMaterialType() const { return mTransitionMaterialType; }
    // Not clamped.
    void setWeight(float weight) { mWeight.setValue(weight); }
    float getWeight() const { return mWeight.getValue(); }
    void setFirstTexture(const std::shared_ptr<Texture2D>& texture) { mFirstTexture.setValue(texture); }
    void setSecondTexture(const std::shared_ptr<Texture2D>& texture) { mSecondTexture.setValue(texture); }
    std::shared_ptr<Texture2D> getFirstTexture() const { return mFirstTexture.getValue(); }
    std::shared_ptr<Texture2D> getSecondTexture() const { return mSecondTexture.getValue(); }

protected:
    // Names the base holders, sets the shader parts (high precision) and assembles the text.
    void initTransition(const char* name, std::string declarations, std::string body);
    // Binds the textures that are set, the first on unit 0 and the second on unit 1.
    void renderTextures(const std::shared_ptr<ShaderProgram>& program);

    TransitionMaterialType mTransitionMaterialType = TRANSITION_MATERIAL_NONE;
    RenderTexture2D mFirstTexture;
    RenderTexture2D mSecondTexture;
    RenderFloat mWeight;
};

class FadeMaterial : public TransitionMaterial {
public:
    static std::shared_ptr<FadeMaterial> create(const std::weak_ptr<Context>& context);
    explicit FadeMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    // The first picture fades to black over the first half, the second in from black over the second.
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    bool writesOpaque() const override { return true; }

private:
    RenderFloat mFirstAlpha;
    RenderFloat mSecondAlpha;
};

class DissolveMaterial : public TransitionMaterial {
public:
    static std::shared_ptr<DissolveMaterial> create(const std::weak_ptr<Context>& context);
    explicit DissolveMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    bool writesOpaque() const override { return true; }
};

// The int type and the edges that slide and wipe push after the weight.
class BoundaryUniforms {
public:
    void init(const char* typeName);
    void render(const std::shared_ptr<ShaderProgram>& program);

    RenderInt type;
    RenderFloat top;
    RenderFloat bottom;
    RenderFloat left;
    RenderFloat right;
};

class SlideMaterial : public TransitionMaterial {
public:
    static std::shared_ptr<SlideMaterial> create(const std::weak_ptr<Context>& context);
    explicit SlideMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    void setSlideType(SlideType type) { mUniforms.type.setValue(type); }
    void setSlideBoundary(float top, float bottom, float left, float right);
    TransitionBoundary getSlideBoundary() const;

private:
    BoundaryUniforms mUniforms;
};

class WipeMaterial : public TransitionMaterial {
public:
    static std::shared_ptr<WipeMaterial> create(const std::weak_ptr<Context>& context);
    explicit WipeMaterial(const std::weak_ptr<Context>& context);
    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

    void setWipeType(WipeType type) { mUniforms.type.setValue(type); }
    void setWipeBoundary(float top, float bottom, float left, float right);
    TransitionBoundary getWipeBoundary() const;

private:
    BoundaryUniforms mUniforms;
};

}  // namespace ZUGraphics
