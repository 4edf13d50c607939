/*
 * Checks the managers that map ids to elements: adding, looking up, creating through the typed
 * factories and removing. A shared parameterized test runs each factory through the context's
 * managers and then counts entries across all of them, which exposes a refused create that still
 * entered something. The removal tests follow the side effects between managers, layers and items,
 * including what is deliberately left untouched. The last test covers the separate id list the
 * animation manager keeps beside its map.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace manager_test {

using namespace ZUCore;

namespace {

using Managers = editmodeltest::EditModelTest;

// Uses a local manager, so the context's content manager plays no part. The first element under an
// id wins: adding an image under 4 returns false and the video stays. Id -1 is refused by both add
// and get with a log line, and a null element is refused as well.
TEST_F(Managers, AddKeepsTheFirstElementAndRefusesMinusOne) {
    ContentManager manager;
    EXPECT_EQ(manager.getType(), 0);
    EXPECT_EQ(manager.getElementType(), ELEMENT_MANAGER);
    auto first = std::make_shared<Video>();
    auto second = std::make_shared<Image>();
    EXPECT_TRUE(manager.add(4, first));
    EXPECT_FALSE(manager.add(4, second));
    EXPECT_EQ(manager.get(4), first);
    EXPECT_EQ(manager.getMap().size(), 1u);

    platform::ScopedLogCapture log;
    EXPECT_FALSE(manager.add(-1, second));
    EXPECT_EQ(manager.get(-1), nullptr);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] add Cannot add id:-1 element to Manager"));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] get Cannot get id:-1 element from Manager"));
    EXPECT_EQ(manager.getMap().size(), 1u);
    EXPECT_FALSE(manager.add(5, nullptr));
    EXPECT_EQ(manager.getMap().size(), 1u);

    // An id that is merely unknown is an ordinary miss: get gives null and remove does nothing,
    // both without a log line. Only -1 is reported.
    log.clear();
    EXPECT_EQ(manager.get(99), nullptr);
    manager.remove(99);
    EXPECT_TRUE(log.lines().empty());
    manager.remove(4);
    EXPECT_TRUE(manager.getMap().empty());
}

// Ids go in as 9, 2, 5 and come out as 2, 5, 9, so iteration does not follow insertion order.
TEST_F(Managers, MapIteratesInIdOrder) {
    FilterManager manager;
    for (int id : {9, 2, 5}) {
        manager.add(id, std::make_shared<Filter>());
    }
    std::vector<int> order;
    for (const auto& entry : manager.getMap()) {
        order.push_back(entry.first);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 5, 9}));
}

// One factory under test. The type is a plain int because each manager takes its own enum, and the
// create functions cast it back.
struct FactoryCase {
    const char* name;
    std::function<std::shared_ptr<Element>(int id, int type)> create;
    std::function<bool(const Element&)> isExpectedKind;
    int validType;
    // A value below -1 means there is no refused type to test; -1 itself is still tried.
    int invalidType;  // gives null
    // Null when the exact text is not compared; the test then only requires that something was
    // logged.
    const char* minusOneLog;
    const char* minusOneTag;
};

class ManagerFactory : public Managers, public ::testing::WithParamInterface<FactoryCase> {};

// Each case does one good create under id 6, then one with id -1 and, where given, one with a
// refused type.
TEST_P(ManagerFactory, EntersADefaultObjectOrRefuses) {
    const FactoryCase& c = GetParam();
    ZuCoreContext* context = ZuCoreContext::getInstance();
    std::shared_ptr<Element> made = c.create(6, c.validType);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(c.isExpectedKind(*made));
    // The id serves as the map key only, and the name passed in is not stored either. The caller
    // has to set both on the object it gets back.
    EXPECT_EQ(made->getId(), 0);
    EXPECT_EQ(made->getName(), "");

    platform::ScopedLogCapture log;
    EXPECT_EQ(c.create(-1, c.validType), nullptr);
    if (c.minusOneLog != nullptr) {
        EXPECT_TRUE(log.contains(c.minusOneTag, c.minusOneLog));
    } else {
        EXPECT_FALSE(log.lines().empty());
    }
    if (c.invalidType >= -1) {
        EXPECT_EQ(c.create(7, c.invalidType), nullptr);
    }
    // Only the valid create entered anything.
    size_t entries = 0;
    // The total over the five managers must be 1, which also relies on the fixture starting with
    // empty ones. Whichever manager knows id 6 must hold the very object that create returned.
    for (const auto& manager : std::vector<std::shared_ptr<Manager>>{
             context->getContentManager(), context->getItemManager(), context->getAnimationManager(),
             context->getFilterManager(), context->getLayerManager()}) {
        entries += manager->getMap().size();
        if (manager->get(6)) {
            EXPECT_EQ(manager->get(6), made);
        }
    }
    EXPECT_EQ(entries, 1u);
}

// This and the four functions below give the factories one common signature. They pass a non-empty
// name on purpose, so that the empty name of the result says something.
std::shared_ptr<Element> createContentIn(int id, int type) {
    return ZuCoreContext::getInstance()->getContentManager()->create(id, static_cast<ContentType>(type), "name");
}
std::shared_ptr<Element> createItemIn(int id, int type) {
    return ZuCoreContext::getInstance()->getItemManager()->create(id, static_cast<ItemType>(type), "name");
}
std::shared_ptr<Element> createAnimationIn(int id, int type) {
    return ZuCoreContext::getInstance()->getAnimationManager()->create(id, static_cast<AnimationType>(type), "name");
}
std::shared_ptr<Element> createFilterIn(int id, int type) {
    return ZuCoreContext::getInstance()->getFilterManager()->create(id, static_cast<FilterType>(type), "name");
}
std::shared_ptr<Element> createLayerIn(int id, int type) {
    return ZuCoreContext::getInstance()->getLayerManager()->create(id, static_cast<LayerType>(type), "name");
}

// The last argument names each test after its case, so those names must be unique and use only
// letters, digits and underscores. TransitionAnimation is compared with typeid because a
// dynamic_cast would also accept a class derived from it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ManagerFactory,
    ::testing::Values(
        FactoryCase{"PortraitVideoContent", createContentIn,
                    [](const Element& e) {
                        return dynamic_cast<const PortraitVideo*>(&e) != nullptr &&
                               static_cast<const Content&>(e).getType() == CONTENT_PORTRAIT_VIDEO;
                    },
                    7, 8, "[ZUCore] ContentManager::create exception occurs. unique id map is full.", "ZuCore"},
        FactoryCase{"DoodleItem", createItemIn,
                    [](const Element& e) { return dynamic_cast<const DoodleItem*>(&e) != nullptr; }, 3, 9,
                    "[ZUCore] ItemManager::create exception occurs. unique id map is full.", "ZuUtils"},
        FactoryCase{"EmptyItem", createItemIn,
                    [](const Element& e) {
                        // Type 7 gives an EmptyItem, while -1 is refused, so an item type out of
                        // range does not fall back to the empty item.
                        return dynamic_cast<const EmptyItem*>(&e) != nullptr &&
                               static_cast<const Item&>(e).getType() == ITEM_EMPTY;
                    },
                    7, -1, nullptr, nullptr},
        FactoryCase{"TransitionAnimation", createAnimationIn,
                    [](const Element& e) { return typeid(e) == typeid(TransitionAnimation); }, 4, 0,
                    "[ZUCore] AnimationManager::create exception occurs. unique id map is full.", "ZuUtils"},
        FactoryCase{"WaveAnimation", createAnimationIn,
                    [](const Element& e) { return dynamic_cast<const WaveAnimation*>(&e) != nullptr; }, 7, 11,
                    nullptr, nullptr},
        FactoryCase{"Filter", createFilterIn,
                    [](const Element& e) {
                        // The filter is created with type 5 but reports 0, so the factory does not
                        // pass the type on. The -2 below skips the check for a refused type.
                        return dynamic_cast<const Filter*>(&e) != nullptr &&
                               static_cast<const Filter&>(e).getFilterType() == 0;
                    },
                    5, -2, nullptr, nullptr},
        FactoryCase{"CaptionLayer", createLayerIn,
                    [](const Element& e) { return dynamic_cast<const CaptionLayer*>(&e) != nullptr; }, 4, 5,
                    "[ZUCore] LayerManager::create exception occurs. unique id map is full.", "ZuUtils"}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return info.param.name; });

// The id is valid here, so the refusal can come only from type 5, one past the caption layer's 4.
TEST_F(Managers, LayerFactoryLogsAnInvalidType) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(createLayerIn(3, 5), nullptr);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] LayerManager::create invalid layer type."));
    EXPECT_TRUE(ZuCoreContext::getInstance()->getLayerManager()->getMap().empty());
}

TEST_F(Managers, RemovingAnItemTakesItOutOfItsLayer) {
    ZuCoreContext* context = ZuCoreContext::getInstance();
    auto layer = std::static_pointer_cast<Layer>(createLayerIn(1, LAYER_MEDIA));
    layer->setId(1);
    std::vector<std::shared_ptr<Item>> items;
    for (int id : {10, 11, 12}) {
        auto item = std::static_pointer_cast<Item>(createItemIn(id, ITEM_VIDEO));
        item->setId(id);
        // Attaching stores the layer id in the item, and the item manager's remove relies on it to
        // find the list that has to lose the entry.
        layer->attach(item);
        items.push_back(item);
    }
    auto content = createContentIn(30, CONTENT_VIDEO);
    items[1]->setContent(30);
    context->getItemManager()->remove(11);
    EXPECT_EQ(layer->getChildren(), (std::vector<int>{10, 12}));
    EXPECT_EQ(context->getItemManager()->get(11), nullptr);
    // Removal cleans the layer's list but not the item: whoever still holds the object sees parent
    // 1 although the layer no longer lists it.
    EXPECT_EQ(items[1]->getParent(), 1);  // the item's own field is not changed
    EXPECT_EQ(context->getContentManager()->get(30), content);  // no cascade to the content
    // A second removal finds no item and so leaves the layer's list alone.
    context->getItemManager()->remove(11);
    EXPECT_EQ(layer->getChildren(), (std::vector<int>{10, 12}));

    // An item without a parent layer: the lookup logs, the item still goes.
    auto loose = std::static_pointer_cast<Item>(createItemIn(20, ITEM_IMAGE));
    platform::ScopedLogCapture log;
    // The item's parent is -1, so the search for its layer asks the layer manager for -1, which
    // logs and gives null. That must not stop the removal.
    context->getItemManager()->remove(20);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] get Cannot get id:-1 element from Manager"));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] remove layer is nullptr "));
    EXPECT_EQ(context->getItemManager()->get(20), nullptr);
}

TEST_F(Managers, RemovingALayerFreesItsItems) {
    ZuCoreContext* context = ZuCoreContext::getInstance();
    auto layer = std::static_pointer_cast<Layer>(createLayerIn(1, LAYER_AUDIO));
    layer->setId(1);
    // The group also refers to the layer by id, which lets the end of the test show that removal
    // does not reach it.
    context->getLayerGroup()->attach(layer);
    auto a = std::static_pointer_cast<Item>(createItemIn(10, ITEM_AUDIO));
    a->setId(10);
    auto b = std::static_pointer_cast<Item>(createItemIn(11, ITEM_AUDIO));
    b->setId(11);
    auto stray = std::make_shared<AudioItem>();
    stray->setId(12);
    layer->attach(a);
    // The unregistered item sits between a and b on purpose: its failed lookup is logged, and the
    // loop must still go on to free b.
    layer->attach(stray);
    layer->attach(b);
    platform::ScopedLogCapture log;
    context->getLayerManager()->remove(1);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] remove child is nullptr"));
    EXPECT_EQ(context->getLayerManager()->get(1), nullptr);
    EXPECT_EQ(a->getParent(), -1);
    EXPECT_EQ(b->getParent(), -1);
    // Items outlive their layer: they stay in the item manager with parent -1 and can be attached
    // elsewhere.
    EXPECT_EQ(context->getItemManager()->get(10), a);
    // Only the map entry and the parents change. The removed layer object keeps its child ids,
    // stray included, and the layer group still lists id 1.
    EXPECT_EQ(layer->getChildren(), (std::vector<int>{10, 12, 11}));
    EXPECT_EQ(context->getLayerGroup()->getChildren(), std::vector<int>{1});
}

// The list holds ids, and these animations are not entered in the manager's map at all.
TEST_F(Managers, UiAnimationList) {
    std::shared_ptr<AnimationManager> manager = ZuCoreContext::getInstance()->getAnimationManager();
    EXPECT_EQ(manager->getType(), 2);
    auto a = std::make_shared<AlphaAnimation>();
    a->setId(1);
    auto b = std::make_shared<FadeAnimation>();
    b->setId(2);
    manager->attachAnimation(a);
    manager->attachAnimation(b);
    // Duplicates are kept here. One detach then removes just the first match, so {1, 2, 1} becomes
    // {2, 1}, whereas a layer's transition list drops every match.
    manager->attachAnimation(a);
    EXPECT_EQ(manager->getUIAnimationList(), (std::vector<int>{1, 2, 1}));
    platform::ScopedLogCapture log;
    manager->detachAnimation(a);
    EXPECT_EQ(manager->getUIAnimationList(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] detachAnimation animation 1 is detached"));
    auto unlisted = std::make_shared<AlphaAnimation>();
    unlisted->setId(5);
    log.clear();
    // An unlisted animation is ignored without a log line.
    manager->detachAnimation(unlisted);
    EXPECT_TRUE(log.lines().empty());
    manager->clearAnimations();
    EXPECT_TRUE(manager->getUIAnimationList().empty());
}

}  // namespace

}  // namespace manager_test
