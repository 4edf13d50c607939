/*
 * Keeps animations findable by id in one map and, separately, steps those attached to the UI list,
 * so registering an animation does not make it run. Each animate call passes the time to the
 * listed animations, drops the finished ones and, with the list empty, reports the end through
 * notifyAnimationListener. The listener is held weakly and locked anew for each task, so it may go
 * away at any time.
 */
#include "AnimationManager.h"

#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/ZuGraphics.h"

#include <algorithm>

#define LOG_TAG "AnimationManager"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kFinishTaskId = -1;
constexpr float kFinishTaskValue = 1.0f;
}  // namespace

void AnimationManager::add(const std::shared_ptr<Animation>& animation) {
    if (animation) mAnimationMap.emplace(animation->getId(), animation);
}

bool AnimationManager::remove(int id) { return mAnimationMap.erase(id) != 0; }

std::shared_ptr<Animation> AnimationManager::get(int id) const {
    auto it = mAnimationMap.find(id);
    return it == mAnimationMap.end() ? nullptr : it->second;
}

void AnimationManager::attachUIAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) return;
    mUIAnimationList.push_back(animation);
    ZUG_LOGD("[%s] %s id : %d", animation->getId());
}

// A null argument ends at the search, because attachUIAnimation lets no null into the list; getId
// is reached only for an entry that was found.
void AnimationManager::detachUIAnimation(const std::shared_ptr<Animation>& animation) {
    auto it = std::find(mUIAnimationList.begin(), mUIAnimationList.end(), animation);
    if (it == mUIAnimationList.end()) return;
    mUIAnimationList.erase(it);
    ZUG_LOGD("[%s] %s id : %d", animation->getId());
}

void AnimationManager::clearUIAnimations() {
    mUIAnimationList.clear();
    ZUG_LOGD("[%s] %s");
}

void AnimationManager::animate(long time) {
    ZUG_LOGD("[%s] %s");
    // Animations stepped in one call share this set; clearing it keeps the types of the previous
    // call from carrying over.
    mAnimatedTypes.clear();
    for (const std::shared_ptr<Animation>& animation : mUIAnimationList) animation->animate(time, mAnimatedTypes);
    // Every entry of an animation that ended this call goes.
    mUIAnimationList.remove_if([](const std::shared_ptr<Animation>& animation) {
        return animation->getAnimationStatus() == ANIMATION_STATUS_FINISHED;
    });
    // A list that was already empty before the call also passes this point, so each call with
    // nothing attached sends the finish task again.
    if (!mUIAnimationList.empty()) return;
    ZUG_LOGD("[%s] %s finish");
    auto task = std::make_shared<VUVurevoruvo::Task>();
    task->setInt("status", ANIMATION_STATUS_FINISHED);
    task->setInt("id", kFinishTaskId);
    task->setFloat("value", kFinishTaskValue);
    task->setInt("type", ANIMATION_TYPE_NONE);
    notifyAnimationListener(task);
}

void AnimationManager::notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    // The cast gives null for a live handler of another type too, which is then treated like an
    // expired one.
    std::shared_ptr<ZuGraphics> engine = std::dynamic_pointer_cast<ZuGraphics>(mAnimationListener.lock());
    if (!engine) {
        ZUG_LOGD("[%s] %s listener is nullptr");
        return;
    }
    engine->notifyAnimationListener(task);
}

}  // namespace ZUGraphics
