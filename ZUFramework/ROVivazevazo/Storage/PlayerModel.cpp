// Turns element ids into layers and items through the context's managers and links them: layers
// into the map held here, items into their layer. Edits of the map happen under mLock and end by
// publishing a fresh copy, which the look-ups by id or key read without taking mLock. Removal
// detaches first and drops the manager's entry last, because detaching needs that entry. The
// passes over attached layers hold mLock and take layer and item locks inside it.
// updateAbsoluteTime has to follow edits of a layer's items, since it decides which item counts as
// the last one.
#define LOG_TAG "PlayerModel"
#include "ROVivazevazo/Storage/PlayerModel.h"

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {

// The same key finds a layer in the layer manager and in mMediaLayerMap, so the two must keep
// using this one builder.
std::string layerKey(int id) { return CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, id); }
std::string itemKey(int id) { return CoreConverter::requestKey(ZUCore::ELEMENT_ITEM, id); }

// For logs: a layer type other than LAYER_VIDEO is reported as "Audio".
const char* layerTypeName(const InputMediaLayer& layer) { return layer.getLayerType() == LAYER_VIDEO ? "Video" : "Audio"; }

// The layer's transitions, copied under its lock.
TransitionAnimationList transitionsOf(InputMediaLayer& layer) {
    // The returned copy is built before the guard is released, so callers can walk it without
    // holding the layer lock, and its shared pointers keep the transitions alive meanwhile.
    std::lock_guard<std::mutex> l(layer.getLock());
    return layer.getTransitionAnimationList();
}

// The window is half open: with start 1000 and duration 500, times 1000 to 1499 are inside and
// 1500 is not. A zero duration matches no time.
bool inWindow(const TransitionAnimation& t, int64_t timeMs) {
    const int64_t start = t.getStartTimeMS();
    return start <= timeMs && timeMs < start + t.getDurationMS();
}

}  // namespace

// The snapshot starts as an empty map rather than null, so look-ups made before the first attach
// can dereference it.
PlayerModel::PlayerModel(const std::weak_ptr<MultimediaContext>& context)
    : mContext(context), mSnapshot(std::make_shared<MediaLayerMap>()) {
    mMediaLayerMap.max_load_factor(1.0f);
}

PlayerModel::~PlayerModel() {
    std::lock_guard<std::mutex> l(mLock);
    mMediaLayerMap.clear();
}

// Copies the map but not the layers: both maps share the same layer objects, so a change inside a
// layer shows through an old snapshot, while a change of membership needs a new one.
void PlayerModel::publishSnapshotLocked() {
    // The copy is made before mSnapshotLock is taken, so readers are held up just for the pointer
    // assignment.
    auto copy = std::make_shared<const MediaLayerMap>(mMediaLayerMap);
    std::lock_guard<std::mutex> l(mSnapshotLock);
    mSnapshot = copy;
}

// The caller's shared pointer keeps this map alive and unchanged while it iterates, even if a
// newer one is published meanwhile; it may therefore still list a layer that has just been
// detached.
std::shared_ptr<const MediaLayerMap> PlayerModel::snapshot() const {
    std::lock_guard<std::mutex> l(mSnapshotLock);
    return mSnapshot;
}

