// Keeps a layer's items and transitions and tells processors whether they changed. Adding or
// removing items and attaching or detaching transitions raise mRelationDirty, and updateDirty()
// raises mStatusDirty; isDirty() joins these flags with those of the items, and resetDirty()
// clears them. updateDirty() compares against the stored volume, so it has to run before
// setVolume() stores the new one. The mutex isn't recursive, so a method holding it calls
// resetDirtyLocked() and not resetDirty().
#define LOG_TAG "InputMediaLayer"
#include "ROVivazevazo/Storage/InputMediaLayer.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"

namespace ROVivazevazo {

namespace {

const char* processorName(ProcessorType type) { return type == PROCESSOR_VIDEO ? "Video" : "Audio"; }

bool isVideoKind(const InputMediaItem& item) {
    return item.getType() == INPUT_ITEM_VIDEO || item.getType() == INPUT_ITEM_PORTRAIT_VIDEO;
}

}  // namespace

InputMediaLayer::InputMediaLayer(int32_t layerType) : mLayerType(layerType) {}

InputMediaLayer::~InputMediaLayer() {
    // The items are moved out under the lock and released after it, so item destructors don't run
    // while the layer's mutex is held.
    MediaItemList items;
    {
        std::lock_guard<std::mutex> l(mLock);
        items.swap(mItems);
    }
    items.clear();
    mTransitions.clear();
}

bool InputMediaLayer::needUpdate(ProcessorType type) {
    logDirtyQuestion("needUpdate", type);
    return false;
}

void InputMediaLayer::logDirtyQuestion(const char* operation, ProcessorType type) const {
    MM_LOGD_AS(operation, "[%s] %s enter layer[%d] processorType : %s", mID, processorName(type));
}

void InputMediaLayer::setVolume(int32_t volume) {
    const int32_t clamped = std::clamp(volume, 0, kMaxVolume);
    if (clamped != volume) {
        MM_LOGE("[%s] %s layer[%d] volume %d out of range, clamped to %d", mID, volume, clamped);
    }
    mVolume = clamped;
}

void InputMediaLayer::setStatusDirty(bool dirty) {
    std::lock_guard<std::mutex> l(mLock);
    mStatusDirty = dirty;
}

void InputMediaLayer::setRelationDirty(bool dirty) {
    std::lock_guard<std::mutex> l(mLock);
    mRelationDirty = dirty;
}

// Clamping the incoming volume the way setVolume() does keeps a stored 100 against a requested 150
// from counting as a change. The flag is raised here but never lowered.
void InputMediaLayer::updateDirty(const MediaLayerDirtyParam& param) {
    std::lock_guard<std::mutex> l(mLock);
    if (std::clamp(param.volume, 0, kMaxVolume) != mVolume) mStatusDirty = true;
}

void InputMediaLayer::addMediaItem(const MediaItemList& items, int index) {
    std::lock_guard<std::mutex> l(mLock);
    // Returning before the flag is set keeps an empty batch from marking the layer changed.
    if (items.empty()) return;
    auto at = index >= 0 && index < static_cast<int>(mItems.size()) ? mItems.begin() + index : mItems.end();
    mItems.insert(at, items.begin(), items.end());
    mRelationDirty = true;
}

void InputMediaLayer::removeMediaItem(int id) {
    std::lock_guard<std::mutex> l(mLock);
    // Null entries are skipped, and just the first item with the id goes. An unknown id leaves the
    // flag as it was.
    auto it = std::find_if(mItems.begin(), mItems.end(), [id](const auto& item) { return item && item->getID() == id; });
    if (it == mItems.end()) {
        MM_LOGE("[%s] %s fail to remove item. item[%d] doesn't exist on layer[%d]", id, mID);
        return;
    }
    mItems.erase(it);
    mRelationDirty = true;
}

void InputMediaLayer::clearMediaItemList() {
    std::lock_guard<std::mutex> l(mLock);
    mItems.clear();
}

void InputMediaLayer::attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition) {
    if (!transition) return;
    std::lock_guard<std::mutex> l(mLock);
    transition->setAttach(true);
    mRelationDirty = true;
    // There is no duplicate test: a transition attached twice is listed twice, and detaching it
    // removes both entries, since remove() drops all equal pointers.
    mTransitions.push_back(transition);
}

void InputMediaLayer::detachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition) {
    if (!transition) return;
    std::lock_guard<std::mutex> l(mLock);
    transition->setAttach(false);
    mRelationDirty = true;
    mTransitions.remove(transition);
}

void InputMediaLayer::clearTransitionAnimations() {
    std::lock_guard<std::mutex> l(mLock);
    mTransitions.clear();
}

