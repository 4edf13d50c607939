// The root of the timeline: the ordered list of layer ids, the transform of the whole picture, the ids of the
// animations acting on everything, visibility and the total duration. One per project, owned by the context;
// changed on the controller thread, read by the engines through the pointer they were handed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editmodel/Element.h"
#include "editmodel/IContainer.h"
#include "editmodel/ITransformable.h"
#include "editmodel/Panel.h"

namespace ZUCore {

class Animation;
class Layer;

class LayerGroup : public Element, public IContainer<Layer>, public ITransformable {
public:
    LayerGroup();
    // Copies id, name, visibility, total duration and both id lists; the copy gets a panel of its own.
    LayerGroup(const LayerGroup& other);
    LayerGroup& operator=(const LayerGroup&) = delete;
    ~LayerGroup() override;

    // Element fields (id and name included), a copy of the other's panel, visibility and total duration; the
    // layer and animation lists are kept.
    void update(const std::shared_ptr<Element>& other) override;

    // Container operations. A layer is listed once: attaching a listed layer changes nothing.
    void attach(const std::shared_ptr<Layer>& layer) override;
    void attach(const std::shared_ptr<Layer>& layer, int index) override;
    // Inserts the ids at the front, in the given order.
    void attach(std::vector<std::shared_ptr<Layer>> layers) override;
    void detach(const std::shared_ptr<Layer>& layer) override;
    void detach(int index) override;
    void clear() override { mChildren.clear(); }
    std::vector<int>& getChildren() override { return mChildren; }
    bool contains(const std::shared_ptr<Layer>& layer) override;
    int getIndex(const std::shared_ptr<Layer>& layer) override;
    int getChild(int index) override;
    void swap(const std::shared_ptr<Layer>& first, const std::shared_ptr<Layer>& second) override;

    ZUCORE_PANEL_TRANSFORM_OPERATIONS

    // Animation operations; attaching makes the layer group the animation's first target (type LAYERGROUP).
    void attachAnimation(const std::shared_ptr<Animation>& animation);
    // Inserts before index; an index outside the list (or an empty list) is refused with a log.
    void attachAnimation(const std::shared_ptr<Animation>& animation, int index);
    void attachAnimation(std::vector<std::shared_ptr<Animation>> animations);
    void detachAnimation(const std::shared_ptr<Animation>& animation);
    // Removes the entry at index; the animation keeps its first target.
    void detachAnimation(int index);
    void clearAnimations();
    std::vector<int>& getAnimationList() { return mAnimationList; }
    bool containsAnimation(const std::shared_ptr<Animation>& animation) const;
    int getAnimationIndex(const std::shared_ptr<Animation>& animation) const;
    int getAnimationId(int index) const;

    bool isVisible() const { return mVisible; }
    void setVisibility(bool visible) { mVisible = visible; }
    int64_t getTotalDuration() const { return mTotalDuration; }
    void setTotalDuration(int64_t duration) { mTotalDuration = duration; }

private:
    // True when the layer is not yet listed; logs the refusal otherwise.
    bool isNewChild(const std::shared_ptr<Layer>& layer) const;
    void targetAnimation(const std::shared_ptr<Animation>& animation) const;

    std::vector<int> mChildren;
    std::vector<int> mAnimationList;
    std::shared_ptr<Panel> mPanel;
    bool mVisible = true;
    int64_t mTotalDuration = 0;
};

}  // namespace ZUCore