// Ids without a matching layer or item are logged and skipped without failing the call: children
// 4, 5, 6 with 5 unknown attach 4 and 6. False means that the context or a manager is gone, the
// parent layer is unknown or the parent type is unsupported.
bool PlayerModel::attachElement(int parentType, int parentId, const std::shared_ptr<std::vector<int>>& childIds,
                                int index) {
    // A null list counts as an empty one, so for a layer group the call then changes nothing and
    // returns true.
    const std::vector<int> children = childIds ? *childIds : std::vector<int>();
    MM_LOGI("[%s] %s elementType %d enter parentID = %d, childSize = %zu index = %d", parentType, parentId,
            children.size(), index);
    // The context is held weakly; locking it once keeps it alive for the whole call.
    auto context = mContext.lock();
    auto layers = context ? context->getLayerManager() : nullptr;
    auto items = context ? context->getItemManager() : nullptr;
    if (!layers || !items) return false;
    if (parentType == kParentLayerGroup) {
        int position = index;
        for (int id : children) {
            const std::string key = layerKey(id);
            auto layer = layers->get(key);
            if (!layer) {
                MM_LOGE("[%s] %s no layer with id %d and layerKey = %s. Maybe this layer is Multimedia unsupported "
                        "layer. such as image and doodle layer.",
                        id, key.c_str());
                continue;
            }
            MM_LOGD("[%s] %s attach layer[%d] to layerGroup[%d]", id, parentId);
            attachMediaLayer(key, layer, position);
            if (index >= 0) position++;
        }
        return true;
    }
    if (parentType == kParentLayer) {
        // The parent comes from the layer manager, not from mMediaLayerMap, so items can be
        // attached to a layer that is not yet in the layer group.
        auto layer = layers->get(layerKey(parentId));
        if (!layer) {
            MM_LOGE("[%s] %s : Fail to attach Items to Layer. parentId : %d", parentId);
            return false;
        }
        std::vector<std::shared_ptr<InputMediaItem>> collected;
        for (int id : children) {
            auto item = items->get(itemKey(id));
            if (!item) {
                MM_LOGE("[%s] %s : Fail to attach item[%d] to layer[%d]. Target item is not a supported parentType in "
                        "MultimediaEngine such as doodle.",
                        id, parentId);
                continue;
            }
            MM_LOGD("[%s] %s attach item[%d] to layer[%d]. childSize = %lu", id, parentId,
                    static_cast<unsigned long>(children.size()));
            collected.push_back(item);
        }
        // The items go over as one batch, so a single index places the whole run in the order of
        // the child ids.
        return attachItemToLayer(layer, collected, index);
    }
    MM_LOGE("[%s] %s : unsupported parent type . elementType = %d parentId : %d", parentType, parentId);
    return false;
}

bool PlayerModel::attachItemToLayer(const std::shared_ptr<InputMediaLayer>& layer,
                                    const std::vector<std::shared_ptr<InputMediaItem>>& items, int index) {
    MM_LOGI("[%s] %s enter - Attach mediaItem to MediaLayer - layerID = %d, itemSizes = %lu, position = %d",
            layer->getID(), static_cast<unsigned long>(items.size()), index);
    // An item moved to another layer leaves its old one first.
    for (const auto& item : items) {
        auto previous = item->getParent().lock();
        // An item already on this layer is not removed here; removal applies just to a different
        // previous layer.
        if (previous && previous != layer) previous->removeMediaItem(item->getID());
    }
    layer->addMediaItem(items, index);
    for (const auto& item : items) {
        MM_LOGD("[%s] %s enter - set parentID[%d] after attached item[%d] contentType = %d", layer->getID(),
                item->getID(), item->getContentType());
        // The parent changes last, because the loop above still needs getParent() to name the old
        // layer.
        item->setParent(layer);
    }
    return true;
}

// A key already in the map leaves the map, the layer's parent id, the dirty flag and the snapshot
// as they were.
void PlayerModel::attachMediaLayer(const std::string& key, const std::shared_ptr<InputMediaLayer>& layer, int) {
    MM_LOGD("[%s] %s enter key = %s layer id = %d", key.c_str(), layer->getID());
    std::lock_guard<std::mutex> l(mLock);
    if (mMediaLayerMap.count(key) != 0) {
        MM_LOGE("[%s] %s Error during attach layer. MediaLayer key[%s] already exists.", key.c_str());
        return;
    }
    // This marker is what removeLayer later tests to decide whether the layer must be detached
    // first.
    layer->setParentID(InputMediaLayer::kAttachedParentId);
    mLayerGroupRelationDirty = true;
    mMediaLayerMap.emplace(key, layer);
    // Published while mLock is still held, so snapshots appear in the same order as the changes of
    // the map.
    publishSnapshotLocked();
}

