/*
 * Keeps the ordered child, animation and transition id lists of a timeline layer, and lets each
 * concrete layer name the item types it regards as valid. Only ids are stored, so an item is
 * looked up in the shared context's item manager when nothing but its id is at hand. Attaching
 * runs prepareAttach and then insertChild: the item leaves its former layer's list before it
 * enters this one, and its parent id follows. Detaching and clearing undo both the list entry and
 * the parent id. Animations are tied to the layer through their first target, while transitions
 * are recorded here alone.
 */
#include "editmodel/Layer.h"

#include <algorithm>

#include "editmodel/Animation.h"
#include "editmodel/IdList.h"
#include "editmodel/Item.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {
// Null when the manager's entry for the id is not an Item or there is none, so each caller tests
// the result before using it.
std::shared_ptr<Item> findItem(int id) {
    return std::dynamic_pointer_cast<Item>(ZuCoreContext::getInstance()->getItemManager()->get(id));
}
}  // namespace

// The panel exists from construction on; update copies the source's panel without a null test and
// relies on this.
Layer::Layer(LayerType type) : Element(ELEMENT_LAYER), mType(type), mPanel(std::make_shared<Panel>()) {}

Layer::~Layer() = default;

void Layer::update(const std::shared_ptr<Element>& other) {
    const Layer* source = sourceAs<Layer>(other, "Layer");
    if (source == nullptr || source == this) {
        return;
    }
    Element::update(other);
    // A new Panel is built instead of sharing the source's pointer, so that moving one layer
    // afterwards does not move the other.
    mPanel = std::make_shared<Panel>(*source->mPanel);
    mVisible = source->mVisible;
    mType = source->mType;
}

// Looks at this layer's own list first and then at the parent the item names. It may shorten the
// former layer's list but does not touch this one's, and it leaves the parent id of a moved item
// as it was. A true result must therefore be followed by insertChild, or the item ends up in no
// list while still naming its old parent.
bool Layer::prepareAttach(const std::shared_ptr<Item>& item) {
    const int id = item->getId();
    if (std::find(mChildren.begin(), mChildren.end(), id) != mChildren.end()) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s item[%d] is already attached, ignored", "attach", id);
        // The list entry decides: an item listed here gets this layer as parent again, even if its
        // parent id had been changed in the meantime.
        item->setParent(getId());
        return false;
    }
    const int formerParent = item->getParent();
    // No other layer's list has to be cleaned when the item has no parent, or when it names this
    // layer without being listed here.
    if (formerParent == Item::kNoParent || formerParent == getId()) {
        return true;
    }
    // The former parent id may not lead to a layer any more; the attach then goes on with nothing
    // to take out.
    auto former = std::dynamic_pointer_cast<Layer>(ZuCoreContext::getInstance()->getLayerManager()->get(formerParent));
    if (former && former.get() != this) {
        auto found = std::find(former->mChildren.begin(), former->mChildren.end(), id);
        if (found != former->mChildren.end()) {
            former->mChildren.erase(found);
            ZUCORE_LOGD(kTagUtils, "[%s] Layer::%s item[%d] is moved from layer[%d]", "attach", id, formerParent);
        }
    }
    return true;
}

// Puts the id in and sets the parent in one place, so the two stay together. With children 5, 8,
// 9, item 7 at index 1 gives 5, 7, 8, 9; an index outside the list appends. Duplicates are not
// tested here, which is why prepareAttach has to run first.
void Layer::insertChild(const std::shared_ptr<Item>& item, int index) {
    if (isIdIndex(index, mChildren)) {
        mChildren.insert(mChildren.begin() + index, item->getId());
    } else {
        mChildren.push_back(item->getId());
    }
    item->setParent(getId());
}

void Layer::attach(const std::shared_ptr<Item>& item) {
    if (!item) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s item is nullptr", "attach");
        return;
    }
    ZUCORE_LOGD(kTagUtils, "[%s] %s enter append on the last, item size = %lu, item[%d] type %d", "attach",
                static_cast<unsigned long>(mChildren.size()), item->getId(), static_cast<int>(item->getType()));
    if (!prepareAttach(item)) {
        return;
    }
    // -1 lies outside any list, so insertChild takes its append branch.
    insertChild(item, -1);
}

