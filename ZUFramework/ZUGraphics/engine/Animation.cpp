/*
 * Steps one animation through a frame. checkAnimatable decides whether it runs and claims its type
 * in the caller's set; animate then clamps the time, lets the subclass apply the value through
 * setInterpolatedValue, and sends a task with the outcome. mAnimationStatus survives between
 * frames and decides whether a time outside the interval still gets one last update.
 */
#include "Animation.h"

#include "AnimationManager.h"
#include "Context.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/scene/Shape.h"

#include <algorithm>

#define LOG_TAG "Animation"
#include "GraphicsLog.h"

namespace ZUGraphics {

Animation::~Animation() = default;

bool Animation::animate(long time, AnimationTypeSet& animatedTypes) {
    if (!checkAnimatable(time, animatedTypes)) return false;
    if (mIsFBOAnimation) setEnableFBOAnimation();
    const long end = mStartTime + mDuration;
    // With start 1000 and duration 500, a frame at 1600 is clamped to 1500, so the end value is
    // applied even if no frame hit the end exactly.
    const long clamped = std::min(end, std::max(mStartTime, time));
    auto task = std::make_shared<VUVurevoruvo::Task>();
    mAnimationStatus = ANIMATION_STATUS_RUNNING;
    setInterpolatedValue(clamped - mStartTime, task);
    if (clamped == end) {
        mAnimationStatus = ANIMATION_STATUS_FINISHED;
        notifyAnimationListener(ANIMATION_STATUS_FINISHED, task);
    }
    if (mAnimationStatus == ANIMATION_STATUS_RUNNING) notifyAnimationListener(ANIMATION_STATUS_RUNNING, task);
    // At the start value the animation counts as not started, after a task that said it ran.
    if (clamped == mStartTime) mAnimationStatus = ANIMATION_STATUS_RESET;
    return true;
}

bool Animation::checkAnimatable(long time, AnimationTypeSet& animatedTypes) {
    // Once another animation has claimed the type, this one must have passed its start, or its
    // start value would overwrite the other's result. Unclaimed, one that has already run is still
    // let through after a jump back: it applies its start value once and returns to RESET.
    if (animatedTypes.count(mAnimationType)) {
        if (mStartTime >= time) return false;
    } else if (mAnimationStatus == ANIMATION_STATUS_RESET && mStartTime >= time) {
        return false;
    }
    // The end value was already applied; the strict comparison still lets a frame exactly at the
    // end apply it again.
    if (mAnimationStatus == ANIMATION_STATUS_FINISHED && mStartTime + mDuration < time) return false;
    // A negative length is refused like 0: it would end before it starts.
    if (mDuration <= 0) {
        ZUG_LOGD("[%s] %s [name: %s, id] : %d duration is 0", mName.c_str(), mId);
        return false;
    }
    if (!mTarget.lock()) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] Target is nullptr", mName.c_str(), mId);
        return false;
    }
    animatedTypes.insert(mAnimationType);
    return true;
}

void Animation::setEnableFBOAnimation() {
    ZUG_LOGD("[%s] %s [name: %s, id : %d] ", mName.c_str(), mId);
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    // Only a Shape has its own switch for this; other models just get the render flag below.
    if (auto* shape = dynamic_cast<Shape*>(target.get())) shape->setEnableFBO(true);
    target->setUsingFBORender(true);
}

void Animation::notifyAnimationListener(AnimationStatus status, const std::shared_ptr<VUVurevoruvo::Task>& task) {
    task->setInt("status", status);
    task->setInt("type", mAnimationType);
    task->setInt("id", mId);
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<AnimationManager> manager = context ? context->getAnimationManager() : nullptr;
    if (!manager) {
        ZUG_LOGD("[%s] %s [name: %s, id : %d] context is gone, task dropped", mName.c_str(), mId);
        return;
    }
    manager->notifyAnimationListener(task);
}

}  // namespace ZUGraphics
