/*
 * Keeps the ordered list of layer ids that make up a group, together with the group's own panel,
 * visibility, total duration and animation ids. Attaching a layer goes through isNewChild, which
 * keeps each id listed once. Unlike a layer with its items, the group writes nothing into a layer
 * it attaches or detaches, so membership is known from the group's list alone. Animations may be
 * listed repeatedly and are tied to the group by targetAnimation, which writes the group's type
 * and id into them.
 */
#include "editmodel/LayerGroup.h"

#include <algorithm>

#include "editmodel/Animation.h"
#include "editmodel/IdList.h"
#include "editmodel/Layer.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

LayerGroup::LayerGroup() : Element(ELEMENT_LAYERGROUP), mPanel(std::make_shared<Panel>()) {}

// Copies the id lists, which update does not, so the new group refers to the same layers and
// animations. The panel is duplicated so that the two groups can be transformed independently. The
// animations themselves are not touched and keep the first target they had.
LayerGroup::LayerGroup(const LayerGroup& other)
    : Element(other),
      IContainer<Layer>(),
      ITransformable(),
      mChildren(other.mChildren),
      mAnimationList(other.mAnimationList),
      mPanel(std::make_shared<Panel>(*other.mPanel)),
      mVisible(other.mVisible),
      mTotalDuration(other.mTotalDuration) {}

LayerGroup::~LayerGroup() = default;

void LayerGroup::update(const std::shared_ptr<Element>& other) {
    const LayerGroup* source = sourceAs<LayerGroup>(other, "LayerGroup");
    if (source == nullptr || source == this) {
        return;
    }
    // The child and animation lists are left out on purpose of the copy: after an update the group
    // still holds its own layers and takes over only the state fields.
    Element::update(other);
    mPanel = std::make_shared<Panel>(*source->mPanel);
    mVisible = source->mVisible;
    mTotalDuration = source->mTotalDuration;
}

// The gate for all three attach methods: refuses null and an id already listed, with a log for
// each. It compares with the current list only, so a caller that collects several ids before
// inserting must look for repeats among them itself.
bool LayerGroup::isNewChild(const std::shared_ptr<Layer>& layer) const {
    if (!layer) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s layer is nullptr", "attach");
        return false;
    }
    if (std::find(mChildren.begin(), mChildren.end(), layer->getId()) != mChildren.end()) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s layer[%d] is already attached, ignored", "attach",
                    layer->getId());
        return false;
    }
    return true;
}

void LayerGroup::attach(const std::shared_ptr<Layer>& layer) {
    if (isNewChild(layer)) {
        mChildren.push_back(layer->getId());
    }
}

void LayerGroup::attach(const std::shared_ptr<Layer>& layer, int index) {
    if (!isNewChild(layer)) {
        return;
    }
    // An index inside the list inserts before that position; any other index, including one equal
    // to the size, appends.
    if (isIdIndex(index, mChildren)) {
        mChildren.insert(mChildren.begin() + index, layer->getId());
        ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s layer is attached on the layer group position at %d", "attach",
                    index);
    } else {
        ZUCORE_LOGD(kTagCore, "[%s] %s layer will be attached on the last of the list at %d", "attach", index);
        mChildren.push_back(layer->getId());
    }
}

// Puts the whole batch in front of the existing children, in the given order, whereas the single
// attach appends. With children 1, 2 and a batch of 3, 2, 4, 3, the 2 is refused as listed, the
// second 3 is dropped, and the result is 3, 4, 1, 2.
void LayerGroup::attach(std::vector<std::shared_ptr<Layer>> layers) {
    std::vector<int> ids;
    for (const auto& layer : layers) {
        // The child list is not changed until the loop is over, so isNewChild cannot see a repeat
        // within the batch; the search in ids does.
        if (isNewChild(layer) && std::find(ids.begin(), ids.end(), layer->getId()) == ids.end()) {
            ids.push_back(layer->getId());
        }
    }
    mChildren.insert(mChildren.begin(), ids.begin(), ids.end());
}

void LayerGroup::detach(const std::shared_ptr<Layer>& layer) {
    // Null and not listed both end as the end iterator and are refused together.
    auto found = layer ? std::find(mChildren.begin(), mChildren.end(), layer->getId()) : mChildren.end();
    if (found == mChildren.end()) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to detach layer.", "detach");
        return;
    }
    mChildren.erase(found);
    ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s layer is detached", "detach");
}

void LayerGroup::detach(int index) {
    if (!isIdIndex(index, mChildren)) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to detach layer at %d", "detach", index);
        return;
    }
    mChildren.erase(mChildren.begin() + index);
    ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s layer is detached on the layer group position at %d", "detach",
                index);
}

bool LayerGroup::contains(const std::shared_ptr<Layer>& layer) {
    return layer && indexOfId(mChildren, layer->getId()) >= 0;
}

