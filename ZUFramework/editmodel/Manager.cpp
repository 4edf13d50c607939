/*
 * Keeps elements in a map by id and lets each family build, enter and remove its own. The create
 * methods share one path: refuse id -1, build the element, enter it through add and return it.
 * Layers list their items by id and items name their layer by id, so the remove overrides of those
 * two families look up the other side through the context singleton and undo the link before the
 * base erases the entry. Both managers must therefore be reachable from the context when either
 * remove runs.
 */
#include "editmodel/Manager.h"

#include <algorithm>

#include "editmodel/Animation.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/ZuCoreContext.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

// Manager

Manager::Manager(ManagerType type) : Element(ELEMENT_MANAGER), mType(type) {}

Manager::~Manager() = default;

// Relies on emplace, which never overwrites: after add(5, a) returns true, add(5, b) returns false
// and get(5) still gives a. Replacing an element takes a remove first.
bool Manager::add(int id, const std::shared_ptr<Element>& element) {
    if (id == kInvalidId) {
        ZUCORE_LOGE(kTagCore, "[%s] %s Cannot add id:-1 element to Manager", "add");
        return false;
    }
    if (!element) {
        ZUCORE_LOGE(kTagCore, "[%s] %s Cannot add an empty element (id:%d) to Manager", "add", id);
        return false;
    }
    return mElementMap.emplace(id, element).second;
}

std::shared_ptr<Element> Manager::get(int id) const {
    if (id == kInvalidId) {
        ZUCORE_LOGE(kTagCore, "[%s] %s Cannot get id:-1 element from Manager", "get");
        return nullptr;
    }
    auto found = mElementMap.find(id);
    return found == mElementMap.end() ? nullptr : found->second;
}

void Manager::remove(int id) { mElementMap.erase(id); }

// The id is chosen by the caller; the log text treats -1 as the sign that no free id was left.
bool Manager::isCreatableId(int id, const char* tag, const char* managerName) {
    if (id != kInvalidId) {
        return true;
    }
    ZUCORE_LOGE(tag, "[%s] %s::%s exception occurs. unique id map is full.", managerName, "create");
    return false;
}

// ContentManager

ContentManager::ContentManager() : Manager(MANAGER_CONTENT) {}

ContentManager::~ContentManager() = default;

// A null from createContent goes back to the caller without touching the map, so no id ever maps
// to an empty element.
std::shared_ptr<Element> ContentManager::create(int id, ContentType type, const std::string& /*name*/) {
    if (!isCreatableId(id, kTagCore, "ContentManager")) {
        return nullptr;
    }
    std::shared_ptr<Element> content = createContent(type);
    if (content) {
        add(id, content);
    }
    return content;
}

// ItemManager

ItemManager::ItemManager() : Manager(MANAGER_ITEM) {}

ItemManager::~ItemManager() = default;

std::shared_ptr<Element> ItemManager::create(int id, ItemType type, const std::string& /*name*/) {
    if (!isCreatableId(id, kTagUtils, "ItemManager")) {
        return nullptr;
    }
    std::shared_ptr<Element> item = createItem(type);
    if (item) {
        add(id, item);
    }
    return item;
}

// Unlinks the item from its layer, then erases it. The base call is qualified because a plain
// remove(id) would dispatch back here and recurse.
void ItemManager::remove(int id) {
    auto entry = getMap().find(id);
    if (entry == getMap().end()) {
        return;
    }
    auto item = std::dynamic_pointer_cast<Item>(entry->second);
    if (!item) {
        Manager::remove(id);
        return;
    }
    const std::shared_ptr<LayerManager> layers = ZuCoreContext::getInstance()->getLayerManager();
    // A parent of -1 or an id without a layer ends in the else branch: it is logged, and the item
    // is still erased.
    auto layer = std::dynamic_pointer_cast<Layer>(layers->get(item->getParent()));
    if (layer) {
        std::vector<int>& children = layer->getChildren();
        // The search uses the item's own id, not the map key it was entered under, so the two must
        // agree for the right child to go.
        auto found = std::find(children.begin(), children.end(), item->getId());
        if (found != children.end()) {
            children.erase(found);
        }
    } else {
        ZUCORE_LOGE(kTagUtils, "[%s] %s layer is nullptr ", "remove");
    }
    Manager::remove(id);
}