// parentType names the kind of parent to detach from, while id is the child's: a layer id for
// kParentLayerGroup, an item id for kParentLayer.
bool PlayerModel::detachElement(int parentType, int id) {
    MM_LOGD("[%s] %s enter target element id = %d", id);
    auto context = mContext.lock();
    auto layers = context ? context->getLayerManager() : nullptr;
    auto items = context ? context->getItemManager() : nullptr;
    if (!layers || !items) return false;
    if (parentType == kParentLayerGroup) {
        if (!layers->get(layerKey(id))) {
            MM_LOGE("[%s] %s fail to detach layer from layerGroup. Layer[%d] may be not the type supported in "
                    "MultimediaEngine such as doodleLayer ",
                    id);
            return false;
        }
        MM_LOGD("[%s] %s : layer[%d] is detached from layerGroup", id);
        detachMediaLayer(layerKey(id));
        return true;
    }
    if (parentType == kParentLayer) {
        auto item = items->get(itemKey(id));
        if (!item) {
            MM_LOGE("[%s] %s fail to detach item id = %d from layerGroup. Target item may not be the type supported "
                    "in MultimediaEngine such as doodle.",
                    id);
            return false;
        }
        auto parent = item->getParent().lock();
        if (!parent) {
            MM_LOGI("[%s] %s fail to detach item[%d] because it has not been attached on any layer.", id);
            // An item without a parent is already in the wanted state, so this counts as success.
            return true;
        }
        // The layer is fetched again by the parent's id, so detaching fails once that layer has
        // left the manager.
        auto layer = layers->get(layerKey(parent->getID()));
        if (!layer) {
            MM_LOGE("[%s] %s no target mediaLayer for detaching the target item layerId = %d, itemId = %d",
                    parent->getID(), id);
            return false;
        }
        return detachItemFromLayer(layer, item);
    }
    MM_LOGE("[%s] %s : unsupported element type . elementType = %d id : %d", parentType, id);
    return false;
}

// Undoes both halves of the link made in attachItemToLayer: the layer's list entry and the item's
// parent.
bool PlayerModel::detachItemFromLayer(const std::shared_ptr<InputMediaLayer>& layer,
                                      const std::shared_ptr<InputMediaItem>& item) {
    MM_LOGI("[%s] %s enter layer id = %d, item id = %d", layer->getID(), item->getID());
    layer->removeMediaItem(item->getID());
    item->detachParent();
    return true;
}

void PlayerModel::detachMediaLayer(const std::string& key) {
    MM_LOGD("[%s] %s enter.");
    std::lock_guard<std::mutex> l(mLock);
    auto it = mMediaLayerMap.find(key);
    if (it == mMediaLayerMap.end()) {
        MM_LOGE("[%s] %s Error during detach layer. key[%s] doesn't exist.", key.c_str());
        return;
    }
    // The parent id is reset before the erase, which invalidates the iterator and may release the
    // last reference to the layer.
    it->second->setParentID(InputMediaLayer::kNoId);
    mMediaLayerMap.erase(it);
    mLayerGroupRelationDirty = true;
    publishSnapshotLocked();
}

void PlayerModel::removeItem(int id) {
    auto context = mContext.lock();
    auto items = context ? context->getItemManager() : nullptr;
    auto item = items ? items->get(itemKey(id)) : nullptr;
    if (!item) {
        MM_LOGI("[%s] %s fail to remove item. Item doesn't exist. itemId = %d", id);
        return;
    }
    if (item->getParent().lock()) {
        MM_LOGD("[%s] %s item has been attached. detach it from layer before remove it.");
        // Must come before the manager's entry is removed, since detachElement looks the item up
        // there. Its result is not checked, so the item leaves the manager even if detaching
        // fails.
        detachElement(kParentLayer, id);
    }
    items->remove(itemKey(id));
}

