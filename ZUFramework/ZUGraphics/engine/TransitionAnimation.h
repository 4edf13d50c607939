// The transition between two neighbouring items of a layer: the outgoing first target and the incoming second
// target. Centred on the cut, it plays its first half over the last D/2 ms of the first target and its second
// half over the first D/2 ms of the second; its key frames (local times 0 to D) give only the timing curve,
// whose progress becomes the weight of the transition's own material. The layer picks the half each frame
// (setTransitionTarget, then animate with its own type set); while it runs, both targets are drawn only by the
// transition pass and the "TransitionShape" plane shows the composition; the plane's draw calls render(),
// which hands the targets back to the main pass. A frame the transition pass folds (see
// TransitionRenderPass::setFoldOntoScreen) has the plane's draw draw the targets themselves instead. Sends no
// progress tasks. Must be owned by a shared pointer. "ZuGraphics" thread only.
#pragma once

#include "KeyFrameAnimation.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/materials/TransitionMaterial.h"

namespace ZUGraphics {

class Node;
class TransitionModel;

enum TransitionType : int32_t {
    TRANSITION_TYPE_NONE = 0,
    TRANSITION_TYPE_FADE = 1,
    TRANSITION_TYPE_DISSOLVE = 2,
    TRANSITION_TYPE_SLIDE = 3,
    TRANSITION_TYPE_WIPE = 4,
};

// Which target is the layer's current model.
enum TransitionTarget : int32_t {
    TRANSITION_TARGET_NONE = 0,
    TRANSITION_TARGET_OUTGOING = 1,
    TRANSITION_TARGET_INCOMING = 2,
};

class TransitionAnimation : public KeyFrameAnimation<float>, public std::enable_shared_from_this<TransitionAnimation> {
public:
    // Makes the "TransitionShape" plane at the size of the context's last viewport.
    explicit TransitionAnimation(const std::weak_ptr<Context>& context);
    ~TransitionAnimation() override;

    // Not run: the mode is cleared.
    bool animate(long time, AnimationTypeSet& animatedTypes) override;
    // Hides the plane; when the current half runs at the time, shows it, links it to this animation and moves
    // both targets to the transition pass.
    bool checkAnimatable(long time, AnimationTypeSet& animatedTypes) override;
    using KeyFrameAnimation<float>::setInterpolatedValue;
    // Stores the progress as the weight.
    void setInterpolatedValue(long localTime, float progress, const float& from, const float& to,
                              const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    // Hands the targets back to the main pass (inactive until their next update) and clears the mode; the
    // weight stays.
    virtual void render();

    void setTargets(const std::weak_ptr<Model>& first, const std::weak_ptr<Model>& second);
    void setFirstTarget(const std::weak_ptr<Model>& first) { mTarget = first; }
    void setSecondTarget(const std::weak_ptr<Model>& second) { mSecondTarget = second; }
    std::weak_ptr<Model> getFirstTarget() const { return mTarget; }
    std::weak_ptr<Model> getSecondTarget() const { return mSecondTarget; }
    void setParentModel(const std::weak_ptr<Node>& parent) { mParentModel = parent; }
    std::shared_ptr<TransitionModel> getTransitionModel() const { return mTransitionModel; }
    TransitionType getTransitionType() const { return mTransitionType; }
    TransitionTarget getTransitionTarget() const { return mTransitionTarget; }
    // The other target takes its frames from the secondary pool.
    void setTransitionTarget(TransitionTarget target);
    bool isAnimating() const;
    float getWeight() const { return mWeight; }
    void bind();
    void unbind();
    // Set by the transition pass when this frame's plane is to be drawn as the two targets themselves; cleared
    // by checkAnimatable and by renderFolded.
    void setFolded(bool folded) { mFolded = folded; }
    bool isFolded() const { return mFolded; }
    // The plane's draw of a folded frame, into the bound target: the first target replacing what it holds, the
    // second blended over it by the weight (only the one that shows at weight 0 or 1), then render().
    void renderFolded(DisplayColorType displayColorType);

protected:
    // Puts the material on the plane with the weight and the "T1" / "T2" textures; a missing frame buffer
    // leaves its texture as it was.
    void prepareMaterial();
    // The parent layer's edges in clip coordinates (an unrotated plane at w = 1 assumed); false, with the plane
    // hidden for this frame, without a live parent or context.
    bool layerBoundary(TransitionBoundary& out);

    TransitionType mTransitionType = TRANSITION_TYPE_NONE;
    std::weak_ptr<Model> mSecondTarget;
    std::shared_ptr<TransitionModel> mTransitionModel;
    std::weak_ptr<Node> mParentModel;
    float mWeight = 0.0f;
    TransitionTarget mTransitionTarget = TRANSITION_TARGET_NONE;
    std::weak_ptr<Model> mCurrentTarget;
    std::shared_ptr<TransitionMaterial> mTransitionMaterial;
    bool mFolded = false;
};

class FadeAnimation : public TransitionAnimation {
public:
    explicit FadeAnimation(const std::weak_ptr<Context>& context);
    void render() override;
};

class DissolveAnimation : public TransitionAnimation {
public:
    explicit DissolveAnimation(const std::weak_ptr<Context>& context);
    void render() override;
};

// Slide and wipe also give their material the parent layer's edges in clip coordinates; without a live parent
// or context the plane is not drawn that frame.
class SlideAnimation : public TransitionAnimation {
public:
    explicit SlideAnimation(const std::weak_ptr<Context>& context);
    void render() override;
    void setSlideType(SlideType type) { mSlideType = type; }
    SlideType getSlideType() const { return mSlideType; }

private:
    SlideType mSlideType = SLIDE_TYPE_HORIZONTAL;
};

class WipeAnimation : public TransitionAnimation {
public:
    explicit WipeAnimation(const std::weak_ptr<Context>& context);
    void render() override;
    void setWipeType(WipeType type) { mWipeType = type; }
    WipeType getWipeType() const { return mWipeType; }

private:
    WipeType mWipeType = WIPE_TYPE_LEFT;
};

}  // namespace ZUGraphics