int LayerGroup::getIndex(const std::shared_ptr<Layer>& layer) {
    const int index = layer ? indexOfId(mChildren, layer->getId()) : -1;
    if (index < 0) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to getIndex.", "getIndex");
    }
    return index;
}

// Returns the layer's id, not the layer; -1 stands for a refused index and has to be tested before
// the id is used.
int LayerGroup::getChild(int index) {
    if (!isIdIndex(index, mChildren)) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s invalid index, index = %d", "getChild", index);
        return -1;
    }
    return mChildren[index];
}

// Both positions are looked up before anything changes, so a missing or null layer leaves the
// order as it was. Naming one layer twice swaps it with itself and has no effect.
void LayerGroup::swap(const std::shared_ptr<Layer>& first, const std::shared_ptr<Layer>& second) {
    const int firstIndex = getIndex(first);
    const int secondIndex = getIndex(second);
    if (firstIndex < 0 || secondIndex < 0) {
        ZUCORE_LOGE(kTagCore,
                    "[%s] LayerGroup::%s not able to swap the both layers. layer 1 index = %d, layer 2 index = %d",
                    "swap", firstIndex, secondIndex);
        return;
    }
    std::swap(mChildren[firstIndex], mChildren[secondIndex]);
}

// Expects a non-null animation; the callers test for that. Type and id are written together,
// because the id alone would not tell a group from another kind of element.
void LayerGroup::targetAnimation(const std::shared_ptr<Animation>& animation) const {
    animation->setFirstTargetType(ELEMENT_LAYERGROUP);
    animation->setFirstTarget(getId());
}

void LayerGroup::attachAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s animation is nullptr", "attachAnimation");
        return;
    }
    targetAnimation(animation);
    mAnimationList.push_back(animation->getId());
}

void LayerGroup::attachAnimation(const std::shared_ptr<Animation>& animation, int index) {
    // Stricter than attaching a layer at an index: an index outside the list is refused instead of
    // appending. An empty list has no valid index, so its first animation must come through
    // another overload.
    if (!animation || !isIdIndex(index, mAnimationList)) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to attach Animation at %d", "attachAnimation", index);
        return;
    }
    mAnimationList.insert(mAnimationList.begin() + index, animation->getId());
    targetAnimation(animation);
    ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s animation is attached on the animationList position at %d",
                "attachAnimation", index);
}

void LayerGroup::attachAnimation(std::vector<std::shared_ptr<Animation>> animations) {
    // Walks backwards because each id is inserted at the front, which keeps the given order. With
    // 9 listed and 1, 2 given, the list becomes 2, 9 and then 1, 2, 9. Null entries are skipped
    // without a log.
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        if (!*it) {
            continue;
        }
        mAnimationList.insert(mAnimationList.begin(), (*it)->getId());
        targetAnimation(*it);
    }
}

void LayerGroup::detachAnimation(const std::shared_ptr<Animation>& animation) {
    auto found = animation ? std::find(mAnimationList.begin(), mAnimationList.end(), animation->getId())
                           : mAnimationList.end();
    if (found == mAnimationList.end()) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to detach Animation.", "detachAnimation");
        return;
    }
    // Only the first entry of the id goes; the animation's first target is cleared with it.
    mAnimationList.erase(found);
    animation->setFirstTarget(Animation::kNoTarget);
    ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s Animation is detached", "detachAnimation");
}

void LayerGroup::detachAnimation(int index) {
    if (!isIdIndex(index, mAnimationList)) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to detach Animation at %d", "detachAnimation", index);
        return;
    }
    mAnimationList.erase(mAnimationList.begin() + index);
    ZUCORE_LOGD(kTagCore, "[%s] LayerGroup::%s Animation is detached on the layer group position at %d",
                "detachAnimation", index);
}

void LayerGroup::clearAnimations() {
    // Works from the ids in the list, so the list may be emptied only afterwards.
    clearFirstTargets(mAnimationList);
    mAnimationList.clear();
}

bool LayerGroup::containsAnimation(const std::shared_ptr<Animation>& animation) const {
    return animation && indexOfId(mAnimationList, animation->getId()) >= 0;
}

// Position of the first entry when an id is listed more than once. A miss is logged, so
// containsAnimation is the quieter way to ask about membership.
int LayerGroup::getAnimationIndex(const std::shared_ptr<Animation>& animation) const {
    const int index = animation ? indexOfId(mAnimationList, animation->getId()) : -1;
    if (index < 0) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s fail to getAnimationIndex.", "getAnimationIndex");
    }
    return index;
}

int LayerGroup::getAnimationId(int index) const {
    if (!isIdIndex(index, mAnimationList)) {
        ZUCORE_LOGE(kTagCore, "[%s] LayerGroup::%s invalid Animation index, index = %d", "getAnimationId", index);
        return -1;
    }
    return mAnimationList[index];
}

}  // namespace ZUCore
