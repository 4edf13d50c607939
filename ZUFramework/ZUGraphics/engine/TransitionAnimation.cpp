/*
 * Maps a playback time within the outgoing or incoming item to one weight and composes the two
 * items by it. For a frame, setTransitionTarget comes first, then animate, whose checkAnimatable
 * shows the plane and moves both items to the transition pass, while the key frame base turns the
 * local time into mWeight. When the plane is drawn later, a subclass's render passes the weight
 * and the two off-screen textures to its material, or renderFolded draws the items directly. Both
 * paths end in the base render, which gives the items back, so the sequence starts again with the
 * next frame.
 */
#include "TransitionAnimation.h"

#include "Camera.h"
#include "Context.h"
#include "FrameBuffer.h"
#include "Model.h"
#include "Texture.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <algorithm>
#include <android/log.h>

#define LOG_TAG "TransitionAnimation"
#include "GraphicsLog.h"

// The subclasses' lines go out under their own class name.
#define SUBCLASS_LOGD(tag, fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, tag, fmt, ::ZUGraphics::kLogModule, "render", ##__VA_ARGS__)

namespace ZUGraphics {

namespace {

const char kTransitionShapeName[] = "TransitionShape";
// These two names must stay equal to those in TransitionRenderPass.cpp: the materials find the
// pass's output by name alone.
const char kFirstFrameBuffer[] = "T1";
const char kSecondFrameBuffer[] = "T2";
constexpr float kHalf = 0.5f;

// Null when the manager gives no frame buffer or its texture is not a Texture2D, so the result
// must be tested before use.
std::shared_ptr<Texture2D> frameBufferTexture(FrameBufferManager& manager, const char* name) {
    std::shared_ptr<FrameBuffer> frameBuffer = manager.request(name);
    return frameBuffer ? std::dynamic_pointer_cast<Texture2D>(frameBuffer->getFrameBufferTexture()) : nullptr;
}

// Switching one filter on and the other off together keeps an item out of two passes in the same
// frame. An expired model is skipped.
void moveToPass(const std::weak_ptr<Model>& weak, RenderFilterType on, RenderFilterType off) {
    if (std::shared_ptr<Model> model = weak.lock()) {
        model->setRenderFilter(on, true);
        model->setRenderFilter(off, false);
    }
}

}  // namespace

// Without a live context no plane is made, and checkAnimatable then refuses. The plane cannot be
// linked to this animation yet, because weak_from_this() is empty until a shared pointer owns the
// object; checkAnimatable makes the link.
TransitionAnimation::TransitionAnimation(const std::weak_ptr<Context>& context) : KeyFrameAnimation<float>(context) {
    mAnimationType = ANIMATION_TYPE_TRANSITION;
    if (std::shared_ptr<Context> c = context.lock()) {
        const RectInt& viewport = c->getLastViewport();
        mTransitionModel = TransitionModel::create(context, kTransitionShapeName, static_cast<float>(viewport.width),
                                                   static_cast<float>(viewport.height));
    }
}

TransitionAnimation::~TransitionAnimation() = default;

void TransitionAnimation::setTargets(const std::weak_ptr<Model>& first, const std::weak_ptr<Model>& second) {
    mTarget = first;
    mSecondTarget = second;
}

void TransitionAnimation::setTransitionTarget(TransitionTarget target) {
    // The mode and the current target change together: NONE leaves no current target, which is
    // enough to make checkAnimatable refuse.
    mTransitionTarget = target;
    std::weak_ptr<Model> other;
    if (target == TRANSITION_TARGET_INCOMING) {
        mCurrentTarget = mSecondTarget;
        other = mTarget;
    } else if (target == TRANSITION_TARGET_OUTGOING) {
        mCurrentTarget = mTarget;
        other = mSecondTarget;
    } else {
        mCurrentTarget.reset();
        return;
    }
    // Items can be removed while the transition is attached.
    std::shared_ptr<Model> otherModel = other.lock();
    if (!otherModel) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] other target is nullptr", mName.c_str(), mId);
        return;
    }
    otherModel->setRenderTargetPoolType(RENDER_TARGET_POOL_SECONDARY);
}

bool TransitionAnimation::checkAnimatable(long time, AnimationTypeSet&) {
    // The fold flag and the plane's visibility are reset ahead of the tests, so an early return
    // leaves the plane hidden and no fold from an earlier frame. The link and the filters are
    // touched after the last test, so a refusal does not move the items.
    mFolded = false;
    if (mTransitionModel) mTransitionModel->setVisibility(false);
    std::shared_ptr<Model> current = mCurrentTarget.lock();
    if (!current) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] CurrentTarget is nullptr", mName.c_str(), mId);
        return false;
    }
    std::shared_ptr<Model> first = mTarget.lock();
    std::shared_ptr<Model> second = mSecondTarget.lock();
    if (!first || !second) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] Target is nullptr", mName.c_str(), mId);
        return false;
    }
    if (second->getPadding() != 0) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] secondTarget padding is not 0.", mName.c_str(), mId);
        return false;
    }
    const long half = mDuration / 2;
    // With a transition of 1000 ms and a first target of 3000 ms, the outgoing half is refused up
    // to time 2500 and runs from 2501, and the incoming half runs from 0 to 500 inclusive.
    if (mTransitionTarget == TRANSITION_TARGET_OUTGOING && first->getDuration() - half >= time) return false;
    if (mTransitionTarget == TRANSITION_TARGET_INCOMING && time > half) return false;
    // A negative length is refused like 0.
    if (mDuration <= 0) {
        ZUG_LOGD("[%s] %s [name: %s, id] : %d duration is 0", mName.c_str(), mId);
        return false;
    }
    if (!mTransitionModel) return false;
    mTransitionModel->setVisibility(true);
    // The plane gets a weak reference while this object holds the plane by a shared one, so the
    // two do not keep each other alive.
    mTransitionModel->setTransitionAnimation(weak_from_this());
    bind();
    return true;
}

