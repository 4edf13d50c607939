/*
 * Gives each transition class its type on construction and lets slide and wipe copy their own
 * extra setting on update. The shared base constructor marks them all as transition animations,
 * then each derived constructor body sets the specific type.
 */
#include "editmodel/TransitionAnimation.h"

namespace ZUCore {

TransitionAnimation::TransitionAnimation() : KeyFrameAnimation(ANIMATION_TRANSITION) {}
TransitionAnimation::~TransitionAnimation() = default;

FadeAnimation::FadeAnimation() { setTransitionType(TRANSITION_FADE); }
FadeAnimation::~FadeAnimation() = default;

DissolveAnimation::DissolveAnimation() { setTransitionType(TRANSITION_DISSOLVE); }
DissolveAnimation::~DissolveAnimation() = default;

SlideAnimation::SlideAnimation() { setTransitionType(TRANSITION_SLIDE); }
SlideAnimation::~SlideAnimation() = default;

// Stops before changing anything when sourceAs yields null or the source is this object. Otherwise
// the base copies its part first and the slide type follows.
void SlideAnimation::update(const std::shared_ptr<Element>& other) {
    const SlideAnimation* source = sourceAs<SlideAnimation>(other, "SlideAnimation");
    if (source == nullptr || source == this) {
        return;
    }
    TransitionAnimation::update(other);
    mSlideType = source->mSlideType;
}

WipeAnimation::WipeAnimation() { setTransitionType(TRANSITION_WIPE); }
WipeAnimation::~WipeAnimation() = default;

// Takes the same steps as the slide update, with the wipe type as the field the base cannot copy.
void WipeAnimation::update(const std::shared_ptr<Element>& other) {
    const WipeAnimation* source = sourceAs<WipeAnimation>(other, "WipeAnimation");
    if (source == nullptr || source == this) {
        return;
    }
    TransitionAnimation::update(other);
    mWipeType = source->mWipeType;
}

}  // namespace ZUCore