// Deletes the layer but not its items: they lose their parent and stay in the item manager, free
// to be attached elsewhere.
void PlayerModel::removeLayer(int id) {
    auto context = mContext.lock();
    auto layers = context ? context->getLayerManager() : nullptr;
    auto layer = layers ? layers->get(layerKey(id)) : nullptr;
    if (!layer) {
        MM_LOGI("[%s] %s fail to remove layer. Layer doesn't exist. layerId = %d", id);
        return;
    }
    if (layer->getParentID() != InputMediaLayer::kNoId) {
        MM_LOGD("[%s] %s layer has been attached. detach it from layerGroup before remove it.");
        // Called with no lock held, because detachMediaLayer takes mLock itself and a std::mutex
        // cannot be locked twice by one thread.
        detachElement(kParentLayerGroup, id);
    }
    {
        std::lock_guard<std::mutex> l(layer->getLock());
        for (const auto& item : layer->getMediaItemList()) {
            if (item) item->detachParent();
        }
    }
    // Had this run before the detach above, detachElement would not find the layer and
    // mMediaLayerMap would keep it.
    layers->remove(layerKey(id));
}

void PlayerModel::clearMediaLayers() {
    std::lock_guard<std::mutex> l(mLock);
    mMediaLayerMap.clear();
    // Without this, look-ups would go on finding the dropped layers and the old snapshot would
    // keep them alive.
    publishSnapshotLocked();
}

// Reads the snapshot and returns null for an unknown key. The returned pointer keeps the layer
// usable even if it is detached right afterwards.
std::shared_ptr<InputMediaLayer> PlayerModel::getMediaLayer(const std::string& key) const {
    auto layers = snapshot();
    MM_LOGD("[%s] %s mMediaLayerMap size = %zu", layers->size());
    auto it = layers->find(key);
    return it == layers->end() ? nullptr : it->second;
}

// Takes mLock, so it must not be called by a thread that already holds getLock(); the same goes
// for the setter and the passes over the layers below.
bool PlayerModel::isLayerGroupRelationDirty() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLayerGroupRelationDirty;
}

void PlayerModel::setLayerGroupRelationDirty(bool dirty) {
    std::lock_guard<std::mutex> l(mLock);
    mLayerGroupRelationDirty = dirty;
}

// A change of the layer group answers at once; otherwise the first layer that is dirty for the
// audio processor does. The video side is asked through needUpdate.
bool PlayerModel::isDirty() {
    std::lock_guard<std::mutex> l(mLock);
    if (mLayerGroupRelationDirty) {
        MM_LOGD("[%s] %s layer group has been dirty.");
        return true;
    }
    for (const auto& entry : mMediaLayerMap) {
        if (entry.second->isDirty(PROCESSOR_AUDIO)) {
            MM_LOGD("[%s] %s inputMediaLayer[%d] has been dirty LayerType = %s", entry.second->getID(),
                    layerTypeName(*entry.second));
            return true;
        }
    }
    return false;
}

// Asks the layers for the video processor and leaves mLayerGroupRelationDirty out of the answer,
// so a pure attach or detach shows up in isDirty instead.
bool PlayerModel::needUpdate() {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mMediaLayerMap) {
        if (entry.second->needUpdate(PROCESSOR_VIDEO)) {
            MM_LOGD("[%s] %s inputMediaLayer[%d] has been dirty LayerType = %s", entry.second->getID(),
                    layerTypeName(*entry.second));
            return true;
        }
    }
    return false;
}

// Layers and group flag are reset under one hold of mLock, so an attach cannot slip in between and
// have its dirty mark wiped.
void PlayerModel::resetDirty() {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mMediaLayerMap) entry.second->resetDirty();
    mLayerGroupRelationDirty = false;
}