void Layer::attach(const std::shared_ptr<Item>& item, int index) {
    if (!item) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s item is nullptr", "attach");
        return;
    }
    ZUCORE_LOGD(kTagUtils, "[%s] %s enter, item size = %lu, index = %d, item[%d] type %d", "attach",
                static_cast<unsigned long>(mChildren.size()), index, item->getId(),
                static_cast<int>(item->getType()));
    if (!prepareAttach(item)) {
        return;
    }
    // The index refers to this layer's list, which prepareAttach leaves unchanged even when the
    // item was moved from another layer. An index equal to the size is outside the list and
    // appends.
    if (isIdIndex(index, mChildren)) {
        insertChild(item, index);
        ZUCORE_LOGD(kTagUtils, "[%s] Layer::%s item is attached on the layer position at %d", "attach", index);
    } else {
        ZUCORE_LOGD(kTagUtils, "[%s] %s item will be attached on the last of the list at %d", "attach", index);
        insertChild(item, -1);
    }
}

// Items are appended one by one in the given order. A null entry is logged and skipped without
// stopping the rest, and a repeated item keeps the position of its first attach.
void Layer::attach(std::vector<std::shared_ptr<Item>> items) {
    for (const auto& item : items) {
        attach(item);
        if (item && contains(item)) {
            item->setParent(getId());
        }
    }
}

void Layer::detach(const std::shared_ptr<Item>& item) {
    // A null item is mapped to the end iterator, so one test covers both null and not listed, and
    // item can be dereferenced after it.
    auto found = item ? std::find(mChildren.begin(), mChildren.end(), item->getId()) : mChildren.end();
    if (found == mChildren.end()) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s fail to detach item.", "detach");
        return;
    }
    mChildren.erase(found);
    item->detachParent();
    ZUCORE_LOGD(kTagUtils, "[%s] Layer::%s item is detached", "detach");
}

void Layer::detach(int index) {
    if (!isIdIndex(index, mChildren)) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s fail to detach item at %d", "detach", index);
        return;
    }
    // Only the id is known here, so the item is looked up to clear its parent. When the lookup
    // fails, the id is still erased below.
    std::shared_ptr<Item> item = findItem(mChildren[index]);
    if (item) {
        item->detachParent();
        ZUCORE_LOGD(kTagUtils, "[%s] Layer::%s item is detached on the layer position at %d", "detach", index);
    }
    mChildren.erase(mChildren.begin() + index);
}

void Layer::clear() {
    // The parents are cleared while the ids are still in the list; emptying it first would leave
    // the items naming a layer that no longer lists them.
    for (int id : mChildren) {
        std::shared_ptr<Item> item = findItem(id);
        if (item) {
            item->detachParent();
        }
    }
    mChildren.clear();
}

bool Layer::contains(const std::shared_ptr<Item>& item) {
    return item && indexOfId(mChildren, item->getId()) >= 0;
}

int Layer::getIndex(const std::shared_ptr<Item>& item) {
    const int index = item ? indexOfId(mChildren, item->getId()) : -1;
    if (index < 0) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s fail to getIndex.", "getIndex");
    }
    return index;
}

int Layer::getChild(int index) {
    if (!isIdIndex(index, mChildren)) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s invalid index, index = %d", "getChild", index);
        return -1;
    }
    return mChildren[index];
}

// Exchanges the two positions only; parents stay as they are because both items must already be
// children of this layer. If either is missing, the order is left unchanged.
void Layer::swap(const std::shared_ptr<Item>& first, const std::shared_ptr<Item>& second) {
    const int firstIndex = getIndex(first);
    const int secondIndex = getIndex(second);
    if (firstIndex < 0 || secondIndex < 0) {
        ZUCORE_LOGE(kTagUtils,
                    "[%s] Layer::%s not able to swap the both item. item 1 index = %d, item 2 index = %d", "swap",
                    firstIndex, secondIndex);
        return;
    }
    std::swap(mChildren[firstIndex], mChildren[secondIndex]);
}

void Layer::attachAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s animation is nullptr", "attachAnimation");
        return;
    }
    // Repeated attaches of one animation add its id again, since the list is not searched first.
    mAnimationList.push_back(animation->getId());
    animation->setFirstTargetType(ELEMENT_LAYER);
    animation->setFirstTarget(getId());
}

void Layer::detachAnimation(const std::shared_ptr<Animation>& animation) {
    auto found = animation ? std::find(mAnimationList.begin(), mAnimationList.end(), animation->getId())
                           : mAnimationList.end();
    if (found == mAnimationList.end()) {
        ZUCORE_LOGE(kTagUtils,
                    "[%s] Layer::%s fail to detach the animation. No animationId exists in animation list.",
                    "detachAnimation");
        return;
    }
    // Erases the first entry of the id only, then releases the animation from its target.
    mAnimationList.erase(found);
    animation->setFirstTarget(Animation::kNoTarget);
    ZUCORE_LOGD(kTagUtils, "[%s] Layer::%s animationId %d is removed from animation list", "detachAnimation",
                animation->getId());
}

