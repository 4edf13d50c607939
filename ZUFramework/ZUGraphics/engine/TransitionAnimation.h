// The animation of a transition between two neighbouring items. Only what the transition model calls is here so
// far: render, which finishes the transition's drawing state before its plane is drawn. "ZuGraphics" thread only.
#pragma once

#include "Animation.h"

namespace ZUGraphics {

class TransitionAnimation : public Animation {
public:
    explicit TransitionAnimation(const std::weak_ptr<Context>& context) : Animation(context) {
        mAnimationType = ANIMATION_TYPE_TRANSITION;
    }
    // Unbinds the transition's targets and hands them back to the main pass.
    virtual void render() = 0;
};

}  // namespace ZUGraphics
