// Layers: the tracks of the timeline, each an ordered list of item ids with a transform of its own, the ids of
// the animations acting on the whole layer and the ids of the transitions between its items. Changed on the
// controller thread; the engines read the layers they were handed.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "editmodel/Element.h"
#include "editmodel/IContainer.h"
#include "editmodel/ITransformable.h"
#include "editmodel/Panel.h"

namespace ZUCore {

class Animation;
class Item;
class TransitionAnimation;

class Layer : public Element,
              public IContainer<Item>,
              public ITransformable,
              public std::enable_shared_from_this<Layer> {
public:
    ~Layer() override;

    // Element fields, a copy of the other's panel, visibility and type; the three lists are kept.
    void update(const std::shared_ptr<Element>& other) override;

    // Container operations. An item is listed once: attaching an item that is already a child changes
    // nothing, and an item that another layer lists is taken out of that layer first. Each attach makes this
    // layer the item's parent.
    void attach(const std::shared_ptr<Item>& item) override;
    // Inserts before index when index is inside the list, else appends.
    void attach(const std::shared_ptr<Item>& item, int index) override;
    void attach(std::vector<std::shared_ptr<Item>> items) override;
    void detach(const std::shared_ptr<Item>& item) override;
    void detach(int index) override;
    void clear() override;
    std::vector<int>& getChildren() override { return mChildren; }
    bool contains(const std::shared_ptr<Item>& item) override;
    int getIndex(const std::shared_ptr<Item>& item) override;
    int getChild(int index) override;
    void swap(const std::shared_ptr<Item>& first, const std::shared_ptr<Item>& second) override;

    ZUCORE_PANEL_TRANSFORM_OPERATIONS

    virtual bool isItemTypeValid(const std::shared_ptr<Item>& item) = 0;

    // Animation operations; attaching makes the layer the animation's first target (type LAYER).
    void attachAnimation(const std::shared_ptr<Animation>& animation);
    void detachAnimation(const std::shared_ptr<Animation>& animation);
    int getAnimation(int index) const;
    int getAnimationIndex(const std::shared_ptr<Animation>& animation) const;
    void clearAnimations();
    std::vector<int>& getAnimationList() { return mAnimationList; }

    // Transition operations: ids only, the transitions are not changed.
    void attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition);
    // Removes every entry of the transition's id.
    void detachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& transition);
    void clearTransitionAnimations() { mTransitionAnimationList.clear(); }
    std::list<int>& getTransitionAnimationList() { return mTransitionAnimationList; }

    LayerType getType() const { return mType; }
    bool isVisible() const { return mVisible; }
    void setVisibility(bool visible) { mVisible = visible; }

protected:
    explicit Layer(LayerType type);

private:
    // Handles an attach of an item that is already listed here or by another layer; true when the attach is
    // to go on.
    bool prepareAttach(const std::shared_ptr<Item>& item);
    void insertChild(const std::shared_ptr<Item>& item, int index);

    LayerType mType;
    std::vector<int> mChildren;
    std::vector<int> mAnimationList;
    std::list<int> mTransitionAnimationList;
    std::shared_ptr<Panel> mPanel;
    bool mVisible = true;

    friend std::shared_ptr<Element> copyElement(const std::shared_ptr<Element>& source);
};

class MediaLayer : public Layer {
public:
    MediaLayer();
    ~MediaLayer() override;

    void update(const std::shared_ptr<Element>& other) override;
    // Video and portrait video items.
    bool isItemTypeValid(const std::shared_ptr<Item>& item) override;

    int getVolume() const { return mVolume; }
    void setVolume(int volume) { mVolume = volume; }

private:
    int mVolume = 0;
};

class AudioLayer : public Layer {
public:
    static constexpr int kDefaultVolume = 100;

    AudioLayer();
    ~AudioLayer() override;

    void update(const std::shared_ptr<Element>& other) override;
    bool isItemTypeValid(const std::shared_ptr<Item>& item) override;

    int getVolume() const { return mVolume; }
    void setVolume(int volume) { mVolume = volume; }

private:
    int mVolume = kDefaultVolume;
};

class ImageLayer : public Layer {
public:
    ImageLayer();
    ~ImageLayer() override;
    bool isItemTypeValid(const std::shared_ptr<Item>& item) override;
};

class DoodleLayer : public Layer {
public:
    DoodleLayer();
    ~DoodleLayer() override;
    bool isItemTypeValid(const std::shared_ptr<Item>& item) override;
};

class CaptionLayer : public Layer {
public:
    CaptionLayer();
    ~CaptionLayer() override;
    bool isItemTypeValid(const std::shared_ptr<Item>& item) override;
};

}  // namespace ZUCore