bool TransitionAnimation::animate(long time, AnimationTypeSet& animatedTypes) {
    if (!checkAnimatable(time, animatedTypes)) {
        mTransitionTarget = TRANSITION_TARGET_NONE;
        mCurrentTarget.reset();
        return false;
    }
    // Both halves share one local time line from 0 to mDuration. With 1000 ms and a first target
    // of 3000 ms, outgoing time 2750 gives 250 and incoming time 100 gives 600.
    const long half = mDuration / 2;
    long localTime;
    if (mTransitionTarget == TRANSITION_TARGET_INCOMING) {
        localTime = std::min(time + half, mDuration);
    } else {
        // Mode NONE does not get here: it has no current target, so checkAnimatable has refused
        // already.
        std::shared_ptr<Model> current = mCurrentTarget.lock();
        localTime = std::max(0L, time - (current->getDuration() - half));
    }
    mAnimationStatus = ANIMATION_STATUS_RUNNING;
    // Transitions send no progress task, so none is made.
    KeyFrameAnimation<float>::setInterpolatedValue(localTime, nullptr);
    // The incoming half gets here at its last accepted time: 1000 ms at time 500 gives 500 + 500 =
    // 1000.
    if (localTime == mDuration) mAnimationStatus = ANIMATION_STATUS_FINISHED;
    return true;
}

// Reached through the base overload that animate calls. The two key values are ignored, as the
// progress itself is the result.
void TransitionAnimation::setInterpolatedValue(long localTime, float progress, const float&, const float&,
                                               const std::shared_ptr<VUVurevoruvo::Task>&) {
    mWeight = progress;
    ZUG_LOGD("[%s] %s [name: %s, id : %d] normalizeTime : %f, interpolatedTime : %f, currentTime : %ld",
             mName.c_str(), mId, progress, progress, localTime);
}

void TransitionAnimation::bind() {
    moveToPass(mTarget, RENDER_FILTER_TRANSITION, RENDER_FILTER_MAIN);
    moveToPass(mSecondTarget, RENDER_FILTER_TRANSITION, RENDER_FILTER_MAIN);
}

void TransitionAnimation::unbind() {
    for (const std::weak_ptr<Model>* weak : {&mTarget, &mSecondTarget}) {
        moveToPass(*weak, RENDER_FILTER_MAIN, RENDER_FILTER_TRANSITION);
        if (std::shared_ptr<Model> model = weak->lock()) model->setActive(false);
    }
}

// Overrides call this last. It takes both items out of the transition pass, so they are not drawn
// off screen again until another setTransitionTarget and animate succeed.
void TransitionAnimation::render() {
    unbind();
    mTransitionTarget = TRANSITION_TARGET_NONE;
    mCurrentTarget.reset();
}

void TransitionAnimation::renderFolded(DisplayColorType displayColorType) {
    mFolded = false;
    std::shared_ptr<Model> first = mTarget.lock();
    std::shared_ptr<Model> second = mSecondTarget.lock();
    if (first && second) {
        // Both are opaque where they draw and cover the plane: the first's draw replaces what the target held,
        // as the composition's opaque output did.
        if (mWeight < 1.0f) first->render(nullptr, true, MODEL_RENDER_WORLD, displayColorType);
        // At weight 0.25 the first item is drawn in full and the second over it with alpha 0.25,
        // leaving 0.75 of the first and 0.25 of the second. At 0 or 1 the hidden item's draw is
        // skipped.
        if (mWeight >= 1.0f) {
            second->render(nullptr, true, MODEL_RENDER_WORLD, displayColorType);
        } else if (mWeight > 0.0f) {
            second->renderWithConstantAlpha(mWeight, MODEL_RENDER_WORLD, displayColorType);
        }
    }
    // The qualified call bypasses the subclass's render, which would put the off-screen textures
    // on the material although this frame drew nothing into them.
    TransitionAnimation::render();
}

// The plane's visibility doubles as the running flag. The base render leaves it alone, so the
// answer can stay true after the draw until the next checkAnimatable.
bool TransitionAnimation::isAnimating() const { return mTransitionModel && mTransitionModel->isVisible(); }

