/*
 * Holds a transition's two clips and works out from them when it starts and whether it still
 * applies. The targets are weak, so readers copy the pointer under mTargetLock and then lock the
 * copy into a shared pointer, which keeps the clip alive while its fields are read.
 */
#include "ROVivazevazo/Storage/Animation.h"

#include <log/log.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int kGoneTargetId = -999;
constexpr int64_t kHalf = 2;

int idOf(const std::shared_ptr<InputMediaItem>& item) { return item ? item->getID() : kGoneTargetId; }
}  // namespace

void Animation::setTarget(const std::weak_ptr<InputMediaItem>& target) {
    std::lock_guard<std::mutex> l(mTargetLock);
    mTarget = target;
}

std::weak_ptr<InputMediaItem> Animation::getTarget() const {
    std::lock_guard<std::mutex> l(mTargetLock);
    return mTarget;
}

int64_t Animation::getStartTimeMS() const {
    auto first = getTarget().lock();
    if (!first) {
        MM_LOGE("[%s] %s firstTarget is nullptr");
        return 0;
    }
    // Centres the transition on the first clip's end: a clip at 1000 ms lasting 4000 ms with a 600
    // ms transition gives 1000 + 4000 - 300 = 4700. Integer division drops the half of an odd
    // duration, so 601 gives 300 too.
    return first->getAbsoluteTime() + first->getDuration() - getDurationMS() / kHalf;
}

void TransitionAnimation::setTargets(const std::weak_ptr<InputMediaItem>& first,
                                     const std::weak_ptr<InputMediaItem>& second) {
    // mTargetLock must not be held here: both setters take it themselves and std::mutex is not
    // recursive.
    setTarget(first);
    setSecondTarget(second);
}

void TransitionAnimation::setSecondTarget(const std::weak_ptr<InputMediaItem>& second) {
    std::lock_guard<std::mutex> l(mTargetLock);
    mSecondTarget = second;
}

std::weak_ptr<InputMediaItem> TransitionAnimation::getSecondTarget() const {
    std::lock_guard<std::mutex> l(mTargetLock);
    return mSecondTarget;
}

bool TransitionAnimation::isValid() const {
    auto first = getFirstTarget().lock();
    auto second = getSecondTarget().lock();
    if (first && first->getID() >= 0 && second && second->getID() >= 0) return true;
    MM_LOGW("[%s] %s transitionAnimation[%d] is invalid firstTarget is item[%d], secondTarget is item[%d]", getId(),
            idOf(first), idOf(second));
    return false;
}

bool TransitionAnimation::checkValidTargets(const std::weak_ptr<InputMediaItem>& first,
                                            const std::weak_ptr<InputMediaItem>& second) const {
    auto a = first.lock();
    auto b = second.lock();
    auto ownFirst = getFirstTarget().lock();
    auto ownSecond = getSecondTarget().lock();
    if (!a || !b || !ownFirst || !ownSecond) return false;
    // Clips match by id, not by pointer, so another object with the same id counts as the same
    // target.
    return ownFirst->getID() == a->getID() && ownSecond->getID() == b->getID();
}

}  // namespace ROVivazevazo