void PlayerModel::updateAbsoluteTime() {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mMediaLayerMap) {
        InputMediaLayer& layer = *entry.second;
        std::lock_guard<std::mutex> layerLock(layer.getLock());
        int64_t t = 0;
        for (const auto& item : layer.getMediaItemList()) {
            // An item that used to be last may now stand in the middle, so the flag is cleared
            // along the whole list before the tail gets it.
            item->setLastItem(false);
            // The item receives the end of its predecessor, before its own padding. With padding 0
            // and duration 1000, then padding 500 and duration 2000, the calls get 0 and 1000, and
            // t ends at 3500.
            item->updateAbsoluteTime(t);
            t += item->getPadding() + item->getDuration();
        }
        // back() on an empty list is undefined, hence the check.
        if (!layer.getMediaItemList().empty()) layer.getMediaItemList().back()->setLastItem(true);
    }
}

// Stops at the first item with a non-empty segment map; a null map counts as empty.
bool PlayerModel::isAudioSegmentExist() {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mMediaLayerMap) {
        InputMediaLayer& layer = *entry.second;
        std::lock_guard<std::mutex> layerLock(layer.getLock());
        for (const auto& item : layer.getMediaItemList()) {
            std::lock_guard<std::mutex> itemLock(item->getLock());
            const auto& map = item->getAudioSegmentMap();
            if (map && !map->empty()) return true;
        }
    }
    return false;
}

// With the audio track disabled, items are muted and their segment maps emptied. With it enabled,
// that happens just to items failing checkValidExtraVolume(). Without export information nothing
// changes.
void PlayerModel::volumeOptimize() {
    auto context = mContext.lock();
    auto exportInfo = context ? context->getExportInfo() : nullptr;
    if (!exportInfo) return;
    const bool enableAudioTrack = exportInfo->getEnableAudioTrack();
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& entry : mMediaLayerMap) {
        InputMediaLayer& layer = *entry.second;
        std::lock_guard<std::mutex> layerLock(layer.getLock());
        for (const auto& item : layer.getMediaItemList()) {
            if (!enableAudioTrack) {
                MM_LOGD("[%s] %s enableAudioTrack:%d AudioSegmentMap clear &set Volume 0", enableAudioTrack);
                item->setVolume(0);
            } else if (!item->checkValidExtraVolume()) {
                MM_LOGD("[%s] %s enableAudioTrack:%d but AudioSegmentMap is empty or volume is zero - AudioSegmentMap "
                        "clear",
                        enableAudioTrack);
                if (item->getVolume() >= 1) item->setVolume(0);
            } else {
                // Items with usable audio skip the clearing below.
                continue;
            }
            std::lock_guard<std::mutex> itemLock(item->getLock());
            if (item->getAudioSegmentMap()) item->getAudioSegmentMap()->clear();
        }
    }
}

int32_t PlayerModel::getTargetItemIndexOnTimestamp(const std::shared_ptr<InputMediaLayer>& layer, int64_t timeMs) {
    if (!layer) return -1;
    MM_LOGD("[%s] %s enter mediaLayerId = %d", layer->getID());
    std::lock_guard<std::mutex> l(layer->getLock());
    int64_t start = 0;
    int32_t index = 0;
    for (const auto& item : layer->getMediaItemList()) {
        // Padding belongs to the item it precedes, so a time inside the gap finds the item that
        // follows it.
        const int64_t end = start + item->getPadding() + item->getDuration();
        MM_LOGD("[%s] %s target item id = %d, itemAbsoluteStartTimeMS = %ld, itemAbsoluteEndTimeMS = %ld, "
                "absoluteTargetTimeMS = %ld",
                item->getID(), static_cast<long>(start), static_cast<long>(end), static_cast<long>(timeMs));
        // Ends are exclusive except on the last item. With spans 0 to 1000 and 1000 to 3500, time
        // 1000 gives index 1, 3500 still gives 1 through isLastItem(), and 3501 gives -1.
        // Zero-length items are passed over, yet they count in the index.
        if (start <= timeMs && end != start && (end > timeMs || (item->isLastItem() && end == timeMs))) {
            MM_LOGI("[%s] %s find target item id = %d", item->getID());
            return index;
        }
        start = end;
        index++;
    }
    MM_LOGE("[%s] %s fail to find target item on absoluteTargetTimeMS = %ld", static_cast<long>(timeMs));
    return -1;
}