// AnimationManager

AnimationManager::AnimationManager() : Manager(MANAGER_ANIMATION) {
    ZUCORE_LOGD(kTagUtils, "[%s] AnimationManager::%s is created", "AnimationManager");
}

AnimationManager::~AnimationManager() = default;

std::shared_ptr<Element> AnimationManager::create(int id, AnimationType type, const std::string& /*name*/) {
    if (!isCreatableId(id, kTagUtils, "AnimationManager")) {
        return nullptr;
    }
    std::shared_ptr<Element> animation = createAnimation(type);
    if (animation) {
        add(id, animation);
    }
    return animation;
}

// Appends without looking for the id first or checking the map; the list is kept apart from the
// elements the manager holds.
void AnimationManager::attachAnimation(const std::shared_ptr<Animation>& animation) {
    if (animation) {
        mUIAnimationList.push_back(animation->getId());
    }
}

void AnimationManager::detachAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) {
        return;
    }
    // Only the first match goes: detaching animation 4 from 4, 7, 4 leaves 7, 4.
    auto found = std::find(mUIAnimationList.begin(), mUIAnimationList.end(), animation->getId());
    if (found == mUIAnimationList.end()) {
        return;
    }
    mUIAnimationList.erase(found);
    ZUCORE_LOGD(kTagUtils, "[%s] %s animation %d is detached", "detachAnimation", animation->getId());
}

// FilterManager

FilterManager::FilterManager() : Manager(MANAGER_FILTER) {}

FilterManager::~FilterManager() = default;

std::shared_ptr<Element> FilterManager::create(int id, FilterType /*type*/, const std::string& /*name*/) {
    if (!isCreatableId(id, kTagCore, "FilterManager")) {
        return nullptr;
    }
    // No null check is needed as in the other families, since make_shared either returns an object
    // or throws.
    auto filter = std::make_shared<Filter>();
    add(id, filter);
    return filter;
}

// LayerManager

LayerManager::LayerManager() : Manager(MANAGER_LAYER) {}

LayerManager::~LayerManager() = default;

std::shared_ptr<Element> LayerManager::create(int id, LayerType type, const std::string& /*name*/) {
    if (!isCreatableId(id, kTagUtils, "LayerManager")) {
        return nullptr;
    }
    std::shared_ptr<Element> layer = createLayer(type);
    if (!layer) {
        ZUCORE_LOGE(kTagUtils, "[%s] LayerManager::%s invalid layer type.", "create");
        return nullptr;
    }
    add(id, layer);
    return layer;
}

// Orphans the items before the layer goes. With layer 3 listing items 10 and 11, remove(3) leaves
// both in the item manager without a parent; a later ItemManager remove of 10 then finds no layer,
// logs that and still erases it.
void LayerManager::remove(int id) {
    auto entry = getMap().find(id);
    if (entry == getMap().end()) {
        return;
    }
    auto layer = std::dynamic_pointer_cast<Layer>(entry->second);
    if (!layer) {
        Manager::remove(id);
        return;
    }
    const std::shared_ptr<ItemManager> items = ZuCoreContext::getInstance()->getItemManager();
    for (int childId : layer->getChildren()) {
        // A listed id without an item is logged and skipped, so the remaining children are still
        // detached.
        auto item = std::dynamic_pointer_cast<Item>(items->get(childId));
        if (item) {
            item->detachParent();
        } else {
            ZUCORE_LOGE(kTagUtils, "[%s] %s child is nullptr", "remove");
        }
    }
    Manager::remove(id);
}

}  // namespace ZUCore