// Out of range gives -1 without a log, unlike getChild, so a caller can step through the indexes
// until -1 comes back.
int Layer::getAnimation(int index) const {
    return isIdIndex(index, mAnimationList) ? mAnimationList[index] : -1;
}

int Layer::getAnimationIndex(const std::shared_ptr<Animation>& animation) const {
    const int index = animation ? indexOfId(mAnimationList, animation->getId()) : -1;
    if (index < 0) {
        ZUCORE_LOGE(kTagUtils,
                    "[%s] Layer::%s fail to get the animation index. No animationId exists in animation list.",
                    "getAnimationIndex");
    }
    return index;
}

void Layer::clearAnimations() {
    // The targets are found through the ids in the list, so this has to come before the list is
    // emptied.
    clearFirstTargets(mAnimationList);
    mAnimationList.clear();
}

void Layer::attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition) {
    if (!transition) {
        ZUCORE_LOGE(kTagUtils, "[%s] Layer::%s transition is nullptr", "attachTransitionAnimation");
        return;
    }
    mTransitionAnimationList.push_back(transition->getId());
}

void Layer::detachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition) {
    if (transition) {
        // Removes by value: from 4, 7, 4, detaching 4 leaves 7. An id that is not listed changes
        // nothing and is not logged.
        mTransitionAnimationList.remove(transition->getId());
    }
}

// Kinds

MediaLayer::MediaLayer() : Layer(LAYER_MEDIA) {
    ZUCORE_LOGD(kTagUtils, "[%s] MediaLayer::%s is created.", "MediaLayer");
}

MediaLayer::~MediaLayer() = default;

void MediaLayer::update(const std::shared_ptr<Element>& other) {
    // The source is checked as a MediaLayer before the base update runs, so a refused source
    // leaves the base fields unchanged too.
    const MediaLayer* source = sourceAs<MediaLayer>(other, "MediaLayer");
    if (source == nullptr || source == this) {
        return;
    }
    Layer::update(other);
    mVolume = source->mVolume;
}

// The attach methods do not consult this, so a caller that wants to keep the layer to its item
// types has to ask before attaching. Null counts as invalid.
bool MediaLayer::isItemTypeValid(const std::shared_ptr<Item>& item) {
    return item && (item->getType() == ITEM_VIDEO || item->getType() == ITEM_PORTRAIT_VIDEO);
}

AudioLayer::AudioLayer() : Layer(LAYER_AUDIO) {
    ZUCORE_LOGD(kTagUtils, "[%s] AudioLayer::%s is created.", "AudioLayer");
}

AudioLayer::~AudioLayer() = default;

void AudioLayer::update(const std::shared_ptr<Element>& other) {
    // Same order as in MediaLayer: nothing is copied, not even the base fields, unless the source
    // passes as an AudioLayer.
    const AudioLayer* source = sourceAs<AudioLayer>(other, "AudioLayer");
    if (source == nullptr || source == this) {
        return;
    }
    Layer::update(other);
    mVolume = source->mVolume;
}

bool AudioLayer::isItemTypeValid(const std::shared_ptr<Item>& item) {
    return item && item->getType() == ITEM_AUDIO;
}

ImageLayer::ImageLayer() : Layer(LAYER_IMAGE) {
    ZUCORE_LOGD(kTagUtils, "[%s] ImageLayer::%s is created.", "ImageLayer");
}

ImageLayer::~ImageLayer() = default;

bool ImageLayer::isItemTypeValid(const std::shared_ptr<Item>& item) {
    return item && item->getType() == ITEM_IMAGE;
}

DoodleLayer::DoodleLayer() : Layer(LAYER_DOODLE) {
    ZUCORE_LOGD(kTagUtils, "[%s] DoodleLayer::%s is created.", "DoodleLayer");
}

DoodleLayer::~DoodleLayer() = default;

// Tests the item's type value, not its C++ class, as the other layer kinds do.
bool DoodleLayer::isItemTypeValid(const std::shared_ptr<Item>& item) {
    return item && item->getType() == ITEM_DOODLE;
}

CaptionLayer::CaptionLayer() : Layer(LAYER_CAPTION) {
    ZUCORE_LOGD(kTagUtils, "[%s] CaptionLayer::%s is created.", "CaptionLayer");
}

CaptionLayer::~CaptionLayer() = default;

bool CaptionLayer::isItemTypeValid(const std::shared_ptr<Item>& item) {
    return item && item->getType() == ITEM_CAPTION;
}

}  // namespace ZUCore