// Compares the layers' own ids one by one and stays silent on a miss, whereas findLayerByKey does
// a hash look-up and logs an error.
std::shared_ptr<InputMediaLayer> PlayerModel::findLayerById(int layerId) const {
    const auto layers = snapshot();
    for (const auto& entry : *layers) {
        if (entry.second->getID() == layerId) return entry.second;
    }
    return nullptr;
}

std::shared_ptr<InputMediaLayer> PlayerModel::findLayerByKey(int layerId) const {
    auto layer = getMediaLayer(layerKey(layerId));
    if (!layer) MM_LOGE("[%s] %s cannot find layer[%d] in playerModel", layerId);
    return layer;
}

int32_t PlayerModel::getNextItemBy(int layerId, int itemId) const {
    auto layer = findLayerById(layerId);
    if (!layer) return -1;
    std::lock_guard<std::mutex> l(layer->getLock());
    int previous = InputMediaItem::kNoId;
    for (const auto& item : layer->getMediaItemList()) {
        // Tests the item before this one: for ids 7, 8, 9, asking for 8 returns 9 on the third
        // pass, and asking for 9 runs off the end and gives -1.
        if (previous == itemId) return item->getID();
        previous = item->getID();
    }
    return -1;
}

bool PlayerModel::checkAnimationExisting(int layerId, int64_t timeMs) const {
    auto layer = findLayerById(layerId);
    if (!layer) return false;
    for (const auto& t : transitionsOf(*layer)) {
        // The first valid transition covering the time decides; if it is not attached the answer
        // is false, even when a later one overlaps it.
        if (t && t->isValid() && inWindow(*t, timeMs)) return t->isAttached();
    }
    return false;
}

std::shared_ptr<TransitionAnimation> PlayerModel::getTargetAnimationAt(int layerId, int64_t timeMs) const {
    auto layer = findLayerByKey(layerId);
    if (!layer) return nullptr;
    for (const auto& t : transitionsOf(*layer)) {
        // Unlike checkAnimationExisting, this does not ask isAttached(), so a transition returned
        // here may be unattached.
        if (t && t->isValid() && inWindow(*t, timeMs)) return t;
    }
    return nullptr;
}

std::shared_ptr<TransitionAnimation> PlayerModel::getTargetAnimationByItemId(int layerId, int firstItemId,
                                                                             int secondItemId) const {
    auto layer = findLayerByKey(layerId);
    if (!layer) return nullptr;
    for (const auto& t : transitionsOf(*layer)) {
        if (!t || !t->isValid()) continue;
        // The targets are weak references; a transition with an expired one is skipped. The pair
        // is ordered, so items 7 and 8 do not match a transition from 8 to 7.
        auto first = t->getFirstTarget().lock();
        auto second = t->getSecondTarget().lock();
        if (first && second && first->getID() == firstItemId && second->getID() == secondItemId) {
            MM_LOGD("[%s] %s success to find transition item[%d] firstTarget[%d], secondTarget[%d] - transition "
                    "startTimeMs = %ld, duration = %ld",
                    t->getId(), firstItemId, secondItemId, static_cast<long>(t->getStartTimeMS()),
                    static_cast<long>(t->getDurationMS()));
            return t;
        }
    }
    return nullptr;
}

}  // namespace ROVivazevazo
