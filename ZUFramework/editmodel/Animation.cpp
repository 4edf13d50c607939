/*
 * Copies animation state between objects and ties each concrete animation class to its type
 * constant. An update enters through KeyFrameAnimation::update in the header, passes through
 * Animation::update to Element::update, and after that copies the kind's own fields and rebuilds
 * the key frames. A free helper detaches a list of animations from their first targets through the
 * context's animation manager.
 */
#include "editmodel/Animation.h"

#include "editmodel/IdList.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

// Ids that do not lead to an Animation are skipped, because the cast then yields null. Only the
// target id goes back to -1; the first target type, the times and the key frames keep their
// values.
void clearFirstTargets(const std::vector<int>& animationIds) {
    const std::shared_ptr<AnimationManager> manager = ZuCoreContext::getInstance()->getAnimationManager();
    for (int id : animationIds) {
        auto animation = std::dynamic_pointer_cast<Animation>(manager->get(id));
        if (animation) {
            animation->setFirstTarget(Animation::kNoTarget);
        }
    }
}

Animation::Animation(AnimationType type) : Element(ELEMENT_ANIMATION), mAnimationType(type) {}

Animation::~Animation() = default;

void Animation::update(const std::shared_ptr<Element>& other) {
    // The check stands before the first write, so a rejected source leaves the animation wholly
    // unchanged instead of half copied.
    const Animation* source = sourceAs<Animation>(other, "Animation");
    if (source == nullptr || source == this) {
        return;
    }
    Element::update(other);
    mFirstTarget = source->mFirstTarget;
    mFirstTargetType = source->mFirstTargetType;
    // The type is a copied field too, because setAnimationType can have changed it in the source
    // since construction.
    mAnimationType = source->mAnimationType;
    mAnimationStatus = source->mAnimationStatus;
    mStartTime = source->mStartTime;
    mDuration = source->mDuration;
    mFromLoop = source->mFromLoop;
    mToLoop = source->mToLoop;
    mRepeatCount = source->mRepeatCount;
}

TransformAnimation::TransformAnimation() : KeyFrameAnimation(ANIMATION_TRANSFORM) {}
TransformAnimation::~TransformAnimation() = default;

FilterAnimation::FilterAnimation() : KeyFrameAnimation(ANIMATION_FILTER) {}
FilterAnimation::~FilterAnimation() = default;

ToneAnimation::ToneAnimation() : KeyFrameAnimation(ANIMATION_TONE) {}
ToneAnimation::~ToneAnimation() = default;

AlphaAnimation::AlphaAnimation() : KeyFrameAnimation(ANIMATION_ALPHA) {
    ZUCORE_LOGD(kTagCore, "[%s] AlphaAnimation::%s created.", "AlphaAnimation");
}
AlphaAnimation::~AlphaAnimation() = default;

ClipAnimation::ClipAnimation() : KeyFrameAnimation(ANIMATION_CLIP) {
    ZUCORE_LOGD(kTagCore, "[%s] ClipAnimation::%s created.", "ClipAnimation");
}
ClipAnimation::~ClipAnimation() = default;

WaveAnimation::WaveAnimation() : KeyFrameAnimation(ANIMATION_WAVE) {
    ZUCORE_LOGD("WaveAnimation", "[%s] %s created.", "WaveAnimation");
}
WaveAnimation::~WaveAnimation() = default;

ScaleAnimation::ScaleAnimation() : KeyFrameAnimation(ANIMATION_SCALE) {}
ScaleAnimation::~ScaleAnimation() = default;

RotateAnimation::RotateAnimation() : KeyFrameAnimation(ANIMATION_ROTATE) {}
RotateAnimation::~RotateAnimation() = default;

TranslateAnimation::TranslateAnimation() : KeyFrameAnimation(ANIMATION_TRANSLATE) {}
TranslateAnimation::~TranslateAnimation() = default;

}  // namespace ZUCore
