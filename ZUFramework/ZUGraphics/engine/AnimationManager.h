// The context's registry of animations by id, the list of UI animations that the engine's display-tick loop
// steps, and the relay of progress tasks to the graphics engine object. "ZuGraphics" thread only.
#pragma once

#include "Animation.h"

#include <list>
#include <map>
#include <memory>

namespace VUVurevoruvo {
class TaskHandler;
}

namespace ZUGraphics {

class AnimationManager {
public:
    explicit AnimationManager(const std::weak_ptr<Context>& context) : mContext(context) {}

    // Keeps the animation already registered under the id.
    void add(const std::shared_ptr<Animation>& animation);
    bool remove(int id);
    std::shared_ptr<Animation> get(int id) const;

    // Appends without a duplicate check.
    void attachUIAnimation(const std::shared_ptr<Animation>& animation);
    // Removes the first entry holding the animation.
    void detachUIAnimation(const std::shared_ptr<Animation>& animation);
    void clearUIAnimations();
    // Steps the UI animations with one shared type set, drops the finished ones, and sends the finish task
    // ("status" 4, "id" −1, "value" 1.0, "type" 0) whenever the list ends empty.
    void animate(long time);

    // Hands the task to the listener, the graphics engine object; dropped without one.
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void setAnimationListener(const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener) { mAnimationListener = listener; }

private:
    std::weak_ptr<Context> mContext;
    std::map<int, std::shared_ptr<Animation>> mAnimationMap;
    std::weak_ptr<VUVurevoruvo::TaskHandler> mAnimationListener;
    std::list<std::shared_ptr<Animation>> mUIAnimationList;
    AnimationTypeSet mAnimatedTypes;
};

}  // namespace ZUGraphics