void TransitionAnimation::prepareMaterial() {
    // Setting the material again would look its program up again each frame.
    if (mTransitionModel && mTransitionModel->getMaterial() != mTransitionMaterial) {
        mTransitionModel->setMaterial(mTransitionMaterial);
    }
    // Set before the context test, so the weight is current even when the textures cannot be
    // looked up.
    mTransitionMaterial->setWeight(mWeight);
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !context->getFrameBufferManager()) return;
    FrameBufferManager& manager = *context->getFrameBufferManager();
    if (std::shared_ptr<Texture2D> first = frameBufferTexture(manager, kFirstFrameBuffer)) {
        mTransitionMaterial->setFirstTexture(first);
    }
    if (std::shared_ptr<Texture2D> second = frameBufferTexture(manager, kSecondFrameBuffer)) {
        mTransitionMaterial->setSecondTexture(second);
    }
}

bool TransitionAnimation::layerBoundary(TransitionBoundary& out) {
    std::shared_ptr<Node> parent = mParentModel.lock();
    std::shared_ptr<Context> context = mContext.lock();
    if (!parent || !context || !context->getCamera()) {
        ZUG_LOGE("[%s] %s [name: %s, id : %d] parent or context is nullptr, frame skipped", mName.c_str(), mId);
        if (mTransitionModel) mTransitionModel->setVisibility(false);
        return false;
    }
    ZUMath::Matrix world = parent->getWorldMatrix();
    // Elements 12 to 14 are the translation. They and the half sizes below go through the same
    // conversion, so centre and extent are in one unit.
    world[12] = context->worldCoordX(world[12]);
    world[13] = context->worldCoordY(world[13]);
    world[14] = context->worldCoordZ(world[14]);
    const ZUMath::Matrix m = (context->getProjectionMatrix() * context->getCamera()->getViewMatrix()) * world;
    const float halfW = context->worldCoordX(parent->getWidth() * kHalf);
    const float halfH = context->worldCoordY(parent->getHeight() * kHalf);
    // Elements 0 and 5 scale x and y, so an edge is the centre plus or minus the scaled half size:
    // m[12] = 0.25, halfW = 1 and m[0] = 0.5 give left -0.25 and right 0.75.
    out.top = m[13] + halfH * m[5];
    out.bottom = m[13] - halfH * m[5];
    out.left = m[12] - halfW * m[0];
    out.right = m[12] + halfW * m[0];
    return true;
}

FadeAnimation::FadeAnimation(const std::weak_ptr<Context>& context) : TransitionAnimation(context) {
    mTransitionType = TRANSITION_TYPE_FADE;
    mTransitionMaterial = FadeMaterial::create(context);
}

void FadeAnimation::render() {
    SUBCLASS_LOGD("FadeAnimation", "[%s] %s, AnimationWeight : %f", mWeight);
    prepareMaterial();
    TransitionAnimation::render();
}

DissolveAnimation::DissolveAnimation(const std::weak_ptr<Context>& context) : TransitionAnimation(context) {
    // TransitionRenderPass::fold accepts this type and no other, so the value decides whether a
    // frame may skip the off-screen draws.
    mTransitionType = TRANSITION_TYPE_DISSOLVE;
    mTransitionMaterial = DissolveMaterial::create(context);
}

void DissolveAnimation::render() {
    SUBCLASS_LOGD("DissolveAnimation", "[%s] %s, AnimationWeight : %f", mWeight);
    prepareMaterial();
    TransitionAnimation::render();
}

SlideAnimation::SlideAnimation(const std::weak_ptr<Context>& context) : TransitionAnimation(context) {
    mTransitionType = TRANSITION_TYPE_SLIDE;
    mTransitionMaterial = SlideMaterial::create(context);
}

void SlideAnimation::render() {
    SUBCLASS_LOGD("SlideAnimation", "[%s] %s");
    // The cast relies on the constructor having made a SlideMaterial; a subclass that replaced the
    // material with another kind would break it.
    auto* material = static_cast<SlideMaterial*>(mTransitionMaterial.get());
    material->setSlideType(mSlideType);
    prepareMaterial();
    TransitionBoundary b;
    // On failure the material keeps its earlier edges and the plane is hidden. The base render
    // still runs, so both items return to the main pass.
    if (layerBoundary(b)) material->setSlideBoundary(b.top, b.bottom, b.left, b.right);
    TransitionAnimation::render();
}

WipeAnimation::WipeAnimation(const std::weak_ptr<Context>& context) : TransitionAnimation(context) {
    mTransitionType = TRANSITION_TYPE_WIPE;
    mTransitionMaterial = WipeMaterial::create(context);
}

void WipeAnimation::render() {
    SUBCLASS_LOGD("WipeAnimation", "[%s] %s");
    auto* material = static_cast<WipeMaterial*>(mTransitionMaterial.get());
    material->setWipeType(mWipeType);
    prepareMaterial();
    TransitionBoundary b;
    // The edges are worked out anew for each draw, so the wipe follows a layer that moves or
    // changes size during the transition.
    if (layerBoundary(b)) material->setWipeBoundary(b.top, b.bottom, b.left, b.right);
    TransitionAnimation::render();
}

}  // namespace ZUGraphics
