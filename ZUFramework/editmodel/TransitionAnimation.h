// Transition animations: a blend from one item (the first target) into another (the second target) with float
// progress key frames: fade, dissolve, slide and wipe. Written on the controller thread, read by the engines.
#pragma once

#include "editmodel/Animation.h"

namespace ZUCore {

class TransitionAnimation : public KeyFrameAnimation<TransitionAnimation, float> {
public:
    static constexpr const char* kKindName = "TransitionAnimation";

    TransitionAnimation();
    ~TransitionAnimation() override;

    TransitionType getTransitionType() const { return mTransitionType; }
    void setTransitionType(TransitionType type) { mTransitionType = type; }
    int getSecondTarget() const { return mSecondTarget; }
    void setSecondTarget(int target) { mSecondTarget = target; }
    // Sets both targets; the first target type is kept.
    void setTargets(int first, int second) {
        setFirstTarget(first);
        mSecondTarget = second;
    }

    // Used by update: the source may be any transition class.
    void copyKindFields(const TransitionAnimation& source) {
        mSecondTarget = source.mSecondTarget;
        mTransitionType = source.mTransitionType;
    }

private:
    int mSecondTarget = kNoTarget;
    TransitionType mTransitionType = TRANSITION_NONE;
};

class FadeAnimation : public TransitionAnimation {
public:
    FadeAnimation();
    ~FadeAnimation() override;
};

class DissolveAnimation : public TransitionAnimation {
public:
    DissolveAnimation();
    ~DissolveAnimation() override;
};

class SlideAnimation : public TransitionAnimation {
public:
    SlideAnimation();
    ~SlideAnimation() override;

    // The transition's update, then the slide type; the source must be a SlideAnimation.
    void update(const std::shared_ptr<Element>& other) override;

    SlideType getSlideType() const { return mSlideType; }
    void setSlideType(SlideType type) { mSlideType = type; }

private:
    SlideType mSlideType = static_cast<SlideType>(0);
};

class WipeAnimation : public TransitionAnimation {
public:
    WipeAnimation();
    ~WipeAnimation() override;

    // The transition's update, then the wipe type; the source must be a WipeAnimation.
    void update(const std::shared_ptr<Element>& other) override;

    WipeType getWipeType() const { return mWipeType; }
    void setWipeType(WipeType type) { mWipeType = type; }

private:
    WipeType mWipeType = static_cast<WipeType>(0);
};

}  // namespace ZUCore
