// Managers: ordered maps from element id to element, one per family (contents, items, animations, filters,
// layers), each with the factory of its family and its own cascade on remove. Owned by the context and used
// on the controller thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editmodel/Element.h"

namespace ZUCore {

class Animation;

class Manager : public Element {
public:
    static constexpr int kInvalidId = -1;

    explicit Manager(ManagerType type);
    ~Manager() override;

    // Enters the element under the id; an id already present keeps its element. Id -1 and an empty element
    // are refused with a log. True when the element was entered.
    bool add(int id, const std::shared_ptr<Element>& element);
    // The element under the id, or null (id -1 is refused with a log).
    std::shared_ptr<Element> get(int id) const;
    // Erases the id's entry if there is one.
    virtual void remove(int id);
    const std::map<int, std::shared_ptr<Element>>& getMap() const { return mElementMap; }
    int getType() const { return static_cast<int>(mType); }

protected:
    // Logs the refusal of a factory given id -1.
    static bool isCreatableId(int id, const char* tag, const char* managerName);

private:
    std::map<int, std::shared_ptr<Element>> mElementMap;
    ManagerType mType;
};

class ContentManager : public Manager {
public:
    ContentManager();
    ~ContentManager() override;

    // A new default content of the type, entered under the id (its own id and name stay 0 and empty); null
    // for id -1 or a type outside the table. The name is not used.
    std::shared_ptr<Element> create(int id, ContentType type, const std::string& name);
};

class ItemManager : public Manager {
public:
    ItemManager();
    ~ItemManager() override;

    std::shared_ptr<Element> create(int id, ItemType type, const std::string& name);
    // Also takes the item's id out of its parent layer's children.
    void remove(int id) override;
};

class AnimationManager : public Manager {
public:
    AnimationManager();
    ~AnimationManager() override;

    std::shared_ptr<Element> create(int id, AnimationType type, const std::string& name);

    // The UI animation list: animation ids in the order of attachment (an id may be listed more than once).
    void attachAnimation(const std::shared_ptr<Animation>& animation);
    // Removes the first entry of the animation's id.
    void detachAnimation(const std::shared_ptr<Animation>& animation);
    void clearAnimations() { mUIAnimationList.clear(); }
    std::vector<int>& getUIAnimationList() { return mUIAnimationList; }

private:
    std::vector<int> mUIAnimationList;
};

class FilterManager : public Manager {
public:
    FilterManager();
    ~FilterManager() override;

    // Always a default Filter; the type is not written into it.
    std::shared_ptr<Element> create(int id, FilterType type, const std::string& name);
};

class LayerManager : public Manager {
public:
    LayerManager();
    ~LayerManager() override;

    std::shared_ptr<Element> create(int id, LayerType type, const std::string& name);
    // Also sets the parent of each of the layer's items to -1; the items stay in the item manager.
    void remove(int id) override;
};

}  // namespace ZUCore