std::shared_ptr<TransitionAnimation> InputMediaLayer::findTransitionAnimation(
    const std::shared_ptr<InputMediaItem>& first, const std::shared_ptr<InputMediaItem>& second) {
    std::lock_guard<std::mutex> l(mLock);
    // Without this test a null argument would match a transition whose weak target has expired, as
    // lock() then gives null too.
    if (!first || !second) return nullptr;
    for (const auto& t : mTransitions) {
        if (!t || !t->isValid()) continue;
        // Compares the objects themselves and their order, so the same pair with its arguments
        // swapped doesn't match.
        if (t->getFirstTarget().lock() == first && t->getSecondTarget().lock() == second) return t;
    }
    return nullptr;
}

std::shared_ptr<TransitionAnimation> InputMediaLayer::findFirstTransitionAnimation(
    const std::shared_ptr<InputMediaItem>& item) {
    std::lock_guard<std::mutex> l(mLock);
    if (!item) return nullptr;
    MM_LOGD("[%s] %s animationList size = %lu, firstTarget id = %d", static_cast<unsigned long>(mTransitions.size()),
            item->getID());
    for (const auto& t : mTransitions) {
        if (!t || !t->isValid()) continue;
        auto target = t->getFirstTarget().lock();
        // Matches by id, unlike findTransitionAnimation(), so a clone of the item, which keeps the
        // id, also finds the transition. An expired target gives null and is passed over.
        if (target && target->getID() == item->getID()) {
            MM_LOGD("[%s] %s animation id = %d targetItem id = %d", t->getId(), target->getID());
            return t;
        }
    }
    return nullptr;
}

std::shared_ptr<TransitionAnimation> InputMediaLayer::findSecondTransitionAnimation(
    const std::shared_ptr<InputMediaItem>& item) {
    std::lock_guard<std::mutex> l(mLock);
    if (!item) return nullptr;
    MM_LOGD("[%s] %s animationList size = %lu secondTarget id = %d", static_cast<unsigned long>(mTransitions.size()),
            item->getID());
    for (const auto& t : mTransitions) {
        if (!t || !t->isValid()) continue;
        auto target = t->getSecondTarget().lock();
        if (target && target->getID() == item->getID()) return t;
    }
    return nullptr;
}

void InputMediaLayer::resetDirtyLocked() {
    mStatusDirty = false;
    mRelationDirty = false;
    for (const auto& item : mItems) {
        // setDirty() takes the item's mutex while the layer's is held, which follows the lock
        // order, and also clears the flag of the item's content.
        if (item) item->setDirty(false);
    }
}

void InputMediaLayer::resetDirty() {
    MM_LOGD("[%s] %s enter layer[%d]", mID);
    std::lock_guard<std::mutex> l(mLock);
    resetDirtyLocked();
}

// A relation change or special-shot dirt on a video or portrait item counts for both processors.
// The status flag and an item's own dirty flag count just for the non-video side: after a volume
// change alone the answer is false for PROCESSOR_VIDEO and true for PROCESSOR_AUDIO.
bool InputVideoLayer::isDirty(ProcessorType type) {
    logDirtyQuestion("isDirty", type);
    std::lock_guard<std::mutex> l(mLock);
    if (mRelationDirty) return true;
    if (type != PROCESSOR_VIDEO && mStatusDirty) return true;
    for (const auto& item : mItems) {
        if (!item) continue;
        if (isVideoKind(*item) && item->isDirtyOnSpecialShot()) return true;
        if (type != PROCESSOR_VIDEO && item->isDirty()) return true;
    }
    return false;
}

// Repeats the base steps in one locked section, since calling the base version under the lock
// would deadlock. The special-shot flags need their own pass; left set, they would keep isDirty()
// true.
void InputVideoLayer::resetDirty() {
    MM_LOGD("[%s] %s enter layer[%d]", getID());
    std::lock_guard<std::mutex> l(mLock);
    resetDirtyLocked();
    for (const auto& item : mItems) {
        if (item && isVideoKind(*item)) item->setDirtyOnSpecialShot(false);
    }
}

bool InputVideoLayer::needUpdate(ProcessorType type) {
    logDirtyQuestion("needUpdate", type);
    if (type != PROCESSOR_VIDEO) return false;
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& item : mItems) {
        if (!item || item->getType() != INPUT_ITEM_PORTRAIT_VIDEO) continue;
        // The cast guards against an item that reports the portrait type without being an
        // InputPortraitVideoItem.
        auto portrait = std::dynamic_pointer_cast<InputPortraitVideoItem>(item);
        if (portrait && portrait->getDirtyonPortraitVideo() >= 1) return true;
    }
    return false;
}

// Uses type just for the log: a relation, status or item flag answers true for either processor.
bool InputAudioLayer::isDirty(ProcessorType type) {
    logDirtyQuestion("isDirty", type);
    std::lock_guard<std::mutex> l(mLock);
    if (mRelationDirty || mStatusDirty) return true;
    for (const auto& item : mItems) {
        if (item && item->isDirty()) return true;
    }
    return false;
}

}  // namespace ROVivazevazo
